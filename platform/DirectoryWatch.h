#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/NativeHandle.h"

namespace platform {

class WakeFd;

// Change notification for one folder (inotify; ReadDirectoryChangesW on Windows), without subfolders:
// names created, moved in, closed after writing, changed in attributes or removed. Windows tells no
// "closed after writing": a writer's file there cannot be opened for reading until it is closed (share
// modes), which tells the same.
class DirectoryWatch {
public:
    enum class WaitResult { Changed, Woken, TimedOut, Failed };

    DirectoryWatch();
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // False when the folder cannot be watched (missing, not a folder).
    bool Open(const std::filesystem::path& folder);
    void Close();
    bool IsOpen() const { return m_fd != kNoHandle; }

    // Waits up to the time-out for a change, or for `wake` (if given) to be signalled. On a change the
    // pending events are read; names closed after writing are added to ClosedNames(). A watch that is
    // not open waits for `wake` alone, so a caller whose folder is missing still wakes when signalled.
    WaitResult Wait(std::chrono::milliseconds timeout, const WakeFd* wake = nullptr);
    // Names of files whose writer closed them since the last call, cleared by the call.
    std::set<std::string> TakeClosedNames();
    // True when the folder itself went away or events were lost: the caller re-opens and re-lists.
    bool NeedsReopen() const { return m_needsReopen; }

private:
    void ReadEvents();

    NativeHandle m_fd = kNoHandle;
#ifdef _WIN32
    struct Pending;  // the overlapped read of changes that is under way
    std::unique_ptr<Pending> m_pending;
    bool StartRead();
#endif
    bool m_needsReopen = false;
    std::set<std::string> m_closed;
};

}  // namespace platform
