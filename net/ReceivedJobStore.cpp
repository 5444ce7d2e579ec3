/*
 * Copies network jobs to disk on a thread of its own. Begin, Append and Finish run on the
 * receiving side and only move bytes into fixed-size memory blocks under the mutex. Run drains
 * those blocks through Writer into NAME.part files. Blocks come from a capped pool; when none is
 * left, or the disk fails, the copy is dropped and a message is queued in m_toTell, reported only
 * once the mutex is released. Run erases each copy when it is over and then calls its Done with
 * the kept path or an empty one.
 */
#include "net/ReceivedJobStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/Log.h"
#include "base/TimeText.h"
#include "base/Trace.h"
#include "platform/PathText.h"

namespace {

// Blocks kept for the next job once written; the rest go back to the system, so memory stays flat between
// jobs whatever the buffer's size.
constexpr size_t kSpareBlocks = 4;

// Deleter that lets a unique_ptr close a stdio file.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

// Appends to the whole name, so 20240501-101530-000042.prn becomes
// 20240501-101530-000042.prn.part, the form IsUnfinishedCopy looks for.
std::filesystem::path PartPath(const std::filesystem::path& path) {
    std::filesystem::path part = path;
    part += ".part";
    return part;
}

bool IsUnfinishedCopy(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    const std::string name = platform::PathText(entry.path().filename());
    return entry.is_regular_file(ec) && !entry.is_symlink(ec) && name.ends_with(".prn.part");
}

// A copy still being written has the extension .part, not .prn, so MakeRoom neither counts it
// toward the limit nor removes it.
bool IsKeptJob(const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    return entry.is_regular_file(ec) && entry.path().extension() == ".prn";
}

}  // namespace

// The store's thread's side of the copies: their open files. Only that thread uses it.
class CReceivedJobStore::Writer {
public:
    Writer(const std::filesystem::path& folder, uint64_t limitBytes)
        : m_folder(folder), m_limitBytes(limitBytes) {}

    // Makes room for the job in the folder and opens its file; empty, or why the copy cannot be made.
    std::string Open(uint64_t copy, const std::string& name, uint64_t totalBytes) {
        // Checked before anything is removed, so a job the limit could never hold makes no room.
        // The message gives the limit in MiB by shifting out 20 bits, e.g. 10737418240 bytes reads
        // as 10240 MiB.
        if (totalBytes > m_limitBytes)
            return "it is larger than the " + std::to_string(m_limitBytes >> 20) +
                   " MiB kept network jobs may take";
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        if (ec) return "the folder cannot be made: " + ec.message();
        // The total counts only finished .prn files, so other copies still open take no share of
        // the limit here.
        MakeRoom(totalBytes);
        FilePtr file(platform::OpenCFile(PartPath(m_folder / name), "wb"));
        if (!file) return std::string("the file cannot be made: ") + std::strerror(errno);
        std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the blocks are the buffer
        m_files[copy] = std::move(file);
        return {};
    }

    // Empty, or why the bytes could not be written.
    std::string Write(uint64_t copy, const uint8_t* data, size_t size) {
        // at throws for a copy with no file; Run calls Write only while the copy's open flag is
        // set.
        std::FILE* file = m_files.at(copy).get();
        if (std::fwrite(data, 1, size, file) == size) return {};
        return std::string("writing failed: ") + std::strerror(errno);
    }

