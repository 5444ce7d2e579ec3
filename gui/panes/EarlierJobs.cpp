#include "gui/panes/EarlierJobs.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

#include "base/Trace.h"
#include "engine/JobHistory.h"
#include "platform/FileIdentity.h"
#include "platform/PathText.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDayMs = 86'400'000;

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// The hot folder moves a failed file beside an earlier one of its name as "job (2).prn": such a file is the
// row's only when it is the very file that was read (a move keeps inode, size and time).
std::optional<fs::path> NumberedCopy(const fs::path& folder, const fs::path& name,
                                     const platform::FileIdentity& read) {
    const std::string stem = platform::PathText(name.stem()) + " (";
    const std::string extension = platform::PathText(name.extension());
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = platform::PathText(it->path().filename());
        if (!entry.starts_with(stem) || !entry.ends_with(extension)) continue;
        if (platform::FileIdentity::OfEntry(it->path()) == read) return it->path();
    }
    return std::nullopt;
}

std::optional<fs::path> HotFile(const JobRecord& row, const fs::path& hotFolder) {
    const fs::path recorded = platform::PathFromText(row.job.name);
    const fs::path name = recorded.filename();
    if (name.empty()) return std::nullopt;
    std::vector<fs::path> candidates;
    const std::string parent = platform::PathText(recorded.parent_path().filename());
    if (parent == "Finished" || parent == "Failed") candidates.push_back(recorded);
    std::vector<fs::path> folders{recorded.parent_path()};
    if (!hotFolder.empty() && hotFolder.lexically_normal() != recorded.parent_path().lexically_normal())
        folders.push_back(hotFolder);
    for (const fs::path& folder : folders)
        for (const char* sub : {"Finished", "Failed"}) candidates.push_back(folder / sub / name);
    // A later job of the same name may have replaced the file in Finished/: the very file read wins.
    std::optional<fs::path> first;
    for (const fs::path& candidate : candidates) {
        if (!IsFile(candidate)) continue;
        if (row.job.file && platform::FileIdentity::OfEntry(candidate) == *row.job.file) return candidate;
        if (!first) first = candidate;
    }
    if (first) return first;
    if (!row.job.file) return std::nullopt;
    for (const fs::path& folder : folders)
        if (auto numbered = NumberedCopy(folder / "Failed", name, *row.job.file)) return numbered;
    return std::nullopt;
}

}  // namespace

std::vector<JobRecord> CEarlierJobs::Load(const fs::path& historyFile, size_t limit, int64_t nowMs) {
    // The arrival time is indexed: a short look back is cheap, and is widened only while it holds too few
    // rows.
    constexpr std::array<int64_t, 5> kLookBackDays{1, 7, 31, 400, 0};
    for (const int64_t days : kLookBackDays) {
        CJobHistory::Query query;
        if (days > 0) query.sinceMs = nowMs - days * kDayMs;
        std::string error;
        auto rows = CJobHistory::Read(historyFile, query, error);
        if (!rows) {
            TraceLine("打印列表：没有以前的打印任务: %s", error.c_str());
            return {};
        }
        if (rows->size() < limit && days > 0) continue;
        if (rows->size() > limit)
            rows->erase(rows->begin(), rows->end() - static_cast<std::ptrdiff_t>(limit));
        std::reverse(rows->begin(), rows->end());
        return std::move(*rows);
    }
    return {};
}

std::optional<fs::path> CEarlierJobs::FileToPrintAgain(const JobRecord& row, const fs::path& hotFolder) {
    switch (row.job.source) {
        case JobSource::Window:
        case JobSource::CommandLine:
        case JobSource::Web:
            if (IsFile(row.job.name)) return fs::path(row.job.name);
            return std::nullopt;
        case JobSource::HotFolder:
            return HotFile(row, hotFolder);
        case JobSource::Network:
            if (IsFile(row.keptPath)) return fs::path(row.keptPath);
            return std::nullopt;
    }
    return std::nullopt;
}
