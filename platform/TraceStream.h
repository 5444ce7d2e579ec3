#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/OutputChannel.h"

namespace platform {

// Where the trace goes, written without waiting on the reader. Lines arrive piece by piece from many
// threads; while the stream is full a line is dropped whole and counted (a line is begun only where a pipe
// has room for a line of common length; one cut off by a stream that filled mid-line counts as lost too and
// is ended before the count), and the count is
// written as a trace line of its own before the next line once the stream takes lines again. A file is
// opened again when the one at its name is no longer the one written (log rotation), looked at about once
// a second, or at once by Reopen. Not thread-safe: the caller serialises the calls.
class TraceStream {
public:
    // How far the calling thread is into its current line; one per thread, starting at Start.
    enum class LineState { Start, Written, Dropped };

    // Standard error.
    TraceStream();
    // Appending to the file; standard error when it cannot be opened.
    explicit TraceStream(std::filesystem::path file);
    // Any channel (tests); `file` names it for rotation, or is empty.
    TraceStream(OutputChannel channel, std::filesystem::path file);

    void Write(std::string_view piece, LineState& line);
    void Reopen();
    uint64_t LostLines() const { return m_lostLines; }
    // True when the stream is standard error and that is the journal's stream: lines then begin with their
    // priority ("<4>"), which the journal reads and strips.
    bool IsJournal() const { return m_journal; }

private:
    void FollowRotation();
    void WriteLostLines();

    std::filesystem::path m_file;
    OutputChannel m_channel;
    std::chrono::steady_clock::time_point m_nextRotationCheck{};
    uint64_t m_lostLines = 0;
    bool m_torn = false;  // a line was cut off after its start: the next output begins a fresh line
    bool m_journal = false;
};

}  // namespace platform
