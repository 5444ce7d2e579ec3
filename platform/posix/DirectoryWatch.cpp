/*
 * Watches one folder with inotify and lets a thread wait for a change in it, for a wake-up from
 * another thread, or for a time-out. Open sets up the watch. Wait polls the inotify descriptor
 * together with the WakeFd's and, on a change, drains every pending event. Names of files closed
 * after writing collect until TakeClosedNames takes them. Events saying the watch was removed, or
 * that events were lost, set m_needsReopen.
 */
#include "platform/DirectoryWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/WakeFd.h"

namespace platform {

DirectoryWatch::DirectoryWatch() = default;

DirectoryWatch::~DirectoryWatch() {
    Close();
}

bool DirectoryWatch::Open(const std::filesystem::path& folder) {
    Close();
    // Non-blocking, so that ReadEvents can drain the queue until read has nothing more to give.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return false;
    // No IN_MODIFY: a large file being written would wake the watcher at every write.
    const uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(m_fd, folder.c_str(), mask) < 0) {
        Close();
        return false;
    }
    m_needsReopen = false;
    return true;
}

void DirectoryWatch::Close() {
    if (m_fd != kNoHandle) ::close(std::exchange(m_fd, kNoHandle));
    m_closed.clear();
}

DirectoryWatch::WaitResult DirectoryWatch::Wait(std::chrono::milliseconds timeout, const WakeFd* wake) {
    // poll passes over a negative descriptor: a closed watch waits for the wake-up alone, and without
    // either it waits out the time-out.
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {wake ? wake->m_fd : -1, POLLIN, 0}};
    int rc;
    do {
        rc = ::poll(fds, 2, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return WaitResult::Failed;
    if (rc == 0) return WaitResult::TimedOut;
    // A change is reported ahead of a wake-up that arrives at the same time; the wake-up is not
    // consumed here and shows up at the next wait.
    if (fds[0].revents & POLLIN) {
        ReadEvents();
        return WaitResult::Changed;
    }
    return WaitResult::Woken;
}

std::set<std::string> DirectoryWatch::TakeClosedNames() {
    return std::exchange(m_closed, {});
}

void DirectoryWatch::ReadEvents() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // EAGAIN on an empty queue, or an error, ends the drain.
        if (n <= 0) return;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW))
                m_needsReopen = true;
            // Only events naming an entry (len above 0) are collected, not events on the folder
            // itself; the set keeps each name once.
            if ((event->mask & IN_CLOSE_WRITE) && event->len > 0) m_closed.insert(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
}

}  // namespace platform
