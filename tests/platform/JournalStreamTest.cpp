/*
 * Tests the check that a stream is the systemd journal: JOURNAL_STREAM holds "device:inode", and
 * IsJournalStream is true only when that pair names the very file behind the stream.
 * JournalStreamNames parses the value strictly, refusing another number, a missing part, another
 * separator, trailing text or a sign. The helper class sets or unsets the variable for one block
 * and restores the earlier value when the block ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/JournalStream.h"
#include "support/TestSupport.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// JOURNAL_STREAM as systemd would set it while the test lives, the one before restored.
class JournalStreamVariable {
public:
    explicit JournalStreamVariable(const std::optional<std::string>& value) {
        // The earlier value is copied now, before Set can replace the string that getenv pointed
        // to.
        if (const char* before = ::getenv("JOURNAL_STREAM")) m_before = before;
        Set(value);
    }
    ~JournalStreamVariable() { Set(m_before); }
    JournalStreamVariable(const JournalStreamVariable&) = delete;
    JournalStreamVariable& operator=(const JournalStreamVariable&) = delete;

private:
    static void Set(const std::optional<std::string>& value) {
        if (value)
            ::setenv("JOURNAL_STREAM", value->c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
    }
    std::optional<std::string> m_before;
};

std::string NameOf(std::FILE* file) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0) return {};
    // Builds the same device:inode text from fstat, and an empty string if fstat fails.
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

TEST(JournalStreamTest, TheVariableMustNameTheVeryFile) {
    EXPECT_TRUE(platform::JournalStreamNames("8:12345", 8, 12345));
    for (const char* value :
         {"8:12346", "9:12345", "8:", ":12345", "8-12345", "8:12345x", "", "x:y", "-8:12345"}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(platform::JournalStreamNames(value, 8, 12345));
    }

    testsupport::TempDir dir;
    FilePtr journal(std::fopen((dir / "journal").c_str(), "w"));
    FilePtr other(std::fopen((dir / "other").c_str(), "w"));
    ASSERT_TRUE(journal && other);
    {
        JournalStreamVariable set(NameOf(journal.get()));
        EXPECT_TRUE(platform::IsJournalStream(journal.get()));
        EXPECT_FALSE(platform::IsJournalStream(other.get()))
            << "an output redirected elsewhere is not the journal";
    }
    {
        JournalStreamVariable unset(std::nullopt);
        // With the variable unset, no stream counts as the journal.
        EXPECT_FALSE(platform::IsJournalStream(journal.get()));
    }
}
