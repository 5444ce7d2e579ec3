/*
 * Tests the text records sent to the print heads and the checks made before they are built. Single
 * fields are checked first: a value field shows tenths cut to three characters, an adjust field
 * shows a sign and tenths, and a curve field shows hundredths. Then whole records are checked:
 * letter A carries a head's seven row values, and letters B to D carry seven values each from that
 * head's colour block of the curve file. BuildRecords turns out all 32 records head by head, or
 * none at all if a colour or a value is refused.
 */
#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "maint/HeadRecord.h"

using namespace headrecord;

namespace {

// Curve value n of the file is n / 100, so a field shows which value it came from: value 63 -> "063".
Curves NumberedCurves() {
    Curves curves{};
    // Each index i gets i / 100, so CurveField prints the index itself as three digits.
    for (int i = 0; i < kCurveValues; ++i) curves[static_cast<size_t>(i)] = static_cast<float>(i) / 100.0f;
    return curves;
}

std::string Fields(const Record& record) {
    // Skips the four characters "$P", head digit and letter, and keeps the 21 characters of the
    // seven three-character fields, dropping the closing '\r'.
    return std::string(Text(record).substr(4, 21));
}

}  // namespace

TEST(HeadRecordTest, RecordAOfRowThreeCarriesTheSevenValues) {
    Row row = {22.5f, 21.0f, 0.5f, -1.2f, 45.0f, 44.8f, 30.0f};
    Record record = HeadValues(2, row);
    // Traced: "$P" + head 2 + 'A', then 22.5 -> "225", 21.0 -> "210", 0.5 -> "+05", -1.2 -> "-12",
    // 45.0 -> "450", 44.8 -> "448", 30.0 -> "300", then '\r'.
    EXPECT_EQ(Text(record), "$P2A225210+05-12450448300\r");
}

TEST(HeadRecordTest, ValueFieldsAreTenthsCutToThreeCharacters) {
    struct Case {
        float value;
        const char* expected;
    } cases[] = {
        {22.5f, "225"}, {5.0f, "050"},    {0.0f, "000"},
        {-0.0f, "000"}, {99.9f, "999"},   {100.0f, "100"},  // the tenths no longer fit
        {0.04f, "000"}, {0.05f, "001"},                     // rounded to tenths first
        {-5.0f, "-50"}, {2000.0f, "200"},
    };
    // The value is rounded to tenths and then cut to three characters: 100.0 is 1000 tenths and
    // becomes "100", and 2000.0 becomes "200". A negative value keeps its minus sign, as in -5.0
    // -> "-50".
    for (const Case& c : cases) EXPECT_EQ(ValueField(c.value), c.expected) << c.value;
}

TEST(HeadRecordTest, AdjustFieldsAreASignAndTenths) {
    struct Case {
        float value;
        const char* expected;
    } cases[] = {
        {0.5f, "+05"}, {-1.2f, "-12"}, {0.0f, "+00"},  {-0.0f, "+00"},
        {9.9f, "+99"}, {-9.9f, "-99"}, {10.0f, "+10"}, {-0.04f, "-00"},
    };
    // -0.0 counts as zero and gets "+", while -0.04 rounds to zero tenths but keeps its minus sign
    // as "-00".
    for (const Case& c : cases) EXPECT_EQ(AdjustField(c.value), c.expected) << c.value;
}

TEST(HeadRecordTest, CurveFieldsAreHundredths) {
    struct Case {
        float value;
        const char* expected;
    } cases[] = {
        {1.25f, "125"}, {0.5f, "050"}, {0.0f, "000"}, {9.99f, "999"}, {12.5f, "125"}, {0.63f, "063"},
    };
    // Values past 9.99 are cut to three characters too: 12.5 is 1250 hundredths and becomes "125".
    for (const Case& c : cases) EXPECT_EQ(CurveField(c.value), c.expected) << c.value;
}

// Each colour owns 21 values in the order Cyan, Magenta, Yellow, Black, and letters B, C and D
// take 7 of them each. For example, Yellow C starts at 2 * 21 + 7 = 49, and Black D covers 77 to
// 83.
TEST(HeadRecordTest, EachColourTakesItsOwnBlockOfTheCurveFile) {
    Curves curves = NumberedCurves();
    struct Case {
        int colour;
        char letter;
        const char* expected;
    } cases[] = {
        {Cyan, 'B', "000001002003004005006"},    {Cyan, 'D', "014015016017018019020"},
        {Magenta, 'B', "021022023024025026027"}, {Yellow, 'C', "049050051052053054055"},
        {Black, 'B', "063064065066067068069"},   {Black, 'C', "070071072073074075076"},
        {Black, 'D', "077078079080081082083"},
    };
    for (const Case& c : cases) {
        Record record = CurveValues(5, c.letter, c.colour, curves);
        EXPECT_EQ(Text(record).substr(0, 4), std::string("$P5") + c.letter);
        EXPECT_EQ(Fields(record), c.expected) << c.colour << c.letter;
        EXPECT_EQ(record.back(), '\r');
    }
}

TEST(HeadRecordTest, CurveIndexStaysInsideTheFile) {
    // Black D's seventh value is the last index, so the file holds 84 values. A colour outside the
    // four, letter A, or a position past 6 all give -1.
    EXPECT_EQ(CurveIndex(Black, 'D', 6), kCurveValues - 1);
    EXPECT_EQ(CurveIndex(NoColour, 'B', 0), -1);
    EXPECT_EQ(CurveIndex(4, 'B', 0), -1);
    EXPECT_EQ(CurveIndex(Cyan, 'A', 0), -1);
    EXPECT_EQ(CurveIndex(Cyan, 'B', 7), -1);
}

