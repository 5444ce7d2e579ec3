/*
 * Tests GetLanguageText, which looks up a section and key in the language file named by
 * Language/Language.ini and returns the caller's default when nothing is found. Each test gets a
 * fresh temporary program directory through ProgramDirectoryOverride. It writes language files
 * there and switches language by rewriting Language.ini between lookups, so nothing carries over
 * from one test to the next. The checks cover missing files, section and key names that differ
 * only in case, padded values, language names that try to leave the Language folder, and lookups
 * that race a switching thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/IniWriter.h"
#include "base/LanguageText.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A program directory of its own for each test, with an empty Language folder.
class LanguageTextTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the override already points at home_ and the
    // Language folder starts out with no Language.ini.
    LanguageTextTest() { fs::create_directories(home_ / "Language"); }

    void WriteFile(const fs::path& relative, const std::string& text) const {
        testsupport::WriteFile(home_ / relative, text);
    }

    // The way the language menu switches: it rewrites Language.ini.
    bool SwitchLanguage(const std::string& name) const {
        return CIniWriter(home_ / "Language" / "Language.ini").WriteString("LAN", "Language", name);
    }

    void WriteEnglishAndChinese() const {
        // The spaces around the Stop key and its value check that lookups trim them. chinese.ini
        // has no Stop key, which the fallback test relies on.
        WriteFile("Language/english.ini", "[Main]\nPrint=Print\nStop = Stop \n");
        WriteFile("Language/chinese.ini", "[Main]\nPrint=打印\n");
    }

    // Declaration order matters: home_ reads m_folder and m_home reads home_, and members are
    // initialised in the order they are declared.
    testsupport::TempDir m_folder;
    const fs::path home_ = m_folder.Path();
    testsupport::ProgramDirectoryOverride m_home{home_};
};

TEST_F(LanguageTextTest, WithoutLanguageFilesDefaultsComeBack) {
    EXPECT_EQ(GetLanguageText("Main", "Print", "Print (default)"), "Print (default)");
    // Looks up again with the whole folder gone, not just an empty one.
    fs::remove_all(home_ / "Language");
    EXPECT_EQ(GetLanguageText("Main", "Print", "Print (default)"), "Print (default)");
}

TEST_F(LanguageTextTest, SwitchTakesEffectAtTheNextLookup) {
    WriteEnglishAndChinese();
    ASSERT_TRUE(SwitchLanguage("english"));
    EXPECT_EQ(GetLanguageText("Main", "Print", "default"), "Print");
    // An upper-case section and a lower-case key still find the padded value, and it comes back as
    // "Stop".
    EXPECT_EQ(GetLanguageText("MAIN", "stop", "default"), "Stop");
    ASSERT_TRUE(SwitchLanguage("chinese"));
    EXPECT_EQ(GetLanguageText("Main", "Print", "default"), "打印");
}

TEST_F(LanguageTextTest, MissingTextsFallBackToTheDefault) {
    WriteEnglishAndChinese();
    ASSERT_TRUE(SwitchLanguage("chinese"));
    // english.ini has this key and chinese.ini does not, so the default comes back rather than the
    // English text.
    EXPECT_EQ(GetLanguageText("Main", "Stop", "停止"), "停止");
    EXPECT_EQ(GetLanguageText("Dialog", "Print", "default"), "default");
    // A language with no file falls back to the defaults.
    ASSERT_TRUE(SwitchLanguage("klingon"));
    EXPECT_EQ(GetLanguageText("Main", "Print", "default"), "default");
}

TEST_F(LanguageTextTest, LanguageNameCannotLeaveTheLanguageFolder) {
    // Files a path in the name would reach, each holding the text a faulty lookup would return.
    WriteFile("x.ini", "[Main]\nPrint=escaped\n");
    WriteFile("Language/sub/x.ini", "[Main]\nPrint=escaped\n");
    WriteFile("Language/sub\\x.ini", "[Main]\nPrint=escaped\n");
    // The absolute form of home_/x, which names the same place as the x.ini written above.
    const std::string absolute = (home_ / "x").string();
    for (const std::string& name :
         {std::string("../x"), std::string("..\\x"), std::string("sub/x"), std::string("sub\\x"), absolute}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SwitchLanguage(name));
        // Every name must yield the default, so none of the files holding "escaped" may be read.
        EXPECT_EQ(GetLanguageText("Main", "Print", "default"), "default");
    }
}

TEST_F(LanguageTextTest, LookupsDuringALanguageSwitchSeeOneLanguageOrTheOther) {
    WriteEnglishAndChinese();
    ASSERT_TRUE(SwitchLanguage("english"));
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        // Alternates between the two languages 100 times, starting with chinese at i == 0.
        for (int i = 0; i < 100; ++i) SwitchLanguage(i % 2 ? "english" : "chinese");
        done = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> unexpected{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            // The readers keep looking up until the switcher has finished, so every lookup
            // overlaps some rewrite of Language.ini.
            while (!done) {
                std::string text = GetLanguageText("Main", "Print", "default");
                // The default, or any text other than the two translations, counts against the
                // run.
                if (text != "Print" && text != "打印") ++unexpected;
            }
        });
    }
    switcher.join();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(unexpected, 0);
}

}  // namespace