    // Closes the file; the job file's path when it is kept, empty when it was removed.
    std::filesystem::path Close(uint64_t copy, const std::string& name, bool keep, std::string& error) {
        auto it = m_files.find(copy);
        if (it == m_files.end()) return {};
        // release hands the pointer to fclose so that erasing the map entry does not close the
        // file a second time.
        const bool closed = std::fclose(it->second.release()) == 0;
        if (!closed) error = std::string("writing failed: ") + std::strerror(errno);
        m_files.erase(it);
        const std::filesystem::path path = m_folder / name;
        std::error_code ec;
        // A failed close or a failed rename falls through to removing the .part file. A partial
        // copy is therefore left under neither name.
        if (keep && closed) {
            std::filesystem::rename(PartPath(path), path, ec);
            if (!ec) return path;
            error = "it cannot be renamed into place: " + ec.message();
        }
        std::filesystem::remove(PartPath(path), ec);
        return {};
    }

private:
    // Removes the oldest job files until the folder holds the new job within its limit.
    void MakeRoom(uint64_t incoming) {
        struct Kept {
            std::filesystem::file_time_type time;
            std::filesystem::path path;
            uint64_t size;
        };
        std::vector<Kept> kept;
        uint64_t total = 0;
        std::error_code ec;
        // An error opening or stepping through the folder ends the scan early; only the files seen
        // so far are counted and can be removed.
        for (std::filesystem::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (!IsKeptJob(*it)) continue;
            std::error_code statError;
            const uint64_t size = it->file_size(statError);
            const auto time = it->last_write_time(statError);
            // A file whose size or time cannot be read is neither counted nor removed.
            if (statError) continue;
            kept.push_back({time, it->path(), size});
            total += size;
        }
        // Oldest first by write time; the path breaks ties so the order is fixed.
        std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
            return std::tie(a.time, a.path) < std::tie(b.time, b.path);
        });
        for (const Kept& oldest : kept) {
            // Example: a 100 MiB limit, files of 40, 40 and 30 MiB, and a new job of 20 MiB. 110 +
            // 20 > 100 removes the oldest 40 MiB file; 70 + 20 then fits and the loop stops.
            if (total + incoming <= m_limitBytes) break;
            std::error_code removeError;
            // A file that cannot be removed stays in the total, so the loop moves on to the next
            // oldest.
            if (std::filesystem::remove(oldest.path, removeError)) {
                TraceLine("kept network jobs: removed %s to make room",
                          platform::PathText(oldest.path).c_str());
                total -= oldest.size;
            }
        }
    }

    const std::filesystem::path m_folder;
    const uint64_t m_limitBytes;
    std::map<uint64_t, FilePtr> m_files;
};

CReceivedJobStore::CReceivedJobStore(std::filesystem::path folder, uint64_t limitBytes, Reporter report,
                                     size_t bufferBytes)
    : m_folder(std::move(folder)),
      m_limitBytes(limitBytes),
      m_report(std::move(report)),
      m_maxBlocks(std::max<size_t>(bufferBytes / kBlockBytes, 1)) {
    // m_thread is the last member, so every member Run reads is set before the thread starts.
    m_thread = std::thread([this] { Run(); });
}

CReceivedJobStore::~CReceivedJobStore() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // A job nobody finished did not arrive whole.
        for (auto& [id, copy] : m_copies) copy.finished = true;
    }
    // Run stops only when m_stop is set and HasWork is false. Pieces already handed over are
    // therefore written, and every copy is closed and removed, before join returns.
    m_work.notify_all();
    m_thread.join();
}

std::string CReceivedJobStore::FileName(int64_t arrivedMs, int64_t jobId) {
    const std::string stamp = UtcText(arrivedMs, "%Y%m%d-%H%M%S");
    char name[64];
    // Ids of more than six digits are written in full rather than cut, so the name only grows.
    std::snprintf(name, sizeof name, "%s-%06lld.prn", stamp.c_str(), static_cast<long long>(jobId));
    return name;
}

// Meant to run while no store thread writes to the folder. A folder that cannot be read yields an
// empty list; a file that cannot be removed is logged and skipped.
std::vector<std::string> CReceivedJobStore::RemoveUnfinished(const std::filesystem::path& folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!IsUnfinishedCopy(*it)) continue;
        std::error_code removeError;
        if (!std::filesystem::remove(it->path(), removeError)) {
            LogLine(LogLevel::Warning, "An unfinished copy of a network job, %s, cannot be removed: %s",
                    platform::PathText(it->path()).c_str(), removeError.message().c_str());
            continue;
        }
        LogLine(LogLevel::Notice,
                "Removed %s: the copy of a network job the service did not finish receiving",
                platform::PathText(it->path()).c_str());
        removed.push_back(platform::PathText(it->path().filename()));
    }
    return removed;
}

uint64_t CReceivedJobStore::Begin(const std::string& name, std::span<const uint8_t> header,
                                  uint64_t totalBytes, Done done) {
    uint64_t id;
    {
        std::lock_guard lock(m_mutex);
        // Copy numbers start at 1 and only grow, so a number never names two copies.
        id = m_nextCopy++;
        CopyState& copy = m_copies[id];
        copy.name = name;
        copy.totalBytes = totalBytes;
        copy.done = std::move(done);
    }
    // The header goes through Append like any other bytes, after the copy exists in m_copies.
    Append(id, header.data(), header.size());
    // Wakes the writer so it opens the file even when the header filled no block.
    m_work.notify_one();
    return id;
}

