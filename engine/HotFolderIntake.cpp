// The hot folder's jobs: found, claimed, queued, and their files moved where their fate says.
#include "engine/HotFolderIntake.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/IniReader.h"
#include "base/Trace.h"
#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/HostName.h"
#include "platform/PathText.h"
#include "platform/ProgramDirectory.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"

using namespace std::chrono_literals;

namespace {

// "job.prn", then "job (2).prn", "job (3).prn", ...
std::string NumberedName(const std::string& name, int number) {
    if (number < 2) return name;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(number) + ")" + extension;
}

constexpr const char* kClaimed = "Claimed";

// The same for one service across its restarts, and different for two services on one machine (their
// program directories) or on two machines sharing the folder (their names).
std::string ClaimName() {
    std::string host;
    for (char c : platform::HostName())
        host += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    uint32_t hash = 2166136261u;
    for (char c : platform::ProgramDirectory().lexically_normal().string()) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return (host.empty() ? std::string("service") : host) + "-" + hex;
}

}  // namespace

CHotFolderIntake::CHotFolderIntake(std::filesystem::path folder, PrintHost& host, CJobRows& rows,
                                   Enqueue enqueue)
    : m_folder(std::move(folder)),
      m_host(host),
      m_rows(rows),
      m_enqueue(std::move(enqueue)),
      m_claimName(ClaimName()) {
    if (!m_folder.empty()) PutBackClaims();
}

CHotFolderIntake::~CHotFolderIntake() {
    Stop();
}

void CHotFolderIntake::SetTimes(std::chrono::milliseconds settle, std::chrono::milliseconds giveUp) {
    m_settle = settle;
    m_giveUp = giveUp;
}

void CHotFolderIntake::Start() {
    if (m_folder.empty() || m_thread.joinable()) return;
    m_stop = false;
    m_wake.Clear();
    m_thread = std::thread([this] { Run(); });
}

// The worker has stopped: what it did not print goes back for this service's next start, or for another
// service on the same folder to print now.
void CHotFolderIntake::Stop() {
    m_stop = true;
    m_wake.Signal();
    if (!m_thread.joinable()) return;
    m_thread.join();
    std::vector<HotJob> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_jobs);
    }
    for (const HotJob& hot : left)
        if (!hot.claimed.empty()) PutBack(hot.claimed, hot.name);
}

// Nothing claimed and nothing to claim: the folders go, so an operator finds the hot folder as it was.
// Only this thread claims, so its own folder is never removed under a claim; another service that loses
// the shared parent between making it and its own folder in it makes them again (Claim).
void CHotFolderIntake::RemoveEmptyClaimFolder(const std::filesystem::path& folder) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_jobs.empty()) return;
    }
    std::error_code error;
    if (std::filesystem::remove(folder / kClaimed / m_claimName, error))
        std::filesystem::remove(folder / kClaimed, error);
}

bool CHotFolderIntake::Claim(const std::filesystem::path& folder, const std::string& name,
                             const platform::FileIdentity& identity, std::filesystem::path& claimed) {
    const platform::Directory hot = platform::Directory::Open(folder);
    platform::Directory claims;
    for (int attempt = 0; attempt < 3 && hot && !claims; ++attempt) {
        claims = hot.OpenOrMakeSubfolder(kClaimed);
        if (claims) claims = claims.OpenOrMakeSubfolder(m_claimName);
        if (!claims && !platform::SystemError::Last().Is(platform::SystemError::Kind::NotFound)) break;
    }
    if (!claims) {
        TraceLine("热文件夹：无法建立认领文件夹 %s",
                  platform::PathText(folder / kClaimed / m_claimName).c_str());
        return true;  // printed in place, as a folder of one service always was
    }
    if (!hot.Move(name, claims, name, false)) {
        // Another service moved it first (or it was taken away): not this service's file.
        if (platform::SystemError::Last().Is(platform::SystemError::Kind::NotFound)) return false;
        TraceLine("热文件夹：无法认领 %s", platform::PathText(folder / name).c_str());
        return true;
    }
    claimed = folder / kClaimed / m_claimName;
    if (claims.IdentityOf(name) != identity) {
        // Replaced between the look and the move: the new file is the watch's to judge, as a new file.
        PutBack(claimed, name);
        claimed.clear();
        return false;
    }
    return true;
}

