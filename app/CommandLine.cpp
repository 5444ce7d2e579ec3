/*
 * Turns the argument list into a CommandLine: each argument is either a job file or an option
 * looked up in kOptions, whose Field says which member it writes and how its value is read. Apply
 * parses and stores each value as it comes, and once every argument is taken, CheckCombination
 * refuses options that do not go together and makes the service headless. Parsing stops at the
 * first bad option or value, with a sentence for the operator in `error`. Usage, Version and
 * ProgramName give the texts the two programs print.
 */
#include "app/CommandLine.h"

#include <charconv>
#include <climits>
#include <string_view>
#include <variant>

#include "tessarin/Version.h"

namespace {

using Program = CommandLine::Program;

// Where an option puts what it says: a flag sets a bool; the others take a value, given as the next
// argument or after "=" (--port=9100). A new kind of value adds an alternative here and a case in Apply.
using Date = std::optional<std::chrono::year_month_day>;
using Level = std::optional<LogLevel>;
using Field = std::variant<bool CommandLine::*, std::filesystem::path CommandLine::*, int32_t CommandLine::*,
                           Date CommandLine::*, Level CommandLine::*, CommandLine::HistoryFormat>;

// One row of the option table; low and high bound only a number field and stay 0 for every other
// kind.
struct Option {
    std::string_view name;       // "--port"
    std::string_view shortName;  // "-h", or empty
    Field field;
    int32_t low = 0, high = 0;  // the range of a number
};

// X spacing may be negative (it shortens the cell), but never below what leaves a byte of a row.
const Option kOptions[] = {
    {"--headless", {}, &CommandLine::bHeadless},
    {"--exit-when-idle", {}, &CommandLine::bExitWhenIdle},
    {"--help", "-h", &CommandLine::bHelp},
    {"--version", "-v", &CommandLine::bVersion},
    {"--home", {}, &CommandLine::home},
    {"--port", {}, &CommandLine::nPort, 0, 65535},
    {"--web-port", {}, &CommandLine::nWebPort, 0, 65535},
    {"--set-web-password", {}, &CommandLine::bSetWebPassword},
    {"--x-copies", {}, &CommandLine::nXCopies, 1, INT32_MAX},
    {"--x-spacing", {}, &CommandLine::nXSpacing, INT32_MIN / 2, INT32_MAX / 2},
    {"--y-copies", {}, &CommandLine::nYCopies, 1, INT32_MAX},
    {"--y-spacing", {}, &CommandLine::nYSpacing, 0, INT32_MAX},
    {"--log-level", {}, &CommandLine::logLevel},
    {"--history", {}, &CommandLine::bHistory},
    {"--since", {}, &CommandLine::historySince},
    {"--until", {}, &CommandLine::historyUntil},
    {"--csv", {}, CommandLine::HistoryFormat::Csv},
    {"--json", {}, CommandLine::HistoryFormat::Json},
};

// Looks through the table in order, matching the long name or the short one; an empty shortName is
// skipped, so it never matches. Names keep their dashes, so "port" alone finds nothing.
const Option* FindOption(std::string_view name) {
    for (const Option& o : kOptions)
        if (name == o.name || (!o.shortName.empty() && name == o.shortName)) return &o;
    return nullptr;
}

// Read as 64 bits, so a number just past the 32-bit range still parses and fails the range test:
// --port 70000 reads 70000, which is above 65535. The whole text must be taken, so "12abc", "+5"
// and an empty text fail. A leading minus is accepted. On failure `value` is left as it was.
bool ParseInt(std::string_view text, int32_t low, int32_t high, int32_t& value) {
    int64_t parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// A calendar date written YYYY-MM-DD.
Date ParseDate(const std::string& text) {
    // The dashes sit at fixed places, so every part has a fixed width; a month or day written
    // without its leading zero changes the size and is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int32_t y = 0, m = 0, d = 0;
    // Each part gets only a coarse range here; whether that day exists in that month, such as a
    // 31st in a month of 30 days or a 29th of February outside a leap year, is left to ok() below.
    if (!ParseInt(text.substr(0, 4), 1, 9999, y) || !ParseInt(text.substr(5, 2), 1, 12, m) ||
        !ParseInt(text.substr(8, 2), 1, 31, d))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                           std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok()) return std::nullopt;
    return date;
}

// Flags and the two format switches stand alone; every other field needs a value, and this decides
// in Parse whether the next argument is consumed.
bool TakesValue(const Field& field) {
    return !std::holds_alternative<bool CommandLine::*>(field) &&
           !std::holds_alternative<CommandLine::HistoryFormat>(field);
}

// Applies one option; `value` is empty for a flag. False with `error` set when the value does not do.
bool Apply(const Option& o, std::string_view given, const std::string* value, CommandLine& cl,
           std::string& error) {
    // Errors name the option as it was written, without any =value, so "-h" and "--help" each
    // report their own spelling.
    const std::string name(given);
    // Parse never hands a flag the next argument, so only an =value can get here: --help=yes fails
    // rather than being read as --help.
    if (!TakesValue(o.field) && value) {
        error = name + " takes no value";
        return false;
    }
    if (auto flag = std::get_if<bool CommandLine::*>(&o.field)) {
        cl.*(*flag) = true;
        return true;
    }
    if (auto format = std::get_if<CommandLine::HistoryFormat>(&o.field)) {
        // A format may be repeated but not mixed: starting from Terminal, --csv sets Csv, a second
        // --csv passes, and a later --json fails.
        if (cl.historyFormat != CommandLine::HistoryFormat::Terminal && cl.historyFormat != *format) {
            error = "--csv and --json cannot be used together";
            return false;
        }
        cl.historyFormat = *format;
        return true;
    }
    if (auto date = std::get_if<Date CommandLine::*>(&o.field)) {
        // The member itself holds the result: an empty optional after parsing means the value was
        // missing or not a real date.
        cl.*(*date) = value ? ParseDate(*value) : std::nullopt;
        if (!(cl.*(*date))) error = name + " needs a date written YYYY-MM-DD";
        return static_cast<bool>(cl.*(*date));
    }
    if (auto level = std::get_if<Level CommandLine::*>(&o.field)) {
        cl.*(*level) = value ? LogLevelFromName(*value) : std::nullopt;
        if (!(cl.*(*level))) error = name + " needs one of " + std::string(LogLevelNames());
        return static_cast<bool>(cl.*(*level));
    }
    if (auto path = std::get_if<std::filesystem::path CommandLine::*>(&o.field)) {
        // An empty path would look the same as not giving --home at all, so "--home=" is refused
        // like a missing folder.
        if (!value || value->empty()) {
            error = name + " needs a folder";
            return false;
        }
        cl.*(*path) = *value;
        return true;
    }
    // Every alternative left is an int32_t member; std::get throws if a new Field alternative gets
    // here without its own case above.
    auto number = std::get<int32_t CommandLine::*>(o.field);
    // ParseInt writes the member only on success. The error quotes the row's own bounds, so
    // --x-copies 0 says "from 1 to 2147483647".
    if (!value || !ParseInt(*value, o.low, o.high, cl.*number)) {
        error =
            name + " needs a whole number from " + std::to_string(o.low) + " to " + std::to_string(o.high);
        return false;
    }
    return true;
}

// A name starting with a dash, such as -5, counts as an option and is refused as unknown unless it
// comes after "--".
bool IsOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';  // a lone "-" is a file name
}

