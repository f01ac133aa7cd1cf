#include "runtime/localfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/tempdir.h"

namespace {

using testsupport::TempDir;

struct Kinds {
    TempDir dir{"ostrel-localfile"};
    int listener = -1;
    Kinds() {
        testsupport::WriteFile(dir.File("page.html"), "<p>here");
        mkfifo(dir.File("pipe").c_str(), 0600);
        mkdir(dir.File("folder").c_str(), 0700);
        symlink("pipe", dir.File("link-to-pipe").c_str());
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.File("socket").c_str());
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    ~Kinds() { close(listener); }
};

// Every kind of thing a path can name, opened as a caller that takes files
// (and, where said, folders) would: nothing waits, and the refusal names
// the path and why in plain words.
TEST(LocalFile, OpensOnlyRegularFilesAndFoldersWhereWantedAndSaysWhyNot) {
    Kinds kinds;
    ASSERT_FALSE(kinds.dir.path.empty());
    struct Case {
        std::string path;
        int accept;
        LocalFileRefusal refusal;
        const char *why;  // follows "Could not read PATH: "
    } cases[] = {
        {kinds.dir.File("page.html"), LOCALFILE_FILE, LOCALFILE_OPENED, nullptr},
        {kinds.dir.File("pipe"), LOCALFILE_FILE, LOCALFILE_PIPE, "it is a named pipe, not a file."},
        {kinds.dir.File("link-to-pipe"), LOCALFILE_FILE, LOCALFILE_PIPE,
         "it is a named pipe, not a file."},
        {"/dev/zero", LOCALFILE_FILE, LOCALFILE_DEVICE, "it is a device, not a file."},
        {"/dev/null", LOCALFILE_FILE, LOCALFILE_DEVICE, "it is a device, not a file."},
        {kinds.dir.File("socket"), LOCALFILE_FILE, LOCALFILE_SOCKET, "it is a socket, not a file."},
        {kinds.dir.File("folder"), LOCALFILE_FILE, LOCALFILE_IS_FOLDER,
         "it is a folder, not a file."},
        {kinds.dir.File("missing.html"), LOCALFILE_FILE, LOCALFILE_SYSTEM,
         "there is no such file."},
        {kinds.dir.File("page.html/below"), LOCALFILE_FILE, LOCALFILE_SYSTEM,
         "there is no such file."},
        {"", LOCALFILE_FILE, LOCALFILE_SYSTEM, "there is no such file."},
    };
    for (const Case &c : cases) {
        LocalFileFailure failure;
        const int fd = LOCALFILE_Open(c.path.c_str(), c.accept, &failure);
        EXPECT_EQ(failure.refusal, c.refusal) << c.path;
        if (!c.why) {
            ASSERT_GE(fd, 0) << c.path;
            // Opened as any file is: blocking, and not handed to programs
            // the browser starts.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
            close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1) << c.path;
        EXPECT_NE(errno, 0) << c.path;
        EXPECT_EQ(LOCALFILE_Reason(c.path.c_str(), failure),
                  "Could not read " + c.path + ": " + c.why)
            << c.path;
    }
}

TEST(LocalFile, ASystemReasonIsSaidInPlainWords) {
    struct {
        int error;
        const char *text;
    } cases[] = {
        {EACCES, "Could not read /x: you are not allowed to read it."},
        {EPERM, "Could not read /x: you are not allowed to read it."},
        {ENOTDIR, "Could not read /x: there is no such file."},
        {ELOOP, "Could not read /x: Too many levels of symbolic links."},
        {EFBIG, "Could not read /x: File too large."},
    };
    for (const auto &c : cases) {
        LocalFileFailure failure;
        failure.refusal = LOCALFILE_SYSTEM;
        failure.error = c.error;
        EXPECT_EQ(LOCALFILE_Reason("/x", failure), c.text) << c.error;
    }
}

TEST(LocalFile, ReadAllTakesARegularFileUpToItsLimitOnly) {
    Kinds kinds;
    std::string text;
    LocalFileFailure failure;
    EXPECT_EQ(LOCALFILE_ReadAll(kinds.dir.File("page.html").c_str(), 7, &text, &failure), 1);
    EXPECT_EQ(text, "<p>here");
    EXPECT_EQ(LOCALFILE_ReadAll(kinds.dir.File("page.html").c_str(), 6, &text, &failure), -1);
    EXPECT_EQ(failure.error, EFBIG);
    EXPECT_EQ(text, "");
    // Never ends when read: refused before a byte is taken.
    EXPECT_EQ(LOCALFILE_ReadAll("/dev/zero", 1 << 20, &text, &failure), -1);
    EXPECT_EQ(failure.refusal, LOCALFILE_DEVICE);
    // A pipe nobody writes to would hold the caller for good.
    EXPECT_EQ(LOCALFILE_ReadAll(kinds.dir.File("pipe").c_str(), 1 << 20, &text, &failure), -1);
    EXPECT_EQ(failure.refusal, LOCALFILE_PIPE);
}

}  // namespace

// A file that cannot be read, opened again and again before the notes are
// taken (a reader that opens it once per section), is told once; after the
// notes are taken a new refusal is told again.
TEST(LocalFile, ARefusalReadAgainIsNotedOnce) {
    Kinds kinds;
    LOCALFILE_TakeNotes();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(LOCALFILE_OpenQuietly(kinds.dir.File("folder").c_str()), nullptr);
    EXPECT_EQ(LOCALFILE_OpenQuietly(kinds.dir.File("pipe").c_str()), nullptr);
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string notes = LOCALFILE_TakeNotes();
    for (const std::string &text : {told, notes}) {
        size_t count = 0;
        for (size_t at = text.find("Could not read"); at != std::string::npos;
             at = text.find("Could not read", at + 1))
            ++count;
        EXPECT_EQ(count, 2u) << text;
    }
    EXPECT_EQ(LOCALFILE_OpenQuietly(kinds.dir.File("folder").c_str()), nullptr);
    EXPECT_NE(LOCALFILE_TakeNotes().find("it is a folder"), std::string::npos);
}