void CHotFolderIntake::PutBack(const std::filesystem::path& claimed, const std::string& name) {
    const platform::Directory from = platform::Directory::Open(claimed);
    const platform::Directory hot =
        platform::Directory::Open(m_folder.empty() ? claimed.parent_path().parent_path() : m_folder);
    if (from && hot && from.Move(name, hot, name, false)) return;
    if (!from || !from.IdentityOf(name)) return;  // gone meanwhile: nothing to put back
    const platform::SystemError error = platform::SystemError::Last();
    TraceLine("热文件夹：无法放回 %s", platform::PathText(claimed / name).c_str());
    m_host.ReportMessage("The hot-folder file " + platform::PathText(claimed / name) +
                         " could not be put back into the hot folder: " + error.Text() +
                         ". Move it back by hand to print it.");
}

void CHotFolderIntake::PutBackClaims() {
    const std::filesystem::path claimed = m_folder / kClaimed / m_claimName;
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(claimed, error))
        if (CHotFolderMonitor::IsJobFileName(platform::PathText(entry.path().filename())))
            names.push_back(platform::PathText(entry.path().filename()));
    for (const std::string& name : names) {
        TraceLine("热文件夹：放回 %s", platform::PathText(claimed / name).c_str());
        PutBack(claimed, name);
    }
}

void CHotFolderIntake::Run() {
    while (!m_stop) Cycle(m_folder);
}

void CHotFolderIntake::Cycle(const std::filesystem::path& folder) {
    if (!m_monitor || m_monitor->Folder() != folder) m_monitor = std::make_unique<CHotFolderMonitor>(folder);
    m_monitor->SetTimes(m_settle, m_giveUp);
    {
        std::lock_guard lock(m_mutex);
        for (const auto& name : m_done) m_monitor->MarkDone(name);
        m_done.clear();
    }
    std::vector<std::string> ready = m_monitor->ReadyFiles();
    for (const auto& report : m_monitor->TakeReports()) m_host.ReportMessage(report);
    {
        // A file whose job waits or prints is in line already; one the worker finished with since the
        // look above is told to the monitor at the next cycle, and not queued a second time now.
        std::lock_guard lock(m_mutex);
        std::erase_if(ready, [this](const std::string& name) {
            return std::ranges::find(m_done, name) != m_done.end() ||
                   std::ranges::any_of(m_jobs, [&](const HotJob& hot) { return hot.name == name; });
        });
    }
    if (ready.empty()) {
        RemoveEmptyClaimFolder(folder);
        // Files still being written are looked at again soon; otherwise only a change wakes the cycle.
        m_monitor->Wait(m_monitor->HasPending() ? 100ms : 500ms, m_wake);
        m_wake.Clear();
        return;
    }
    m_host.BrowseToFolder(folder);
    for (const auto& name : ready) {
        if (m_stop) return;
        Queue(folder, name);
    }
}

// A hot-folder file joins the line for the printer when it is found, whatever prints meanwhile, and gets
// its row at once. The file is looked at once, through a descriptor that follows no link and cannot wait;
// every copy must read that same file, and only that file is moved away afterwards.
void CHotFolderIntake::Queue(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path path = folder / name;
    platform::RegularFile::Refusal refusal{};
    const platform::File file = platform::RegularFile::Open(path, false, refusal);
    const platform::SystemError openError = platform::SystemError::Last();
    const auto identity = file ? platform::FileIdentity::Of(file) : std::nullopt;
    if (!identity) {
        // Taken away, or held by a writer again: the watch looks at it again.
        if (refusal == platform::RegularFile::Refusal::Missing ||
            refusal == platform::RegularFile::Refusal::Held)
            return;
        if (refusal == platform::RegularFile::Refusal::Unreadable)
            return FailUnreadable(folder, name, openError);
        TraceLine("热文件夹：跳过 %s", platform::PathText(path).c_str());
        m_host.ReportMessage("The hot-folder file " + platform::PathText(path) + " " +
                             platform::RegularFile::Describe(refusal) + "; it is not printed.");
        m_monitor->MarkDone(name);
        return;
    }
    if (PrintedBefore(folder, name, *identity)) return;
    std::filesystem::path claimed;
    if (!Claim(folder, name, *identity, claimed)) return;

    auto job =
        std::make_shared<CPrintJob>(platform::PathText(path), m_host.GetYCopies(), JobSource::HotFolder);
    m_host.AddPrintJob(job);
    std::unique_ptr<CJobTracker> row =
        m_rows.Make(CJobRows::ArrivalOf(*job, file, {1, 0, job->GetCopies(), 0}));
    TraceLine("有一个作业要打印");
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(HotJob{job, folder, name, *identity, claimed});
    }
    m_enqueue(job, std::move(row));
}

