#pragma once

#include <cstdio>

#include "app/CommandLine.h"

// `Tessarin --set-web-password`: reads the web console's password from standard input (its first line)
// and keeps a salted, slow hash of it in the program directory. Exit status 0, or 2 with the reason.
class CWebPasswordCommand {
public:
    explicit CWebPasswordCommand(CommandLine commandLine) : m_commandLine(std::move(commandLine)) {}

    int Run(std::FILE* in, std::FILE* out, std::FILE* err) const;

private:
    CommandLine m_commandLine;
};
