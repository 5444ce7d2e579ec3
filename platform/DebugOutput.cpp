#include "platform/DebugOutput.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/TraceStream.h"

namespace platform {
namespace {

thread_local TraceStream::LineState t_line = TraceStream::LineState::Start;

struct TraceOutput {
    std::mutex mutex;
    DebugSink sink;
    bool sinkIsJournal = false;
    // Whether lines go to the journal: -1 until asked, so the stream is made only when needed; asked for
    // every trace line, so read without the lock.
    std::atomic<int> journal{-1};
    // Standard error, or the file named by TESSARIN_TRACE_FILE, so a console service can keep its
    // terminal for progress and messages. Made at the first piece that is not captured.
    std::optional<TraceStream> stream;

    TraceStream& Stream() {
        if (!stream) {
            const char* path = std::getenv("TESSARIN_TRACE_FILE");
            if (path && *path) {
                stream.emplace(std::filesystem::path(path));
            } else {
                stream.emplace();
            }
        }
        return *stream;
    }
};

TraceOutput& Output() {
    static TraceOutput output;
    return output;
}

}  // namespace

void DebugOutput(std::string_view piece) {
    TraceOutput& output = Output();
    std::lock_guard lock(output.mutex);
    if (output.sink) {
        output.sink(piece);
    } else {
        output.Stream().Write(piece, t_line);
    }
}

DebugSink SetDebugSink(DebugSink sink, bool journal) {
    TraceOutput& output = Output();
    std::lock_guard lock(output.mutex);
    DebugSink old = std::move(output.sink);
    output.sink = std::move(sink);
    output.sinkIsJournal = output.sink && journal;
    output.journal = -1;
    return old;
}

bool DebugOutputIsJournal() {
    TraceOutput& output = Output();
    const int known = output.journal.load(std::memory_order_relaxed);
    if (known >= 0) return known != 0;
    std::lock_guard lock(output.mutex);
    const bool journal = output.sink ? output.sinkIsJournal : output.Stream().IsJournal();
    output.journal = journal ? 1 : 0;
    return journal;
}

void ReopenDebugOutput() {
    TraceOutput& output = Output();
    std::lock_guard lock(output.mutex);
    output.Stream().Reopen();
}

}  // namespace platform
