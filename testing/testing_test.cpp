// The shared test support itself: temporary places honour $TMPDIR and
// vanish, and external programs are bounded and report how they ended.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "testing/process.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace {

// The outer directory is made while TMPDIR still has its old value. It then serves as the
// temporary root itself, so everything the inner block makes can be recognised by its path.
TEST(TestSupport, TemporaryPlacesLiveUnderTmpdirAndVanish) {
    testsupport::TempDir outer("support");
    ASSERT_FALSE(outer.path.empty());
    const char *saved = getenv("TMPDIR");
    // Copied into a string because the setenv below may invalidate what getenv returned; from then
    // on saved only tells whether the variable was set at all.
    std::string restore = saved ? saved : "";
    setenv("TMPDIR", outer.path.c_str(), 1);
    std::string inner, file;
    {
        // TempRoot reads the environment on each call, so both objects pick up the new TMPDIR.
        // Their paths are copied out because the checks after the block run once the destructors
        // have removed them.
        testsupport::TempDir dir("inner");
        testsupport::TempFile temp("file");
        inner = dir.path;
        file = temp.path;
        EXPECT_EQ(inner.rfind(outer.path + "/inner-", 0), 0u) << inner;
        EXPECT_EQ(file.rfind(outer.path + "/file", 0), 0u) << file;
        // The explicit length 3 keeps the NUL and the y after it; built from the literal alone,
        // the string would end at x.
        ASSERT_TRUE(testsupport::WriteFile(dir.File("a"), std::string("x\0y", 3)));
        EXPECT_EQ(testsupport::ReadFile(dir.File("a")), std::string("x\0y", 3));
    }
    struct stat info;
    EXPECT_NE(stat(inner.c_str(), &info), 0);
    EXPECT_NE(stat(file.c_str(), &info), 0);
    if (saved) setenv("TMPDIR", restore.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(testsupport::ReadFile(outer.File("missing")), "");
    EXPECT_EQ(testsupport::ReadFile(outer.path), "");  // a directory reads as nothing
}

TEST(TestSupport, CommandsAreBoundedAndTheirErrorsRouted) {
    int status = 0;
    EXPECT_EQ(testsupport::RunCommand("sh -c 'echo out; echo err >&2'", 10,
                                      testsupport::Errors::Drop, &status),
              "out\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::RunCommand("sh -c 'echo out; echo err >&2; exit 3'", 10,
                                      testsupport::Errors::Merge, &status),
              "out\nerr\n");
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // The sleep outlasts its limit of one second by far, so only the time limit can end it this
    // early.
    testsupport::RunCommand("sleep 30", 1, testsupport::Errors::Drop, &status);
    EXPECT_EQ(WEXITSTATUS(status), 124);  // stopped by the time limit
    EXPECT_EQ(testsupport::RunCommandWithInput("tr a-z A-Z", "shout", 10), "SHOUT");
    // A quoted word reaches the program as it stands.
    EXPECT_EQ(
        testsupport::RunCommand("printf %s " + testsupport::ShellQuote("it's $HOME; `x`"), 10),
        "it's $HOME; `x`");
}

TEST(TestSupport, PythonReadsItsInputAndChildrenReportHowTheyEnded) {
    EXPECT_EQ(testsupport::RunPython("import sys\nprint(sys.stdin.read()[::-1])\n", "abc"),
              "cba\n");
    // Neither text ends in a newline, so the check of child.out also needs the child's stdout
    // buffer flushed before the child ends.
    testsupport::ChildResult child = testsupport::RunChild([] {
        fputs("to out", stdout);
        fputs("to err", stderr);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "to out");
    EXPECT_EQ(child.err, "to err");
}

}  // namespace
