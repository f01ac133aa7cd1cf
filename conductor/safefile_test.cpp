// Files the user saves keep the mode of what they replace; new ones take
// the user's normal mode. Preference-like files stay private.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "conductor/safefile.h"
#include "testing/filelimit.h"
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
        {"private.txt", 0600, 022, 0600}, {"group.txt", 0640, 022, 0640},
        {"shared.txt", 0644, 077, 0644},  {"new022.txt", -1, 022, 0644},
        {"new027.txt", -1, 027, 0640},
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

    // A file saved beside a taken name is a new file, whatever the old one.
    {
        const std::string taken = dir + "/private.txt";
        const mode_t before = umask(022);
        SafeFile file;
        const int opened = SAFEFILE_OpenNewDocument(&file, taken.c_str());
        umask(before);
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(SAFEFILE_CommitNew(&file), 1);
        EXPECT_STREQ(file.target, (dir + "/private-1.txt").c_str());
        EXPECT_EQ(ModeOf(file.target), 0644u);
        EXPECT_EQ(ModeOf(taken), 0600u);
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

// A writer that writes the temporary file by its name and puts a file of
// its own in its place, as a view's save does.
bool WriteByName(const char *path, const std::string &text) {
    const std::string other = std::string(path) + ".other";
    return testsupport::WriteFile(other, text) && rename(other.c_str(), path) == 0;
}

TEST(SafeFile, AFileWrittenByNameTakesTheModeChosenAtOpen) {
    testsupport::TempDir dir("safefile");
    const std::string target = dir.File("kept.html");
    ASSERT_TRUE(testsupport::WriteFile(target, "old"));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    SafeFile file;
    ASSERT_EQ(SAFEFILE_OpenDocument(&file, target.c_str()), 1);
    ASSERT_TRUE(WriteByName(file.temp, "new"));
    EXPECT_EQ(SAFEFILE_CommitWritten(&file), 1);
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(testsupport::ReadFile(target), "new");
    EXPECT_EQ(testsupport::DirectoryNames(dir.path), std::set<std::string>{"kept.html"});
}

TEST(SafeFile, ASaveCutShortLeavesTheOldFileAndNothingBesideIt) {
    testsupport::TempDir dir("safefile");
    const std::string target = dir.File("doc.txt");
    ASSERT_TRUE(testsupport::WriteFile(target, "the old file"));
    const std::string big(64 * 1024, 'x');
    {
        testsupport::FileSizeLimit limit(4096);
        SafeFile file;
        ASSERT_EQ(SAFEFILE_OpenDocument(&file, target.c_str()), 1);
        SAFEFILE_Write(&file, big.data(), big.size());
        errno = 0;
        EXPECT_EQ(SAFEFILE_Commit(&file), -1);
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(testsupport::ReadFile(target), "the old file");
    EXPECT_EQ(testsupport::DirectoryNames(dir.path), std::set<std::string>{"doc.txt"});

    // A name too long for a temporary file beside it says so.
    SafeFile file;
    errno = 0;
    EXPECT_EQ(SAFEFILE_Open(&file, (dir.path + "/" + std::string(SAFEFILE_PATH_MAX, 'n')).c_str(),
                            nullptr),
              -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
