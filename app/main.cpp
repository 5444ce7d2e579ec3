// The Tessarin program: the window, or with --headless the print service on the console.

#include <chrono>
#include <cstdio>

#include "app/HeadlessRunner.h"
#include "app/HistoryCommand.h"
#include "app/ProgramStart.h"
#include "app/WebPasswordCommand.h"
#include "app/WindowProgram.h"

int main(int argc, char** argv) {
    // Taken before anything else and handed to the window program as the process's start time.
    const auto processStart = std::chrono::steady_clock::now();
    int status = 0;
    std::optional<CommandLine> commandLine = StartProgram(CommandLine::Program::Window, argc, argv, status);
    if (!commandLine) return status;
    // The history and password commands come before the mode choice, so they behave the same with
    // or without --headless.
    if (commandLine->bHistory) return CHistoryCommand(std::move(*commandLine)).Run(stdout, stderr);
    if (commandLine->bSetWebPassword)
        return CWebPasswordCommand(std::move(*commandLine)).Run(stdin, stdout, stderr);
    if (!commandLine->bHeadless) {
        // The log level is set here only for the window; the headless runner gets it inside the
        // command line.
        if (commandLine->logLevel) SetLogThreshold(*commandLine->logLevel);
        return RunWindowProgram(argc, argv, std::move(*commandLine), processStart);
    }
    return CHeadlessRunner(std::move(*commandLine)).Run();
}