TEST(HeadRecordTest, ThirtyTwoRecordsHeadByHeadLettersAToD) {
    Rows rows{};
    for (int head = 0; head < kHeads; ++head) rows[static_cast<size_t>(head)][LeftVoltage] = 10.0f + head;
    Colours colours = {Cyan, Magenta, Yellow, Black, Cyan, Magenta, Yellow, Black};
    std::vector<Record> records;
    std::string problem;
    ASSERT_TRUE(BuildRecords(rows, colours, NumberedCurves(), records, problem)) << problem;
    ASSERT_EQ(records.size(), 32u);
    for (int i = 0; i < kRecords; ++i) {
        const Record& r = records[static_cast<size_t>(i)];
        // The head digit in a record counts from 0, whereas the refusal messages below name heads
        // counting from 1.
        EXPECT_EQ(r[2], '0' + i / 4) << i;
        EXPECT_EQ(r[3], 'A' + i % 4) << i;
    }
    // Record 12 is head digit 3, letter A, whose row was given 10.0 + 3 = 13.0.
    EXPECT_EQ(Fields(records[12]).substr(0, 3), "130") << "head 4's own left voltage";
    EXPECT_EQ(Fields(records[13]), "063064065066067068069") << "head 4 is black";
}

TEST(HeadRecordTest, AHeadWithoutColourRefusesTheWholeSendNamingTheHead) {
    Colours colours = {Cyan, Magenta, NoColour, Black, Cyan, Magenta, Yellow, Black};
    std::vector<Record> records;
    std::string problem;
    EXPECT_FALSE(BuildRecords(Rows{}, colours, NumberedCurves(), records, problem));
    // colours[2] is refused as "Head 3", since messages count heads from 1. The output vector is
    // left empty, so nothing partial can be sent.
    EXPECT_NE(problem.find("Head 3"), std::string::npos) << problem;
    EXPECT_TRUE(records.empty());

    colours[2] = 7;  // not one of the four colours either
    EXPECT_FALSE(BuildRecords(Rows{}, colours, NumberedCurves(), records, problem));
    EXPECT_NE(problem.find("Head 3"), std::string::npos) << problem;
}

TEST(HeadRecordTest, OnlyValuesTheirFieldsCanCarryFit) {
    struct Case {
        Field field;
        float value;
        bool fits;
    } cases[] = {
        {LeftVoltage, 0.0f, true},
        {LeftVoltage, 99.9f, true},
        {LeftVoltage, 99.94f, true},
        {LeftVoltage, 99.96f, false},  // prints as 100.0: the tenths would be lost
        {LeftVoltage, 100.0f, false},
        {LeftVoltage, -5.0f, false},  // "-50" is no field of tenths
        {LeftVoltage, -0.0f, true},
        {LeftVoltage, -0.04f, false},  // prints as -0.0, a sign the field has no room for
        {RightVoltage, 2000.0f, false},
        {SetTemperature, 45.0f, true},
        {CurrentTemperature, 120.0f, false},
        {BasePlateTemperature, -1.0f, false},
        {LeftAdjust, 9.9f, true},
        {LeftAdjust, -9.9f, true},
        {LeftAdjust, 10.0f, false},
        {RightAdjust, -10.0f, false},
        {RightAdjust, 0.0f, true},
        {RightAdjust, -9.96f, false},
        {LeftVoltage, std::numeric_limits<float>::quiet_NaN(), false},
        {LeftAdjust, std::numeric_limits<float>::infinity(), false},
    };
    // A value fits only if its rounded tenths fit the field. 99.94 rounds to 99.9 and fits; 99.96
    // rounds to 100.0 and does not. NaN and infinity never fit.
    for (const Case& c : cases) EXPECT_EQ(Fits(c.field, c.value), c.fits) << int(c.field) << " " << c.value;
    EXPECT_EQ(RangeOf(LeftVoltage).min, 0.0f);
    EXPECT_FLOAT_EQ(RangeOf(SetTemperature).max, 99.9f);
    EXPECT_FLOAT_EQ(RangeOf(RightAdjust).min, -9.9f);
}

TEST(HeadRecordTest, AValueOutOfRangeIsFoundByRowAndFieldAndRefusesTheSend) {
    Rows rows{};
    EXPECT_FALSE(FindOutOfRange(rows));
    rows[5][RightAdjust] = 12.0f;
    // Head 1 comes before head 5 in record order, so it is reported even though head 5 was set
    // first.
    rows[1][LeftVoltage] = -5.0f;  // the first one in record order
    const auto out = FindOutOfRange(rows);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->head, 1);
    EXPECT_EQ(out->field, LeftVoltage);
    EXPECT_EQ(out->value, -5.0f);
    EXPECT_FLOAT_EQ(out->range.max, 99.9f);

    const Colours colours = {Cyan, Magenta, Yellow, Black, Cyan, Magenta, Yellow, Black};
    std::vector<Record> records;
    std::string problem;
    EXPECT_FALSE(BuildRecords(rows, colours, NumberedCurves(), records, problem));
    // Row index 1 is reported as "Head 2", and no record is built for any head.
    EXPECT_NE(problem.find("Head 2"), std::string::npos) << problem;
    EXPECT_TRUE(records.empty()) << "no malformed record such as $P1A-50... may go out";
}

TEST(HeadRecordTest, QueryIsDollarPCThenCarriageReturn) {
    // The query is four bytes with no head digit or letter.
    EXPECT_EQ(std::string(kQuery.begin(), kQuery.end()), "$PC\r");
}
