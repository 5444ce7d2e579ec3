/*
 * Tests the USB link to the board, built from the USB section of an ini file and a board device
 * that can be swapped out. Simulated boards stand in for hardware, so the tests can check which
 * board is opened, the trace written, how each direction fails alone, and how reads are sized,
 * timed out and stopped. A device that records read sizes checks that reads ask for whole packets.
 * The last test uses the simulated flag in the file instead of an injected device.
 */
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>

#include "maint/HeadRecord.h"
#include "maint/SimulatedBoard.h"
#include "maint/SimulatedBoardDevice.h"
#include "maint/USBDevice.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

constexpr BoardIdentity kBoardIds{0x1234, 0x5678};

std::span<const uint8_t> AsBytes(std::string_view text) {
    // Views the characters as bytes without copying, so the text must outlive the span.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string AsText(std::span<const uint8_t> bytes, size_t length) {
    // Takes a length so only the bytes a read reported are kept, not the rest of the buffer.
    return {reinterpret_cast<const char*>(bytes.data()), length};
}

class UsbDeviceTest : public ::testing::Test {
protected:
    // Rewrites the whole config file each call. The default addresses match the ones Board gives
    // its simulated boards.
    void Configure(BoardIdentity ids, int inAddress = 0x81, int outAddress = 0x01, bool simulated = false) {
        testsupport::WriteFile(
            m_config, testsupport::UsbSection(ids.vendorId, ids.productId, inAddress, outAddress, simulated));
    }

    static std::shared_ptr<CSimulatedBoard> Board(BoardIdentity ids) {
        return std::make_shared<CSimulatedBoard>(ids, 0x81, 0x01);
    }

    // The boards are offered in the listed order, which sets which matching board is "first".
    std::unique_ptr<CUSBDevice> Open(std::vector<std::shared_ptr<CSimulatedBoard>> boards) {
        return std::make_unique<CUSBDevice>(m_config,
                                            std::make_unique<CSimulatedBoardDevice>(std::move(boards)));
    }

    testsupport::TempDir m_dir;
    std::filesystem::path m_config = m_dir / "Tessarin.ini";
};

// Records the size of every read and answers with a full buffer, as a board sending whole packets does.
class PacketBoardDevice final : public CBoardDevice {
public:
    // Holds a reference, so the test's vector must outlive the device.
    explicit PacketBoardDevice(std::vector<size_t>& readSizes) : m_readSizes(readSizes) {}
    std::vector<BoardIdentity> Enumerate() override { return {kBoardIds}; }
    bool Open(size_t, std::string&) override { return m_open = true; }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    uint16_t VendorID() const override { return kBoardIds.vendorId; }
    uint16_t ProductID() const override { return kBoardIds.productId; }
    const std::vector<CBoardEndpoint>& Endpoints() const override { return m_endpoints; }
    // Every transfer fills the whole buffer it was given and reports it complete, so the test sees
    // the exact size asked for.
    TransferResult Transfer(const CBoardEndpoint&, std::span<uint8_t> buffer, std::chrono::milliseconds,
                            std::stop_token) override {
        m_readSizes.push_back(buffer.size());
        std::fill(buffer.begin(), buffer.end(), 'x');
        return {TransferStatus::Completed, buffer.size()};
    }

private:
    std::vector<size_t>& m_readSizes;
    bool m_open = false;
    // The third value of the bulk IN endpoint, 512, is the packet size that read sizes are rounded
    // to.
    std::vector<CBoardEndpoint> m_endpoints = {{0, 0, 64, 0}, {0x81, CBoardEndpoint::Bulk, 512, 0}};
};

}  // namespace

TEST_F(UsbDeviceTest, TheMatchingBoardWithTheLowestNumberIsTaken) {
    Configure(kBoardIds);
    auto other = Board({0x1234, 0x9999});
    auto first = Board(kBoardIds);
    auto second = Board(kBoardIds);
    auto device = Open({other, first, second});
    ASSERT_TRUE(device->IsOpen());
    EXPECT_TRUE(device->OpenError().empty());

    EXPECT_TRUE(device->Write(AsBytes("$PC\r"), 1s).Ok());
    // Of two boards with the configured ids, only the one listed first receives the write.
    EXPECT_EQ(first->Received(), std::vector<std::string>{"$PC\r"});
    EXPECT_TRUE(second->Received().empty());
    EXPECT_TRUE(other->Received().empty());
}

TEST_F(UsbDeviceTest, NoBoardAtAllFailsTheOpenWithAMessageInsteadOfEndingTheProgram) {
    Configure(kBoardIds);
    testsupport::TraceCapture trace;
    auto device = Open({});
    EXPECT_FALSE(device->IsOpen());
    EXPECT_NE(device->OpenError(), "");
    // Opening fails with a message, and the trace shows that no device was counted.
    EXPECT_NE(trace.Text().find("DeviceCount = 0"), std::string::npos);
    EXPECT_FALSE(device->Write(AsBytes("$PC\r"), 1s).Ok());
    std::array<uint8_t, 16> buffer{};
    EXPECT_FALSE(device->Read(buffer, 1s).Ok());
}

TEST_F(UsbDeviceTest, BoardsWithOtherIdsAreNotOpened) {
    Configure(kBoardIds);
    testsupport::TraceCapture trace;
    auto device = Open({Board({0x1234, 0x0001}), Board({0x4321, 0x5678})});
    EXPECT_FALSE(device->IsOpen());
    // The open error names the configured vendor id even though a board with that vendor id but
    // another product id is present.
    EXPECT_NE(device->OpenError().find("0x1234"), std::string::npos);
    EXPECT_NE(trace.Text().find("Can't open the device of VendorID = 0x1234, ProductID = 0x5678!"),
              std::string::npos);
}

