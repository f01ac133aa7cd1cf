// Temporary files: fresh private names and the registry removed at exit.
#include "conductor/tempfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "conductor/prefs.h"
#include "testing/tempdir.h"

namespace {

// The tests run the temporary-file functions against the real file system and check the result
// with stat, access and directory listings as well as return codes. The folder set by
// TEMP_SetFolder is shared by the whole process, so the tests that change it set it back to "/tmp"
// at the end, which the expected "/tmp/vo" prefix here depends on. The registry test starts the
// preferences first, because TEMP_DeleteAll reads its option from them.
TEST(TempFilesTest, TemporaryNamesAreFreshPrivateFiles) {
    char first[64], second[64];
    ASSERT_EQ(TEMP_MakeName(first, sizeof first, "vo", ".html"), 1);
    ASSERT_EQ(TEMP_MakeName(second, sizeof second, "vo", ".html"), 1);
    EXPECT_STRNE(first, second);
    EXPECT_EQ(std::string(first).rfind("/tmp/vo", 0), 0u);
    EXPECT_EQ(std::string(first).substr(strlen(first) - 5), ".html");
    struct stat info;
    ASSERT_EQ(stat(first, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    unlink(first);
    unlink(second);

    // The full path takes 7 characters for "/tmp/vo", 6 random ones and 5 for ".html", so 18 plus
    // the terminator cannot fit in 8 bytes.
    char tiny[8];
    EXPECT_EQ(TEMP_MakeName(tiny, sizeof tiny, "vo", ".html"), -1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(TEMP_MakeName(first, sizeof first, "../x", ""), -1);
}

// The run's temporary folder, as the shell hands it down; none means no
// file at all.
TEST(TempFilesTest, TemporaryFilesGoToTheRunsFolderOrNowhere) {
    testsupport::TempDir folder("ostrel-temp");
    ASSERT_FALSE(folder.path.empty());
    // Both trailing slashes must go, or the comparison with folder.path below would fail.
    TEMP_SetFolder((folder.path + "//").c_str());
    EXPECT_EQ(TEMP_Folder(), folder.path);
    char path[256];
    ASSERT_EQ(TEMP_MakeName(path, sizeof path, "vo", ".txt"), 1);
    EXPECT_EQ(std::string(path).rfind(folder.path + "/vo", 0), 0u) << path;
    for (const char *none : {"", static_cast<const char *>(nullptr)}) {
        TEMP_SetFolder(none);
        EXPECT_STREQ(TEMP_Folder(), "");
        EXPECT_EQ(TEMP_MakeName(path, sizeof path, "vo", ".txt"), -1);
        EXPECT_STREQ(path, "");
    }
    TEMP_SetFolder("/tmp");
    // The single entry is the file from the one successful call, so the calls made without a
    // folder left nothing here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path),
                            std::filesystem::directory_iterator()),
              1);
}

// A print job's document: a file that no one can see by name, in the run's
// folder, or in memory when nothing may be written to disk.
TEST(TempFilesTest, UnnamedFilesLeaveNoNameAndNeedNoDiskWhenNothingMayBeWritten) {
    testsupport::TempDir folder("ostrel-temp");
    ASSERT_FALSE(folder.path.empty());
    for (const std::string &where : {folder.path, std::string()}) {
        SCOPED_TRACE(where.empty() ? "nothing may be written" : where);
        TEMP_SetFolder(where.c_str());
        FILE *file = TEMP_OpenUnnamed();
        ASSERT_NE(file, nullptr) << strerror(errno);
        // readlink adds no terminator, so the buffer starts zeroed and its last byte is held back.
        char link[256] = {};
        const std::string fd = "/proc/self/fd/" + std::to_string(fileno(file));
        ASSERT_GT(readlink(fd.c_str(), link, sizeof link - 1), 0);
        EXPECT_EQ(std::string(link).rfind(where.empty() ? "/memfd:" : folder.path + "/", 0), 0u)
            << link;
        // Checked while the file is still open, which shows that its name is gone before use and
        // not just after fclose.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path));
        ASSERT_GE(fputs("%!PS page", file), 0);
        ASSERT_EQ(fflush(file), 0);
        rewind(file);
        char back[16] = {};
        // Asks for 16 bytes and gets the 9 written; the zeroed rest of the buffer ends the string.
        EXPECT_EQ(fread(back, 1, sizeof back, file), 9u);
        EXPECT_STREQ(back, "%!PS page");
        fclose(file);
    }
    // A missing folder gives ENOENT, which does not lead to the named-file fallback, so the call
    // fails.
    TEMP_SetFolder((folder.path + "/missing").c_str());
    EXPECT_EQ(TEMP_OpenUnnamed(), nullptr);
    TEMP_SetFolder("/tmp");
}

TEST(TempFilesTest, RegisteredTemporaryFilesGoAtExitWhenTheUserAsks) {
    ASSERT_EQ(PREFS_Initialize(), 1);
    for (const char *setting : {"TRUE", "FALSE"}) {
        PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Delete_Temp_Files_On_Exit", setting);
        char path[64];
        ASSERT_EQ(TEMP_MakeName(path, sizeof path, "cd", ".tmp"), 1);
        ASSERT_EQ(TEMP_Init(), 1);
        EXPECT_EQ(TEMP_Register(path), 1);
        EXPECT_EQ(TEMP_Register(path), 1);  // once is enough
        TEMP_DeleteAll();
        // The file must survive exactly when the setting is FALSE.
        EXPECT_EQ(access(path, F_OK) == 0, strcmp(setting, "FALSE") == 0) << setting;
        unlink(path);
    }
    PREFS_Terminate();
}

}  // namespace
