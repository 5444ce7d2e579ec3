// The Tessarin program.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/HeadlessRunner.h"
#include "app/HistoryCommand.h"
#include "app/WindowProgram.h"

int main(int argc, char** argv) {
    const auto processStart = std::chrono::steady_clock::now();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto commandLine = CommandLine::Parse(args, error);
    if (!commandLine) {
        std::fprintf(stderr, "Tessarin: %s\n%s", error.c_str(), CommandLine::Usage().c_str());
        return 2;
    }
    if (commandLine->bHelp) {
        std::fputs(CommandLine::Usage().c_str(), stdout);
        return 0;
    }
    if (commandLine->bHistory) return CHistoryCommand(std::move(*commandLine)).Run(stdout, stderr);
    if (!commandLine->bHeadless) return RunWindowProgram(argc, argv, std::move(*commandLine), processStart);
    return CHeadlessRunner(std::move(*commandLine)).Run();
}
