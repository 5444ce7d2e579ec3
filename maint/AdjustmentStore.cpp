/*
 * Maps printer state to ini keys and writes corrected values. Feed values are keyed by pass count,
 * and bidirectional values by ink mode in the machine file vkconfig.ini but by a three-character
 * print mode code in the current material's file under Config. Each write reads the machine base
 * value, adds the correction with saturation and writes the sum, either into the machine file
 * (StoreMachine…) or into the material file's SETTING section (WriteMaterial…). Each returns the
 * written value, or nullopt with problem set when no key exists or the write fails.
 */
#include "maint/AdjustmentStore.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "base/IniReader.h"
#include "base/IniWriter.h"

namespace {

constexpr std::string_view kFeedSection = "MEDIAFEED";
constexpr std::string_view kBidSection = "HEAD_LAYOUT";
constexpr std::string_view kMaterialSection = "SETTING";

// Only these eight pass counts have a feed key; 5, 7 or any other count gives no key and a
// reported problem.
constexpr std::array<std::pair<int32_t, std::string_view>, 8> kPassKeys = {{
    {1, "nMediaFeedingPulse[0]"},
    {2, "nMediaFeedingPulse[1]"},
    {3, "nMediaFeedingPulse[2]"},
    {4, "nMediaFeedingPulse[3]"},
    {6, "nMediaFeedingPulse[4]"},
    {8, "nMediaFeedingPulse[5]"},
    {12, "nMediaFeedingPulse[6]"},
    {16, "nMediaFeedingPulse[7]"},
}};

// A code is the material file's speed, resolution and dot mode values run together in that order;
// only these nine codes are known.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModeKeys = {{
    {"000", "nBidComp[0][0][0]"},
    {"001", "nBidComp[0][0][1]"},
    {"002", "nBidComp[0][0][2]"},
    {"100", "nBidComp[1][0][0]"},
    {"101", "nBidComp[1][0][1]"},
    {"102", "nBidComp[1][0][2]"},
    {"200", "nBidComp[2][0][0]"},
    {"201", "nBidComp[2][0][1]"},
    {"202", "nBidComp[2][0][2]"},
}};

// Indexed directly by ink mode, so only modes 0, 1 and 2 have a key.
constexpr std::array<std::string_view, 3> kInkKeys = {"nBidComp[0]", "nBidComp[1]", "nBidComp[2]"};

// A mistyped huge value in an ini file must not overflow into a wrong sign.
int Sum(int value, int correction) {
    // Example: 2147483000 plus 1000 gives INT_MAX rather than a negative number.
    return static_cast<int>(std::clamp<int64_t>(int64_t{value} + correction, INT_MIN, INT_MAX));
}

std::optional<std::string> KnownPassKey(int32_t passCount, std::string& problem) {
    std::optional<std::string> key = CAdjustmentStore::PassKey(passCount);
    if (!key) problem = "a print mode of " + std::to_string(passCount) + " passes has no feed setting";
    return key;
}

std::optional<std::string> KnownInkKey(int32_t inkMode, std::string& problem) {
    std::optional<std::string> key = CAdjustmentStore::InkKey(inkMode);
    if (!key) problem = "ink mode " + std::to_string(inkMode) + " has no bidirectional setting";
    return key;
}

}  // namespace

CAdjustmentStore::CAdjustmentStore(std::filesystem::path programDirectory)
    : m_programDirectory(std::move(programDirectory)) {}

std::optional<std::string> CAdjustmentStore::PassKey(int32_t passCount) {
    for (const auto& [passes, key] : kPassKeys)
        if (passes == passCount) return std::string(key);
    return std::nullopt;
}

std::optional<std::string> CAdjustmentStore::InkKey(int32_t inkMode) {
    // The range check comes before indexing, so a negative or too large mode from the library
    // gives no key.
    if (inkMode < 0 || inkMode >= static_cast<int32_t>(kInkKeys.size())) return std::nullopt;
    return std::string(kInkKeys[static_cast<size_t>(inkMode)]);
}

