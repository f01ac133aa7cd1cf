// The save-to-file sink and the no-viewer adaptor, driven as a URL handler
// drives them: pool Buffers, the back table, the cooperative scheduler and
// the dialog queue. Saved files are compared with their sources by cmp.
#include "conductor/sinks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conductor/dialogq.h"
#include "include/api_request.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/thread.h"
#include "testing/fake_request.h"
#include "testing/tempdir.h"

namespace {

// The sender's side of the back table.
struct Sender {
    // Statuses in order of arrival; the tests below see 1 for "go on" and -5 for "stop".
    std::vector<int> notified;
    // A count rather than a flag, so that a second release shows up as 2.
    int released = 0;
};
// `context` is the `&sender` given to Begin. The save and download tests pass a null context with
// this same table, so they rely on those sinks never calling back.
int SenderNotify(void *context, int status) {
    static_cast<Sender *>(context)->notified.push_back(status);
    return 1;
}
int SenderRelease(void *context) {
    ++static_cast<Sender *>(context)->released;
    return 1;
}
const BackTable kSenderBack = {SenderNotify, SenderRelease};

// The "Unknown Type" dialog double: remembers what it was asked.
struct DialogDouble {
    // The handle that SAVEFILE_Answer needs; it is known only once the dialog has been built.
    SaveFileAdaptor *adaptor = nullptr;
    std::string suggested;
    int built = 0, destroyed = 0;
};
// Global because DestroyDialog ignores its argument and counts here. Tests that loop over cases
// reset it on each pass, otherwise `built > 0` would already hold before the next dialog came up.
DialogDouble g_dialog;
// Only records the question and returns without an answer. The test answers later through
// SAVEFILE_Answer, which lets it choose what happens while the dialog is open.
int BuildDialog(void *, const char *suggested, SaveFileAdaptor *adaptor, void **dialog) {
    g_dialog.adaptor = adaptor;
    g_dialog.suggested = suggested;
    ++g_dialog.built;
    *dialog = &g_dialog;
    return 1;
}
void DestroyDialog(void *) { ++g_dialog.destroyed; }
const UnknownTypeDialog kDialog = {BuildDialog, DestroyDialog};

class SinksTest : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        dir_ = testsupport::MakeTempDir("ostrel-sinks");
        ASSERT_FALSE(dir_.empty());
        THR_Init();
        pool_ = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        ASSERT_NE(pool_, nullptr);
        source_ = dir_ + "/source";
        // Random bytes make a lost, repeated or swapped chunk visible to cmp, which a repeating
        // pattern could hide.
        std::string make = "head -c 100000 /dev/urandom > " + source_;
        ASSERT_EQ(system(make.c_str()), 0);
        std::ifstream in(source_, std::ios::binary);
        // The copy in memory is what Chunk cuts from; the file on disk is what SameAsSource
        // compares with.
        data_.assign(std::istreambuf_iterator<char>(in), {});
        g_dialog = DialogDouble{};
        SAVEFILE_SetDialog(&kDialog);
    }
    void TearDown() override {
        SAVEFILE_SetDialog(nullptr);
        CD_FreeDialogQueue();
        THR_Init();
        // The pool goes last, after the dialog queue and the scheduler have been reset, and its
        // answer serves as a leak check for every test: anything but 1 fails the test that just
        // ran.
        EXPECT_EQ(BUFPOOL_Free(pool_), 1) << "a Buffer was never released";
        testsupport::RemoveTree(dir_);
    }

    // The test never releases the Buffer it gets here; whoever receives it through Write must do
    // so, or TearDown fails. `from + n` must stay within `data_`, hence the std::min in the loops
    // that reach the end.
    Buffer *Chunk(size_t from, size_t n) {
        Buffer *buffer = BUFPOOL_Get(pool_);
        BUF_Write(buffer, data_.data() + from, static_cast<int>(n));
        return buffer;
    }

    // Runs the scheduler and the dialog queue until `done` or a bound.
    template <typename Done>
    void RunUntil(Done done) {
        // `done` is tested before each round, so nothing runs when it already holds. Reaching the
        // bound is not reported: callers have to check the outcome themselves afterwards.
        for (int i = 0; i < 10000 && !done(); ++i) {
            THR_Schedule();
            CD_DialogQueueStep();
        }
    }

    // cmp exits with 0 only for identical files, so a missing or shorter file gives false as well.
    bool SameAsSource(const std::string &path) {
        std::string command = "cmp -s " + source_ + " '" + path + "'";
        return system(command.c_str()) == 0;
    }

    // A negative `length` leaves out Content-Length and a null `fileName` leaves out X-File-Name,
    // the header that names the target. The URL ends in data.bin, which the adaptor test expects
    // as the proposed name. The caller frees the list.
    HeaderList *Headers(const char *fileName, long long length) {
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-URL", "http://host/files/data.bin", -1);
        HDR_Add(&headers, "Content-Type", "application/x-unknown", -1);
        if (length >= 0) HDR_Add(&headers, "Content-Length", std::to_string(length).c_str(), -1);
        if (fileName) HDR_Add(&headers, "X-File-Name", fileName, -1);
        return headers;
    }

    std::string dir_, source_;
    std::vector<char> data_;
    BufferPool *pool_ = nullptr;
};

