// The Win32 side of the platform layer where it differs from Linux in kind: share modes for files still
// being written, the folder watch and wake-ups over sockets, the calling conventions of 32-bit libraries,
// a library of the other architecture, UTF-8 paths.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "platform/DirectoryWatch.h"
#include "platform/DynamicLibrary.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/PathText.h"
#include "platform/PollSet.h"
#include "platform/RegularFile.h"
#include "platform/Socket.h"
#include "platform/SystemError.h"
#include "platform/WakeFd.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::TempDir;
using Kind = platform::SystemError::Kind;

TEST(WindowsPlatformTest, AFileStillOpenForWritingIsHeldAndReadableOnceClosed) {
    TempDir dir;
    const auto path = dir / "job.prn";
    platform::File writer = platform::File::Create(path);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer.Write("bytes", 5));
    platform::RegularFile::Refusal refusal{};
    EXPECT_FALSE(platform::RegularFile::Open(path, false, refusal));
    EXPECT_EQ(refusal, platform::RegularFile::Refusal::Held);
    ASSERT_TRUE(writer.Close());
    platform::File reader = platform::RegularFile::Open(path, false, refusal);
    ASSERT_TRUE(reader);
    EXPECT_EQ(refusal, platform::RegularFile::Refusal::None);
    EXPECT_EQ(platform::FileIdentity::Of(reader), platform::FileIdentity::Of(path));
    EXPECT_EQ(platform::FileIdentity::Of(path)->size, 5u);

    EXPECT_FALSE(platform::RegularFile::Open(dir / "missing.prn", false, refusal));
    EXPECT_EQ(refusal, platform::RegularFile::Refusal::Missing);
    EXPECT_FALSE(platform::FileIdentity::Of(dir / "missing.prn"));
    EXPECT_TRUE(platform::SystemError::Last().Is(Kind::NotFound));
}

TEST(WindowsPlatformTest, PathsAreUtf8TextAboveTheLayer) {
    TempDir dir;
    const std::string name = "\xE4\xBD\x9C\xE4\xB8\x9A.prn";  // 作业.prn
    const auto path = dir.Path() / platform::PathFromText(name);
    testsupport::WriteFile(path, "x");
    EXPECT_TRUE(platform::FileIdentity::Of(path));
    EXPECT_EQ(platform::PathText(path.filename()), name);
}

TEST(WindowsPlatformTest, TheFolderWatchWakesForANewFileAndForTheWakeUp) {
    TempDir dir;
    platform::DirectoryWatch watch;
    ASSERT_TRUE(watch.Open(dir.Path()));
    platform::WakeFd wake;
    EXPECT_EQ(watch.Wait(0ms, &wake), platform::DirectoryWatch::WaitResult::TimedOut);
    testsupport::WriteFile(dir / "job.prn", "bytes");
    EXPECT_EQ(watch.Wait(10s, &wake), platform::DirectoryWatch::WaitResult::Changed);
    wake.Signal();
    // Changes of the write may still be pending; the wake-up comes after them.
    platform::DirectoryWatch::WaitResult result;
    while ((result = watch.Wait(10s, &wake)) == platform::DirectoryWatch::WaitResult::Changed) {
    }
    EXPECT_EQ(result, platform::DirectoryWatch::WaitResult::Woken);
    EXPECT_TRUE(wake.Clear());
    EXPECT_FALSE(watch.Open(dir / "job.prn")) << "a file is not a folder to watch";
}