void CReceivedJobStore::Append(uint64_t copyId, const uint8_t* data, size_t count) {
    std::vector<std::string> messages;
    bool filled = false;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_copies.find(copyId);
        // Bytes for an unknown, dropped or finished copy are ignored, so the receiver can go on
        // calling Append after a drop at no cost.
        if (it == m_copies.end() || it->second.dropped || it->second.finished) return;
        CopyState& copy = it->second;
        while (count > 0) {
            // Example with 1 MiB blocks: a half-filled last piece takes 0.5 MiB of a 2.5 MiB call.
            // The remaining 2 MiB fill two new blocks, and the writer is woken because a block
            // filled.
            if (copy.pieces.empty() || copy.pieces.back().size == kBlockBytes) {
                Block block = TakeBlockLocked();
                if (!block) {
                    // With no block left the whole copy is dropped, not just these bytes, so a
                    // kept file never has a gap.
                    DropLocked(copy, "the disk did not keep up with the job");
                    break;
                }
                copy.pieces.push_back({std::move(block), 0});
            }
            Piece& piece = copy.pieces.back();
            const size_t take = std::min(count, kBlockBytes - piece.size);
            std::memcpy(piece.block.get() + piece.size, data, take);
            piece.size += take;
            data += take;
            count -= take;
            filled = filled || piece.size == kBlockBytes;
        }
        // Takes the messages queued by any drop, including the writer's, and reports them below
        // without the lock.
        messages.swap(m_toTell);
    }
    // Partial appends do not wake the writer, which only writes whole pieces before the job
    // finishes.
    if (filled) m_work.notify_one();
    for (const auto& message : messages) m_report(message);
}

// An unknown copy is ignored. whole later decides in Run whether the .part file is renamed into
// place or removed.
void CReceivedJobStore::Finish(uint64_t copyId, bool whole) {
    {
        std::lock_guard lock(m_mutex);
        auto it = m_copies.find(copyId);
        if (it == m_copies.end()) return;
        it->second.finished = true;
        it->second.whole = whole;
    }
    m_work.notify_one();
}

void CReceivedJobStore::Flush() {
    std::unique_lock lock(m_mutex);
    // m_writing is checked too, because the writer may hold a piece or a file with the lock
    // released while HasWork is already false.
    m_idle.wait(lock, [this] { return !m_writing && !HasWork(); });
}

// A spare block is reused first; a new one is allocated only below m_maxBlocks. m_blocksInUse also
// counts blocks the writer is writing, so the cap covers them too.
CReceivedJobStore::Block CReceivedJobStore::TakeBlockLocked() {
    if (!m_freeBlocks.empty()) {
        Block block = std::move(m_freeBlocks.back());
        m_freeBlocks.pop_back();
        ++m_blocksInUse;
        return block;
    }
    if (m_blocksInUse >= m_maxBlocks) return nullptr;
    ++m_blocksInUse;
    return std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes);
}

// At most kSpareBlocks are kept; any other block is freed when the parameter goes out of scope.
void CReceivedJobStore::RecycleLocked(Block block) {
    --m_blocksInUse;
    if (m_freeBlocks.size() < kSpareBlocks) m_freeBlocks.push_back(std::move(block));
}

// A second drop of the same copy is neither traced nor reported. The open file is left for Run,
// which sees a dropped copy that is still open as work.
void CReceivedJobStore::DropLocked(CopyState& copy, std::string reason) {
    if (copy.dropped) return;
    copy.dropped = true;
    for (Piece& piece : copy.pieces) RecycleLocked(std::move(piece.block));
    copy.pieces.clear();
    TraceLine("kept network jobs: %s dropped: %s", copy.name.c_str(), reason.c_str());
    m_toTell.push_back("The network job " + copy.name + " is not kept in " + platform::PathText(m_folder) +
                       ": " + reason + "; it prints on.");
}

