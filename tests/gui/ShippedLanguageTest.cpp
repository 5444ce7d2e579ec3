// The language files that ship with the program hold every key the window asks for.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/IniReader.h"
#include "gui/CommandTable.h"
#include "gui/MessageCatalogue.h"
#include "gui/UiText.h"

namespace {

const std::filesystem::path kLanguageDir = TESSARIN_SOURCE_DIR "/resources/Language";

// Gathers every (section, key) pair the window reads from the language files: menu bar, menus and
// their items, toolbar, pane captions, list columns, layout rows, a fixed run of PANE keys, four
// list words, the UI texts and the messages. Menu items with id 0 or no key are left out. Pairs
// may repeat; a repeat is simply checked twice.
std::vector<std::pair<std::string, std::string>> AllKeys() {
    std::vector<std::pair<std::string, std::string>> keys;
    keys.emplace_back("MENU", cmdtable::kMenuBarKey);
    for (const auto& menu : cmdtable::MainMenu()) {
        keys.emplace_back("MENU", menu.szKey);
        for (const auto& item : menu.items)
            if (item.nId != 0 && item.szKey) keys.emplace_back("MENU", item.szKey);
    }
    keys.emplace_back("TOOLBAR", cmdtable::kToolbarKey);
    // Buttons with id 0 or without a prompt key add nothing. Each other button adds two TOOLBAR
    // keys, its prompt and its tip.
    for (const auto& button : cmdtable::MainToolbar())
        // The queue's buttons say what their menu items (section WINDOW) say.
        if (button.nId != 0 && button.szPromptKey) {
            keys.emplace_back("TOOLBAR", button.szPromptKey);
            keys.emplace_back("TOOLBAR", button.szTipKey);
        }
    for (const auto& t : cmdtable::kPaneCaptions) keys.emplace_back("PANE", t.szKey);
    for (const auto& t : cmdtable::kListColumns) keys.emplace_back("PANE", t.szKey);
    for (const char* key : cmdtable::kRowKeys) keys.emplace_back("PANE", key);
    // These PANE keys come from no table, so they are listed by name here.
    for (const char* key : {"25", "26", "27", "28", "29", "210", "211", "212"})
        keys.emplace_back("PANE", key);
    // The four entries are braced into one list, so they share one type. Each is looked up in PANE
    // by its key.
    for (const auto& t : {cmdtable::kCopiesWord, cmdtable::kProgressWord, cmdtable::kDeleteListItem,
                          cmdtable::kDeleteSourceItem})
        keys.emplace_back("PANE", t.szKey);
    // The UI texts live in the section that uitext::kSection names, not in a literal section.
    for (const UiTextInfo& t : uitext::All()) keys.emplace_back(uitext::kSection, t.szKey);
    for (const auto& m : CMessageCatalogue::Entries()) keys.emplace_back("MESSAGE", m.szKey);
    return keys;
}

// The highest %n of a text: what its callers fill in.
int Placeholders(const std::string& text) {
    // Returns the highest digit, not a count. "%2 of %1" gives 2, "%1 and %3" gives 3, and text
    // with no %n gives 0.
    int highest = 0;
    // Writing the test as i + 1 < size keeps the lookahead in range and gives 0 for empty or
    // one-character text without wrapping size() - 1. Only one digit is read, so "%12" counts as
    // 1.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            highest = std::max(highest, text[i + 1] - '0');
    return highest;
}

}  // namespace

// A sentinel default tells an absent key apart from a present but empty one, and each failure
// names the file, section and key.
TEST(ShippedLanguageTest, EveryLanguageFileHoldsEveryKeyWithAText) {
    // The empty default makes a missing setting fail as well as a wrong one.
    EXPECT_EQ(CIniReader(kLanguageDir / "Language.ini").ReadString("LAN", "Language", ""), "chinese");
    for (const char* language : {"chinese.ini", "english.ini"}) {
        const CIniReader file(kLanguageDir / language);
        for (const auto& [section, key] : AllKeys()) {
            const std::string text = file.ReadString(section, key, "<missing>");
            EXPECT_NE(text, "<missing>") << language << " [" << section << "] " << key;
            EXPECT_FALSE(text.empty()) << language << " [" << section << "] " << key;
        }
    }
}

