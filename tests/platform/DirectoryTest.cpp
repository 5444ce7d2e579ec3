// Names inside a folder handled through the folder itself, and job files opened the careful way: links
// are never followed where the caller says so, special files are never opened, and a move that must not
// replace does not.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/Directory.h"
#include "platform/RegularFile.h"
#include "support/TestSupport.h"

using platform::Directory;
using platform::FileIdentity;
using platform::RegularFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(DirectoryTest, ASubfolderIsMadeOnceAndALinkOrAFileInItsPlaceIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    // Subfolders are opened and made through this handle of the top folder, by name, not by a full
    // path.
    const Directory top = Directory::Open(dir.Path());
    ASSERT_TRUE(top);
    EXPECT_TRUE(top.OpenOrMakeSubfolder("Finished"));
    EXPECT_TRUE(fs::is_directory(dir / "Finished"));
    EXPECT_TRUE(top.OpenOrMakeSubfolder("Finished")) << "an existing folder serves";

    // Each case puts something at the name Failed that is not a real folder, and every one must be
    // refused with ENOTDIR.
    struct Case {
        const char* name;
        void (*make)(const TempDir&);
    } cases[] = {
        {"link to a folder",
         [](const TempDir& d) { fs::create_directory_symlink(d / "elsewhere", d / "Failed"); }},
        {"dangling link", [](const TempDir& d) { fs::create_symlink(d / "nowhere", d / "Failed"); }},
        {"plain file", [](const TempDir& d) { testsupport::WriteFile(d / "Failed", "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's entry goes first; fs::remove deletes a link itself, not what it
        // points to, so elsewhere survives.
        fs::remove(dir / "Failed");
        c.make(dir);
        // errno is cleared so that the check below sees only what OpenOrMakeSubfolder set.
        errno = 0;
        EXPECT_FALSE(top.OpenOrMakeSubfolder("Failed"));
        EXPECT_EQ(errno, ENOTDIR);
        // A dangling link must not be followed into making the folder it names, and a link to
        // elsewhere must leave elsewhere untouched.
        EXPECT_FALSE(fs::exists(dir / "nowhere")) << "nothing made through the link";
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    }
}

TEST(DirectoryTest, AMoveWithoutReplacingKeepsTheFileThere) {
    TempDir dir;
    testsupport::WriteFile(dir / "job.prn", "new");
    testsupport::WriteFile(dir / "Failed" / "job.prn", "old");
    const Directory top = Directory::Open(dir.Path());
    const Directory failed = top.OpenOrMakeSubfolder("Failed");
    ASSERT_TRUE(failed);
    errno = 0;
    // With the last argument false, an existing target name makes the move fail with EEXIST and
    // keeps the old file; a free name such as job (2).prn then succeeds.
    EXPECT_FALSE(top.Move("job.prn", failed, "job.prn", false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(testsupport::ReadFile(dir / "Failed" / "job.prn"), "old");
    EXPECT_TRUE(top.Move("job.prn", failed, "job (2).prn", false));
    EXPECT_EQ(testsupport::ReadFile(dir / "Failed" / "job (2).prn"), "new");

    testsupport::WriteFile(dir / "again.prn", "newer");
    testsupport::WriteFile(dir / "Failed" / "again.prn", "older");
    // With the last argument true the existing again.prn in Failed is overwritten by the moved
    // file.
    EXPECT_TRUE(top.Move("again.prn", failed, "again.prn", true));
    EXPECT_EQ(testsupport::ReadFile(dir / "Failed" / "again.prn"), "newer");
    EXPECT_TRUE(failed.Remove("again.prn"));
    EXPECT_FALSE(fs::exists(dir / "Failed" / "again.prn"));
}

TEST(DirectoryTest, AnIdentityTellsTheFileAndItsVersionApart) {
    TempDir dir;
    testsupport::WriteFile(dir / "a.prn", "first");
    const Directory top = Directory::Open(dir.Path());
    const auto before = top.IdentityOf("a.prn");
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->IsRegular());
    EXPECT_EQ(before->size, 5u);
    // IdentityOf gives an optional; two looks at an unchanged file compare equal.
    EXPECT_EQ(top.IdentityOf("a.prn"), before) << "the same file, unchanged";

    // Renamed over by a file of the same size: another inode.
    testsupport::WriteFile(dir / "b.prn", "other");
    // "other" is five bytes like "first", so size cannot tell the two apart and the inode must.
    fs::rename(dir / "b.prn", dir / "a.prn");
    EXPECT_NE(top.IdentityOf("a.prn"), before);

    fs::create_symlink(dir / "a.prn", dir / "link.prn");
    const auto link = top.IdentityOf("link.prn");
    ASSERT_TRUE(link);
    // IdentityOf does not follow links: it describes link.prn itself and agrees with
    // FileIdentity::OfEntry on the full path.
    EXPECT_EQ(link->kind, FileIdentity::Kind::Link) << "the link itself, not its target";
    EXPECT_EQ(FileIdentity::OfEntry(dir / "link.prn"), link);
    EXPECT_FALSE(top.IdentityOf("missing.prn"));
}

TEST(RegularFileTest, OnlyAPlainFileIsOpenedAndNothingWaits) {
    TempDir dir;
    testsupport::WriteFile(dir / "plain.prn", "bytes");
    fs::create_symlink(dir / "plain.prn", dir / "link.prn");
    fs::create_directories(dir / "folder.prn");
    ASSERT_EQ(::mkfifo((dir / "fifo.prn").c_str(), 0600), 0);  // no writer: a blocking open would hang
    // Each case gives a name, whether a link at that name may be followed, and the refusal Open
    // must report; a FIFO is refused even when links are followed.
    struct Case {
        const char* name;
        bool followLink;
        RegularFile::Refusal refusal;
    } cases[] = {
        {"plain.prn", false, RegularFile::Refusal::None},
        {"link.prn", false, RegularFile::Refusal::Link},
        {"link.prn", true, RegularFile::Refusal::None},
        {"folder.prn", false, RegularFile::Refusal::NotPlainFile},
        {"fifo.prn", false, RegularFile::Refusal::NotPlainFile},
        {"fifo.prn", true, RegularFile::Refusal::NotPlainFile},
        {"missing.prn", false, RegularFile::Refusal::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.followLink ? " following links" : ""));
        // Open reports through this out-parameter why it gave no file.
        RegularFile::Refusal refusal{};
        platform::File file = RegularFile::Open(dir / c.name, c.followLink, refusal);
        EXPECT_EQ(refusal, c.refusal);
        // A file comes back exactly when the refusal is None.
        EXPECT_EQ(static_cast<bool>(file), c.refusal == RegularFile::Refusal::None);
        if (!file) continue;
        char bytes[5];
        // Both the plain file and the followed link read the five bytes of plain.prn, and the open
        // file's identity matches that entry, so following a link opens its target.
        EXPECT_EQ(file.Read(bytes, sizeof bytes), 5);
        EXPECT_EQ(FileIdentity::Of(file), FileIdentity::OfEntry(dir / "plain.prn"));
    }
}
