// The "Unknown Type" Motif file selection on a private X server: it opens
// over the request's window with the document's name proposed, its OK saves
// the held response there and its Cancel stops the sender.
// gtest first: the X headers define None.
#include <gtest/gtest.h>

#include <X11/Shell.h>
#include <Xm/DrawingA.h>
#include <Xm/FileSB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conductor/dialogq.h"
#include "conductor/sinks.h"
#include "include/api_request.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"
#include "runtime/thread.h"
#include "testing/fake_request.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"
#include "testing/xt_app.h"

namespace {

// These tests drive the dialog table from end to end. The fixture opens an Xt display and shell,
// then registers a wrapper table that passes calls to SAVEFILE_MotifDialog and keeps the built box
// in g_box. Begin feeds a whole response through CD_NoViewerApi and pumps until g_box is set; a
// test then fires the box's callbacks by hand and pumps again until the sender is released. Both
// globals are shared by the tests, so the wrapper's Destroy has to clear g_box between dialogs.
Widget g_area;
Widget g_box;

// The Motif dialog, with the box it built remembered for the test.
int Build(void *windowId, const char *suggested, SaveFileAdaptor *adaptor, void **dialog) {
    int built = SAVEFILE_MotifDialog.Build(windowId, suggested, adaptor, dialog);
    // Only a return of 1 means *dialog was filled in; on RC_FAIL or RC_BAD_ARGUMENT the real Build
    // leaves it untouched, so g_box must not be read from it.
    if (built == 1) g_box = static_cast<Widget>(*dialog);
    return built;
}
void Destroy(void *dialog) {
    // Cleared before the widget is destroyed, so no test can reach a dying box; a null g_box is
    // also how the tests see that the dialog was taken down.
    g_box = nullptr;
    SAVEFILE_MotifDialog.Destroy(dialog);
}
const UnknownTypeDialog kRemembering = {Build, Destroy};

// The context handed back to Notify and Release. Releases are counted rather than flagged, so a
// second one would show up as 2.
struct Sender {
    std::vector<int> notified;
    int released = 0;
};
int Notify(void *context, int status) {
    static_cast<Sender *>(context)->notified.push_back(status);
    return 1;
}
int Release(void *context) {
    ++static_cast<Sender *>(context)->released;
    return 1;
}
const BackTable kBack = {Notify, Release};

class UnknownTypeDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip here does not stop gtest from calling TearDown, which is why TearDown makes the
        // same check before touching anything.
        if (!server_.ok()) GTEST_SKIP() << "no Xvfb";
        dir_ = testsupport::MakeTempDir("ostrel-savefile");
        ASSERT_FALSE(dir_.empty());
        xt_ = std::make_unique<testsupport::XtApp>();
        app_ = xt_->app;
        display_ = xt_->Open(server_.name(), "savefile_test", "Ostrel");
        ASSERT_NE(display_, nullptr);
        shell_ = XtVaAppCreateShell("savefile_test", "Ostrel", applicationShellWidgetClass,
                                    display_, XmNwidth, 300, XmNheight, 200, nullptr);
        g_area = XmCreateDrawingArea(shell_, const_cast<char *>("document"), nullptr, 0);
        XtManageChild(g_area);
        // Realized before any dialog is built, so the parent shell already has its X window.
        XtRealizeWidget(shell_);
        THR_Init();
        pool_ = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        SAVEFILE_SetDialog(&kRemembering);
    }
    void TearDown() override {
        if (!server_.ok()) return;
        SAVEFILE_SetDialog(nullptr);
        CD_FreeDialogQueue();
        THR_Init();
        BUFPOOL_Free(pool_);
        XtDestroyWidget(shell_);
        // The display goes while its application context still exists; xt_ is reset only
        // afterwards.
        XtCloseDisplay(display_);
        xt_.reset();
        testsupport::RemoveTree(dir_);
    }

    template <typename Done>
    void RunUntil(Done done) {
        // Gives up after 5000 passes without reporting a failure, so callers must check the
        // awaited state themselves. One pass runs the threads, then the dialog queue, then drains
        // the pending X events.
        for (int i = 0; i < 5000 && !done(); ++i) {
            THR_Schedule();
            CD_DialogQueueStep();
            while (XtAppPending(app_)) XtAppProcessEvent(app_, XtIMAll);
        }
    }

    // Starts the adaptor on a 10,000-byte response that has fully arrived.
    void *Begin(Sender *sender, HeaderList **headers, const std::string &data) {
        HDR_Add(headers, "X-Url", "http://host/files/data.bin", -1);
        HDR_Add(headers, "Content-Length", std::to_string(data.size()).c_str(), -1);
        void *adaptor = nullptr;
        EXPECT_EQ(CD_NoViewerApi.Create(&request_, testsupport::FakeRequestTable(), &adaptor), 1);
        EXPECT_EQ(CD_NoViewerApi.Begin(adaptor, *headers, *headers, 0, &kBack, sender), 1);
        int hold = 0;
        // Sent in pieces of at most 4000 bytes: 10,000 bytes go as 4000, 4000 and 2000, and 5000
        // as 4000 and 1000. The hold value is not acted on, so the pieces follow one another
        // without a pause.
        for (size_t at = 0; at < data.size(); at += 4000) {
            Buffer *buffer = BUFPOOL_Get(pool_);
            BUF_Write(buffer, data.data() + at,
                      static_cast<int>(std::min<size_t>(4000, data.size() - at)));
            CD_NoViewerApi.Write(adaptor, 0, buffer, &hold);
        }
        // The response ends before the dialog is awaited, so the user's answer always comes after
        // the last byte.
        CD_NoViewerApi.End(adaptor, 1, &hold);
        RunUntil([] { return g_box != nullptr; });
        return adaptor;
    }

    testsupport::XServer server_{{"-screen", "0", "800x600x24"}};
    std::string dir_;
    std::unique_ptr<testsupport::XtApp> xt_;
    XtAppContext app_ = nullptr;
    Display *display_ = nullptr;
    Widget shell_ = nullptr;
    BufferPool *pool_ = nullptr;
    // A window's id is its widget reference: the address of the widget.
    testsupport::FakeRequest request_ = [] {
        testsupport::FakeRequest request;
        // Taken while the fixture is being constructed, before SetUp creates the drawing area.
        // That works because the address is stored, and Build reads the widget through it only
        // later.
        request.window = &g_area;
        return request;
    }();
};