TEST_F(SinksTest, SavedFileEqualsItsSource) {
    std::string target = dir_ + "/saved.bin";
    HeaderList *headers = Headers(target.c_str(), static_cast<long long>(data_.size()));
    void *sink = nullptr;
    ASSERT_EQ(CD_SaveFileApi.Create(nullptr, nullptr, &sink), 1);
    ASSERT_EQ(CD_SaveFileApi.Begin(sink, headers, headers, 0, &kSenderBack, nullptr), 1);
    // 4095 does not divide the size: 24 full chunks make 98280 bytes and the last one carries the
    // remaining 1720.
    for (size_t at = 0; at < data_.size(); at += 4095) {
        // Starts at -1 so that the check for 0 below also proves that Write set it.
        int hold = -1;
        ASSERT_EQ(CD_SaveFileApi.Write(sink, 0,
                                       Chunk(at, std::min<size_t>(4095, data_.size() - at)), &hold),
                  1);
        EXPECT_EQ(hold, 0);
    }
    int hold = -1;
    EXPECT_EQ(CD_SaveFileApi.End(sink, 1, &hold), 1);
    // Compared only after End, when the sink has finished with the file.
    EXPECT_TRUE(SameAsSource(target));
    HDR_Free(headers);
}

TEST_F(SinksTest, CutOrFailedSaveLeavesNoFile) {
    // Each case breaks the save differently: status 1 but only 100000 of 200000 announced bytes,
    // the full length with status -5, and status -14 with no length to check against.
    struct Case {
        const char *name;
        long long length;
        int status;
    } cases[] = {{"longer than sent", 200000, 1}, {"aborted", 100000, -5}, {"failed", -1, -14}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same path, so a file left by one of them would also be found by the
        // next.
        std::string target = dir_ + "/partial.bin";
        HeaderList *headers = Headers(target.c_str(), c.length);
        void *sink = nullptr;
        ASSERT_EQ(CD_SaveFileApi.Create(nullptr, nullptr, &sink), 1);
        ASSERT_EQ(CD_SaveFileApi.Begin(sink, headers, headers, 0, &kSenderBack, nullptr), 1);
        int hold = 0;
        for (size_t at = 0; at < data_.size(); at += 4000)
            CD_SaveFileApi.Write(sink, 0, Chunk(at, std::min<size_t>(4000, data_.size() - at)),
                                 &hold);
        // Even the first case, whose sender reports success, must end in -1, because the byte
        // count falls short of Content-Length.
        EXPECT_EQ(CD_SaveFileApi.End(sink, c.status, &hold), -1);
        EXPECT_FALSE(std::filesystem::exists(target));
        HDR_Free(headers);
    }
    // A file that cannot be opened fails at Begin (the sink is gone).
    HeaderList *headers = Headers((dir_ + "/no/such/dir/f").c_str(), -1);
    void *sink = nullptr;
    // No End follows this Create: the failed Begin below has already disposed of the sink, and
    // calling End would use a dead pointer.
    ASSERT_EQ(CD_SaveFileApi.Create(nullptr, nullptr, &sink), 1);
    EXPECT_EQ(CD_SaveFileApi.Begin(sink, headers, headers, 0, &kSenderBack, nullptr), -1);
    HDR_Free(headers);
}

