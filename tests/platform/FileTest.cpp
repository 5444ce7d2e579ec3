/*
 * Tests File, the owner of one descriptor: Create empties an existing file or makes a new one,
 * Write writes the whole buffer, Close may be repeated, Resize grows a file with a hole or cuts it
 * short, ReadAt reads at an offset, and failures leave errno set. OpenReadNonBlocking opens
 * without waiting, which matters for a FIFO with no writer. OtherWriters uses a lease to tell
 * whether another descriptor has the file open for writing, and says Unknown where the file system
 * has no leases.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "support/TestSupport.h"

using platform::File;
using testsupport::TempDir;

TEST(FileTest, CreateEmptiesAnExistingFileAndWritesEveryByte) {
    TempDir dir;
    testsupport::WriteFile(dir / "out", "an older and longer content");
    File out = File::Create(dir / "out");
    ASSERT_TRUE(out);
    const std::string bytes(3 << 20, 'z');  // more than a pipe or a single write is sure to take
    ASSERT_TRUE(out.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(out.Write("!", 1));
    EXPECT_TRUE(out.Close());
    // After Close the File tests false.
    EXPECT_FALSE(out);
    EXPECT_TRUE(out.Close());  // closing again is harmless
    EXPECT_EQ(testsupport::ReadFile(dir / "out"), bytes + "!");
}

TEST(FileTest, CreateGivesANewFileTheUsualPermissions) {
    TempDir dir;
    // The umask is changed only around Create and restored before any assertion can end the test
    // early.
    const mode_t old = ::umask(027);
    const bool created = static_cast<bool>(File::Create(dir / "new"));
    ::umask(old);
    ASSERT_TRUE(created);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
    // 0640 is what umask 027 leaves of read and write for everyone.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileTest, FailuresLeaveErrnoTelling) {
    TempDir dir;
    errno = 0;
    EXPECT_FALSE(File::Create(dir / "missing" / "out"));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(File::OpenRead(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);
    // A folder can be opened for reading, but writing through that descriptor fails with EBADF.
    File readOnly = File::OpenRead(dir.Path());
    ASSERT_TRUE(readOnly);
    errno = 0;
    EXPECT_FALSE(readOnly.Write("x", 1));
    EXPECT_EQ(errno, EBADF);
}

TEST(FileTest, ResizeExtendsWithZerosThatTakeNoSpace) {
    TempDir dir;
    // 1 GiB, far more than the blocks the file may really take.
    constexpr uint64_t kSize = uint64_t{1} << 30;
    File out = File::Create(dir / "sparse");
    ASSERT_TRUE(out.Write("head", 4));
    ASSERT_TRUE(out.Resize(kSize));
    // Seeking to kSize puts tail right after the zeros, so the size becomes kSize + 4.
    ASSERT_TRUE(out.Seek(kSize));
    ASSERT_TRUE(out.Write("tail", 4));
    ASSERT_TRUE(out.Sync());
    ASSERT_TRUE(out.Close());

    File in = File::OpenRead(dir / "sparse");
    EXPECT_EQ(in.Size(), kSize + 4);
    char bytes[4] = {};
    ASSERT_TRUE(in.ReadAt(bytes, 4, 0));
    EXPECT_EQ(std::string_view(bytes, 4), "head");
    ASSERT_TRUE(in.ReadAt(bytes, 4, kSize / 2));
    EXPECT_EQ(std::string_view(bytes, 4), std::string_view("\0\0\0\0", 4));
    ASSERT_TRUE(in.ReadAt(bytes, 4, kSize));
    EXPECT_EQ(std::string_view(bytes, 4), "tail");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sparse").c_str(), &st), 0);
    // st_blocks counts 512-byte units; under 1 MiB allocated for a 1 GiB file shows the middle is
    // a hole.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t{1} << 20);

    // Cutting shorter drops the end.
    File again(::open((dir / "sparse").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(again.Resize(2));
    EXPECT_EQ(testsupport::ReadFile(dir / "sparse"), "he");
}

TEST(FileTest, OtherWritersAreToldByTheLease) {
    TempDir dir;
    testsupport::WriteFile(dir / "job", "bytes");
    File reader = File::OpenReadNonBlocking(dir / "job");
    ASSERT_TRUE(reader);
    if (reader.OtherWriters() == File::Writers::Unknown) GTEST_SKIP() << "no leases on this file system";
    // With no other descriptor open for writing, the answer is None.
    EXPECT_EQ(reader.OtherWriters(), File::Writers::None);
    {
        File writer(::open((dir / "job").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        ASSERT_TRUE(writer);
        EXPECT_EQ(reader.OtherWriters(), File::Writers::Some);
    }
    // The writer's File is destroyed at the end of its block, and the answer goes back to None.
    EXPECT_EQ(reader.OtherWriters(), File::Writers::None);
    // Asking gives the lease back: a writer can open the file at once, without waiting for a lease break.
    File writer(::open((dir / "job").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(writer) << std::strerror(errno);
}

TEST(FileTest, OpenReadNonBlockingDoesNotWaitForAWriter) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A blocking open would wait here until some process opened the FIFO for writing.
    File fifo = File::OpenReadNonBlocking(dir / "fifo");
    ASSERT_TRUE(fifo);
    // Identity works on the FIFO's descriptor and reports it as Other.
    const auto status = fifo.Identity();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, platform::FileIdentity::Kind::Other);
}