// The history options are accepted only with --history, and --history only without the printing
// options. --since and --until are compared only when both are given, and the same day for both
// passes.
bool CheckHistory(const CommandLine& cl, std::string& error) {
    const bool historyOption =
        cl.historySince || cl.historyUntil || cl.historyFormat != CommandLine::HistoryFormat::Terminal;
    if (!cl.bHistory) {
        if (historyOption) error = "--since, --until, --csv and --json go with --history";
        return !historyOption;
    }
    if (cl.bHeadless || cl.bExitWhenIdle || !cl.jobFiles.empty()) {
        error = "--history prints the job history; it takes no job files and no --headless";
        return false;
    }
    if (cl.historySince && cl.historyUntil && *cl.historySince > *cl.historyUntil) {
        error = "--since is after --until";
        return false;
    }
    return true;
}

// CheckHistory runs first, so its message wins, and a history run skips every printing rule. The
// service is made headless before the --exit-when-idle and job-file rules, so tessarind takes both
// without --headless.
bool CheckCombination(CommandLine& cl, std::string& error) {
    if (!CheckHistory(cl, error)) return false;
    if (cl.bHistory) return true;
    if (cl.program == Program::Service) {
        cl.bHeadless = true;  // the service has no other way to run
        return true;
    }
    if (cl.bExitWhenIdle && !cl.bHeadless) {
        error = "--exit-when-idle goes with --headless";
        return false;
    }
    if (!cl.bHeadless && cl.jobFiles.size() > 1) {
        error = "the window opens one job file; use --headless to print several";
        return false;
    }
    return true;
}

}  // namespace