TEST_F(UsbDeviceTest, SuccessTraceShowsTheIdsAndEndpoints) {
    Configure(kBoardIds);
    testsupport::TraceCapture trace;
    auto device = Open({Board(kBoardIds)});
    ASSERT_TRUE(device->IsOpen());
    EXPECT_NE(trace.Text().find("Start to open USB devece!"), std::string::npos);
    // The trace prints addresses in hex without padding, so the OUT address 0x01 appears as "0x1".
    EXPECT_NE(trace.Text().find("Open USB success!\nVendorID = 0x1234, ProductID = 0x5678\n"
                                "EPInAddr = 0x81, EpOutAddr = 0x1!"),
              std::string::npos);
}

TEST_F(UsbDeviceTest, AnEndpointTheBoardLacksFailsOnlyItsDirection) {
    struct Case {
        const char* name;
        int inAddress;
        int outAddress;
        bool writes;
        bool reads;
    } cases[] = {
        {"OUT address not offered", 0x81, 0x02, false, true},
        {"IN address not offered", 0x83, 0x01, true, false},
        {"IN configured as an OUT address", 0x01, 0x01, true, false},
        {"control endpoint configured", 0x81, 0x00, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(kBoardIds, c.inAddress, c.outAddress);
        auto board = Board(kBoardIds);
        auto device = Open({board});
        ASSERT_TRUE(device->IsOpen());
        EXPECT_EQ(device->Write(headrecord::kQuery, 1s).Ok(), c.writes);
        // Queues an answer on the board directly, so the read case is tested even when the write
        // failed.
        board->Receive(headrecord::kQuery);  // an answer waits whether or not the write went out
        std::array<uint8_t, 64> buffer{};
        EXPECT_EQ(device->Read(buffer, 1s).Ok(), c.reads);
    }
}

TEST_F(UsbDeviceTest, ReadAsksForWholePacketsAndKeepsWhatFits) {
    Configure(kBoardIds);
    std::vector<size_t> readSizes;
    CUSBDevice device(m_config, std::make_unique<PacketBoardDevice>(readSizes));
    ASSERT_TRUE(device.IsOpen());
    std::vector<uint8_t> buffer(1000, 0);
    TransferResult result = device.Read(buffer, 1s);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.length, 1000u);
    // 1000 is not a multiple of 512, so the read asks for 1024 bytes and copies only the 1000 that
    // fit.
    EXPECT_EQ(readSizes, std::vector<size_t>{1024});
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'x'), 1000);

    std::vector<uint8_t> whole(512, 0);
    device.Read(whole, 1s);
    EXPECT_EQ(readSizes.back(), 512u) << "a buffer of whole packets is read into directly";
}

TEST_F(UsbDeviceTest, ATimedOutReadIsCancelledAndTheNextAnswerGoesToTheNextRead) {
    Configure(kBoardIds);
    auto board = Board(kBoardIds);
    auto device = Open({board});
    std::array<uint8_t, 64> buffer{};
    EXPECT_EQ(device->Read(buffer, 20ms).status, TransferStatus::TimedOut);

    ASSERT_TRUE(device->Write(headrecord::kQuery, 1s).Ok());
    TransferResult first = device->Read(buffer, 1s);
    ASSERT_TRUE(first.Ok());
    // The timed-out read took nothing, so the first answer to the query reaches this read.
    EXPECT_EQ(AsText(buffer, first.length), "$P0A000000000000000000000\r");
}

TEST_F(UsbDeviceTest, AStopRequestEndsAWaitingReadAtOnce) {
    Configure(kBoardIds);
    auto board = Board(kBoardIds);
    auto device = Open({board});
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [&] {
        std::array<uint8_t, 64> buffer{};
        return device->Read(buffer, 60s, stop.get_token()).status;
    });
    // Waits until the read is really blocked on the board, so the stop hits a waiting read and not
    // one not yet started.
    ASSERT_TRUE(board->WaitForPendingRead(10s));
    stop.request_stop();
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), TransferStatus::Cancelled);

    std::array<uint8_t, 64> buffer{};
    // A token already stopped makes the read return Cancelled without waiting.
    EXPECT_EQ(device->Read(buffer, 1s, stop.get_token()).status, TransferStatus::Cancelled)
        << "a stop requested before the read begins";
}

TEST_F(UsbDeviceTest, OpenOnAnOpenDeviceKeepsItWithoutReadingTheFileAgain) {
    Configure(kBoardIds);
    auto device = Open({Board(kBoardIds)});
    ASSERT_TRUE(device->IsOpen());
    Configure({1, 1});
    // The ids written just before match no board, yet the open succeeds and the link still writes.
    EXPECT_TRUE(device->Open(m_config));
    EXPECT_TRUE(device->Write(headrecord::kQuery, 1s).Ok());
}

TEST_F(UsbDeviceTest, SimulatedKeyPlugsInABoardWithTheConfiguredIdsAndAddresses) {
    Configure({0x0ABC, 0x0DEF}, 0x82, 0x02, true);
    // The board the device opens by itself is the one Plugged returns, as Received shows. It is
    // reset before and after use so no state carries over to other tests.
    auto board = CSimulatedBoard::Plugged();
    board->Reset();
    CUSBDevice device(m_config);
    ASSERT_TRUE(device.IsOpen()) << device.OpenError();
    // The board takes the ids written in the config file.
    EXPECT_EQ(board->Identity(), (BoardIdentity{0x0ABC, 0x0DEF}));
    ASSERT_TRUE(device.Write(headrecord::kQuery, 1s).Ok());
    EXPECT_EQ(board->Received(), std::vector<std::string>{"$PC\r"});
    std::array<uint8_t, 64> buffer{};
    EXPECT_TRUE(device.Read(buffer, 1s).Ok());
    board->Reset();
}
