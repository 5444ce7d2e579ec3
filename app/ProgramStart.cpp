/*
 * Parses the arguments after the program name and settles the runs that end before any work: a
 * refused line exits with 2 after the usage on standard error, and help or version exits once
 * printed.
 */
#include "app/ProgramStart.h"

#include <cstdio>
#include <string>
#include <vector>

std::optional<CommandLine> StartProgram(CommandLine::Program program, int argc, char** argv,
                                        int& exitStatus) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<CommandLine> commandLine = CommandLine::Parse(args, error, program);
    if (!commandLine) {
        std::fprintf(stderr, "%s: %s\n%s", CommandLine::ProgramName(program), error.c_str(),
                     CommandLine::Usage(program).c_str());
        exitStatus = 2;
        return std::nullopt;
    }
    if (commandLine->bHelp || commandLine->bVersion) {
        const std::string text =
            commandLine->bHelp ? CommandLine::Usage(program) : CommandLine::Version(program) + "\n";
        std::fputs(text.c_str(), stdout);
        // A failed flush, as on a full or closed standard output, gives exit status 1, since the
        // text may not have arrived.
        exitStatus = std::fflush(stdout) == 0 ? 0 : 1;
        return std::nullopt;
    }
    return commandLine;
}
