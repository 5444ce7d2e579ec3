/*
 * Builds the fixed-size text records that carry head settings to the controller board: for each
 * head, one 'A' record of row values and the curve records 'B' to 'D' for that head's colour. A
 * record holds '$', 'P', the head digit and the letter, then three-character numeric fields, '0'
 * fill and a closing carriage return. BuildRecords checks every head's colour and every row value
 * first, and emits nothing when any check fails.
 */
#include "maint/HeadRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace headrecord {

namespace {

constexpr size_t kFieldWidth = 3;
constexpr size_t kHeaderSize = 4;

// -0.0 prints as "-0.0"; the board shall see a plain zero.
float WithoutNegativeZero(float value) {
    // -0.0f compares equal to 0.0f, so both come back as positive zero.
    return value == 0.0f ? 0.0f : value;
}

std::string Printed(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(WithoutNegativeZero(value)));
    std::string digits(text);
    // The point is dropped: 12.3 prints as "12.3" and becomes "123".
    std::erase(digits, '.');
    return digits;
}

std::string PaddedField(std::string digits) {
    // At most one leading zero is added: "45" (from 4.5) becomes "045", and anything longer is cut
    // to three characters.
    if (digits.size() < kFieldWidth) digits.insert(0, "0");
    return digits.substr(0, kFieldWidth);
}

Record Header(int head, char letter) {
    Record record{};
    // Fields that are never written stay '0'.
    record.fill('0');
    record[0] = '$';
    record[1] = 'P';
    // The head is written as one character, which is a digit only for heads 0 to 9.
    record[2] = static_cast<char>('0' + head);
    record[3] = letter;
    record[kRecordSize - 1] = '\r';
    return record;
}

void PutField(Record& record, int field, const std::string& text) {
    std::copy_n(
        text.begin(), std::min(text.size(), kFieldWidth),
        record.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + kFieldWidth * static_cast<size_t>(field)));
}

}  // namespace

std::string ValueField(float value) {
    return PaddedField(Printed("%2.1f", value));
}

std::string AdjustField(float value) {
    std::string digits = Printed("%2.1f", value);
    // Sign and digits share three characters: 2.5 gives "+25" and -2.5 gives "-25", while 10.0
    // gives "+100", which would be cut to "+10"; Fits refuses such a value first.
    if (WithoutNegativeZero(value) >= 0.0f) digits.insert(0, "+");
    return digits.substr(0, kFieldWidth);
}

std::string CurveField(float value) {
    // Two decimals: 0.85 gives "085" and 1.5 gives "150".
    return PaddedField(Printed("%1.2f", value));
}

FieldRange RangeOf(Field field) {
    if (field == LeftAdjust || field == RightAdjust) return {-9.9f, 9.9f};
    return {0.0f, 99.9f};
}

bool Fits(Field field, float value) {
    // Formats exactly as the builders do, so a value passes only when its field is written without
    // being cut: 99.9 prints as "999" and fits, 100.0 prints as "1000" and does not; outside the
    // adjust fields a minus sign fails.
    if (!std::isfinite(value)) return false;
    const bool isAdjust = field == LeftAdjust || field == RightAdjust;
    std::string digits = Printed("%2.1f", value);
    if (isAdjust) {
        if (WithoutNegativeZero(value) >= 0.0f) digits.insert(0, "+");
        return digits.size() <= kFieldWidth;
    }
    return digits.find('-') == std::string::npos && digits.size() <= kFieldWidth;
}

std::optional<OutOfRange> FindOutOfRange(const Rows& rows) {
    for (int head = 0; head < kHeads; ++head)
        for (int f = 0; f < kRowValues; ++f) {
            const Field field = static_cast<Field>(f);
            const float value = rows[static_cast<size_t>(head)][static_cast<size_t>(f)];
            if (!Fits(field, value)) return OutOfRange{head, field, value, RangeOf(field)};
        }
    return std::nullopt;
}

int CurveIndex(int colour, char letter, int field) {
    if (colour < 0 || colour >= kColours || letter < 'B' || letter > 'D' || field < 0 ||
        field >= kCurveValuesPerRecord)
        return -1;
    // Example: colour 1, letter 'C', field 2 gives kCurveRecords * kCurveValuesPerRecord +
    // kCurveValuesPerRecord + 2.
    return colour * kCurveRecords * kCurveValuesPerRecord + (letter - 'B') * kCurveValuesPerRecord + field;
}

Record HeadValues(int head, const Row& row) {
    Record record = Header(head, 'A');
    for (int field = 0; field < kRowValues; ++field) {
        bool isAdjust = field == LeftAdjust || field == RightAdjust;
        float value = row[static_cast<size_t>(field)];
        PutField(record, field, isAdjust ? AdjustField(value) : ValueField(value));
    }
    return record;
}

Record CurveValues(int head, char letter, int colour, const Curves& curves) {
    Record record = Header(head, letter);
    for (int field = 0; field < kCurveValuesPerRecord; ++field) {
        int index = CurveIndex(colour, letter, field);
        // An index of -1 leaves the field as '0' fill.
        if (index >= 0) PutField(record, field, CurveField(curves[static_cast<size_t>(index)]));
    }
    return record;
}

bool BuildRecords(const Rows& rows, const Colours& colours, const Curves& curves,
                  std::vector<Record>& records, std::string& problem) {
    for (int head = 0; head < kHeads; ++head) {
        int colour = colours[static_cast<size_t>(head)];
        // Colours are checked before any value, so a head without a colour fails first and is
        // named in the message.
        if (colour < 0 || colour >= kColours) {
            problem = "Head " + std::to_string(head + 1) + " has no colour selected; nothing was sent.";
            return false;
        }
    }
    if (const auto out = FindOutOfRange(rows)) {
        char text[128];
        std::snprintf(text, sizeof text, "Head %d, value %d: %.1f is outside %.1f to %.1f; nothing was sent.",
                      out->head + 1, static_cast<int>(out->field) + 1, static_cast<double>(out->value),
                      static_cast<double>(out->range.min), static_cast<double>(out->range.max));
        problem = text;
        return false;
    }
    // records is cleared only after every check passes, so a failure leaves the caller's earlier
    // records as they were.
    records.clear();
    for (int head = 0; head < kHeads; ++head) {
        records.push_back(HeadValues(head, rows[static_cast<size_t>(head)]));
        // For each head the records follow in the order A, B, C, D.
        for (char letter = 'B'; letter <= 'D'; ++letter)
            records.push_back(CurveValues(head, letter, colours[static_cast<size_t>(head)], curves));
    }
    return true;
}

std::string_view Text(const Record& record) {
    return {record.data(), record.size()};
}

}  // namespace headrecord