// Scans left to right, and job files may come before, between or after options. An option's name
// is the whole argument, or for a "--" argument the part before the first "=". A value-taking
// option with no "=" consumes the next argument whatever it looks like, so "--x-spacing -4" reads
// -4. If no argument is left, Apply reports the missing value.
std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& args, std::string& error,
                                              Program program) {
    CommandLine cl;
    cl.program = program;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !IsOption(arg)) {
            cl.jobFiles.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options may carry "="; "-h=x" is looked up whole and is unknown.
        const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string_view name = std::string_view(arg).substr(0, equals);
        const Option* option = FindOption(name);
        if (!option) {
            error = "unknown option " + std::string(name) +
                    " (a job file whose name starts with - goes after --)";
            return std::nullopt;
        }
        // inlineValue outlives the Apply call below, which is as long as `value` may point at it.
        std::string inlineValue;
        const std::string* value = nullptr;
        if (equals != std::string::npos) {
            inlineValue = arg.substr(equals + 1);
            value = &inlineValue;
        } else if (TakesValue(option->field) && i + 1 < args.size()) {
            value = &args[++i];
        }
        if (!Apply(*option, name, value, cl, error)) return std::nullopt;
    }
    // Combination rules run only after every argument is applied, so for them the order of options
    // on the line does not matter.
    if (!CheckCombination(cl, error)) return std::nullopt;
    return cl;
}

const char* CommandLine::ProgramName(Program program) {
    return program == Program::Service ? "tessarind" : "Tessarin";
}

// The name is joined to TESSARIN_VERSION by literal concatenation, so that macro must expand to a
// string literal.
std::string CommandLine::Version(Program program) {
    return std::string(ProgramName(program)) + " " TESSARIN_VERSION;
}

// Builds the help text from shared pieces. The window's text adds the --headless line between the
// options and the common part; the service's leaves it out, and its usage lines list only
// tessarind forms. The --log-level default note ends differently for the window.
std::string CommandLine::Usage(Program program) {
    const std::string options =
        "  --home DIR        program directory (Tessarin.ini, printer libraries, Language/); default: the\n"
        "                    executable's folder\n"
        "  --port N          TCP print server port, default 9100; 0 turns the server off\n"
        "  --web-port N      web console port, default WebPort= of Tessarin.ini, else 9180; 0 turns it off\n"
        "  --x-copies N      copies across the media (default 1)\n"
        "  --x-spacing N     bytes between copies across (default 0)\n"
        "  --y-copies N      copies of each job (default 1)\n"
        "  --y-spacing N     blank line sets after each copy (default 0)\n"
        "  --log-level LEVEL what the log keeps: error, warning, notice, info or debug (the trace of every\n"
        "                    operation); default: LogLevel= of Tessarin.ini, else info" +
        std::string(program == Program::Service ? "\n" : " (the window: debug)\n");
    const std::string common =
        "  --exit-when-idle  end once the queue is done; status 0 only when every job printed\n"
        "  -h, --help        this text\n"
        "  -v, --version     the program's version\n"
        "  --                what follows is job files, even when it starts with -\n"
        "  --history         print the job history of the program directory and its totals\n"
        "  --since, --until  only the jobs that arrived from or until that day (local time)\n"
        "  --csv, --json     the history as CSV (RFC 4180) or JSON, for other programs\n"
        "  --set-web-password  keep the web console's password, read from standard input (a hash of it)\n";
    if (program == Program::Service) {
        return "usage: tessarind [--home DIR] [--port N] [--x-copies N] [--x-spacing N] [--y-copies N]\n"
               "                 [--y-spacing N] [--log-level LEVEL] [--exit-when-idle] [JOBFILE...]\n"
               "       tessarind --history [--home DIR] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--csv | "
               "--json]\n"
               "The print service: the print engine with its hot folder and the TCP print server.\n" +
               options + common;
    }
    return "usage: Tessarin [--home DIR] [--port N] [--x-copies N] [--x-spacing N] [--y-copies N] "
           "[--y-spacing N] "
           "[--log-level LEVEL] [JOBFILE]\n"
           "       Tessarin --headless [same options] [--exit-when-idle] [JOBFILE...]\n"
           "       Tessarin --history [--home DIR] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--csv | "
           "--json]\n" +
           options + "  --headless        no window: print service on the console\n" + common;
}