TEST(WindowsPlatformTest, APollSetWaitsForSocketsAndWakeUpsTogether) {
    platform::Socket listener = platform::Socket::Tcp(true);
    ASSERT_TRUE(listener.Bind(platform::Socket::kLoopbackAddress, 0) && listener.Listen(4))
        << platform::SystemError::Last().Text();
    platform::WakeFd wake;
    platform::PollSet poll;
    poll.Add(wake);
    poll.Add(listener);
    EXPECT_EQ(poll.Wait(0ms), platform::PollSet::Result::TimedOut);

    platform::Socket client = platform::Socket::Tcp(false);
    ASSERT_TRUE(client.Connect(platform::Socket::kLoopbackAddress, listener.LocalPort()));
    ASSERT_EQ(poll.Wait(10s), platform::PollSet::Result::Ready);
    EXPECT_FALSE(poll.Readable(0));
    EXPECT_TRUE(poll.Readable(1));
    platform::Socket served = listener.Accept();
    ASSERT_TRUE(served);
    char byte = 0;
    EXPECT_EQ(served.Receive(&byte, 1), -1) << "nothing sent yet: the receive must not wait";
    EXPECT_TRUE(platform::SystemError::Last().Is(Kind::WouldBlock));
    ASSERT_TRUE(client.SendAll("x", 1));
    EXPECT_EQ(served.WaitReadable(10s), platform::Socket::Readiness::Readable);
    EXPECT_EQ(served.Receive(&byte, 1), 1);

    wake.Signal();
    poll.Clear();
    poll.Add(wake);
    EXPECT_EQ(poll.Wait(10s), platform::PollSet::Result::Ready);
    EXPECT_TRUE(poll.Readable(0));
}

namespace {

// Only 32-bit Windows has the two conventions; elsewhere both names are the one there is.
#ifdef __i386__
#define CDECL_ENTRY __attribute__((cdecl))
#define STDCALL_ENTRY __attribute__((stdcall))
#else
#define CDECL_ENTRY
#define STDCALL_ENTRY
#endif

int32_t CDECL_ENTRY CdeclEntry(const void* data, int32_t count) {
    return static_cast<const char*>(data)[0] + count;
}
int32_t STDCALL_ENTRY StdcallEntry(const void* data, int32_t count) {
    return static_cast<const char*>(data)[0] + count;
}
int32_t STDCALL_ENTRY StdcallNoArguments() {
    return 7;
}

}  // namespace

// A call made for the wrong convention leaves the stack pointer off by the arguments' size each time: a
// loop of them would crash or compute nonsense long before it ended.
TEST(WindowsPlatformTest, LibraryEntriesOfEitherCallingConventionAreCalledCorrectly) {
    const char data[] = {40};
    int64_t sum = 0;
    for (int i = 0; i < 100000; ++i) {
        sum += platform::DynamicLibrary::Call(reinterpret_cast<void*>(&CdeclEntry),
                                              static_cast<const void*>(data), 2);
        sum += platform::DynamicLibrary::Call(reinterpret_cast<void*>(&StdcallEntry),
                                              static_cast<const void*>(data), 2);
        sum += platform::DynamicLibrary::Call(reinterpret_cast<void*>(&StdcallNoArguments));
    }
    EXPECT_EQ(sum, 100000 * (42 + 42 + 7));
}

TEST(WindowsPlatformTest, ALibraryOfTheOtherArchitectureIsNamedWithTheBuildToInstall) {
    TempDir dir;
    // Only the header is looked at: DOS stub, then the PE signature and the machine at offset 0x40.
    std::string image(0x46, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = 0x40;
    image.replace(0x40, 4, std::string("PE\0\0", 4));
#ifdef _WIN64
    image[0x44] = '\x4c', image[0x45] = '\x01';  // i386
    const std::string wanted =
        "32-bit (x86) library and this Tessarin is the 64-bit (x64) build; install the 32-bit";
#else
    image[0x44] = '\x64', image[0x45] = '\x86';  // AMD64
    const std::string wanted =
        "64-bit (x64) library and this Tessarin is the 32-bit (x86) build; install the 64-bit";
#endif
    testsupport::WriteFile(dir / "OtherPrinter.dll", image);
    std::string error;
    EXPECT_FALSE(platform::DynamicLibrary::Load(dir / "OtherPrinter.dll", error));
    EXPECT_NE(error.find(wanted), std::string::npos) << error;
}
