/*
 * Keeps the head dialog's values in memory, stores them in Align/TempVol.txt, and turns them, with
 * the curve file, into the records sent to the board. Send loads the curves and builds every
 * record before it opens the board, then writes the records one by one through the shared device.
 * StartRead hands that same device to a CBoardReceiver. EnsureDeviceOpen opens the device on first
 * need and keeps it for later calls. Files are read and written in the classic locale, so a
 * decimal comma from the user's locale never enters them.
 */
#include "maint/NozzleVoltageModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <locale>
#include <span>
#include <system_error>

#include "base/Trace.h"
#include "maint/USBDevice.h"
#include "platform/PathText.h"

namespace {

// 64 numbers: the 56 row values (8 heads times 7 fields) followed by one colour per head, the
// layout SaveValues writes and LoadValues expects.
constexpr int kStoredNumbers = headrecord::kHeads * headrecord::kRowValues + headrecord::kHeads;

// Strips blanks at both ends. Empty or all-blank text gives an empty view, which ParseNumber then
// refuses.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The whole text must be the number, in the program's own notation whatever the user's locale says.
std::optional<float> ParseNumber(std::string_view text) {
    text = Trimmed(text);
    // from_chars takes no leading '+', so one is dropped: "+2.5" parses as 2.5. It is kept before
    // a '-', so "+-2" fails rather than reading as -2, and a lone "+" also fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refused: empty text, trailing characters such as "2.5V", and inf or nan, which from_chars
    // would otherwise accept.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::shared_ptr<CUSBDevice> OpenConfiguredBoard(const std::filesystem::path& configPath) {
    return std::make_shared<CUSBDevice>(configPath);
}

// A stored number beyond float's range would become infinity, which the next save writes as "inf" and the
// next load cannot read, losing every value after it; such a number counts as unreadable.
bool FitsFloat(double number) {
    return std::isfinite(number) && std::fabs(number) <= double{std::numeric_limits<float>::max()};
}

// Maps any position onto kSpinMin..kSpinMax cyclically over its 4001 values. % keeps the sign of
// the dividend, hence the correction. 2001 gives offset 4001 % 4001 = 0, so -2000. -2001 gives
// offset -1, corrected to 4000, so 2000.
int Wrapped(long position) {
    constexpr long kSpan = CNozzleVoltageModel::kSpinMax - CNozzleVoltageModel::kSpinMin + 1;
    long offset = (position - CNozzleVoltageModel::kSpinMin) % kSpan;
    if (offset < 0) offset += kSpan;
    return static_cast<int>(CNozzleVoltageModel::kSpinMin + offset);
}

}  // namespace

// An empty factory is replaced by OpenConfiguredBoard. Every head starts with NoColour, so Send
// refuses until each head has a colour set or loaded.
CNozzleVoltageModel::CNozzleVoltageModel(std::filesystem::path programDirectory, DeviceFactory openDevice)
    : m_programDirectory(std::move(programDirectory)),
      m_openDevice(openDevice ? std::move(openDevice) : DeviceFactory(OpenConfiguredBoard)) {
    m_colours.fill(headrecord::NoColour);
}

// Waits for a running receive thread before any member goes.
CNozzleVoltageModel::~CNozzleVoltageModel() {
    StopRead();
}

std::filesystem::path CNozzleVoltageModel::TempVolPath() const {
    return m_programDirectory / "Align" / "TempVol.txt";
}
std::filesystem::path CNozzleVoltageModel::CurvePath() const {
    return m_programDirectory / "Align" / "default.txt";
}
std::filesystem::path CNozzleVoltageModel::ConfigPath() const {
    return m_programDirectory / "Tessarin.ini";
}

bool CNozzleVoltageModel::IsEditable(Field field) {
    return field != headrecord::CurrentTemperature && field != headrecord::BasePlateTemperature;
}

// at() throws std::out_of_range for a head outside 0..7 or a field outside the seven of a row.
float& CNozzleVoltageModel::At(int head, Field field) {
    return m_rows.at(static_cast<size_t>(head)).at(static_cast<size_t>(field));
}

float CNozzleVoltageModel::Value(int head, Field field) const {
    return m_rows.at(static_cast<size_t>(head)).at(static_cast<size_t>(field));
}

