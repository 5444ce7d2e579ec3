/*
 * Tests FileIdentity, a snapshot of a file's kind, size, permission bits, device, inode and
 * modification time in nanoseconds. Of follows links, OfEntry describes the link itself, and
 * File::Identity gives the same for an open descriptor. An identity built with Regular from
 * device, inode, size and time compares equal to a fresh look although it carries no permissions.
 * On failure Of returns empty and leaves the reason in SystemError::Last.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/SystemError.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using platform::FileIdentity;
using testsupport::TempDir;

TEST(FileIdentityTest, TellsTypeSizePermissionsAndIdentity) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "12345");
    // 04640 includes the setuid bit, so permissions must keep the bits above 0777, not only the
    // access ones.
    ASSERT_EQ(::chmod((dir / "file").c_str(), 04640), 0);
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("file", dir / "link");

    const auto file = FileIdentity::Of(dir / "file");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->IsRegular());
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->permissions, 04640u);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(file->inode, st.st_ino);
    // modifiedNs is seconds times one billion plus nanoseconds: 12 s and 5 ns give 12000000005.
    EXPECT_EQ(file->modifiedNs, st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec);

    EXPECT_EQ(FileIdentity::Of(dir / "folder")->kind, FileIdentity::Kind::Directory);
    EXPECT_EQ(FileIdentity::Of(dir / "fifo")->kind, FileIdentity::Kind::Other);
    // A link is followed: it tells of the file it points to.
    const auto link = FileIdentity::Of(dir / "link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsRegular());
    EXPECT_EQ(link->inode, file->inode);
    // The entry itself is the link.
    EXPECT_EQ(FileIdentity::OfEntry(dir / "link")->kind, FileIdentity::Kind::Link);

    // The same through an open descriptor.
    const platform::File open = platform::File::OpenRead(dir / "file");
    const auto viaFd = open.Identity();
    ASSERT_TRUE(viaFd);
    EXPECT_EQ(viaFd->inode, file->inode);
    EXPECT_EQ(viaFd->size, file->size);
    EXPECT_EQ(*viaFd, *file);

    // A recorded identity (a history row keeps no permissions) is the same file as a fresh look.
    EXPECT_EQ(FileIdentity::Regular(file->device, file->inode, file->size, file->modifiedNs), *file);
}

TEST(FileIdentityTest, AChangedFileHasAnotherSignature) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "12345");
    const auto before = FileIdentity::Of(dir / "file");
    ASSERT_TRUE(before);
    fs::last_write_time(dir / "file", fs::last_write_time(dir / "file") + std::chrono::seconds(1));
    const auto after = FileIdentity::Of(dir / "file");
    ASSERT_TRUE(after);
    // Moving the time one second later raises modifiedNs by exactly 1000000000, so a changed time
    // alone gives an identity that differs.
    EXPECT_EQ(after->modifiedNs - before->modifiedNs, 1000000000ll);
}

TEST(FileIdentityTest, MissingFileLeavesTheErrorTelling) {
    using Kind = platform::SystemError::Kind;
    TempDir dir;
    EXPECT_FALSE(FileIdentity::Of(dir / "missing"));
    EXPECT_TRUE(platform::SystemError::Last().Is(Kind::NotFound));
    testsupport::WriteFile(dir / "file", "x");
    EXPECT_FALSE(FileIdentity::Of(dir / "file" / "below"));
    EXPECT_TRUE(platform::SystemError::Last().Is(Kind::NotAFolder));
    fs::create_symlink("missing", dir / "dangling");
    // A dangling link fails as well, since Of follows it to a target that is missing.
    EXPECT_FALSE(FileIdentity::Of(dir / "dangling"));
}
