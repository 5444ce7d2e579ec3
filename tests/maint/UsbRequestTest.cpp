/*
 * Checks the byte layouts usbrequest builds for a USB driver: a fixed record of
 * kTransferRecordSize bytes with little-endian fields, optionally followed by the data area it
 * points to. It also covers the helpers that read the driver's status back, round reads up to
 * whole packets, take packet sizes from wMaxPacketSize and pick buffered transfers by driver
 * version. Expected bytes are spelled out one by one, so a moved field or a swapped byte order
 * fails the comparison.
 */
#include <gtest/gtest.h>

#include <vector>

#include "maint/UsbRequest.h"

using namespace usbrequest;

namespace {

// Lets gtest compare two encodings whole and print both on a mismatch.
std::vector<uint8_t> Bytes(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// The 38-byte header of a request: what a driver built for the original layout must find.
std::vector<uint8_t> Header(std::vector<uint8_t> request) {
    request.resize(kTransferRecordSize);
    return request;
}

}  // namespace

TEST(UsbRequestTest, TransferRecordPutsEveryFieldAtItsOffsetLittleEndian) {
    // Each field gets distinct byte values, so every output byte shows which field, and which byte
    // of it, landed at that offset.
    TransferFields fields{
        .requestType = 0xA1,
        .request = 0xB2,
        .value = 0x0403,
        .index = 0x0605,
        .length = 0x0807,
        .timeoutSeconds = 0x0C0B0A09,
        .endpointAddress = 0x82,
        .dataOffset = 0x21201F1E,
        .dataLength = 0x25242322,
    };
    // Offsets read from this layout: 0 type, 1 request, 2 to 7 value, index and length, 8 to 11
    // time-out, 13 endpoint, 14 to 21 status, 30 to 33 data offset, 34 to 37 data length.
    std::vector<uint8_t> expected = {
        0xA1, 0xB2, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // request type, request, value, index, length
        0x09, 0x0A, 0x0B, 0x0C,                          // control time-out
        0x00, 0x82,                                      // reserved, endpoint
        0,    0,    0,    0,    0,    0,    0,    0,     // NT and USBD status, the driver's to fill
        0,    0,    0,    0,    0,    0,    0,    0,     // isochronous packet records
        0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,  // data offset, data length
    };
    EXPECT_EQ(Bytes(EncodeTransfer(fields)), expected);
}

TEST(UsbRequestTest, DirectTransferCarriesOnlyTheEndpoint) {
    // With no data area, offset and length stay zero and only the endpoint byte at offset 13 is
    // set.
    std::vector<uint8_t> expected(kTransferRecordSize, 0);
    expected[13] = 0x81;
    EXPECT_EQ(Bytes(DirectTransfer(0x81)), expected);
}

TEST(UsbRequestTest, BufferedTransferAppendsTheDataAreaAfterTheRecord) {
    const std::vector<uint8_t> data = {'$', 'P', 'C', '\r'};
    // The data offset is 38, the record's own size, so the data follows the record directly.
    std::vector<uint8_t> out = BufferedTransfer(0x01, data);
    ASSERT_EQ(out.size(), kTransferRecordSize + data.size());
    EXPECT_EQ(Header(out),
              Bytes(EncodeTransfer({.endpointAddress = 0x01, .dataOffset = 38, .dataLength = 4})));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + kTransferRecordSize, out.end()), data);

    // The size_t overload makes room for a read instead: no bytes are given, and the area's length
    // becomes both the appended size and the data length.
    std::vector<uint8_t> in = BufferedTransfer(0x81, size_t{1024});
    ASSERT_EQ(in.size(), kTransferRecordSize + 1024);
    EXPECT_EQ(Header(in),
              Bytes(EncodeTransfer({.endpointAddress = 0x81, .dataOffset = 38, .dataLength = 1024})));
}

TEST(UsbRequestTest, DescriptorReadsAreStandardGetDescriptorRequests) {
    struct Case {
        uint8_t type;
        uint8_t index;
        uint16_t length;
        uint8_t valueLow;
        uint8_t valueHigh;
    } cases[] = {
        {1, 0, 18, 0x00, 0x01},   // device descriptor: a 56-byte request
        {2, 1, 9, 0x01, 0x02},    // head of the second configuration descriptor
        {3, 0, 255, 0x00, 0x03},  // language list
    };
    // Each request is a standard GET_DESCRIPTOR: type 0x80, request 6, the index in the low byte
    // of value and the descriptor type in the high one, so type 2 with index 1 gives 0x01, 0x02.
    // The length sits both at offset 6 and at offset 34, and the area after the record has that
    // many bytes: 38 plus 18 makes 56 for the device descriptor.
    for (const Case& c : cases) {
        std::vector<uint8_t> request = DescriptorRequest(c.type, c.index, c.length);
        ASSERT_EQ(request.size(), kTransferRecordSize + c.length) << int(c.type);
        EXPECT_EQ(request[0], 0x80);
        EXPECT_EQ(request[1], 6);
        EXPECT_EQ(request[2], c.valueLow);
        EXPECT_EQ(request[3], c.valueHigh);
        EXPECT_EQ(request[6] | request[7] << 8, c.length);
        EXPECT_EQ(request[8], 5) << "control transfers wait 5 seconds";
        EXPECT_EQ(request[30], 38);
        EXPECT_EQ(request[34] | request[35] << 8, c.length);
    }
}