// The Chinese file must repeat each built-in text word for word, so choosing Chinese shows what
// the window shows before any file is read.
TEST(ShippedLanguageTest, ChineseFileKeepsTheBuiltInTextsOfTheListAndStates) {
    const CIniReader file(kLanguageDir / "chinese.ini");
    for (const auto& t : {cmdtable::kCopiesWord, cmdtable::kProgressWord, cmdtable::kDeleteListItem,
                          cmdtable::kDeleteSourceItem})
        EXPECT_EQ(file.ReadString("PANE", t.szKey, ""), t.szInitialText);
    for (const auto& menu : cmdtable::MainMenu())
        EXPECT_EQ(file.ReadString("MENU", menu.szKey, ""), menu.szText);
}

// A translation that drops a %n loses the path or the cause it stands for; one that adds one shows "%3".
TEST(ShippedLanguageTest, BothLanguagesFillTheSamePlaceholders) {
    const CIniReader chinese(kLanguageDir / "chinese.ini"), english(kLanguageDir / "english.ini");
    for (const UiTextInfo& t : uitext::All()) {
        // Each UI text must reach the same highest %n in both languages and in its built-in
        // default. A text that skips %2 but uses %3 still counts as 3.
        EXPECT_EQ(Placeholders(chinese.ReadString(uitext::kSection, t.szKey, "")),
                  Placeholders(english.ReadString(uitext::kSection, t.szKey, "")))
            << t.szKey;
        EXPECT_EQ(Placeholders(chinese.ReadString(uitext::kSection, t.szKey, "")), Placeholders(t.szDefault))
            << t.szKey;
    }
    for (const auto& m : CMessageCatalogue::Entries()) {
        const std::string pattern = m.szPattern;
        int values = 0;
        // Counts the "{}" slots. The search resumes at at + 2, so "{}{}" counts two, and "cannot
        // open {}: {}" gives 2, which both translations must reach as %2.
        for (size_t at = pattern.find("{}"); at != std::string::npos; at = pattern.find("{}", at + 2))
            ++values;
        EXPECT_EQ(Placeholders(chinese.ReadString("MESSAGE", m.szKey, "")), values) << m.szKey;
        EXPECT_EQ(Placeholders(english.ReadString("MESSAGE", m.szKey, "")), values) << m.szKey;
    }
}

// The English file's MESSAGE texts say what the core says: the wording the catalogue matches.
TEST(ShippedLanguageTest, EnglishMessagesAreTheWordingsTheyTranslate) {
    const CIniReader english(kLanguageDir / "english.ini");
    for (const auto& m : CMessageCatalogue::Entries()) {
        std::string pattern = m.szPattern;
        // A pattern with any byte of 0x80 or above is not plain ASCII. English cannot restate it
        // word for word, so it is skipped.
        const bool chineseWording = std::any_of(pattern.begin(), pattern.end(),
                                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (chineseWording) continue;
        std::string text = english.ReadString("MESSAGE", m.szKey, "");
        int n = 0;
        // Numbers the slots in order: "cannot open {}: {}" becomes "cannot open %1: %2". The
        // search restarts at 0 each time, because a replaced slot no longer contains "{}".
        for (size_t at = pattern.find("{}"); at != std::string::npos; at = pattern.find("{}"))
            pattern.replace(at, 2, "%" + std::to_string(++n));
        // The file holds newlines as a backslash and an n. They become real newlines so the text
        // can equal the core's pattern.
        for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n"))
            text.replace(at, 2, "\n");
        EXPECT_EQ(text, pattern) << m.szKey;
    }
}
