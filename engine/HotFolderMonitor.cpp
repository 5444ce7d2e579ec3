/*
 * Each ReadyFiles call lists the hot folder's job names, takes each file's identity and asks
 * Classify whether the file is complete, keeping state per name across calls. m_pending holds the
 * files still waited for, with the time they last changed; m_closedAt holds the identity seen when
 * a writer closed a file; m_skipped holds the identity of files given up, not plain, or marked
 * done. Each entry counts only while the file's identity stays the same, so any change restarts a
 * wait or lifts a skip. Reports gather in m_reports until TakeReports, and Wait blocks on the
 * directory watch between calls.
 */
#include "engine/HotFolderMonitor.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "base/Trace.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/RegularFile.h"

namespace {

// Only the name's characters are lower-cased, so the suffix must be given in lower case: "JOB.PRN"
// matches ".prn", but a suffix ".PRN" would never match.
bool EndsWithNoCase(const std::string& name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::optional<CHotFolderMonitor::Signature> CHotFolderMonitor::SignatureOf(
    const std::filesystem::path& path) {
    return platform::FileIdentity::OfEntry(path);
}

CHotFolderMonitor::CHotFolderMonitor(std::filesystem::path folder) : m_folder(std::move(folder)) {}

bool CHotFolderMonitor::IsJobFileName(const std::string& name) {
    return name != " " && (EndsWithNoCase(name, ".prn") || EndsWithNoCase(name, ".prt"));
}

bool CHotFolderMonitor::EnsureWatch() {
    // An open watch is kept unless it asks to be reopened, so a folder that is removed and made
    // again is watched anew.
    if (m_watch.IsOpen() && !m_watch.NeedsReopen()) return true;
    const bool open = m_watch.Open(m_folder);
    // m_missingReported flips between the two reports, so each goes out once per change: once when
    // the folder goes missing and once when it appears.
    if (!open && !m_missingReported) {
        TraceLine("热文件夹不存在: %s", platform::PathText(m_folder).c_str());
        m_reports.push_back(
            "The hot folder " + m_folder.string() +
            " does not exist (or is not a folder); it is watched from the moment it appears.");
        m_missingReported = true;
    } else if (open && m_missingReported) {
        m_reports.push_back("The hot folder " + m_folder.string() + " exists now and is watched.");
        m_missingReported = false;
    }
    return open;
}

std::vector<std::string> CHotFolderMonitor::ReadyFiles() {
    std::vector<std::string> ready;
    if (!EnsureWatch()) return ready;
    // A seen close counts only for the identity the file had at that moment; a later write changes
    // the identity, and Classify no longer finds a match.
    for (const auto& name : m_watch.TakeClosedNames()) {
        if (auto sig = SignatureOf(m_folder / name)) m_closedAt[name] = *sig;
    }
    std::set<std::string> names;  // ordered by name, byte by byte
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (IsJobFileName(name)) names.insert(name);
    }
    const auto now = Clock::now();
    std::map<std::string, Pending> stillPending;
    // Pending entries are carried over only for names still listed with an unchanged identity.
    // Entries for files that left, changed or stopped being plain files are dropped, and a changed
    // file starts its wait again from now.
    std::swap(stillPending, m_pending);
    for (const auto& name : names) {
        auto signature = SignatureOf(m_folder / name);
        if (!signature) continue;  // gone meanwhile
        const Signature& sig = *signature;
        if (!sig.IsRegular()) {
            ReportNotPlain(name, sig);
            continue;
        }
        auto previous = stillPending.find(name);
        if (previous != stillPending.end() && previous->second.signature == sig)
            m_pending[name] = previous->second;
        if (Classify(name, sig, now)) ready.push_back(name);
    }
    // Forget what has left the folder.
    std::erase_if(m_skipped, [&](const auto& entry) { return !names.count(entry.first); });
    std::erase_if(m_closedAt, [&](const auto& entry) { return !names.count(entry.first); });
    return ready;
}

// True when the file is ready to print; otherwise it is pending, skipped or given up.
bool CHotFolderMonitor::Classify(const std::string& name, const Signature& sig, Clock::time_point now) {
    auto skipped = m_skipped.find(name);
    if (skipped != m_skipped.end()) {
        // A skipped file stays passed over while its identity is the one recorded.
        if (skipped->second == sig) return false;
        m_skipped.erase(skipped);  // it changed: try again
    }
    // For example, an empty file first seen at t=0 enters m_pending then. If it is still empty
    // with the same identity at t=60 s (the default give-up), KeepWaiting reports it and moves it
    // to m_skipped.
    if (sig.size == 0) {
        KeepWaiting(name, sig, now, "stays empty");
        return false;
    }
    switch (CheckWriters(m_folder / name)) {
        case Completeness::Complete:
            break;
        case Completeness::Writing:
            KeepWaiting(name, sig, now, "is held open for writing and does not change");
            return false;
        case Completeness::Gone:
            // Taken away or swapped for something else since it was looked at: the next look tells.
            return false;
        // Where writers cannot be told, a file is ready once a close was seen for this very
        // identity, or once it has stayed unchanged in m_pending for the settle time. A file first
        // seen at t0 is not yet pending, so KeepWaiting enters it with since=t0; with the default
        // 1000 ms it is ready on the first cycle at or after t0+1 s.
        case Completeness::Unknown: {
            auto closed = m_closedAt.find(name);
            const bool closedSince = closed != m_closedAt.end() && closed->second == sig;
            auto pending = m_pending.find(name);
            const bool settled = pending != m_pending.end() && now - pending->second.since >= m_settle;
            if (!closedSince && !settled) {
                KeepWaiting(name, sig, now, "does not settle");
                return false;
            }
            break;
        }
    }
    // A ready file leaves m_pending, so HasPending no longer makes the caller look again soon on
    // its account.
    m_pending.erase(name);
    return true;
}

CHotFolderMonitor::Completeness CHotFolderMonitor::CheckWriters(const std::filesystem::path& path) const {
    platform::RegularFile::Refusal refusal{};
    const platform::File file = platform::RegularFile::Open(path, false, refusal);
    switch (refusal) {
        case platform::RegularFile::Refusal::None:
            break;
        case platform::RegularFile::Refusal::Held:
            return Completeness::Writing;
        case platform::RegularFile::Refusal::Unreadable:
            // Waiting would not make it readable: the engine fails it, and so tells the operator.
            return Completeness::Complete;
        // These refusals mean the entry changed after its identity was taken. Gone leaves it to
        // the next listing, which reports a non-plain entry through ReportNotPlain.
        case platform::RegularFile::Refusal::Missing:
        case platform::RegularFile::Refusal::Link:
        case platform::RegularFile::Refusal::NotPlainFile:
            return Completeness::Gone;
    }
    // Reached only when the open succeeded.
    switch (file.OtherWriters()) {
        case platform::File::Writers::None:
            return Completeness::Complete;
        case platform::File::Writers::Some:
            return Completeness::Writing;
        case platform::File::Writers::Unknown:
            break;
    }
    return Completeness::Unknown;
}

void CHotFolderMonitor::KeepWaiting(const std::string& name, const Signature& sig, Clock::time_point now,
                                    std::string reason) {
    // While the identity is unchanged, `since` keeps the first sighting and only the reason is
    // refreshed. A file that goes from empty to held open without changing keeps its clock toward
    // the give-up time.
    auto [it, inserted] = m_pending.try_emplace(name, Pending{sig, now, reason});
    if (!inserted && !(it->second.signature == sig)) it->second = Pending{sig, now, reason};
    it->second.reason = std::move(reason);
    if (now - it->second.since < m_giveUp) return;
    TraceLine("热文件夹：放弃文件 %s", name.c_str());
    m_reports.push_back("The hot-folder file " + (m_folder / name).string() + " " + it->second.reason +
                        "; it is left in place and tried again when it changes.");
    // Recording the identity makes Classify pass the file over until it changes.
    m_skipped[name] = sig;
    m_pending.erase(it);
}

void CHotFolderMonitor::ReportNotPlain(const std::string& name, const Signature& sig) {
    auto skipped = m_skipped.find(name);
    // Each non-plain entry is reported once for each identity it takes.
    if (skipped != m_skipped.end() && skipped->second == sig) return;
    m_pending.erase(name);
    m_skipped[name] = sig;
    const char* what = sig.kind == Signature::Kind::Link        ? "is a symbolic link, which is not followed"
                       : sig.kind == Signature::Kind::Directory ? "is a folder"
                                                                : "is not a plain file";
    TraceLine("热文件夹：跳过 %s", name.c_str());
    m_reports.push_back("The hot-folder entry " + (m_folder / name).string() + " " + what +
                        "; it is not printed.");
}

void CHotFolderMonitor::Wait(std::chrono::milliseconds timeout, const platform::WakeFd& wake) {
    // With nothing to watch (yet) the closed watch still wakes for the caller's signal.
    EnsureWatch();
    m_watch.Wait(timeout, &wake);
}

void CHotFolderMonitor::MarkDone(const std::string& name) {
    // A file already gone records nothing; if the file is there, its present identity keeps it
    // from being printed again until it changes.
    if (auto sig = SignatureOf(m_folder / name)) m_skipped[name] = *sig;
}

std::vector<std::string> CHotFolderMonitor::TakeReports() {
    // The list is left empty, so each report is handed out once.
    return std::exchange(m_reports, {});
}
