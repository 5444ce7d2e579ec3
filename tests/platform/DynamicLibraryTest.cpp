/*
 * Tests FileContaining, which maps an address to the file of the loaded object holding it: a
 * symbol of a library loaded with Load gives that library's absolute path, a function of this test
 * program gives the running executable, and an address outside every loaded object gives an empty
 * path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/DynamicLibrary.h"

namespace fs = std::filesystem;
using platform::DynamicLibrary;

namespace {

int FunctionOfThisProgram() {
    return 1;
}

}  // namespace

TEST(DynamicLibraryTest, FileContainingNamesTheLibraryAsLoaded) {
    const fs::path path = fs::path(TESSARIN_TEST_LIBS_DIR) / "RecordingPrinter.so";
    std::string error;
    DynamicLibrary library = DynamicLibrary::Load(path, error);
    ASSERT_TRUE(library) << error;
    void* entry = library.Symbol("InitPrinter");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(DynamicLibrary::FileContaining(entry), fs::absolute(path));
}

TEST(DynamicLibraryTest, FileContainingNamesTheProgramForItsOwnCode) {
    const void* own = reinterpret_cast<const void*>(&FunctionOfThisProgram);
    const fs::path file = DynamicLibrary::FileContaining(own);
    ASSERT_FALSE(file.empty());
    std::error_code ec;
    // /proc/self/exe links to the running executable; equivalent compares the files, not how the
    // paths are spelled.
    EXPECT_TRUE(fs::equivalent(file, fs::read_symlink("/proc/self/exe"), ec)) << file;
}

TEST(DynamicLibraryTest, FileContainingIsEmptyOutsideEveryLoadedObject) {
    EXPECT_TRUE(DynamicLibrary::FileContaining(nullptr).empty());
    int onTheStack = 0;
    EXPECT_TRUE(DynamicLibrary::FileContaining(&onTheStack).empty());
}
