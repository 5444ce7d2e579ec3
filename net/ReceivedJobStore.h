#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// Keeps each network job whole as a job file in a folder (Received/ of the program directory) while it
// prints, so it can be printed again and looked at like any file job.
//
// The receiving thread only copies the bytes into memory blocks; a thread of the store writes them. When
// the disk cannot keep up (the blocks waiting reach the buffer's size) or fails (full, unwritable), that
// job's copy is dropped, the operator told, and the job prints on: keeping a copy never slows a job. A
// copy is written as NAME.part and renamed to NAME only once it is whole, so a file under a job file's
// name is always complete. The folder is kept within its limit by removing the oldest job files first.
class CReceivedJobStore {
public:
    static constexpr uint64_t kDefaultLimitMiB = 10240;
    static constexpr size_t kDefaultBufferBytes = 64u << 20;
    static constexpr size_t kBlockBytes = 1u << 20;

    using Reporter = std::function<void(const std::string&)>;
    // Told on the store's thread when a copy is over: the job file kept, or an empty path when the copy
    // was dropped or the job did not arrive whole.
    using Done = std::function<void(const std::filesystem::path& kept)>;

    CReceivedJobStore(std::filesystem::path folder, uint64_t limitBytes, Reporter report,
                      size_t bufferBytes = kDefaultBufferBytes);
    // Writes what is waiting, then ends the thread.
    ~CReceivedJobStore();
    CReceivedJobStore(const CReceivedJobStore&) = delete;
    CReceivedJobStore& operator=(const CReceivedJobStore&) = delete;

    // "20240501-101530-000042.prn": the arrival time (UTC) and the job's history id, so names sort by age.
    static std::string FileName(int64_t arrivedMs, int64_t jobId);
    // Removes the copies an earlier run left unfinished in the folder (NAME.prn.part: the service was killed
    // while it received the job), each with a notice in the log; their jobs' rows are closed as interrupted
    // by the job history. For the start of a service that holds the program directory, before any job
    // arrives. The names of the files removed.
    static std::vector<std::string> RemoveUnfinished(const std::filesystem::path& folder);

    // Begins a copy of a job of `totalBytes` (header included) to be kept as `name`; the header is its
    // first bytes. Returns the copy's number for Append and Finish; never waits for the disk.
    uint64_t Begin(const std::string& name, std::span<const uint8_t> header, uint64_t totalBytes,
                   Done done = {});
    // The next bytes of the job as received. Never waits for the disk.
    void Append(uint64_t copy, const uint8_t* data, size_t count);
    // The job is over: kept when it arrived whole (and the copy was not dropped), else removed.
    void Finish(uint64_t copy, bool whole);

    // Waits until everything handed over so far is written or dropped (for tests and an orderly stop).
    void Flush();

private:
    using Block = std::unique_ptr<uint8_t[]>;
    struct Piece {
        Block block;
        size_t size = 0;
    };
    struct CopyState {
        std::string name;
        uint64_t totalBytes = 0;
        Done done;
        std::deque<Piece> pieces;  // filled, waiting to be written; the last one may still be filling
        bool begun = false;        // the writer has looked at it (opened its file, or found it dropped)
        bool open = false;         // its file is open
        bool finished = false;
        bool whole = false;
        bool dropped = false;
        std::filesystem::path keptPath;
    };
    class Writer;

    void Run();
    bool HasWork() const;
    void DropLocked(CopyState& copy, std::string reason);
    Block TakeBlockLocked();
    void RecycleLocked(Block block);

    const std::filesystem::path m_folder;
    const uint64_t m_limitBytes;
    const Reporter m_report;
    const size_t m_maxBlocks;

    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::map<uint64_t, CopyState> m_copies;
    std::vector<std::string> m_toTell;  // told once the mutex is released
    std::vector<Block> m_freeBlocks;
    size_t m_blocksInUse = 0;
    uint64_t m_nextCopy = 1;
    bool m_writing = false;  // the writer holds pieces outside the lock
    bool m_stop = false;
    std::thread m_thread;
};
