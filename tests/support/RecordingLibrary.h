#pragma once

// The recording printer library (tests/recording), opened by the test itself so that its record outlives
// the bindings of the code under test: every binding to the same file reaches the same record.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "recording/RecordingPrinter.h"
#include "support/JobFiles.h"

namespace testsupport {

inline const std::filesystem::path kRecordingPrinter = TESSARIN_TEST_LIBS_DIR "/RecordingPrinter.so";
// Loads, but lacks EndPrint (and SettingDialog).
inline const std::filesystem::path kNoEndPrint = TESSARIN_TEST_LIBS_DIR "/NoEndPrint.so";

// Loaded for as long as it lives; the record is cleared when it is opened and when it goes. The library
// answers GetCurrentPass with 4 and GetCurrentInkmode with 0.
class RecordingLibrary {
public:
    RecordingLibrary() : m_library(platform::DynamicLibrary::Load(kRecordingPrinter, m_error)) {
        auto state = reinterpret_cast<PFN_RecordingPrinter_State>(m_library.Symbol("RecordingPrinter_State"));
        m_state = state ? state() : nullptr;
        if (m_library && !m_state) m_error = "RecordingPrinter_State is not exported";
        if (m_state) m_state->Reset();
    }
    ~RecordingLibrary() {
        if (m_state) m_state->Reset();
    }
    RecordingLibrary(const RecordingLibrary&) = delete;
    RecordingLibrary& operator=(const RecordingLibrary&) = delete;

    // Null when the library could not be loaded; Error() says why.
    RecordingState* State() const { return m_state; }
    const std::string& Error() const { return m_error; }
    RecordingState& operator*() const { return *m_state; }
    RecordingState* operator->() const { return m_state; }

    // The calls of one entry, in order.
    std::vector<RecordedCall> CallsOf(const std::string& entry) const {
        std::vector<RecordedCall> calls = m_state->Calls();
        std::erase_if(calls, [&](const RecordedCall& c) { return c.entry != entry; });
        return calls;
    }
    // The arguments of every call of one entry, in order.
    std::vector<int32_t> Args(const std::string& entry) const {
        std::vector<int32_t> args;
        for (const RecordedCall& call : CallsOf(entry)) args.push_back(call.arg);
        return args;
    }
    size_t Count(const std::string& entry) const { return CallsOf(entry).size(); }
    // The headers StartPrint was given, in order.
    std::vector<RipHead> StartedHeads() const {
        std::vector<RipHead> heads;
        for (const RecordedCall& call : CallsOf("StartPrint")) heads.push_back(HeadFromBytes(call.data));
        return heads;
    }
    // Waits until the entry has been called `count` times.
    bool WaitForCalls(const std::string& entry, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, timeout, [&] {
            return static_cast<size_t>(
                       std::count_if(m_state->calls.begin(), m_state->calls.end(),
                                     [&](const RecordedCall& c) { return c.entry == entry; })) >= count;
        });
    }

private:
    std::string m_error;
    platform::DynamicLibrary m_library;
    RecordingState* m_state = nullptr;
};

}  // namespace testsupport
