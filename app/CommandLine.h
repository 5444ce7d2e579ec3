#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Log.h"

// The options of the two programs built from this layer:
//   Tessarin [--home DIR] [--port N] [--x-copies N] [--x-spacing N] [--y-copies N] [--y-spacing N]
//            [--log-level LEVEL] [JOBFILE]
//   Tessarin --headless [same options] [--exit-when-idle] [JOBFILE...]
//   tessarind [same options] [--exit-when-idle] [JOBFILE...]      the print service, never a window
//   Tessarin --set-web-password [--home DIR]       (tessarind too)
//   Tessarin --history [--home DIR] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--csv | --json]  (tessarind
//   too)
// Either takes -h/--help and -v/--version; "--" ends the options, so a job file may start with a dash.
struct CommandLine {
    enum class Program { Window, Service };
    enum class HistoryFormat { Terminal, Csv, Json };

    Program program = Program::Window;
    bool bHeadless = false;
    bool bExitWhenIdle = false;
    bool bHelp = false;
    bool bVersion = false;
    std::filesystem::path home;  // empty: the executable's folder
    int32_t nPort = 9100;        // 0: no TCP print server
    int32_t nWebPort = -1;       // --web-port; -1: WebPort= of Tessarin.ini decides; 0: no web console
    // --set-web-password: the web console's password is read from standard input and kept, nothing else.
    bool bSetWebPassword = false;
    int32_t nXCopies = 1;
    int32_t nXSpacing = 0;
    int32_t nYCopies = 1;
    int32_t nYSpacing = 0;
    std::vector<std::filesystem::path> jobFiles;
    // --log-level: what the log keeps (a service's default is info, the window's debug); nothing when not
    // given, so that LogLevel= of Tessarin.ini decides.
    std::optional<LogLevel> logLevel;
    // --history: the job history is printed instead of anything else; the days bound the arrivals shown,
    // both included.
    bool bHistory = false;
    std::optional<std::chrono::year_month_day> historySince;
    std::optional<std::chrono::year_month_day> historyUntil;
    HistoryFormat historyFormat = HistoryFormat::Terminal;

    // Nothing on a bad option: `error` then says what is wrong, in a sentence for the operator.
    static std::optional<CommandLine> Parse(const std::vector<std::string>& args, std::string& error,
                                            Program program = Program::Window);
    static std::string Usage(Program program = Program::Window);
    // "Tessarin 1.0.0": the program's name as it is installed, and the version it was built as.
    static std::string Version(Program program = Program::Window);
    static const char* ProgramName(Program program);
};
