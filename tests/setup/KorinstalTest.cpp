// Korinstal as the operator runs it: the real program, in a folder of its own, with DESTDIR as the root
// its targets go under.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestSupport.h"

namespace {

// The program under test, in the build folder that TESSARIN_BINARY_DIR names.
const std::filesystem::path kKorinstal = TESSARIN_BINARY_DIR "/setup/Korinstal";

// One file Korinstal copies: its name in the program folder and its path under the DESTDIR root.
struct Installed {
    const char* source;
    const char* target;  // below the root
};

// What Linux needs in place of a kernel driver.
constexpr std::array<Installed, 4> kFiles = {{
    {"99-tessarin-board.rules", "etc/udev/rules.d/99-tessarin-board.rules"},
    {"tessarin.desktop", "usr/share/applications/tessarin.desktop"},
    {"tessarin-mime.xml", "usr/share/mime/packages/tessarin.xml"},
    {"tessarin.svg", "usr/share/icons/hicolor/scalable/apps/tessarin.svg"},
}};

// Status stays -1 when the program cannot be started or does not exit within the wait.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs Korinstal in `folder` with DESTDIR=`root`, standard output and error into files.
Outcome RunKorinstal(const std::filesystem::path& folder, const std::filesystem::path& root) {
    // Output is captured in files one level above the folder, so they stay outside the folder
    // Korinstal runs in.
    const std::filesystem::path out = folder.parent_path() / "korinstal.out";
    const std::filesystem::path err = folder.parent_path() / "korinstal.err";
    testsupport::ChildProcess korinstal;
    Outcome outcome;
    // Only DESTDIR and PATH are passed to the child. A failed spawn leaves the status at -1, but
    // the output files are still read.
    if (korinstal.Spawn({kKorinstal.string()},
                        {.out = out,
                         .err = err,
                         .environment = {{"DESTDIR=" + root.string(), "PATH=/usr/bin:/bin"}},
                         .folder = folder}))
        outcome.status = korinstal.WaitExit(std::chrono::seconds(50)).value_or(-1);
    outcome.out = testsupport::ReadFile(out);
    outcome.err = testsupport::ReadFile(err);
    return outcome;
}

class KorinstalTest : public ::testing::Test {
protected:
    // Each source holds its edition and its name, so a target shows which run copied it. The stub
    // Tessarin prints its working folder and needs owner_all to be executable.
    KorinstalTest() {
        WriteSources("first");
        // Exits non-zero on purpose: what Tessarin returns is none of the setup's business.
        testsupport::WriteFile(Folder() / "Tessarin",
                               "#!/bin/sh\necho \"Tessarin started in $PWD\"\nexit 3\n");
        std::filesystem::permissions(Folder() / "Tessarin", std::filesystem::perms::owner_all);
        // Every target folder exists from the start; the broken-folder test rebuilds the root
        // itself.
        for (const Installed& file : kFiles) std::filesystem::create_directories(Target(file).parent_path());
    }

    std::filesystem::path Folder() const { return m_dir / "program"; }
    std::filesystem::path Root() const { return m_dir / "root"; }
    std::filesystem::path Target(const Installed& file) const { return Root() / file.target; }

    void WriteSources(const std::string& edition) const {
        for (const Installed& file : kFiles)
            testsupport::WriteFile(Folder() / file.source, edition + " " + file.source + "\n");
    }

    std::string Started() const { return "Tessarin started in " + Folder().string() + "\n"; }

    testsupport::TempDir m_dir;
};

TEST_F(KorinstalTest, CopiesEveryFileSaysSuccessThenRunsTessarin) {
    Outcome run = RunKorinstal(Folder(), Root());
    // Zero even though the stub exits with 3.
    EXPECT_EQ(run.status, 0);
    // The message is flushed before the interpreter starts, so it comes first even into a file.
    EXPECT_EQ(run.out, "Success!\n" + Started());
    for (const Installed& file : kFiles)
        EXPECT_EQ(testsupport::ReadFile(Target(file)), std::string("first ") + file.source + "\n")
            << file.target;
}

TEST_F(KorinstalTest, ASecondRunOverwritesTheFirstsFilesAndSaysSuccessAgain) {
    ASSERT_EQ(RunKorinstal(Folder(), Root()).status, 0);
    // New contents for every source, so each target has to be rewritten by the second run.
    WriteSources("second");
    Outcome again = RunKorinstal(Folder(), Root());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "Success!\n" + Started());
    for (const Installed& file : kFiles)
        EXPECT_EQ(testsupport::ReadFile(Target(file)), std::string("second ") + file.source + "\n")
            << file.target;
}

TEST_F(KorinstalTest, FromAnotherFolderNothingIsCopiedAndTheInterpreterMissesTessarin) {
    const std::filesystem::path elsewhere = m_dir / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // Run from a folder that holds no sources and no Tessarin. The status and "Success!" are the
    // same as before; only standard error tells that ./Tessarin was not found.
    Outcome run = RunKorinstal(elsewhere, Root());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Success!\n");
    EXPECT_NE(run.err.find("./Tessarin"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("not found"), std::string::npos) << run.err;
    for (const Installed& file : kFiles) EXPECT_FALSE(std::filesystem::exists(Target(file))) << file.target;
}

TEST_F(KorinstalTest, ATargetFolderThatIsNotThereFailsOnlyItsOwnCopy) {
    struct Case {
        size_t broken;
        bool fileInTheWay;  // a plain file where the folder should be, rather than nothing
    };
    // Indices into kFiles: each folder is missing in turn, then index 2 has a plain file in its
    // place.
    const std::vector<Case> cases = {{0, false}, {1, false}, {2, false}, {3, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("target " + std::string(kFiles[c.broken].target) +
                     (c.fileInTheWay ? ", a file in the way" : ""));
        // Starting from an empty root each time keeps one case's copies from satisfying the next
        // case.
        std::filesystem::remove_all(Root());
        for (size_t i = 0; i < kFiles.size(); ++i) {
            const std::filesystem::path folder = Target(kFiles[i]).parent_path();
            // The broken folder is left out, or a file is written under its name.
            if (i != c.broken)
                std::filesystem::create_directories(folder);
            else if (c.fileInTheWay)
                testsupport::WriteFile(folder, "not a folder\n");
        }
        Outcome run = RunKorinstal(Folder(), Root());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "Success!\n" + Started());
        // A failed copy still leaves standard error empty and the status and message unchanged.
        EXPECT_EQ(run.err, "") << "a failed copy is not reported";
        for (size_t i = 0; i < kFiles.size(); ++i)
            EXPECT_EQ(std::filesystem::is_regular_file(Target(kFiles[i])), i != c.broken) << kFiles[i].target;
    }
}

}  // namespace
