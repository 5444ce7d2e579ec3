// A whole print session over TCP: the input is what a client sends on one connection; the print server
// runs as in the program, on its own thread and a loopback port, into the recording printer library.
// Whatever the bytes, the library sees either nothing (no usable header) or exactly the lines received,
// ended by EndRipData when all arrived and by AbortPrint when the client stopped early.

#include <memory>

#include "FuzzSupport.h"
#include "net/Server.h"
#include "support/LoopbackClient.h"
#include "support/QuietHost.h"
#include "support/RecordingLibrary.h"

namespace {

struct Session {
    testsupport::QuietHost host;
    CServer server{0, testsupport::kRecordingPrinter, host};
    // The server's binding holds the library loaded, so this one reaches the same record.
    testsupport::RecordingLibrary library;

    Session() {
        server.SetLoopbackOnly(true);
        std::string error;
        FUZZ_CHECK(server.StartServer(error));
        FUZZ_CHECK(library.State());
    }
};

// Sends everything, ends the sending side and waits until the server has closed the connection, which it
// does only after the job's last library call. libFuzzer's timer signal interrupts calls now and then; the
// client's calls take an interrupted call up again.
void SendSession(uint16_t port, std::string_view bytes) {
    testsupport::LoopbackClient client(port);
    FUZZ_CHECK(client.Connected());
    client.Send(bytes);  // false when the server refused the header and closed
    client.ShutdownWrite();
    client.WaitClosedByServer(std::chrono::milliseconds(-1));
}

std::string_view Bytes(const std::vector<uint8_t>& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

void CheckCalls(std::string_view sent, const std::vector<RecordedCall>& calls) {
    RipHead head;
    bool usable = sent.size() >= RipHead::kSize;
    if (usable) {
        head = RipHead::FromBytes(std::span<const uint8_t, RipHead::kSize>(
            reinterpret_cast<const uint8_t*>(sent.data()), RipHead::kSize));
        usable = head.DeriveForStream() == HeadError::None;
    }
    if (!usable) {
        FUZZ_CHECK(calls.empty());
        return;
    }
    FUZZ_CHECK(calls.size() >= 3);
    FUZZ_CHECK(calls[0].entry == "InitPrinter");
    FUZZ_CHECK(calls[1].entry == "StartPrint");
    const auto expectedHead = head.ToBytes();
    FUZZ_CHECK(
        std::equal(expectedHead.begin(), expectedHead.end(), calls[1].data.begin(), calls[1].data.end()));

    const std::string_view raster = sent.substr(RipHead::kSize);
    const uint64_t lineBytes = head.LineBytes();
    const uint64_t complete = std::min<uint64_t>(raster.size() / lineBytes, head.height);
    for (size_t i = 2; i + 1 < calls.size(); ++i) {
        FUZZ_CHECK(calls[i].entry == "WriteRipData");
        FUZZ_CHECK(Bytes(calls[i].data) == raster.substr((i - 2) * lineBytes, lineBytes));
    }
    FUZZ_CHECK(calls.size() - 3 == complete);
    FUZZ_CHECK(calls.back().entry == (complete == head.height ? "EndRipData" : "AbortPrint"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTrace();
    static Session session;
    session.library->Reset();
    const std::string_view sent(reinterpret_cast<const char*>(data), size);
    SendSession(session.server.Port(), sent);
    CheckCalls(sent, session.library->Calls());
    return 0;
}
