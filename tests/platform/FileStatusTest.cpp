/*
 * Tests FileStatus: the type, size, permission bits, inode and nanosecond modification time of a
 * file, taken with Of on a path, which follows links, or with Status on an open File. On failure
 * Of returns empty and leaves errno set, ENOENT for a missing name and ENOTDIR when the path runs
 * through a plain file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/File.h"
#include "platform/FileStatus.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using platform::FileStatus;
using testsupport::TempDir;

TEST(FileStatusTest, TellsTypeSizePermissionsAndIdentity) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "12345");
    // The setuid bit in 04640 must come through in permissions.
    ASSERT_EQ(::chmod((dir / "file").c_str(), 04640), 0);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("file", dir / "link");

    const auto file = FileStatus::Of(dir / "file");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->IsRegular());
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->permissions, 04640u);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(file->inode, st.st_ino);
    EXPECT_EQ(file->modifiedNs, st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec);

    EXPECT_EQ(FileStatus::Of(dir / "folder")->type, FileStatus::Type::Directory);
    EXPECT_EQ(FileStatus::Of(dir / "fifo")->type, FileStatus::Type::Other);
    // A link is followed: it tells of the file it points to.
    const auto link = FileStatus::Of(dir / "link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsRegular());
    EXPECT_EQ(link->inode, file->inode);

    // The same through an open descriptor.
    const platform::File open = platform::File::OpenRead(dir / "file");
    const auto viaFd = open.Status();
    ASSERT_TRUE(viaFd);
    EXPECT_EQ(viaFd->inode, file->inode);
    EXPECT_EQ(viaFd->size, file->size);
}

TEST(FileStatusTest, AChangedFileHasAnotherSignature) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "12345");
    const auto before = FileStatus::Of(dir / "file");
    ASSERT_TRUE(before);
    fs::last_write_time(dir / "file", fs::last_write_time(dir / "file") + std::chrono::seconds(1));
    const auto after = FileStatus::Of(dir / "file");
    ASSERT_TRUE(after);
    // One second later gives a difference of exactly 1000000000 ns.
    EXPECT_EQ(after->modifiedNs - before->modifiedNs, 1000000000ll);
}

TEST(FileStatusTest, MissingFileLeavesErrnoTelling) {
    TempDir dir;
    // errno is cleared first so the check sees only what Of set.
    errno = 0;
    EXPECT_FALSE(FileStatus::Of(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);
    testsupport::WriteFile(dir / "file", "x");
    errno = 0;
    EXPECT_FALSE(FileStatus::Of(dir / "file" / "below"));
    EXPECT_EQ(errno, ENOTDIR);
    fs::create_symlink("missing", dir / "dangling");
    // A dangling link fails because Of follows it to a missing target.
    EXPECT_FALSE(FileStatus::Of(dir / "dangling"));
}
