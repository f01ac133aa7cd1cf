/*
 * Checks the path helpers on plain strings, with the edge cases around the last dot, the last
 * slash and the empty path.
 */
#include "runtime/path.h"

#include <gtest/gtest.h>

namespace {

TEST(PathHelpers, SuffixesCompareWithoutCase) {
    EXPECT_EQ(PATH_HasSuffix("libthing.SO", ".so"), 1);
    EXPECT_EQ(PATH_HasSuffix("a.b.so", ".so"), 1);
    // The last dot starts ".1", so the earlier ".so" does not count.
    EXPECT_EQ(PATH_HasSuffix("a.so.1", ".so"), 0);
    EXPECT_EQ(PATH_HasSuffix("noextension", ".so"), 0);
    EXPECT_EQ(PATH_HasSuffix("x.s", ".so"), 0);
    EXPECT_EQ(PATH_HasSuffix("x.", "."), 1);
}

TEST(PathHelpers, DirNameAndTrailingSlash) {
    const struct {
        const char *path, *dir;
    } cases[] = {
        {"file.txt", ""}, {"/usr/lib/x.so", "/usr/lib/"}, {"a/b/", "a/b/"}, {"/", "/"}, {"", ""}};
    char out[64];
    for (auto c : cases) {
        PATH_DirName(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.dir) << c.path;
    }
    char path[16] = "/var/cache";
    PATH_AddTrailingSlash(path);
    EXPECT_STREQ(path, "/var/cache/");
    // A second call must change nothing, as the slash is already there.
    PATH_AddTrailingSlash(path);
    EXPECT_STREQ(path, "/var/cache/");
    char empty[4] = "";
    PATH_AddTrailingSlash(empty);
    EXPECT_STREQ(empty, "");
    // Here the two functions differ: this one turns an empty path into "/".
    PATH_TerminateDir(empty);
    EXPECT_STREQ(empty, "/");
    char tmp[16] = "/tmp";
    PATH_TerminateDir(tmp);
    PATH_TerminateDir(tmp);
    EXPECT_STREQ(tmp, "/tmp/");
}

}  // namespace