bool CNozzleVoltageModel::SetValue(int head, Field field, float value) {
    // Non-finite values are refused so that every stored value stays one the file can hold and
    // read back.
    if (!IsEditable(field) || !std::isfinite(value)) return false;
    At(head, field) = value;
    return true;
}

bool CNozzleVoltageModel::SetValueText(int head, Field field, std::string_view text) {
    std::optional<float> value = ParseNumber(text);
    return value && SetValue(head, field, *value);
}

std::string CNozzleVoltageModel::FormatValue(float value) {
    char text[64];
    // 64 bytes hold any float at one decimal: the largest, about 3.4e38, needs 39 digits plus a
    // sign and ".0". 22.5 shows as "22.5", 5 as "5.0".
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

float CNozzleVoltageModel::Spin(int head, Field field, int steps) {
    if (!IsEditable(field)) return Value(head, field);
    // The whole part, taken toward zero and clamped, is what steps. 12.7 one step up gives 13,
    // -3.4 one step down gives -4, 2000 up wraps to -2000, and 5000 is first clamped to 2000. Any
    // fraction is lost even when steps is 0.
    long position = std::lround(std::clamp(std::trunc(Value(head, field)), float{kSpinMin}, float{kSpinMax}));
    float value = static_cast<float>(Wrapped(position + steps));
    At(head, field) = value;
    return value;
}

int CNozzleVoltageModel::Colour(int head) const {
    return m_colours.at(static_cast<size_t>(head));
}

void CNozzleVoltageModel::SetColour(int head, int colour) {
    // Any number outside Cyan..Black, including one read from the file, is stored as NoColour.
    bool known = colour >= headrecord::Cyan && colour <= headrecord::Black;
    m_colours.at(static_cast<size_t>(head)) = known ? colour : headrecord::NoColour;
}

bool CNozzleVoltageModel::LoadValues() {
    std::ifstream in(TempVolPath());
    in.imbue(std::locale::classic());
    int read = 0;
    for (auto& row : m_rows) {
        for (float& value : row) {
            double number = 0;
            // Read as double so that a number beyond float's range is caught before narrowing. A
            // failed extraction leaves the stream failed, so the values after it keep theirs.
            if (!(in >> number) || !FitsFloat(number)) break;
            value = static_cast<float>(number);
            ++read;
        }
    }
    // Colours are read only when all 56 row values were stored.
    for (int head = 0; head < headrecord::kHeads && read >= kStoredNumbers - headrecord::kHeads; ++head) {
        int colour = 0;
        if (!(in >> colour)) break;
        SetColour(head, colour);
        ++read;
    }
    if (read < kStoredNumbers)
        TraceLine("%s holds %d of %d numbers", platform::PathText(TempVolPath()).c_str(), read,
                  kStoredNumbers);
    // True only with all 64 numbers. Numbers after them are ignored.
    return read == kStoredNumbers;
}

// Written beside the old file and renamed over it, so that a crash never leaves half the values.
bool CNozzleVoltageModel::SaveValues() const {
    std::filesystem::path target = TempVolPath();
    std::filesystem::path fresh = target;
    fresh += ".new";
    {
        // The stream lives in its own block so that it is closed before the rename.
        std::ofstream out(fresh, std::ios::trunc);
        if (!out) return false;
        out.imbue(std::locale::classic());
        for (const auto& row : m_rows)
            for (float value : row) out << value << ' ';
        for (int colour : m_colours) out << colour << ' ';
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(fresh, target, error);
    // On a failed rename the .new file is removed and the old file stays as it was.
    if (error) std::filesystem::remove(fresh, error);
    return !error;
}

bool CNozzleVoltageModel::LoadCurves(headrecord::Curves& curves, std::string& problem) const {
    std::ifstream in(CurvePath());
    in.imbue(std::locale::classic());
    int read = 0;
    for (float& value : curves) {
        if (!(in >> value)) break;
        ++read;
    }
    // Values beyond the 84th are ignored. A value that does not read ends the loop, and the count
    // says how far it got.
    if (read == headrecord::kCurveValues) return true;
    problem = "The voltage curves in " + CurvePath().string() + " hold " + std::to_string(read) + " of " +
              std::to_string(headrecord::kCurveValues) + " values; nothing was sent.";
    return false;
}

bool CNozzleVoltageModel::EnsureDeviceOpen(std::string& problem) {
    // An open device is reused. Otherwise the factory makes a new one, which replaces the old
    // pointer.
    if (!m_device || !m_device->IsOpen()) m_device = m_openDevice(ConfigPath());
    if (m_device && m_device->IsOpen()) return true;
    // The factory may return null, which gets a message of its own. Otherwise the device says why
    // it failed.
    problem = m_device ? m_device->OpenError() : std::string("No controller board.");
    return false;
}

CNozzleVoltageModel::Outcome CNozzleVoltageModel::Send(std::stop_token stop) {
    std::string problem;
    headrecord::Curves curves{};
    std::vector<headrecord::Record> records;
    // Curves and all records come first, so a bad curve file or a head without a colour is
    // reported without the board being touched.
    if (!LoadCurves(curves, problem) ||
        !headrecord::BuildRecords(m_rows, m_colours, curves, records, problem)) {
        TraceLine("%s", problem.c_str());
        return {false, problem};
    }
    if (!EnsureDeviceOpen(problem)) return {false, "发送失败，请检查是否联机！\n" + problem};

    TraceLine("Start send data!");
    // Records are logged before writing. "%.*s" bounds each print to 26 bytes, since a record has
    // no terminator. A blank line follows each head's fourth record except the last head's.
    for (size_t i = 0; i < records.size(); ++i) {
        TraceLine("%.*s", static_cast<int>(headrecord::kRecordSize), records[i].data());
        bool headDone = (i + 1) % headrecord::kRecordsPerHead == 0;
        if (headDone && i + 1 != records.size()) TraceLine("\n");
    }
    TraceLine("发送数据结束");

    int failed = WriteRecords(records, stop);
    // With a stop, the count that reached the board is the total minus failed. A stop after 10
    // records went out gives 32 - 22 = 10. Failures from before the stop are in the same count.
    if (stop.stop_requested())
        return {false, "Sending was stopped; " +
                           std::to_string(records.size() - static_cast<size_t>(failed)) + " of " +
                           std::to_string(records.size()) + " records reached the controller board."};
    if (failed == 0) return {};
    return {false, std::to_string(failed) + " of " + std::to_string(records.size()) +
                       " records did not reach the controller board."};
}

// Every record is tried even after one failed: the board takes each on its own. After a stop request the
// records left count as failed.
int CNozzleVoltageModel::WriteRecords(const std::vector<headrecord::Record>& records,
                                      const std::stop_token& stop) {
    int failed = 0;
    for (const headrecord::Record& record : records) {
        // Once a stop is requested, each remaining record is counted as failed without being
        // written.
        if (stop.stop_requested()) {
            ++failed;
            continue;
        }
        std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(record.data()), record.size());
        // m_device is set here, since Send calls this only after EnsureDeviceOpen succeeded.
        TransferResult sent = m_device->Write(data, kRecordTimeout, stop);
        if (sent.Ok()) continue;
        ++failed;
        // %.4s prints the record's leading "$P", head digit and letter, e.g. "$P3B".
        TraceLine("%.4s was not sent (%s)", record.data(), TransferStatusText(sent.status));
    }
    return failed;
}

CNozzleVoltageModel::Outcome CNozzleVoltageModel::StartRead(CBoardReceiver::DoneCallback onDone,
                                                            CBoardReceiver::GroupCallback onGroup) {
    if (IsReading()) return {false, "The board's records are still being received."};
    std::string problem;
    if (!EnsureDeviceOpen(problem)) return {false, "请检查是否联机！\n" + problem};
    // The old receiver is destroyed first, so two receivers never share the device. Assigning the
    // new one directly would build it before the old one went.
    m_receiver.reset();
    m_receiver = std::make_unique<CBoardReceiver>(m_device, std::move(onDone), std::move(onGroup));
    return {};
}

bool CNozzleVoltageModel::IsReading() const {
    return m_receiver && m_receiver->IsRunning();
}

// After a read has ended, this still reports the last receiver's count.
int CNozzleVoltageModel::GroupsReceived() const {
    return m_receiver ? m_receiver->GroupsReceived() : 0;
}

void CNozzleVoltageModel::StopRead() {
    if (m_receiver) m_receiver->Stop();
}
