// tessarind: the print service without a window, for systemd and the console. It links no part of the
// window, so a print server needs none of its libraries.

#include <cstdio>

#include "app/HeadlessRunner.h"
#include "app/HistoryCommand.h"
#include "app/ProgramStart.h"
#include "app/WebPasswordCommand.h"

int main(int argc, char** argv) {
    int status = 0;
    std::optional<CommandLine> commandLine = StartProgram(CommandLine::Program::Service, argc, argv, status);
    if (!commandLine) return status;
    if (commandLine->bHistory) return CHistoryCommand(std::move(*commandLine)).Run(stdout, stderr);
    if (commandLine->bSetWebPassword)
        return CWebPasswordCommand(std::move(*commandLine)).Run(stdin, stdout, stderr);
    return CHeadlessRunner(std::move(*commandLine)).Run();
}
