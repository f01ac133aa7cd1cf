// Files the user saves keep the mode of what they replace; new ones take
// the user's normal mode. Preference-like files stay private.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "conductor/safefile.h"
#include "testing/tempdir.h"

namespace {

unsigned ModeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xffffffffu;
}

TEST(SafeFile, DocumentsKeepTheModeTheyReplaceOrTakeTheUsersNormalMode) {
    const std::string dir = testsupport::MakeTempDir("safefile");
    const struct {
        const char *name;
        int existing;  // -1: no file yet
        mode_t umask;
        unsigned expected;
    } cases[] = {
        {"private.txt", 0600, 022, 0600}, {"group.txt", 0640, 022, 0640}, {"shared.txt", 0644, 077, 0644},
        {"new022.txt", -1, 022, 0644},    {"new027.txt", -1, 027, 0640},
    };
    for (const auto &c : cases) {
        const std::string path = dir + "/" + c.name;
        if (c.existing >= 0) {
            ASSERT_TRUE(testsupport::WriteFile(path, "old"));
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const mode_t before = umask(c.umask);
        SafeFile file;
        const int opened = SAFEFILE_OpenDocument(&file, path.c_str());
        umask(before);
        ASSERT_EQ(opened, 1) << c.name;
        EXPECT_EQ(SAFEFILE_Puts(&file, "new"), 1);
        EXPECT_EQ(SAFEFILE_Commit(&file), 1);
        EXPECT_EQ(ModeOf(path), c.expected) << c.name;
        EXPECT_EQ(testsupport::ReadFile(path), "new") << c.name;
    }

    // Everything else the browser writes for itself stays private.
    const std::string prefs = dir + "/prefs";
    ASSERT_TRUE(testsupport::WriteFile(prefs, "old"));
    ASSERT_EQ(chmod(prefs.c_str(), 0644), 0);
    SafeFile file;
    ASSERT_EQ(SAFEFILE_Open(&file, prefs.c_str(), nullptr), 1);
    EXPECT_EQ(SAFEFILE_Commit(&file), 1);
    EXPECT_EQ(ModeOf(prefs), 0600u);
    testsupport::RemoveTree(dir);
}

}  // namespace