std::optional<std::string> CAdjustmentStore::ModeKey(std::string_view code) {
    for (const auto& [mode, key] : kModeKeys)
        if (mode == code) return std::string(key);
    return std::nullopt;
}

std::filesystem::path CAdjustmentStore::MachinePath() const {
    return m_programDirectory / "vkconfig.ini";
}

std::filesystem::path CAdjustmentStore::ConfigPath() const {
    return m_programDirectory / "Tessarin.ini";
}

std::filesystem::path CAdjustmentStore::MaterialPath() const {
    // The material name is read again from CurMaterial in [setting] of Tessarin.ini at every call,
    // so a change of material takes effect at the next write.
    std::string material = CIniReader(ConfigPath()).ReadWholeString("setting", "CurMaterial");
    return m_programDirectory / "Config" / (material + ".ini");
}

std::string CAdjustmentStore::ModeCode() const {
    CIniReader material(MaterialPath());
    // Concatenated as read: speed 1, resolution 0 and dot mode 2 give "102", which selects
    // nBidComp[1][0][2]. A value longer than one character makes a code that no entry matches.
    return material.ReadString(kMaterialSection, "nBidComp[Speed]") +
           material.ReadString(kMaterialSection, "nBidComp[Resolution]") +
           material.ReadString(kMaterialSection, "nBidComp[Dot_Mode]");
}

std::optional<int> CAdjustmentStore::MachineValue(std::string_view section,
                                                  const std::optional<std::string>& key) const {
    if (!key) return std::nullopt;
    // Returns nullopt only when no key is given; the machine file is opened afresh on every call.
    return CIniReader(MachinePath()).ReadInt(section, *key, 0);
}

std::optional<int> CAdjustmentStore::Write(const std::filesystem::path& file, std::string_view section,
                                           const std::string& key, int value, std::string& problem) {
    // Success returns the written value; on failure problem names the key and the file.
    if (CIniWriter(file).WriteInt(section, key, value)) return value;
    problem = "cannot write " + key + " into " + file.string();
    return std::nullopt;
}

std::optional<int> CAdjustmentStore::WriteMaterialFeed(int32_t passCount, int correction,
                                                       std::string& problem) const {
    std::optional<std::string> key = KnownPassKey(passCount, problem);
    if (!key) return std::nullopt;
    // The base is the machine file's feed value for the same key, so the material file holds
    // machine value plus correction rather than building on its own earlier value.
    return Write(MaterialPath(), kMaterialSection, *key, Sum(*MachineValue(kFeedSection, key), correction),
                 problem);
}

std::optional<int> CAdjustmentStore::WriteMaterialBid(int32_t inkMode, int correction,
                                                      std::string& problem) const {
    std::optional<std::string> inkKey = KnownInkKey(inkMode, problem);
    if (!inkKey) return std::nullopt;
    // Two keys meet here: the ink mode picks the machine base value, while the material's own
    // print mode code picks the key that is written.
    std::filesystem::path material = MaterialPath();
    std::string code = ModeCode();
    std::optional<std::string> modeKey = ModeKey(code);
    if (!modeKey) {
        problem = "the print mode \"" + code + "\" of " + material.filename().string() +
                  " has no bidirectional setting";
        return std::nullopt;
    }
    return Write(material, kMaterialSection, *modeKey, Sum(*MachineValue(kBidSection, inkKey), correction),
                 problem);
}

std::optional<int> CAdjustmentStore::StoreMachineFeed(int32_t passCount, int correction,
                                                      std::string& problem) const {
    std::optional<std::string> key = KnownPassKey(passCount, problem);
    if (!key) return std::nullopt;
    // Writing the sum back into the machine file changes the base that later material writes add
    // their corrections to.
    return Write(MachinePath(), kFeedSection, *key, Sum(*MachineValue(kFeedSection, key), correction),
                 problem);
}

std::optional<int> CAdjustmentStore::StoreMachineBid(int32_t inkMode, int correction,
                                                     std::string& problem) const {
    std::optional<std::string> key = KnownInkKey(inkMode, problem);
    if (!key) return std::nullopt;
    return Write(MachinePath(), kBidSection, *key, Sum(*MachineValue(kBidSection, key), correction), problem);
}
