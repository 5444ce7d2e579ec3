// tessarind: the print service without a window, for systemd, the Windows service control manager and the
// console. It links no part of the window, so a print server needs none of its libraries.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/HeadlessRunner.h"
#include "app/HistoryCommand.h"
#include "app/ProgramStart.h"
#include "app/WebPasswordCommand.h"
#include "platform/WindowsService.h"

namespace {

int RunService(int argc, char** argv) {
    int status = 0;
    std::optional<CommandLine> commandLine = StartProgram(CommandLine::Program::Service, argc, argv, status);
    if (!commandLine) return status;
    if (commandLine->bHistory) return CHistoryCommand(std::move(*commandLine)).Run(stdout, stderr);
    if (commandLine->bSetWebPassword)
        return CWebPasswordCommand(std::move(*commandLine)).Run(stdin, stdout, stderr);
    return CHeadlessRunner(std::move(*commandLine)).Run();
}

}  // namespace

// First on the command line, --service says that the service control manager started the program
// (Windows); the rest of the line is the service's as ever.
int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "--service") return RunService(argc, argv);
    std::vector<char*> rest(argv, argv + argc + 1);  // with the null that ends argv
    rest.erase(rest.begin() + 1);
    int status = 0;
    std::string error;
    if (platform::RunAsService(
            "Tessarin", [&] { return RunService(argc - 1, rest.data()); }, status, error))
        return status;
    std::fprintf(stderr, "tessarind: %s\n", error.c_str());
    return 2;
}
