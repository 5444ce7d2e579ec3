#include "platform/DebugOutput.h"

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

DebugSink SetDebugSink(DebugSink sink) {
    TraceOutput& output = Output();
    std::lock_guard lock(output.mutex);
    DebugSink old = std::move(output.sink);
    output.sink = std::move(sink);
    return old;
}

void ReopenDebugOutput() {
    TraceOutput& output = Output();
    std::lock_guard lock(output.mutex);
    output.Stream().Reopen();
}

}  // namespace platform
