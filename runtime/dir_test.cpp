/*
 * Runs the directory scan on a real temporary tree holding a subdirectory, a regular file, a fifo
 * and two symbolic links. The fixture makes a new root for each test and deletes it with
 * everything inside afterwards, so tests share no entries.
 */
#include "runtime/dir.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "testing/tempdir.h"

namespace {

// Collects the entries by name, which makes the checks independent of the system's order. Reading
// once more after the end must give 0 again.
std::map<std::string, DirEntry> List(const std::string &path) {
    std::map<std::string, DirEntry> found;
    DirHandle *d = DIR_Open(path.c_str());
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return found;
    DirEntry e;
    while (DIR_ReadEntry(d, &e) == 1) found[e.name] = e;
    EXPECT_EQ(DIR_ReadEntry(d, &e), 0);
    DIR_Close(d);
    return found;
}

class DirTree : public ::testing::Test {
  protected:
    void SetUp() override {
        root = testsupport::MakeTempDir("ostrel-dir");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string root;
};

TEST_F(DirTree, EmptyDirectoryListsDotAndDotDot) {
    auto found = List(root);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found["."].kind, DIR_KIND_DIRECTORY);
    EXPECT_EQ(found[".."].kind, DIR_KIND_DIRECTORY);
}

TEST_F(DirTree, ReportsTheKindOfEveryEntry) {
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    FILE *f = fopen((root + "/file.so").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("twelve bytes", f);
    fclose(f);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    // Nothing exists at the target, so stat fails on this link. The next link's relative target is
    // resolved from the directory that holds the link, which is root.
    ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("sub", (root + "/to-sub").c_str()), 0);

    auto found = List(root);
    // Five entries made above, plus "." and "..".
    EXPECT_EQ(found.size(), 7u);
    EXPECT_EQ(found["sub"].kind, DIR_KIND_DIRECTORY);
    EXPECT_EQ(found["file.so"].kind, DIR_KIND_FILE);
    // fputs writes the 12 characters without a terminator or newline.
    EXPECT_EQ(found["file.so"].size, 12);
    EXPECT_EQ(found["fifo"].kind, DIR_KIND_OTHER);
    EXPECT_EQ(found["dangling"].kind, DIR_KIND_OTHER);
    EXPECT_EQ(found["to-sub"].kind, DIR_KIND_DIRECTORY);

    EXPECT_EQ(DIR_IsDirectory(root.c_str()), 1);
    EXPECT_EQ(DIR_IsDirectory((root + "/file.so").c_str()), 0);
    EXPECT_EQ(DIR_IsDirectory((root + "/missing").c_str()), 0);
    struct stat info;
    EXPECT_EQ(DIR_Stat((root + "/file.so").c_str(), &info), 0);
    EXPECT_LT(DIR_Stat((root + "/missing").c_str(), &info), 0);
    EXPECT_EQ(DIR_Stub(), 0);
}

TEST_F(DirTree, OpenRefusesFilesAndMissingPaths) {
    FILE *f = fopen((root + "/plain").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(DIR_Open((root + "/plain").c_str()), nullptr);
    EXPECT_EQ(DIR_Open((root + "/missing").c_str()), nullptr);
    EXPECT_EQ(DIR_Open(nullptr), nullptr);
    // 1100 characters exceed the limit of 1022, so the path is refused before opendir is tried.
    EXPECT_EQ(DIR_Open(std::string(1100, 'd').c_str()), nullptr);
}

}  // namespace
