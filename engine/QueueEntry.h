// What a front sees of one job in the print queue.
#pragma once

// What every front (the window, the console, the web console) sees of one job in the print queue, and the
// words of its states and moves, which the web API and its clients read, so they never change.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/JobRecord.h"

class CPrintJob;

enum class QueueState { Waiting, Held, Printing, Paused, Printed, Failed, Cancelled, Interrupted };
enum class QueueMove { Top, Up, Down, Bottom };

// "waiting", "held", "printing", "paused", "printed", "failed", "cancelled", "interrupted".
std::string_view QueueStateName(QueueState state);
std::optional<QueueState> QueueStateFromName(std::string_view name);
// "top", "up", "down", "bottom".
std::string_view QueueMoveName(QueueMove move);
std::optional<QueueMove> QueueMoveFromName(std::string_view name);
// A state after which nothing more is printed for the job.
constexpr bool IsQueueStateOver(QueueState state) {
    return state == QueueState::Printed || state == QueueState::Failed || state == QueueState::Cancelled ||
           state == QueueState::Interrupted;
}

struct QueueEntry {
    // The job's history row, or a number of this run when there is no history; stable while the job lives.
    int64_t id = 0;
    JobSource source = JobSource::Window;
    std::string name;    // the job file's path, or the network job's name
    std::string client;  // where a network job comes from ("address:port"); empty otherwise
    QueueState state = QueueState::Waiting;
    int32_t copy = 0;  // the copy printing or last printed, from 1; 0 before the first
    int32_t copies = 1;
    int32_t progress = 0;  // percent of the current copy's raster lines handed to the printer
    std::chrono::system_clock::time_point arrival;
    std::optional<std::chrono::system_clock::time_point> start;  // when it first held the printer
    std::optional<std::chrono::seconds> timeLeft;                // printing only, from the job's own pace
    JobRaster raster;                                            // the header's values, when known
    std::string reason;                                          // why it failed or did not print
    std::shared_ptr<CPrintJob> job;
};
