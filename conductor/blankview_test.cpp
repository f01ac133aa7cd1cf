// The blank view fills a failed frame: loaded at once, no size, link loads
// passed up unchanged, and nothing else.
#include "conductor/blankview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/load_request.h"
#include "include/rect.h"

namespace {

// Checks the blank view through its function table, against a fake host whose callbacks log to
// g_calls and keep the load arguments they were given. The fixture clears the log and creates a
// fresh view for each test, then destroys it afterwards. Tests that care only about later calls
// clear the log again after SetHost, because setting the host logs two entries of its own.
std::vector<std::string> g_calls;
LoadRequest *g_seenLoad;
std::string g_seenTarget;
uint32_t g_seenFlags;

int SizeHint(void *, void *, int w, int h) {
    g_calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    return 1;
}
int ChildLoadState(void *, void *, int state) {
    g_calls.push_back("loaded " + std::to_string(state));
    return 1;
}
int LoadURL(void *host, void *, void *targetData, LoadRequest *load, uint32_t flags,
            const char *target, intptr_t extra) {
    // The suffixes appear only for non-null target data or a non-zero extra, so a plain "load
    // window" proves that both were empty.
    g_calls.push_back(std::string("load ") + static_cast<const char *>(host) +
                      (targetData ? " data" : "") + (extra ? " extra" : ""));
    g_seenLoad = load;
    g_seenFlags = flags;
    // A std::string must not be built from a null pointer, hence the empty text.
    g_seenTarget = target ? target : "";
    // An arbitrary value that the view would not return by itself, so seeing it in a test shows
    // that the host's result came through.
    return 42;
}

ViewHost MakeHost() {
    // The braces zero the callbacks that are not set below.
    ViewHost host{};
    host.SizeHint = SizeHint;
    host.ChildLoadState = ChildLoadState;
    host.LoadURL = LoadURL;
    return host;
}

class BlankViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        // The fatal form of the check ends the test here, so no test body runs without a view.
        ASSERT_EQ(BLANK_ViewApi.Create(nullptr, 0, 0, nullptr, nullptr, &view_), 1);
    }
    void TearDown() override { EXPECT_EQ(BLANK_ViewApi.Destroy(view_), 1); }
    void *view_ = nullptr;
    ViewHost host_ = MakeHost();
    // Six letters and the terminator; LoadURL reads the host context back as this text.
    char context_[7] = "window";
};

TEST_F(BlankViewTest, StartsIdleWithUnknownError) {
    auto *blank = static_cast<BlankView *>(view_);
    EXPECT_EQ(blank->mode, 3);
    EXPECT_EQ(blank->errorCode, -1);
    EXPECT_EQ(blank->url, nullptr);
    EXPECT_EQ(BLANK_SetError(view_, -13, "http://example.invalid/frame.html"), 1);
    EXPECT_EQ(blank->errorCode, -13);
    EXPECT_STREQ(blank->url, "http://example.invalid/frame.html");
}

TEST_F(BlankViewTest, SettingTheHostReportsNoSizeAndLoadedOnce) {
    EXPECT_EQ(BLANK_ViewApi.SetHost(view_, context_, &host_), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"size -1x-1", "loaded 1"}));
    g_calls.clear();
    EXPECT_EQ(BLANK_ViewApi.SetHost(view_, context_, &host_), -11);
    EXPECT_TRUE(g_calls.empty());
    // A null context is checked before the host already set, so the answer is -2 and not -11.
    EXPECT_EQ(BLANK_ViewApi.SetHost(view_, nullptr, &host_), -2);
}

TEST_F(BlankViewTest, LinkLoadsReachTheHostUnchanged) {
    LoadRequest load{};
    load.url = "http://example.invalid/next.html";
    EXPECT_EQ(BLANK_ViewApi.LoadTarget(view_, &load, 4, "_top"), -2);  // no host yet
    BLANK_ViewApi.SetHost(view_, context_, &host_);
    g_calls.clear();
    EXPECT_EQ(BLANK_ViewApi.LoadTarget(view_, &load, 4, "_top"), 42);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"load window"}));
    EXPECT_EQ(g_seenLoad, &load);
    EXPECT_EQ(g_seenFlags, 4u);
    EXPECT_EQ(g_seenTarget, "_top");
}

TEST_F(BlankViewTest, EverySlotAnswersAsAnEmptyView) {
    RECT rect{1, 2, 3, 4};
    // Starts non-null so that the null seen after GetDocument proves the slot cleared it.
    void *document = &rect;
    char parent = 0, other = 0;
    EXPECT_EQ(BLANK_ViewApi.SetParent(view_, &parent, 0, 0, 0), 1);
    EXPECT_EQ(BLANK_ViewApi.SetParent(view_, &other, 0, 0, 0), -1);
    // Detaching with a null parent is accepted even while a parent is set.
    EXPECT_EQ(BLANK_ViewApi.SetParent(view_, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(BLANK_ViewApi.SetGeometry(view_, &rect, nullptr, 1), 1);
    EXPECT_EQ(BLANK_ViewApi.SetMode(view_, 2), 1);
    EXPECT_EQ(static_cast<BlankView *>(view_)->mode, 2);
    EXPECT_EQ(BLANK_ViewApi.Focus(view_, 1), 0);
    EXPECT_EQ(BLANK_ViewApi.Activate(view_, 1), 1);
    EXPECT_EQ(BLANK_ViewApi.Redraw(view_, 0, &rect, nullptr), 1);
    EXPECT_EQ(BLANK_ViewApi.Redraw(view_, 0, nullptr, nullptr), -2);
    EXPECT_EQ(BLANK_ViewApi.PrintBegin(view_, 1, nullptr), -1);
    EXPECT_EQ(BLANK_ViewApi.QueryCommand(view_, VIEW_CMD_FIND, nullptr), VIEW_CMD_LACKED_QUERY);
    EXPECT_EQ(BLANK_ViewApi.DoCommand(view_, VIEW_CMD_FIND, nullptr), VIEW_CMD_LACKED_DO);
    EXPECT_EQ(BLANK_ViewApi.GetDocument(view_, &document), -1);
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(BLANK_ViewApi.AttachObject(view_, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(BLANK_ViewApi.EnumerateChildren(view_, nullptr, nullptr), 0);
    EXPECT_EQ(BLANK_ViewApi.Reserved17(view_), 1);
    EXPECT_EQ(BLANK_ViewApi.Reserved20(view_), -2);
    // With a null view Focus gives -2 instead of its usual 0.
    EXPECT_EQ(BLANK_ViewApi.Focus(nullptr, 1), -2);
    EXPECT_EQ(BLANK_ViewApi.Destroy(nullptr), -2);
}

}  // namespace
