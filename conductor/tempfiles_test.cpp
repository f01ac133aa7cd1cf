// Temporary files: fresh private names and the registry removed at exit.
#include "conductor/tempfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "conductor/prefs.h"

namespace {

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

    char tiny[8];
    EXPECT_EQ(TEMP_MakeName(tiny, sizeof tiny, "vo", ".html"), -1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(TEMP_MakeName(first, sizeof first, "../x", ""), -1);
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
        EXPECT_EQ(access(path, F_OK) == 0, strcmp(setting, "FALSE") == 0) << setting;
        unlink(path);
    }
    PREFS_Terminate();
}

}  // namespace