// A download never replaces what the folder holds, a link included: the
// new file takes the first free numbered name, and a cut one leaves nothing.
TEST_F(SinksTest, ADownloadNeverReplacesAFileOrFollowsALink) {
    const std::string outside = dir_ + "/outside";
    testsupport::WriteFile(dir_ + "/page.html", "old page");
    testsupport::WriteFile(dir_ + "/page-1.html", "old first copy");
    testsupport::WriteFile(outside, "not to be touched");
    // The link points to an existing file, so a sink that opened the name for writing would
    // overwrite `outside`, which is read back below.
    ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/.profile").c_str()), 0);
    // Runs one whole download and returns End's answer, so that each call below states only
    // target, announced length and final status.
    auto download = [&](const std::string &target, long long length, int status) {
        HeaderList *headers = Headers(target.c_str(), length);
        void *sink = nullptr;
        // EXPECT instead of ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a lambda that returns int.
        EXPECT_EQ(CD_DownloadFileApi.Create(nullptr, nullptr, &sink), 1);
        EXPECT_EQ(CD_DownloadFileApi.Begin(sink, headers, headers, 0, &kSenderBack, nullptr), 1);
        int hold = 0;
        for (size_t at = 0; at < data_.size(); at += 4096)
            CD_DownloadFileApi.Write(sink, 0, Chunk(at, std::min<size_t>(4096, data_.size() - at)),
                                     &hold);
        const int ended = CD_DownloadFileApi.End(sink, status, &hold);
        HDR_Free(headers);
        return ended;
    };
    const long long size = static_cast<long long>(data_.size());
    // One byte more than is sent is announced, the smallest shortfall there can be.
    EXPECT_EQ(download(dir_ + "/page.html", size + 1, 1), -1);  // cut short
    EXPECT_EQ(download(dir_ + "/page.html", size, -14), -1);    // failed
    // page.html and page-1.html are taken, so this one becomes page-2.html. That also shows that
    // the two failed attempts before it left no page-2.html behind, or the number would be 3.
    EXPECT_EQ(download(dir_ + "/page.html", size, 1), 1);
    EXPECT_EQ(download(dir_ + "/.profile", -1, 1), 1);
    EXPECT_EQ(download(dir_ + "/notes", -1, 1), 1);

    EXPECT_EQ(testsupport::ReadFile(dir_ + "/page.html"), "old page");
    EXPECT_EQ(testsupport::ReadFile(dir_ + "/page-1.html"), "old first copy");
    EXPECT_TRUE(SameAsSource(dir_ + "/page-2.html"));
    EXPECT_EQ(testsupport::ReadFile(outside), "not to be touched");
    EXPECT_TRUE(SameAsSource(dir_ + "/.profile-1"));
    EXPECT_TRUE(SameAsSource(dir_ + "/notes"));
    size_t entries = 0;
    // directory_iterator leaves out "." and "..", so the count covers just the files and the link.
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
        (void)entry;
        ++entries;
    }
    // source, outside, the link, three old and new pages, .profile-1, notes:
    // no temporary file is left.
    EXPECT_EQ(entries, 8u);
}