// Whether the writer has something to do for a copy: open its file, write a full (or last) piece, close
// the file of a dropped copy, or end a finished one.
bool CReceivedJobStore::HasWork() const {
    for (const auto& [id, copy] : m_copies) {
        if (!copy.begun) return true;
        if (copy.finished && (copy.dropped || copy.pieces.empty())) return true;
        if (copy.dropped && copy.open) return true;
        // A single, partly filled piece waits until it fills or the job finishes.
        if (!copy.dropped && !copy.pieces.empty() &&
            (copy.pieces.size() > 1 || copy.pieces.front().size == kBlockBytes || copy.finished))
            return true;
    }
    return false;
}

void CReceivedJobStore::Run() {
    // The Writer lives on this thread's stack, so only this thread touches its files.
    Writer writer(m_folder, m_limitBytes);
    std::unique_lock lock(m_mutex);
    // Reports with the mutex released, so the reporter can call back into the store.
    auto tell = [&] {
        if (m_toTell.empty()) return;
        std::vector<std::string> messages;
        messages.swap(m_toTell);
        lock.unlock();
        for (const auto& message : messages) m_report(message);
        lock.lock();
    };
    for (;;) {
        m_work.wait(lock, [this] { return m_stop || HasWork(); });
        // Waking with nothing to do means a stop. Idle waiters are told, and the loop ends only
        // when m_stop is set and nothing is left to do.
        if (!HasWork()) {
            m_idle.notify_all();
            if (m_stop) break;
            continue;
        }
        // Copies are only erased here, so the iterator survives the unlocked stretches.
        for (auto it = m_copies.begin(); it != m_copies.end();) {
            const uint64_t id = it->first;
            CopyState& copy = it->second;
            // A copy dropped before the writer saw it is never opened; setting begun lets it go
            // straight on to being ended.
            if (!copy.begun) {
                copy.begun = true;
                if (!copy.dropped) {
                    // Name and size are copied so that nothing in the entry is read while the lock
                    // is released.
                    const std::string name = copy.name;
                    const uint64_t total = copy.totalBytes;
                    m_writing = true;
                    lock.unlock();
                    const std::string error = writer.Open(id, name, total);
                    lock.lock();
                    m_writing = false;
                    copy.open = error.empty();
                    if (!error.empty()) DropLocked(copy, error);
                }
            }
            while (copy.open && !copy.dropped && !copy.pieces.empty() &&
                   (copy.pieces.size() > 1 || copy.pieces.front().size == kBlockBytes || copy.finished)) {
                // The piece leaves the deque before the unlock so that Append can go on adding to
                // the copy in the meantime.
                Piece piece = std::move(copy.pieces.front());
                copy.pieces.pop_front();
                m_writing = true;
                lock.unlock();
                const std::string error = writer.Write(id, piece.block.get(), piece.size);
                lock.lock();
                m_writing = false;
                // The block returns to the pool even after a failed write; the failure drops the
                // rest of the copy.
                RecycleLocked(std::move(piece.block));
                if (!error.empty()) DropLocked(copy, error);
            }
            // A dropped copy is over as soon as it is finished, because DropLocked has already
            // freed its pieces.
            const bool over = copy.finished && (copy.dropped || copy.pieces.empty());
            if (copy.open && (copy.dropped || over)) {
                // The file is kept only when the job arrived whole and was never dropped;
                // otherwise Close removes the .part file.
                const bool keep = !copy.dropped && copy.whole;
                const std::string name = copy.name;
                m_writing = true;
                lock.unlock();
                std::string error;
                std::filesystem::path kept = writer.Close(id, name, keep, error);
                lock.lock();
                m_writing = false;
                copy.open = false;
                copy.keptPath = std::move(kept);
                // A failed close or rename also drops the copy, and keptPath is then empty, which
                // is what Done receives.
                if (!error.empty()) DropLocked(copy, error);
            }
            if (over) {
                Done done = std::move(copy.done);
                const std::filesystem::path kept = copy.keptPath;
                // The entry is erased before Done runs, and erase yields the next entry, so the
                // loop goes on from there.
                it = m_copies.erase(it);
                tell();
                if (done) {
                    lock.unlock();
                    done(kept);
                    lock.lock();
                }
                continue;
            }
            tell();
            ++it;
        }
        // Lets Flush return when this round left nothing pending.
        if (!HasWork()) m_idle.notify_all();
    }
}