std::optional<CHotFolderIntake::HotJob> CHotFolderIntake::Find(const std::shared_ptr<CPrintJob>& job) const {
    std::lock_guard lock(m_mutex);
    const auto it = std::ranges::find(m_jobs, job, &HotJob::job);
    if (it == m_jobs.end()) return std::nullopt;
    return *it;
}

bool CHotFolderIntake::StillInPlace(const HotJob& hot) {
    const platform::Directory folder = platform::Directory::Open(hot.Where());
    return folder && folder.IdentityOf(hot.name) == hot.identity;
}

void CHotFolderIntake::Dispose(const HotJob& hot, Fate fate, const std::string& reason) {
    DisposeFile(hot.folder, hot.Where(), hot.name, hot.identity, fate, reason);
    Forget(hot.job);
}

void CHotFolderIntake::DisposeCancelledWhileWaiting() {
    std::vector<HotJob> cancelled;
    {
        std::lock_guard lock(m_mutex);
        for (const HotJob& hot : m_jobs)
            if (hot.job->GetStatus() == JOB_HOLD) cancelled.push_back(hot);
    }
    for (const HotJob& hot : cancelled) Dispose(hot, Fate::Failed, "it was cancelled before it started");
}

void CHotFolderIntake::Forget(const std::shared_ptr<CPrintJob>& job) {
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_jobs, [&](const HotJob& hot) { return hot.job == job; });
    }
    m_wake.Signal();
}

// A plain file the service may not read (its permissions, an input/output error) is a job that failed:
// waiting would not make it readable. It gets its row and goes to Failed, with the reason told, once.
void CHotFolderIntake::FailUnreadable(const std::filesystem::path& folder, const std::string& name,
                                      const platform::SystemError& error) {
    const std::filesystem::path path = folder / name;
    const auto identity = platform::FileIdentity::OfEntry(path);
    if (!identity || !identity->IsRegular()) return;  // gone, or swapped for something else: looked at again
    TraceLine("热文件夹：无法读取 %s", platform::PathText(path).c_str());
    const std::string reason = "it cannot be opened for reading: " + error.Text();
    JobArrival arrival;
    arrival.source = JobSource::HotFolder;
    arrival.name = path.string();
    arrival.file = identity;
    arrival.copies = m_host.GetYCopies();
    arrival.layout = {1, 0, arrival.copies, 0};
    if (auto row = m_rows.Make(arrival)) row->End(JobOutcome::Failed, reason);
    DisposeFile(folder, folder, name, *identity, Fate::Failed, reason);
}

// The monitor belongs to the watch thread; the worker's verdicts reach it through this list.
void CHotFolderIntake::MarkDone(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_done.push_back(name);
}

// A file the history says printed whole (the move to Finished failed, or the service ended between the
// last line and the move) is not printed a second time: it is told, and moved as a printed file is.
bool CHotFolderIntake::PrintedBefore(const std::filesystem::path& folder, const std::string& name,
                                     const platform::FileIdentity& identity) {
    if (!m_rows.History()) return false;
    const std::optional<JobRecord> row = m_rows.History()->FindPrinted(identity);
    if (!row) return false;
    const std::filesystem::path path = folder / name;
    TraceLine("热文件夹：%s 已打印过 (%lld)", platform::PathText(path).c_str(),
              static_cast<long long>(row->id));
    m_host.ReportMessage("The hot-folder file " + path.string() + " was printed whole already (job " +
                         std::to_string(row->id) + " of the job history); it is not printed again.");
    DisposeFile(folder, folder, name, identity, Fate::Printed, {});
    // Moved, or told that it cannot be: either way it is not looked at again until it changes.
    MarkDone(name);
    return true;
}