TEST_F(SinksTest, WithoutAFileNameTheURLNamesTheFileOrOutfile) {
    // Without X-File-Name the file lands in the current directory, so the test moves into its
    // temporary one and must go back before TearDown removes it.
    std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // In order: a path ending in a slash has no last part and gives "outfile", a plain name is
    // kept, and a leading dot becomes an underscore.
    for (const char *url :
         {"http://host/dir/", "http://host/dir/page.html", "http://host/dir/.bash_profile"}) {
        // Built by hand because Headers always uses its own URL.
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-URL", url, -1);
        void *sink = nullptr;
        ASSERT_EQ(CD_SaveFileApi.Create(nullptr, nullptr, &sink), 1);
        ASSERT_EQ(CD_SaveFileApi.Begin(sink, headers, headers, 0, &kSenderBack, nullptr), 1);
        int hold = 0;
        // Ten bytes will do, since only the names of the files are checked.
        CD_SaveFileApi.Write(sink, 0, Chunk(0, 10), &hold);
        CD_SaveFileApi.End(sink, 1, &hold);
        HDR_Free(headers);
    }
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/outfile"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/page.html"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/_bash_profile"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/.bash_profile"));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// The adaptor flows: the user answers after the whole response came, while
// it is still coming, or cancels.
TEST_F(SinksTest, AdaptorSavesWhatTheUserNamesWhenEverTheResponseEnds) {
    // The first pass writes all 25 chunks and ends before the user answers, so the data must be
    // kept until a name is known. The second answers after ten chunks and sends the other fifteen
    // afterwards.
    for (bool endFirst : {true, false}) {
        SCOPED_TRACE(endFirst ? "End before OK" : "End after OK");
        g_dialog = DialogDouble{};
        std::string target = dir_ + (endFirst ? "/early.bin" : "/late.bin");
        std::remove(target.c_str());
        // No X-File-Name, so the target can come only from the dialog's answer.
        HeaderList *headers = Headers(nullptr, static_cast<long long>(data_.size()));
        testsupport::FakeRequest request;
        Sender sender;
        void *adaptor = nullptr;
        ASSERT_EQ(CD_NoViewerApi.Create(&request, testsupport::FakeRequestTable(), &adaptor), 1);
        ASSERT_EQ(CD_NoViewerApi.Begin(adaptor, headers, headers, 0, &kSenderBack, &sender), 1);
        const size_t half = 40000;
        int hold = 0;
        ASSERT_EQ(CD_NoViewerApi.Write(adaptor, 0, Chunk(0, 4000), &hold), 1);
        EXPECT_EQ(hold, 1) << "the sender waits until the user has answered";
        for (size_t at = 4000; at < half; at += 4000)
            CD_NoViewerApi.Write(adaptor, 0, Chunk(at, 4000), &hold);
        // The dialog is not expected from Write itself: it comes up while the scheduler and the
        // dialog queue are being run.
        RunUntil([] { return g_dialog.built > 0; });
        ASSERT_EQ(g_dialog.built, 1);
        EXPECT_EQ(g_dialog.suggested, "data.bin");
        if (endFirst) {
            for (size_t at = half; at < data_.size(); at += 4000)
                CD_NoViewerApi.Write(adaptor, 0,
                                     Chunk(at, std::min<size_t>(4000, data_.size() - at)), &hold);
            ASSERT_EQ(CD_NoViewerApi.End(adaptor, 1, &hold), 1);
            // The response is complete but still unsaved, so End also asks the sender to wait; its
            // release comes later through the back table.
            EXPECT_EQ(hold, 1);
            SAVEFILE_Answer(g_dialog.adaptor, target.c_str());
            RunUntil([&] { return sender.released > 0; });
            // The sender had already ended, so it has nothing to resume: it is released without a
            // notification.
            EXPECT_TRUE(sender.notified.empty());
        } else {
            SAVEFILE_Answer(g_dialog.adaptor, target.c_str());
            RunUntil([&] { return !sender.notified.empty(); });
            // Exactly one notification, with status 1: the held sender may go on.
            ASSERT_EQ(sender.notified, std::vector<int>{1});
            for (size_t at = half; at < data_.size(); at += 4000) {
                CD_NoViewerApi.Write(adaptor, 0,
                                     Chunk(at, std::min<size_t>(4000, data_.size() - at)), &hold);
                EXPECT_EQ(hold, 0);
                // This predicate never holds, so all 10000 rounds run and the adaptor gets time to
                // deal with the chunk before the next one arrives.
                RunUntil([] { return false; });
            }
            CD_NoViewerApi.End(adaptor, 1, &hold);
            RunUntil([&] { return sender.released > 0; });
        }
        // Checked for exactly 1, as RunUntil stops at the first release and would not notice a
        // second.
        EXPECT_EQ(sender.released, 1);
        EXPECT_EQ(g_dialog.destroyed, 1);
        EXPECT_TRUE(SameAsSource(target));
        EXPECT_FALSE(THR_Any()) << "the adaptor's thread ends with it";
        HDR_Free(headers);
    }
}

TEST_F(SinksTest, CancelOrAnUnwritableChoiceStopsTheSenderWithAbort) {
    const std::string unwritable = dir_ + "/no/such/dir/data.bin";
    // The cast gives the three elements one type; with a bare nullptr the list's type could not be
    // deduced. A null, an empty and an unusable path must all end the same way.
    for (const char *answer : {static_cast<const char *>(nullptr), "", unwritable.c_str()}) {
        SCOPED_TRACE(answer ? answer : "(cancel)");
        g_dialog = DialogDouble{};
        HeaderList *headers = Headers(nullptr, -1);
        testsupport::FakeRequest request;
        Sender sender;
        void *adaptor = nullptr;
        ASSERT_EQ(CD_NoViewerApi.Create(&request, testsupport::FakeRequestTable(), &adaptor), 1);
        ASSERT_EQ(CD_NoViewerApi.Begin(adaptor, headers, headers, 0, &kSenderBack, &sender), 1);
        int hold = 0;
        CD_NoViewerApi.Write(adaptor, 0, Chunk(0, 4000), &hold);
        RunUntil([] { return g_dialog.built > 0; });
        SAVEFILE_Answer(g_dialog.adaptor, answer);
        RunUntil([&] { return !sender.notified.empty(); });
        // All three answers reach the sender as the single status -5, so it cannot tell a cancel
        // from a path that failed to open.
        ASSERT_EQ(sender.notified, std::vector<int>{-5});
        EXPECT_EQ(sender.released, 0) << "released only after the sender's End";
        // The sender reacts to the abort by ending with the same status, and only that lets the
        // adaptor release it.
        CD_NoViewerApi.End(adaptor, -5, &hold);
        RunUntil([&] { return sender.released > 0; });
        EXPECT_EQ(sender.released, 1);
        EXPECT_FALSE(THR_Any());
        // The proposed name must not serve as a fallback when the user's choice is refused.
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/data.bin"));
        HDR_Free(headers);
    }
}

