#pragma once

#include <functional>
#include <string_view>

namespace platform {

// The debugger channel: each call is one piece, written whole, so pieces from different threads may
// interleave but never tear. Standard error (or the file the environment variable TESSARIN_TRACE_FILE
// names) unless a sink was installed.
//
// Writing never waits on the reader: while the stream is full (a pipe nobody reads, a terminal paused with
// Ctrl+S) whole lines are dropped and counted, and the count is written as a line of its own once the
// stream takes lines again. The trace file is opened again when it was renamed or removed (log rotation),
// which is looked at about once a second, and at once on ReopenDebugOutput.
void DebugOutput(std::string_view piece);

using DebugSink = std::function<void(std::string_view)>;

// Replaces the output (tests capture the trace this way); an empty sink restores standard error.
// Returns the sink that was installed before. `journal`: the sink stands for the journal's stream.
DebugSink SetDebugSink(DebugSink sink, bool journal = false);

// True when what is written goes to the journal (standard error is the stream JOURNAL_STREAM names, and no
// trace file takes the output): each line should then begin with its priority, "<7>".
bool DebugOutputIsJournal();

// Opens the trace file again by its name (SIGHUP after log rotation); nothing for standard error.
void ReopenDebugOutput();

}  // namespace platform