// A printed file goes to Finished (or is deleted, as DeleteListSource says); a failed or cancelled one to
// Failed, beside any earlier file of its name; one cut short by the service stopping goes back into the hot
// folder (it stays there when it was printed in place). `from` is where it lies now: the hot folder or this
// service's claim folder. Only the file that was printed is moved: a file renamed over it meanwhile is a new
// job. One that cannot be moved or deleted is reported and not printed again until it changes.
void CHotFolderIntake::DisposeFile(const std::filesystem::path& folder, const std::filesystem::path& from,
                                   const std::string& name, const platform::FileIdentity& printed, Fate fate,
                                   const std::string& reason) {
    const std::filesystem::path path = folder / name;
    if (fate == Fate::Interrupted) {
        TraceLine("热文件夹：服务停止，%s 留在热文件夹", platform::PathText(path).c_str());
        if (from != folder) PutBack(from, name);
        return;
    }
    // A claimed file that cannot go where it should is put back where the operator looks for it.
    const auto unmovable = [&](const std::string& what, const platform::SystemError& error) {
        if (from != folder) PutBack(from, name);
        ReportUnmovable(path, what, error);
    };
    const platform::Directory hot = platform::Directory::Open(from);
    if (!hot) return unmovable("moved away", platform::SystemError::Last());
    const auto now = hot.IdentityOf(name);
    if (!now) return;  // removed while it printed: nothing left to move
    if (*now != printed) {
        TraceLine("热文件夹：%s 在打印时被替换", platform::PathText(path).c_str());
        m_host.ReportMessage(
            "The hot-folder file " + path.string() +
            " was replaced while it printed; the new file is left in place and printed in turn.");
        return;
    }
    const bool remove =
        CIniReader(platform::ProgramDirectory() / "Tessarin.ini").ReadInt("setting", "DeleteListSource", 0) !=
        0;
    if (fate == Fate::Printed && remove) {
        if (!hot.Remove(name)) {
            const platform::SystemError failure = platform::SystemError::Last();
            if (!failure.Is(platform::SystemError::Kind::NotFound)) unmovable("deleted", failure);
        }
        return;
    }
    const char* subfolder = fate == Fate::Printed ? "Finished" : "Failed";
    const std::string what = std::string("moved to ") + subfolder;
    const platform::Directory home =
        from == folder ? platform::Directory() : platform::Directory::Open(folder);
    const platform::Directory target = (from == folder ? hot : home).OpenOrMakeSubfolder(subfolder);
    if (!target) return unmovable(what, platform::SystemError::Last());
    std::string movedAs = name;
    bool moved = false;
    if (fate == Fate::Printed) {
        moved = hot.Move(name, target, name, true);
    } else {
        // An earlier failed file of the same name is evidence too: it is kept.
        for (int number = 1; number < 10000 && !moved; ++number) {
            movedAs = NumberedName(name, number);
            moved = hot.Move(name, target, movedAs, false);
            if (!moved && !platform::SystemError::Last().Is(platform::SystemError::Kind::AlreadyExists))
                break;
        }
    }
    if (!moved) {
        const platform::SystemError error = platform::SystemError::Last();
        if (error.Is(platform::SystemError::Kind::NotFound) && !hot.IdentityOf(name)) return;
        return unmovable(what, error);
    }
    if (fate == Fate::Failed) {
        m_host.ReportMessage("The hot-folder file " + path.string() + " did not print" +
                             (reason.empty() ? std::string() : " (" + reason + ")") + "; it was moved to " +
                             (folder / subfolder / movedAs).string() + ".");
    }
}

void CHotFolderIntake::ReportUnmovable(const std::filesystem::path& path, const std::string& what,
                                       const platform::SystemError& error) {
    TraceLine("热文件夹：无法移走 %s", platform::PathText(path).c_str());
    m_host.ReportMessage("The hot-folder file " + path.string() + " could not be " + what + ": " +
                         error.Text() + ". It will not be printed again unless it changes.");
    MarkDone(path.filename().string());
}
