#pragma once

#include <cstdio>

#include "app/CommandLine.h"

// `Tessarin --history`: reads the job history of the program directory and prints it in the form asked
// for, row by row as it reads them. Exit status 0, or 2 (with the reason on `err`) when there is no history
// to read, or 1 when it could not be read to its end.
class CHistoryCommand {
public:
    explicit CHistoryCommand(CommandLine commandLine) : m_commandLine(std::move(commandLine)) {}

    int Run(std::FILE* out, std::FILE* err) const;

    // Milliseconds since the epoch of the local midnight that begins the day.
    static int64_t LocalDayStartMs(std::chrono::year_month_day day);

private:
    CommandLine m_commandLine;
};
