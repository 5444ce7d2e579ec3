#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/JobLayout.h"
#include "engine/MediaSize.h"
#include "platform/FileIdentity.h"
#include "tessarin/RipHead.h"

// One row of the job history: what arrived, how far it got and how it ended. The words of the source and the
// outcome are stored in the database and read by other programs, so they never change.

enum class JobSource { Window, CommandLine, HotFolder, Network, Web };
// Printing: the row is open (the job waits or prints, or the program ended under it).
enum class JobOutcome { Printing, Printed, Failed, Cancelled, Interrupted };

inline std::string_view JobSourceName(JobSource source) {
    switch (source) {
        case JobSource::Window:
            return "window";
        case JobSource::CommandLine:
            return "command-line";
        case JobSource::HotFolder:
            return "hot-folder";
        case JobSource::Network:
            return "network";
        case JobSource::Web:
            return "web";
    }
    return "window";
}

inline std::optional<JobSource> JobSourceFromName(std::string_view name) {
    for (JobSource s : {JobSource::Window, JobSource::CommandLine, JobSource::HotFolder, JobSource::Network,
                        JobSource::Web})
        if (JobSourceName(s) == name) return s;
    return std::nullopt;
}

inline std::string_view JobOutcomeName(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Printing:
            return "printing";
        case JobOutcome::Printed:
            return "printed";
        case JobOutcome::Failed:
            return "failed";
        case JobOutcome::Cancelled:
            return "cancelled";
        case JobOutcome::Interrupted:
            return "interrupted";
    }
    return "printing";
}

inline std::optional<JobOutcome> JobOutcomeFromName(std::string_view name) {
    for (JobOutcome o : {JobOutcome::Printing, JobOutcome::Printed, JobOutcome::Failed, JobOutcome::Cancelled,
                         JobOutcome::Interrupted})
        if (JobOutcomeName(o) == name) return o;
    return std::nullopt;
}

// The header values that say what the job is: its raster and resolution.
struct JobRaster {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t byteperline = 0;
    uint32_t planes = 0;
    uint32_t xdpi = 0;
    uint32_t ydpi = 0;

    bool operator==(const JobRaster&) const = default;

    // From a header whose values have been derived (the plane count in `color`).
    static JobRaster Of(const RipHead& head) {
        return {head.width, head.height, head.byteperline, head.color, head.xdpi, head.ydpi};
    }
};

// What is known when a job arrives (its header read): the row is made from it.
struct JobArrival {
    JobSource source = JobSource::Window;
    std::string name;         // the job file's path, or the network job's name
    std::string peerAddress;  // network jobs
    uint16_t peerPort = 0;
    std::optional<platform::FileIdentity> file;  // the file that was read, for file jobs
    JobRaster raster;
    JobLayout layout;
    int32_t copies = 1;  // copies asked for

    bool operator==(const JobArrival&) const = default;
};

// How far a job got: the copies finished, the raster line sets and the bytes handed to the printer library
// (blank spacing line sets not counted; they follow each finished copy).
struct JobProgress {
    int32_t copiesSent = 0;
    uint64_t lineSetsSent = 0;
    uint64_t bytesSent = 0;

    bool operator==(const JobProgress&) const = default;
};

// Times are milliseconds since the epoch, UTC; 0 where the event has not happened.
struct JobRecord {
    int64_t id = 0;
    JobArrival job;
    int64_t arrivedMs = 0;
    int64_t firstLineMs = 0;
    int64_t endedMs = 0;
    JobProgress progress;
    JobOutcome outcome = JobOutcome::Printing;
    std::string reason;
    MediaSize media;
    std::vector<double> ink;  // share of the raster with ink, one per colour plane; empty when not estimated
    std::string keptPath;     // where a copy of a network job was kept

    // Raster lines sent of the copy being printed (all of the last copy once every copy is done).
    uint64_t LinesOfCopy() const {
        if (job.raster.height == 0) return 0;
        const uint64_t copiesDone = static_cast<uint64_t>(std::max(progress.copiesSent, 0));
        const uint64_t done = copiesDone * job.raster.height;
        if (progress.lineSetsSent > done) return progress.lineSetsSent - done;
        return copiesDone > 0 && progress.lineSetsSent == done ? job.raster.height : 0;
    }
    // The media the line sets sent so far cover, with the Y spacing after each finished copy.
    MediaSize Covered() const {
        const uint64_t blank = static_cast<uint64_t>(std::max(progress.copiesSent, 0)) *
                               static_cast<uint64_t>(std::max(job.layout.ySpacing, 0));
        return MediaSize::Of(job.raster.width, job.raster.xdpi, job.layout.xCopies,
                             progress.lineSetsSent + blank, job.raster.ydpi);
    }
};