// A load stopped while the "Unknown Type" dialog asks (its window closed,
// the program exiting) takes the dialog down and lets its sender go at
// once; stopped before the dialog's turn came, it asks nothing.
TEST_F(SinksTest, ALoadStoppedWhileTheUserIsAskedTakesTheQuestionDown) {
    // In the second pass the scheduler and the queue do not run between Begin and End, so the
    // question is still waiting for its turn when the load stops.
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "dialog up" : "dialog not yet up");
        g_dialog = DialogDouble{};
        HeaderList *headers = Headers(nullptr, -1);
        testsupport::FakeRequest request;
        Sender sender;
        void *adaptor = nullptr;
        ASSERT_EQ(CD_NoViewerApi.Create(&request, testsupport::FakeRequestTable(), &adaptor), 1);
        ASSERT_EQ(CD_NoViewerApi.Begin(adaptor, headers, headers, 0, &kSenderBack, &sender), 1);
        int hold = 0;
        CD_NoViewerApi.Write(adaptor, 0, Chunk(0, 4000), &hold);
        if (asked) RunUntil([] { return g_dialog.built > 0; });
        ASSERT_EQ(g_dialog.built, asked ? 1 : 0);
        ASSERT_EQ(CD_NoViewerApi.End(adaptor, -5, &hold), 1);
        // Checked before anything is scheduled again: End itself must take the dialog down, not
        // some later turn.
        EXPECT_EQ(g_dialog.destroyed, asked ? 1 : 0);
        RunUntil([&] { return sender.released > 0; });
        EXPECT_EQ(sender.released, 1);
        // After the rounds above the count is unchanged, so the withdrawn question did not come up
        // late.
        EXPECT_EQ(g_dialog.built, asked ? 1 : 0);
        EXPECT_EQ(CD_DialogQueueCount(), 0);
        EXPECT_FALSE(THR_Any());
        HDR_Free(headers);
    }
}

// The name the "Unknown Type" dialog proposes comes from the URL as a
// download's does: no dot file, no file of the browser's, never the query.
TEST_F(SinksTest, TheUnknownTypeDialogProposesASafeName) {
    // A leading dot becomes an underscore, "prefs" gets a suffix, and the query is dropped before
    // the last path part is taken; otherwise the third URL would yield ".profile" instead of
    // "get".
    struct Case {
        const char *url, *suggested;
    } cases[] = {{"http://host/files/.bash_profile", "_bash_profile"},
                 {"http://host/x/prefs", "prefs-download"},
                 {"http://host/get?name=/.profile", "get"}};
    for (const Case &c : cases) {
        g_dialog = DialogDouble{};
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "X-URL", c.url, -1);
        HDR_Add(&headers, "Content-Type", "application/x-unknown", -1);
        testsupport::FakeRequest request;
        Sender sender;
        void *adaptor = nullptr;
        ASSERT_EQ(CD_NoViewerApi.Create(&request, testsupport::FakeRequestTable(), &adaptor), 1);
        ASSERT_EQ(CD_NoViewerApi.Begin(adaptor, headers, headers, 0, &kSenderBack, &sender), 1);
        int hold = 0;
        CD_NoViewerApi.Write(adaptor, 0, Chunk(0, 100), &hold);
        RunUntil([] { return g_dialog.built > 0; });
        EXPECT_EQ(g_dialog.suggested, c.suggested) << c.url;
        // The name has been checked, so a cancel ends the load by the shortest way: notification,
        // End, then release.
        SAVEFILE_Answer(g_dialog.adaptor, nullptr);
        RunUntil([&] { return !sender.notified.empty(); });
        CD_NoViewerApi.End(adaptor, -5, &hold);
        RunUntil([&] { return sender.released > 0; });
        EXPECT_FALSE(THR_Any());
        HDR_Free(headers);
    }
}

}  // namespace
