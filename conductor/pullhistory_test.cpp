// Client pull and the window's history: the document a refresh brings takes
// the place of the entry of the document that asked for it; the entries
// after that one stay.
#include "conductor/window.h"

#include <string>
#include <vector>

#include "conductor/testdata/engine_fixture.h"
#include "conductor/viewhost.h"

namespace engine_test {
namespace {

using PullHistoryTest = EngineTest;

std::vector<std::string> Entries(Plan *window) {
    std::vector<std::string> urls;
    for (DListNode *n = window->history->head.next; n != &window->history->tail; n = n->next)
        urls.push_back(static_cast<HistoryEntry *>(n->data)->url);
    return urls;
}

TEST_F(PullHistoryTest, APulledDocumentTakesThePlaceOfTheEntryThatPulledIt) {
    SetPref("Doc_Cache_Size", "4");
    Plan *window = PLAN_Alloc(1);
    auto visit = [&](const char *url) {
        ASSERT_EQ(Load(window, url), 1);
        Finish(LastRecord(), 1, false);
    };
    auto pull = [&](const char *url) {
        LoadRequest load = {};
        load.url = url;
        ASSERT_EQ(CD_WindowViewHost.LoadURL(window, nullptr, nullptr, &load,
                                            VIEW_LOAD_AFRESH | VIEW_LOAD_AUTOMATIC, "_self", 0),
                  1);
        Finish(LastRecord(), 1, false);
        EXPECT_STREQ(window->url, url);
    };
    visit("http://h/a");
    visit("http://h/b");
    for (int i = 0; i < 5; ++i) pull("http://h/b");  // a page that loads itself again
    EXPECT_EQ(Entries(window), (std::vector<std::string>{"http://h/a", "http://h/b"}));
    pull("http://h/c");  // and then moves on
    EXPECT_EQ(Entries(window), (std::vector<std::string>{"http://h/a", "http://h/c"}));
    EXPECT_STREQ(PLAN_CurrentHistoryEntry(window)->url, "http://h/c");

    PLAN_GoBack(window);
    EXPECT_STREQ(window->url, "http://h/a");
    // A pull from the page Back showed keeps what Forward leads to.
    pull("http://h/d");
    EXPECT_EQ(Entries(window), (std::vector<std::string>{"http://h/d", "http://h/c"}));
    EXPECT_EQ(PLAN_CanGoBack(window), 0);
    EXPECT_EQ(PLAN_CanGoForward(window), 1);
    // A load the user asks for still drops the later entries.
    visit("http://h/e");
    EXPECT_EQ(Entries(window), (std::vector<std::string>{"http://h/d", "http://h/e"}));
}

}  // namespace
}  // namespace engine_test
