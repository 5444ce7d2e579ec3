/*
 * Builds the headless start line from the loaded configuration: version, program directory and
 * printer library path, and for a library named VirtualPrinter its session limit and output
 * folder, read from VirtualPrinter.ini beside that library. PrintServiceStartLine loads the
 * configuration for the chosen directory, escapes the line and writes it to standard output,
 * framed for the journal when standard output is one.
 */
#include "app/ServiceStartLine.h"

#include <cstdio>
#include <cstdlib>

#include "base/IniReader.h"
#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/JournalStream.h"
#include "platform/PathText.h"
#include "platform/ProgramDirectory.h"

namespace {

// The virtual printer reads these from VirtualPrinter.ini beside the library it was loaded as, with these
// defaults (virtualprinter/VirtualPrinterConfig.cpp); the end-to-end tests hold the two together.
constexpr const char* kVirtualPrinter = "VirtualPrinter";
constexpr const char* kDefaultOutputFolder = "VirtualPrinterOutput";
constexpr int kDefaultKeepSessions = 50;

std::filesystem::path VirtualPrinterOutput(const CIniReader& ini,
                                           const std::filesystem::path& libraryFolder) {
    std::string folder = ini.ReadWholeString(kVirtualPrinter, "OutputFolder", kDefaultOutputFolder);
    if (folder.empty()) folder = kDefaultOutputFolder;
    const char* home = std::getenv("HOME");
    // Only a leading ~/ is expanded, from HOME; with HOME unset or empty the default folder name
    // is used instead, e.g. ~/out with HOME=/srv gives /srv/out.
    if (folder.starts_with("~/")) {
        if (home && *home) return std::filesystem::path(home) / folder.substr(2);
        folder = kDefaultOutputFolder;
    }
    const std::filesystem::path path(folder);
    // A relative folder lies beside the library: with the library in /opt/t, Output gives
    // /opt/t/Output.
    return path.is_absolute() ? path : libraryFolder / path;
}

std::string VirtualPrinterNote(const CTessarinConfig& config) {
    const std::filesystem::path folder = config.printerDllPath.parent_path();
    const CIniReader ini(folder / "VirtualPrinter.ini");
    const int keep = ini.ReadInt(kVirtualPrinter, "KeepSessions", kDefaultKeepSessions);
    const std::string output = platform::PathText(VirtualPrinterOutput(ini, folder));
    // A KeepSessions of 0 or less is reported as keeping every session.
    if (keep <= 0) return "; the virtual printer keeps every session in " + output;
    return "; the virtual printer keeps the last " + std::to_string(keep) + " sessions in " + output;
}

}  // namespace

std::string ServiceStartLine(const CommandLine& commandLine, const CTessarinConfig& config) {
    std::string line = CommandLine::Version(commandLine.program) + " starting: program directory " +
                       platform::PathText(config.programDirectory);
    // An empty PrinterDll also leaves printerDllPath empty, so no path is shown.
    if (config.printerDllName.empty()) return line + ", no printer library configured";
    line += ", printer library " + platform::PathText(config.printerDllPath);
    if (config.printerDllName == kVirtualPrinter) line += VirtualPrinterNote(config);
    return line;
}

void PrintServiceStartLine(const CommandLine& commandLine) {
    std::filesystem::path directory = platform::ProgramDirectory();
    // --home replaces the program directory and is made absolute so that the logged path is whole;
    // a failure of absolute leaves an empty path.
    if (!commandLine.home.empty()) {
        std::error_code ec;
        directory = std::filesystem::absolute(commandLine.home, ec);
    }
    const std::string line =
        EscapeControlCharacters(ServiceStartLine(commandLine, CTessarinConfig::Load(directory))) + "\n";
    std::fputs((platform::IsJournalStream(stdout) ? JournalLines(LogLevel::Notice, line) : line).c_str(),
               stdout);
    std::fflush(stdout);
}