TEST_F(UnknownTypeDialogTest, OkSavesTheResponseUnderTheChosenName) {
    const std::string data(10000, 'z');
    Sender sender;
    HeaderList *headers = nullptr;
    Begin(&sender, &headers, data);
    ASSERT_NE(g_box, nullptr);
    EXPECT_STREQ(XtName(g_box), "Unknown Type");
    Dimension width = 0, height = 0;
    XtVaGetValues(XtParent(g_box), XmNwidth, &width, XmNheight, &height, nullptr);
    EXPECT_EQ(width, 534);
    EXPECT_EQ(height, 441);
    char *proposed = XmTextFieldGetString(XmFileSelectionBoxGetChild(g_box, XmDIALOG_TEXT));
    std::string text(proposed ? proposed : "");
    XtFree(proposed);
    // "/data.bin" is 9 characters. The directory in front depends on where the test runs, so only
    // the tail is compared.
    EXPECT_EQ(text.substr(text.size() - 9), "/data.bin");

    const std::string target = dir_ + "/chosen.bin";
    XmFileSelectionBoxCallbackStruct cbs = {};
    // OnOk returns at once for any other reason, so this has to be set by hand.
    cbs.reason = XmCR_OK;
    cbs.value = XmStringCreateLocalized(const_cast<char *>(target.c_str()));
    XtCallCallbacks(g_box, XmNokCallback, &cbs);
    // OnOk unparses the value into text of its own, so the compound string still belongs to the
    // test.
    XmStringFree(cbs.value);
    RunUntil([&] { return sender.released > 0; });
    EXPECT_EQ(sender.released, 1);
    EXPECT_EQ(g_box, nullptr) << "the dialog is gone";
    EXPECT_EQ(std::filesystem::file_size(target), data.size());
    HDR_Free(headers);
}

// The dialog is titled "Unknown Type", and keeps its size while it asks
// whether an existing file may be replaced.
TEST_F(UnknownTypeDialogTest, ItsTitleIsItsNameAndItKeepsItsSizeWhileItAsks) {
    Sender sender;
    HeaderList *headers = nullptr;
    Begin(&sender, &headers, std::string(5000, 'r'));
    ASSERT_NE(g_box, nullptr);
    Widget shell = XtParent(g_box);
    char *title = nullptr;
    // This points at the shell's own string and must not be freed. Without the explicit title in
    // Build, the shell would show the name Motif derives for it, with "_popup" added.
    XtVaGetValues(shell, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Unknown Type");

    const std::string target = dir_ + "/taken.bin";
    // The file must exist before OK is fired, so that the answer leads to the question instead of
    // a save.
    testsupport::WriteFile(target, "the user's own\n");
    XmFileSelectionBoxCallbackStruct cbs = {};
    cbs.reason = XmCR_OK;
    cbs.value = XmStringCreateLocalized(const_cast<char *>(target.c_str()));
    XtCallCallbacks(g_box, XmNokCallback, &cbs);
    XmStringFree(cbs.value);
    // The question is up once the box no longer takes input.
    RunUntil([&] { return !XtIsSensitive(g_box); });
    // AskReplace turns the box insensitive just before it shows the question, and its early
    // returns leave the box sensitive, so this proves the question was really put up.
    ASSERT_FALSE(XtIsSensitive(g_box));
    for (int i = 0; i < 50; ++i) RunUntil([] { return true; });
    Dimension width = 0, height = 0;
    XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, nullptr);
    EXPECT_EQ(width, 534);
    EXPECT_EQ(height, 441);
    // The values above come from the widget's record; this asks the X server for the size the
    // window really has.
    XWindowAttributes shown = {};
    XGetWindowAttributes(display_, XtWindow(shell), &shown);
    EXPECT_EQ(shown.width, 534);
    EXPECT_EQ(testsupport::ReadFile(target), "the user's own\n");
    // Cancels the file selection itself, not the question. XtCallCallbacks runs the callback even
    // though the box is insensitive, and the question goes down with its parent.
    XmAnyCallbackStruct cancel = {XmCR_CANCEL, nullptr};
    XtCallCallbacks(g_box, XmNcancelCallback, &cancel);
    RunUntil([&] { return sender.released > 0; });
    HDR_Free(headers);
}

TEST_F(UnknownTypeDialogTest, CancelAbandonsTheResponse) {
    Sender sender;
    HeaderList *headers = nullptr;
    Begin(&sender, &headers, std::string(5000, 'q'));
    ASSERT_NE(g_box, nullptr);
    XmAnyCallbackStruct cbs = {XmCR_CANCEL, nullptr};
    XtCallCallbacks(g_box, XmNcancelCallback, &cbs);
    RunUntil([&] { return sender.released > 0; });
    EXPECT_EQ(sender.released, 1);
    EXPECT_TRUE(sender.notified.empty()) << "the sender had already ended";
    EXPECT_FALSE(THR_Any());
    HDR_Free(headers);
}

}  // namespace