TEST(UsbRequestTest, StatusWordsAreReadBackFromTheRecord) {
    // A zeroed record means success. The NT status is read little-endian from offsets 14 to 17 and
    // the USBD status from 18 to 21, so setting the outer bytes gives 0xC0000001 and 0x80000004.
    std::vector<uint8_t> record(kTransferRecordSize + 18, 0);
    EXPECT_TRUE(DecodeStatus(record)->Succeeded());

    record[14] = 0x01;  // NT status 0xC0000001
    record[17] = 0xC0;
    record[18] = 0x04;  // USBD status 0x80000004
    record[21] = 0x80;
    std::optional<DriverStatus> status = DecodeStatus(record);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->ntStatus, 0xC0000001u);
    EXPECT_EQ(status->usbdStatus, 0x80000004u);
    EXPECT_FALSE(status->Succeeded());

    // One byte short of a full record gives no status at all.
    EXPECT_FALSE(DecodeStatus(std::span(record).first(kTransferRecordSize - 1)));
}

TEST(UsbRequestTest, TransferSizeRecordIsAddressThenSizeWithoutGap) {
    // Five packed bytes: the endpoint, then the 32-bit size little-endian, so 1024 becomes 00 04
    // 00 00.
    EXPECT_EQ(Bytes(TransferSizeRecord(0x81, 1024)), (std::vector<uint8_t>{0x81, 0x00, 0x04, 0x00, 0x00}));
    EXPECT_EQ(Bytes(TransferSizeRecord(0x82, 0x12345678)),
              (std::vector<uint8_t>{0x82, 0x78, 0x56, 0x34, 0x12}));
}

TEST(UsbRequestTest, ReadLengthIsRoundedUpToWholePackets) {
    struct Case {
        uint32_t size, packet, expected;
    } cases[] = {
        {1000, 64, 1024}, {1000, 512, 1024}, {1024, 512, 1024}, {1025, 512, 1536},
        {1, 64, 64},      {0, 64, 0},        {1000, 0, 1000},
    };
    // 1025 on 512 needs three packets, so 1536. A size of 0 stays 0, and a packet size of 0 leaves
    // the size unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(RoundUpToPackets(c.size, c.packet), c.expected) << c.size << " on " << c.packet;
}

TEST(UsbRequestTest, EndpointPacketSizeCountsHighBandwidthTransactions) {
    struct Case {
        uint16_t wMaxPacketSize;
        uint32_t expected;
    } cases[] = {
        {0x0040, 64},    // full-speed bulk
        {0x0200, 512},   // high-speed bulk
        {0x0C00, 2048},  // 1024 bytes, one additional transaction
        {0x1400, 3072},  // 1024 bytes, two additional transactions
        {0xE040, 64},    // reserved bits do not count
    };
    // Bits 0 to 10 hold the size and bits 11 and 12 the additional transactions. So 0x0C00 is 1024
    // with one more, 2048. 0xE040 sets only bits above 12 besides the size, so it stays 64.
    for (const Case& c : cases)
        EXPECT_EQ(EndpointMaxPacketSize(c.wMaxPacketSize), c.expected) << c.wMaxPacketSize;
}

TEST(UsbRequestTest, OldDriversGetBufferedTransfers) {
    EXPECT_TRUE(UsesBufferedTransfers(0x01050499));
    EXPECT_TRUE(UsesBufferedTransfers(0));
    EXPECT_FALSE(UsesBufferedTransfers(0x01050500));
    EXPECT_FALSE(UsesBufferedTransfers(0x02000000));
}

TEST(UsbRequestTest, BytesTransferredLeaveOutTheRecord) {
    // The record's bytes are subtracted and the result floors at zero: 56 gives 18, while 0 gives
    // 0 instead of wrapping around.
    EXPECT_EQ(BytesTransferred(56, 38), 18u);
    EXPECT_EQ(BytesTransferred(38, 38), 0u);
    EXPECT_EQ(BytesTransferred(0, 38), 0u);
    EXPECT_EQ(BytesTransferred(1024, 0), 1024u);
}
