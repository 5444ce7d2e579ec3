#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/ProgramFiles.h"
#include "support/TestSupport.h"

namespace testsupport {

// A program directory of its own for the real program, printing with the virtual printer: the printer
// libraries, a hot folder, Tessarin.ini written from the lines of its [setting] section when the program is
// about to start, and the sessions the virtual printer leaves in VirtualPrinterOutput/.
class PrinterHome {
public:
    // `settings`: the first lines of the [setting] section.
    PrinterHome(Install how, std::string settings) : m_settings(std::move(settings)) {
        InstallVirtualPrinter(Path(), how);
        std::filesystem::create_directories(Hot());
    }

    const std::filesystem::path& Path() const { return m_dir.Path(); }
    std::filesystem::path operator/(std::string_view name) const { return m_dir / name; }
    std::filesystem::path Hot() const { return m_dir / "hot"; }
    std::filesystem::path Ini() const { return m_dir / "Tessarin.ini"; }
    std::filesystem::path Output() const { return m_dir / "VirtualPrinterOutput"; }

    void AddIni(const std::string& lines) { m_settings += lines; }
    // Tessarin.ini: the [setting] section with the lines so far and `last`.
    void WriteIni(const std::string& last = {}) const { WriteFile(Ini(), "[setting]\n" + m_settings + last); }
    void SetPrinterIni(const std::string& text) const { WriteFile(m_dir / "VirtualPrinter.ini", text); }

    std::filesystem::path Session(int n) const { return SessionFolder(Output(), n); }
    int SessionCount() const { return testsupport::SessionCount(Output()); }
    // True once the session wrote its summary (it ended with EndRipData or AbortPrint).
    bool SessionEnded(int n) const { return std::filesystem::exists(Session(n) / "summary.ini"); }
    bool WaitSessionEnded(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        return WaitUntil([&] { return SessionEnded(n); }, timeout);
    }
    // The entry that ended the session: EndRipData, AbortPrint, ...
    std::string SessionEnd(int n) const { return SessionSummary(Session(n), "End"); }
    // The line sets the printer library took, exactly as it got them, and its call log.
    std::string SessionData(int n) const { return ReadFile(Session(n) / "data.bin"); }
    std::string SessionCalls(int n) const { return ReadFile(Session(n) / "calls.log"); }

private:
    TempDir m_dir;
    std::string m_settings;
};

}  // namespace testsupport
