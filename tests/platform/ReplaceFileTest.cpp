/*
 * Tests ReplaceFileContent, which writes new bytes to a temporary in the target's folder and
 * renames it over the name. With keepPermissions the bits of an existing file, special bits
 * included, pass to the new one; otherwise, and for a new file, the umask decides. A failed write,
 * a failed rename or a missing folder leaves the old content and no temporary behind. A link at
 * the name is replaced by a plain file, and threads replacing one name at once do not disturb each
 * other's temporaries.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ReplaceFileContent.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// The span views the text's bytes without copying, so the text must outlive it.
std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

unsigned PermissionsOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // 07777 keeps the setuid, setgid and sticky bits along with the access bits.
    return st.st_mode & 07777;
}

// Sorted names make comparisons independent of directory order, and a leftover temporary shows up
// as an extra name.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A umask of the test's choosing while it lives, so the expected bits do not depend on the caller's shell.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

}  // namespace

TEST(ReplaceFileTest, PermissionsAreKeptOnlyWhenAskedFor) {
    // Under umask 027 any file given fresh permissions comes out 0640.
    const Umask mask(027);
    struct Case {
        const char* name;
        std::optional<unsigned> existing;  // none: no file there yet
        bool keep;
        unsigned expected;
    };
    // For example a 0600 file comes out 0640 without keep, as if it were new, and stays 0600 with
    // keep.
    const Case cases[] = {
        {"private file kept", 0600, true, 0600},      {"group-readable file kept", 0640, true, 0640},
        {"setgid bit kept", 02750, true, 02750},      {"new file, keeping", std::nullopt, true, 0640},
        {"private file made new", 0600, false, 0640}, {"new file", std::nullopt, false, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir / "file";
        if (c.existing) {
            testsupport::WriteFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
        }
        ASSERT_TRUE(platform::ReplaceFileContent(target, Bytes("new content"), {.keepPermissions = c.keep}));
        EXPECT_EQ(testsupport::ReadFile(target), "new content");
        EXPECT_EQ(PermissionsOf(target), c.expected);
        // Only the target is in the folder, so no temporary was left behind.
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"file"});
    }
}

TEST(ReplaceFileTest, FailureLeavesTheOldContentAndNoTemporary) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping permissions" : "new permissions");
        TempDir dir;
        testsupport::WriteFile(dir / "full", "old content");
        fs::create_directory(dir / "folder");
        {
            // The write itself fails.
            const testsupport::FileSizeLimit limit(1024);
            // 8192 bytes, more than the limit of 1024 set just above.
            const std::string tooLong(8192, 'x');
            EXPECT_FALSE(
                platform::ReplaceFileContent(dir / "full", Bytes(tooLong), {.keepPermissions = keep}));
        }
        // The content is written, but the rename fails: a folder is in the way.
        EXPECT_FALSE(platform::ReplaceFileContent(dir / "folder", Bytes("text"), {.keepPermissions = keep}));
        // No folder to put the temporary in.
        EXPECT_FALSE(
            platform::ReplaceFileContent(dir / "missing" / "file", Bytes("text"), {.keepPermissions = keep}));

        // After all three failures, full is unchanged, folder is still empty, and only the two
        // names made at the start are there.
        EXPECT_EQ(testsupport::ReadFile(dir / "full"), "old content");
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"folder", "full"}));
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
    }
}

TEST(ReplaceFileTest, ALinkAtTheNameIsReplacedAndItsTargetLeftAlone) {
    TempDir dir;
    testsupport::WriteFile(dir / "real", "real content");
    fs::create_symlink("real", dir / "link");
    ASSERT_TRUE(platform::ReplaceFileContent(dir / "link", Bytes("new"),
                                             {.keepPermissions = true, .syncFolder = true}));
    // The link itself is replaced by a plain file, not written through.
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(testsupport::ReadFile(dir / "link"), "new");
    EXPECT_EQ(testsupport::ReadFile(dir / "real"), "real content");
}

TEST(ReplaceFileTest, ConcurrentReplacementsEachGetTheirOwnTemporary) {
    TempDir dir;
    const fs::path target = dir / "shared";
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    std::vector<std::string> contents;
    // Each thread writes a content of its own, 1000 + t bytes of one letter, so the final file
    // must equal exactly one of them whole.
    for (int t = 0; t < kThreads; ++t) contents.push_back(std::string(1000 + t, static_cast<char>('a' + t)));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Even threads keep permissions and odd ones do not, so both paths run at the same
                // time.
                const bool keep = t % 2 == 0;
                if (!platform::ReplaceFileContent(target, Bytes(contents[t]), {.keepPermissions = keep}))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // Bytes mixed from two writers would match no entry.
    EXPECT_NE(std::find(contents.begin(), contents.end(), testsupport::ReadFile(target)), contents.end());
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"shared"});
}
