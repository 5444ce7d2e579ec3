#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/JobRecord.h"

// The jobs of earlier runs as the job list shows them: the newest rows of the job history, and the file a
// row's job can be printed again from. No Qt here: the list asks, the answers are plain paths and rows.
class CEarlierJobs {
public:
    // Enough to look back over a shift or two; a year of rows would only slow the start.
    static constexpr size_t kShownRows = 200;

    // The last `limit` rows of the history file, the newest first. Nothing when there is no history or it
    // cannot be read: whoever writes it tells the operator about its faults.
    static std::vector<JobRecord> Load(const std::filesystem::path& historyFile, size_t limit, int64_t nowMs);

    // The file the row's job can be printed from now: a window or command-line job at its recorded path, a
    // hot-folder job where the hot folder put it after printing (Finished/ or Failed/, beside the recorded
    // path or in `hotFolder`), a network job's kept copy. Nothing when it is gone.
    static std::optional<std::filesystem::path> FileToPrintAgain(const JobRecord& row,
                                                                 const std::filesystem::path& hotFolder);

    // A row left open was cut short by the end of the program that wrote it: read while this program holds
    // the program directory, no other writer can still be printing it.
    static JobOutcome ShownOutcome(const JobRecord& row) {
        return row.outcome == JobOutcome::Printing ? JobOutcome::Interrupted : row.outcome;
    }
};
