#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "platform/DebugOutput.h"

namespace testsupport {

// A fresh folder per test, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("tessarin-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Writes the bytes as the whole file, making the folders on the way.
inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline size_t CountEntries(const std::filesystem::path& folder) {
    return EntryNames(folder).size();
}

// Looks again every few milliseconds until the condition holds: for what another process does, which
// sends no event here. True when it held within the time-out.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}

// The log's threshold set while it lives, the one before restored.
class LogThresholdScope {
public:
    explicit LogThresholdScope(LogLevel level) : m_previous(LogThreshold()) { SetLogThreshold(level); }
    ~LogThresholdScope() { SetLogThreshold(m_previous); }
    LogThresholdScope(const LogThresholdScope&) = delete;
    LogThresholdScope& operator=(const LogThresholdScope&) = delete;

private:
    LogLevel m_previous;
};

// Collects the trace pieces written while it lives; a test can wait for a text that shows the code under
// test reached a point it shows no other way.
class TraceCapture {
public:
    // `journal`: the capture stands for the journal's stream, so lines carry their priority.
    explicit TraceCapture(bool journal = false) {
        m_previous = platform::SetDebugSink(
            [this](std::string_view piece) {
                {
                    std::lock_guard lock(m_mutex);
                    m_pieces.emplace_back(piece);
                    m_text += piece;
                }
                m_changed.notify_all();
            },
            journal);
    }
    ~TraceCapture() { platform::SetDebugSink(std::move(m_previous)); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> Pieces() const {
        std::lock_guard lock(m_mutex);
        return m_pieces;
    }
    std::string Text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    bool Contains(std::string_view needle) const {
        std::lock_guard lock(m_mutex);
        return Count(needle) > 0;
    }
    // Waits until the text holds the needle `times` times.
    bool WaitFor(std::string_view needle, size_t times = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return Count(needle) >= times; });
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_pieces.clear();
        m_text.clear();
    }

private:
    size_t Count(std::string_view needle) const {
        size_t n = 0;
        for (size_t at = m_text.find(needle); at != std::string::npos; at = m_text.find(needle, at + 1)) ++n;
        return n;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_pieces;
    std::string m_text;
    platform::DebugSink m_previous;
};

}  // namespace testsupport
