// The HTML view without widgets: its options, embedded objects and the
// child host, link targets and refresh, focus bookkeeping and commands,
// against a recording host and recording child views.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conductor/blankview.h"
#include "html/engine/options.h"
#include "html/view/options.h"
#include "html/view/view_test_support.h"
#include "testing/filelimit.h"
#include "testing/corpus.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace {

using viewtest::Host;
using viewtest::Page;

// A child view that records what its parent asks of it.
struct Child {
    // Calls are logged as text in the order they come, and several tests compare the whole list. A
    // new log line in any method here therefore changes what those tests must expect. SetGeometry
    // and Redraw leave no entry, so layout work that moves a child does not disturb the lists.
    std::vector<std::string> calls;
    // The context and the table arrive together through SetHost. Until then both are null, so Size
    // and Loaded may be called only after the child was attached.
    void *hostContext = nullptr;
    const ViewHost *host = nullptr;
    // The last rectangle the parent gave, copied out of SetGeometry. Tests read it to see where
    // layout put the child, for instance that a box fixed at width 5 stays 5 wide after the child
    // reports 100.
    RECT rect = {};
    // What Focus answers. The default 0 declines; tests that want the child to take the focus set
    // it to 1 before the view offers it.
    int focusAnswer = 0;
    int pending = 0;

    // A view handle is the address of the Child itself, since the tests hand AttachObject a plain
    // Child pointer. The cast holds just for handles that travel with this table.
    static Child *Of(void *view) { return static_cast<Child *>(view); }
    // Children are built by the test and attached ready-made, so creation through the table
    // answers failure rather than making a second, unowned object.
    static int Create(void *, uint32_t, int, char **, char **, void **) { return RC_FAIL; }
    static int SetHost(void *v, void *context, const ViewHost *host) {
        Of(v)->hostContext = context;
        Of(v)->host = host;
        Of(v)->calls.push_back("host");
        return 1;
    }
    // The three numbers are written without separators: "parent 213" stands for a = 2, b = 1 and c
    // = 3. Embedded images are expected with 213 and the page background with 332.
    static int SetParent(void *v, void *parent, int a, int b, int c) {
        Of(v)->calls.push_back("parent " + std::to_string(a) + std::to_string(b) +
                               std::to_string(c));
        return 1;
    }
    // The rectangle is copied because the pointer need not outlive the call.
    // ExpectProgressiveEqualsWhole relies on the copy being replaced whenever the parent places
    // the child again.
    static int SetGeometry(void *v, const RECT *r, const RECT *, int) {
        Of(v)->rect = *r;
        return 1;
    }
    static int SetMode(void *v, int mode) {
        Of(v)->calls.push_back("mode " + std::to_string(mode));
        return 1;
    }
    // The kind is logged whether or not the child accepts, so an offer that was declined can be
    // seen as well.
    static int Focus(void *v, int kind) {
        Of(v)->calls.push_back("focus " + std::to_string(kind));
        return Of(v)->focusAnswer;
    }
    static int Activate(void *v, int how) {
        Of(v)->calls.push_back("activate " + std::to_string(how));
        return 1;
    }
    static int Redraw(void *, intptr_t, const RECT *, const void *) { return 1; }
    static int PrintBegin(void *, uint32_t, void **) { return RC_FAIL; }
    static int PrintPage(void *, void *, const PrintDevice *, void *, const int32_t *,
                         const int32_t *, int *) {
        return RC_FAIL;
    }
    static int PrintEnd(void *, void *) { return 1; }
    // Command 8 is answered from the field; every other command gets 0, the answer of a viewer
    // that can do nothing with it.
    static int QueryCommand(void *v, int command, void *) {
        return command == 8 ? Of(v)->pending : 0;
    }
    static int DoCommand(void *v, int command, void *) {
        Of(v)->calls.push_back("command " + std::to_string(command));
        return 1;
    }
    static int GetDocument(void *, void **) { return RC_FAIL; }
    static int Query(void *, void *, int, int, void **) { return RC_BAD_ARGUMENT; }
    static int Attach(void *, void *, const API_View *, void *, int) { return RC_BAD_ARGUMENT; }
    static int Enumerate(void *, ViewChildCallback, void *) { return 0; }
    static int Reserved(void *) { return 1; }
    // URL and target are copied into the log at once. In the frame test the request is a local of
    // a lambda and is gone by the time the log is compared.
    static int LoadTarget(void *v, LoadRequest *load, uint32_t, const char *target) {
        Of(v)->calls.push_back(std::string("load ") + load->url + " " + target);
        return 1;
    }
    // Logs and frees nothing: the test owns the Child. It must outlive the Page, whose end makes
    // this call, and so tests declare their children ahead of the page; locals are destroyed in
    // reverse order.
    static int Destroy(void *v) {
        Of(v)->calls.push_back("destroy");
        return 1;
    }
    static const API_View *Table() {
        // The entries are matched to the fields of API_View by position, so the order here is the
        // order of that struct, with four Reserved entries between Enumerate and LoadTarget. One
        // static table serves every child; a test that needs a different entry copies it first.
        static const API_View table = {
            Create,    SetHost,     SetParent,  SetGeometry, SetMode,   Focus,
            Activate,  Redraw,      PrintBegin, PrintPage,   PrintEnd,  QueryCommand,
            DoCommand, GetDocument, Query,      Attach,      Enumerate, Reserved,
            Reserved,  Reserved,    Reserved,   LoadTarget,  Destroy,
        };
        return &table;
    }

    // Reports from the child to its host.
    int Size(int height, int width) { return host->SizeHint(hostContext, this, height, width); }
    // Reports how the child's own load ended. In the tests below 1 takes the slot to state 8, -1
    // to state 6 and 2 to state 7, and the last slot to settle ends the load of the page.
    int Loaded(int state) { return host->ChildLoadState(hostContext, this, state); }
};

class HtmlView : public ::testing::Test {
  protected:
    // Options are global to the process. They are reset before each test as well as after it, so
    // neither an earlier test nor one that stopped at a failed ASSERT leaves its settings behind.
    void SetUp() override { HTML_SetDefaultOptions(); }
    void TearDown() override { HTML_SetDefaultOptions(); }

    // Attaches a recording child to the request of a load.
    void Attach(Page &page, const viewtest::Load &load, Child *child, int status = 1) {
        // The request recorded by the host is the token by which the view finds the slot to fill,
        // so each load can be answered in whatever order a test likes. Status 1 is success;
        // refusals and stops are sent by the tests directly, with a null child and a negative
        // status.
        EXPECT_EQ(HVIEW_Interface.AttachObject(page.handle(), child, Child::Table(), load.request,
                                               status),
                  1);
    }

    // Base members outlive the locals of a test body, so a Page made in a test is destroyed while
    // the fonts and the host it reports to still exist.
    viewtest::HeadlessFonts fonts;
    Host host;
};

// ---- Options

TEST_F(HtmlView, OptionsListInTableOrderWithTheirDefaults) {
    // The getter allocates the list and the caller hands it back to FreeOptionList once the
    // entries were compared.
    OptionList *list = nullptr;
    ASSERT_EQ(HTML_OptionsInterface.GetOptionList(&list), 1);
    // Compared by index, so the order matters as much as the values: an option added to the table
    // needs its row at the same place here. The values are the texts GetOption would give, such as
    // TRUE for a flag.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"A:active color", "#ff0000"},
        {"A:visited color", "#008080"},
        {"A:link color", "#0000ff"},
        {"HL color", "#ff00ff"},
        {"BODY color", "#000000"},
        {"BODY background", "#ffffff"},
        {"bIgnoreDocumentAttributes", "FALSE"},
        {"bUnderlineLinks", "TRUE"},
        {"bStrictHTML", "FALSE"},
        {"bAutoLoadImages", "TRUE"},
        {"bProgressiveImageDisplay", "TRUE"},
        {"iReformatHandling", "2"},
        {"iUserTextSize", "2"},
        {"BODY font-family", "New Century"},
        {"H* font-family", "Helvetica"},
        {"PRE font-family", "Courier"},
        {"BODY margin-top", "20"},
        {"BODY margin-right", "20"},
        {"bUseSystemColors", "TRUE"},
        {"iScrollbarSize", "16"},
    };
    // This has to stop the test, since the loop takes its bound from the list and indexes the
    // expected rows with it.
    ASSERT_EQ(list->count, static_cast<int>(expected.size()));
    for (int i = 0; i < list->count; i++) {
        EXPECT_EQ(list->entries[i].name, expected[i].first);
        EXPECT_EQ(list->entries[i].value, expected[i].second) << expected[i].first;
    }
    HTML_OptionsInterface.FreeOptionList(list);
}

TEST_F(HtmlView, OptionTextsAreReadAsTheirKindsSay) {
    // Each row sets one option and reads it back. Flags turn on for "true" and "1" but not for
    // "yes"; numbers take their leading digits, so "12px" gives 12 and "none" gives 0. A colour
    // with four digits per component keeps the upper two of each: 1234, 5678, 9abc become 12, 56,
    // 9a.
    struct Case {
        const char *key;
        const char *value;
        const char *readBack;
    } cases[] = {
        {"bAutoLoadImages", "false", "FALSE"}, {"bAutoLoadImages", "true", "TRUE"},
        {"bStrictHTML", "1", "TRUE"},          {"bUnderlineLinks", "yes", "FALSE"},
        {"iScrollbarSize", "12px", "12"},      {"iReformatHandling", "none", "0"},
        {"A:link color", "Maroon", "#800000"}, {"A:link color", "#123456789abc", "#12569a"},
        {"BODY color", "nonsense", "#000000"}, {"PRE font-family", "Lucida", "Lucida"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(HTML_OptionsInterface.SetOption(c.key, c.value), 1) << c.key;
        char buffer[64];
        ASSERT_EQ(HTML_OptionsInterface.GetOption(c.key, buffer, sizeof buffer), 1);
        EXPECT_STREQ(buffer, c.readBack) << c.key << " = " << c.value;
    }
    // The second row of the table left this option on, so a 0 here shows that the text "f" really
    // switched it off. It is read from the global struct, the place the view itself looks, and not
    // through GetOption.
    HTML_OptionsInterface.SetOption("bAutoLoadImages", "f");
    EXPECT_EQ(HTML_Options.autoLoadImages, 0);
    // Keys are compared with their case: the same name in lower case is unknown, and nothing is
    // set.
    EXPECT_EQ(HTML_OptionsInterface.SetOption("bautoloadimages", "1"), RC_BAD_ARGUMENT);
    char buffer[8];
    EXPECT_EQ(HTML_OptionsInterface.GetOption("nothing", buffer, sizeof buffer), RC_BAD_ARGUMENT);
    EXPECT_EQ(HTML_OptionsInterface.GetOptionLength("nothing"), 0);
    // "New Century" is 11 characters and the length leaves out the closing NUL, so a caller must
    // give GetOption at least 12 bytes.
    EXPECT_EQ(HTML_OptionsInterface.GetOptionLength("BODY font-family"), 11);
    // A buffer as long as the name leaves no room for its end.
    char exact[11];
    EXPECT_EQ(HTML_OptionsInterface.GetOption("BODY font-family", exact, sizeof exact),
              RC_BAD_ARGUMENT);
}

// The display's own text and background colours list and save as what
// they show, not as black.
TEST_F(HtmlView, DisplayColoursKeepTheirComponents) {
    testsupport::XServer server({"-screen", "0", "320x200x24"});
    ASSERT_TRUE(server.ok());
    Display *display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    // Static because the member function of the local struct below refers to it, which C++ does
    // not allow for an automatic variable. Being static it keeps its contents between runs, hence
    // the assignment that clears it first.
    static SystemDisplayInfo info;
    info = SystemDisplayInfo{};
    info.display = display;
    info.colormap = DefaultColormap(display, 0);
    info.cell_count = 256;
    XColor beige = {};
    beige.red = 0xf5f5;
    beige.green = 0xf5f5;
    beige.blue = 0xdcdc;
    // The server picks the pixel value and stores it in the XColor. The option code has to find
    // its way back from that pixel to the components, which is what the test checks.
    ASSERT_NE(XAllocColor(display, info.colormap, &beige), 0);
    info.background = beige.pixel;
    info.foreground = BlackPixel(display, 0);
    struct Services {
        static int ColorInfo(int kind, void **out) {
            // Just the display's colour information is offered; any other kind fails. The
            // remaining services of the table are null, so nothing but colours may be asked for
            // while it is installed.
            if (kind != COLORINFO_DISPLAY) return RC_FAIL;
            *out = &info;
            return 1;
        }
    };
    const API_System system = {Services::ColorInfo, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The table is a local, so it is installed just for the call that works out the defaults and
    // the headless system is put back right after. Leaving it in place would leave a dangling
    // pointer when the test returns.
    HTML_SetFontSystem(&system);
    HTML_SetDefaultOptions();
    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    char value[16];
    ASSERT_EQ(HTML_OptionsInterface.GetOption("BODY background", value, sizeof value), 1);
    // Each 16-bit component is listed by its upper byte: 0xf5f5 gives f5 and 0xdcdc gives dc.
    EXPECT_STREQ(value, "#f5f5dc");
    ASSERT_EQ(HTML_OptionsInterface.GetOption("BODY color", value, sizeof value), 1);
    EXPECT_STREQ(value, "#000000");
    // The pixel is kept along with the text, so drawing uses the very cell the display allocated.
    EXPECT_EQ(HTML_Options.backgroundColor.pixel, beige.pixel);
    XCloseDisplay(display);
    // Works the defaults out again under the headless system, so the options no longer hold a
    // pixel that belongs to the closed display.
    HTML_SetDefaultOptions();
}

// ---- Embedded objects

TEST_F(HtmlView, ObjectsAreRequestedAsSubviewsWithTheirParameters) {
    Page page(&host);
    // Five elements could embed something but four requests result: the last IMG names no source.
    // The OBJECT has both a data and a classid attribute, and it is the classid that is asked for.
    page.Load(
        "<body background=bg.gif><img src=a.gif alt=A>"
        "<embed src=movie.mov width=10 height=20 loop=yes>"
        "<object data=obj.txt classid=\"http://example.org/x.class\">"
        "<param name=p value=1></object>"
        "<img>");
    std::vector<std::string> urls = host.Targets("_subview");
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "http://example.org/dir/bg.gif", "http://example.org/dir/a.gif",
                        "http://example.org/dir/movie.mov", "http://example.org/x.class"}));
    ASSERT_EQ(host.loads.size(), 4u);
    // Requests come in document order, so index 2 is the EMBED and index 3 the OBJECT. The
    // attributes go into maps so the checks do not depend on the order in which they were written.
    std::map<std::string, std::string> embed(host.loads[2].attributes.begin(),
                                             host.loads[2].attributes.end());
    EXPECT_EQ(embed["loop"], "yes");
    EXPECT_EQ(embed["width"], "10");
    std::map<std::string, std::string> object(host.loads[3].attributes.begin(),
                                              host.loads[3].attributes.end());
    // A PARAM inside the OBJECT reaches the viewer as one more attribute, its name as the key.
    EXPECT_EQ(object["p"], "1");
    // Every object is on its way: nothing more to load, nothing settled.
    EXPECT_EQ(page.view()->loadState, 3);
    EXPECT_EQ(HVIEW_ObjectsPending(page.view()), 0);

    // A class of a scheme no handler has said a page may load is not asked
    // for.
    Host other;
    Page unknown(&other);
    unknown.Load("<object data=obj.txt classid=\"clsid:x\"><param name=p value=1></object>");
    EXPECT_TRUE(other.Targets("_subview").empty());
}

TEST_F(HtmlView, WithoutAutomaticImagesFramesAndMapsStillLoad) {
    // Needs no undoing here, as TearDown restores the defaults. It must come before the load, for
    // the option is consulted when the page asks for its objects.
    HTML_OptionsInterface.SetOption("bAutoLoadImages", "FALSE");
    Page page(&host, "http://example.org/top.html");
    page.Load(
        "<frameset cols=\"50%,50%\"><frame src=left.html name=l><frame src=right.html>"
        "</frameset>");
    EXPECT_EQ(host.Targets("_subview"),
              (std::vector<std::string>{"http://example.org/left.html",
                                        "http://example.org/right.html"}));

    Host other;
    Page images(&other);
    images.Load("<img src=a.gif usemap=\"maps.html#m\"><p>text");
    EXPECT_TRUE(other.Targets("_subview").empty());
    // Entry 0 is the size report the host gets first. The document holding the image map is
    // fetched through a different host call from embedded objects, so it shows up as a sink in the
    // log and not among the subview targets.
    EXPECT_EQ(other.calls[1], "sink http://example.org/dir/maps.html#m");
    // Command 8 loads them after all.
    EXPECT_EQ(images.Command(VIEW_CMD_LOAD_IMAGES, nullptr), 1);
    EXPECT_EQ(other.Targets("_subview"), std::vector<std::string>{"http://example.org/dir/a.gif"});
}

TEST_F(HtmlView, AutomaticLoadsNeverGoToMailOrFromTheNetToLocalFiles) {
    Page net(&host, "http://example.org/p.html");
    // Of the four sources on this page from the net, the local file, the mailto and the smtp URL
    // are dropped without a request, and just the relative ok.gif goes out.
    net.Load(
        "<img src=\"file:///etc/passwd\"><iframe src=\"mailto:x@example.org\"></iframe>"
        "<img src=\"smtp://mail/\"><img src=ok.gif>");
    EXPECT_EQ(host.Targets("_subview"), std::vector<std::string>{"http://example.org/ok.gif"});

    Host local;
    Page file(&local, "file:///tmp/p.html");
    // A page that is itself a local file may show local pictures, whether it spells the URL in
    // full or relative to its own directory.
    file.Load("<img src=\"file:///tmp/a.gif\"><img src=b.gif>");
    EXPECT_EQ(local.Targets("_subview"),
              (std::vector<std::string>{"file:///tmp/a.gif", "file:///tmp/b.gif"}));
}

TEST_F(HtmlView, SizesAreSharedAndLoadingEndsWhenEveryObjectSettled) {
    Child a, b, c;
    Page page(&host);
    page.Load("<img src=a.gif><img src=a.gif><img src=b.gif width=5 height=6>text");
    // The second IMG of a source waits on the first one's request.
    ASSERT_EQ(host.loads.size(), 2u);
    // The slots form a list in document order: a.gif, a.gif again, b.gif. The request list
    // differs, because the second slot is still waiting: load 0 is the first a.gif, load 1 is
    // b.gif, and load 2 will be the second a.gif.
    HTMLDocument *document = page.document();
    HTMLObjectSlot *first = document->objects;
    HTMLObjectSlot *second = first->next;
    HTMLObjectSlot *fixed = second->next;
    // State 2 covers a slot whose request is out as well as one waiting for another slot's
    // request. Further on, 4 is a child without a size, 5 a child with one, and 3 a request sent
    // when the size is already known.
    EXPECT_EQ(first->state, 2);
    EXPECT_EQ(second->state, 2);

    Attach(page, host.loads[0], &a);
    // The child is given its parent before its host, so it cannot send reports before it has been
    // placed under the view.
    EXPECT_EQ(a.calls, (std::vector<std::string>{"parent 213", "host"}));
    EXPECT_EQ(first->state, 4);
    a.Size(20, 30);
    EXPECT_EQ(first->state, 5);
    // A picture came: the second asks now, and knows its size before its
    // child.
    ASSERT_EQ(host.loads.size(), 3u);
    EXPECT_EQ(host.Targets("_subview")[2], "http://example.org/dir/a.gif");
    EXPECT_EQ(second->state, 3);
    EXPECT_EQ(second->height, 20);
    EXPECT_EQ(second->width, 30);
    // With the size taken over from the first picture, attaching is enough to reach state 5. This
    // child never has to report a size of its own.
    Attach(page, host.loads[2], &b);
    EXPECT_EQ(second->state, 5);

    // Load 1 is b.gif, whose IMG gives width 5 and height 6. The child's report of 100 by 100 must
    // not move the text around it, so the rectangle stays 5 wide.
    Attach(page, host.loads[1], &c);
    c.Size(100, 100);
    EXPECT_EQ(fixed->placed, 1);  // its box was fixed by the page
    EXPECT_EQ(c.rect.right - c.rect.left, 5);

    // The three children end in three ways: complete, failed and partial. After two of them the
    // page is still loading (3); the third brings it to 1, and the host is told "loaded 1" even
    // though one picture failed.
    EXPECT_EQ(a.Loaded(1), 1);
    EXPECT_EQ(b.Loaded(-1), 1);
    EXPECT_EQ(page.view()->loadState, 3);
    EXPECT_EQ(c.Loaded(2), 1);
    EXPECT_EQ(page.view()->loadState, 1);
    EXPECT_EQ(host.calls.back(), "loaded 1");
    EXPECT_EQ(first->state, 8);
    EXPECT_EQ(second->state, 6);
    EXPECT_EQ(fixed->state, 7);
    // The failed and the partial ones can be loaded again.
    EXPECT_EQ(HVIEW_ObjectsPending(page.view()), 1);
}

// A picture the page shows many times is asked for once; when it cannot be
// shown the others fail with it without asking, and only Load Images asks
// again, once. A stop leaves them all to be asked for again.
TEST_F(HtmlView, APictureUsedAgainIsAskedForOnceAndAFailureAgainOnlyWhenTheUserAsks) {
    const std::vector<std::string> once = {"http://example.org/dir/x.png"};
    Page page(&host);
    // Write leaves the document open, unlike Load, so that more of the page can follow after the
    // picture has failed.
    page.Write("<img src=x.png alt=one><img src=x.png alt=two>");
    ASSERT_EQ(host.Targets("_subview"), once);
    HTMLObjectSlot *first = page.document()->objects;
    HTMLObjectSlot *second = first->next;
    EXPECT_EQ(second->state, 2);
    // What nothing can show the host shows as its blank view.
    void *blank = nullptr;
    // A blank view carrying an error stands for a failed load. No size or load report is sent by
    // the test: the view has to recognise the failure while attaching, and both slots are at 6 as
    // soon as the call returns.
    ASSERT_EQ(BLANK_ViewApi.Create(nullptr, 0, 0, nullptr, nullptr, &blank), 1);
    BLANK_SetError(blank, -404, once[0].c_str());
    ASSERT_EQ(HVIEW_Interface.AttachObject(page.handle(), blank, &BLANK_ViewApi,
                                           host.loads[0].request, 1),
              1);
    EXPECT_EQ(first->state, 6);
    EXPECT_EQ(second->state, 6);

    // Used again further down, it is not asked for again, and the page ends.
    page.Write("<p>More <img src=x.png alt=three>");
    page.End(1);
    EXPECT_EQ(host.Targets("_subview"), once);
    HTMLObjectSlot *third = second->next;
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->state, 6);
    EXPECT_EQ(page.view()->loadState, 1);

    // Three failed slots lead to one new request, since the later two wait on the first as they
    // did originally. The page counts as loading again until that request is answered.
    EXPECT_EQ(page.Command(VIEW_CMD_LOAD_IMAGES, nullptr), 1);
    EXPECT_EQ(host.Targets("_subview"), (std::vector<std::string>{once[0], once[0]}));
    EXPECT_EQ(page.view()->loadState, 3);
    // Status -5 with no child is a stop. Unlike a failure, which leaves 6, it puts the slot that
    // asked and the two waiting on it back to 0, the state from which they may be requested again.
    EXPECT_EQ(
        HVIEW_Interface.AttachObject(page.handle(), nullptr, nullptr, host.loads[1].request, -5),
        1);
    for (HTMLObjectSlot *slot : {first, second, third}) EXPECT_EQ(slot->state, 0);
    EXPECT_EQ(page.view()->loadState, 1);
}

// A document shown twice (as inline frames show one) ends without a size:
// it was shown all the same, and the second use asks for it then.
TEST_F(HtmlView, AnObjectThatEndsWithoutASizeLetsItsSecondUseAsk) {
    Child frame, again;
    Page page(&host);
    page.Load("<iframe src=doc.html></iframe><iframe src=doc.html></iframe>");
    ASSERT_EQ(host.loads.size(), 1u);
    Attach(page, host.loads[0], &frame);
    // A report of no size does not release the second frame, since the first may still fail. The
    // request follows when Loaded(1) settles the matter.
    frame.Size(-1, -1);
    EXPECT_EQ(host.loads.size(), 1u);
    frame.Loaded(1);
    ASSERT_EQ(host.Targets("_subview"),
              (std::vector<std::string>{"http://example.org/dir/doc.html",
                                        "http://example.org/dir/doc.html"}));
    Attach(page, host.loads[1], &again);
    EXPECT_EQ(again.Loaded(1), 1);
    EXPECT_EQ(page.view()->loadState, 1);
}

TEST_F(HtmlView, StoppedAndFailedAttachmentsSettleTheirSlots) {
    Page page(&host);
    page.Load("<img src=a.gif><img src=b.gif>");
    ASSERT_EQ(host.loads.size(), 2u);
    HTMLObjectSlot *first = page.document()->objects;
    // The two statuses are handled differently: -5 means stopped and returns the slot to 0, while
    // -14 is a failure and leaves it at 6. This decides which of the two the request pass further
    // down picks up again.
    EXPECT_EQ(
        HVIEW_Interface.AttachObject(page.handle(), nullptr, nullptr, host.loads[0].request, -5),
        1);
    EXPECT_EQ(first->state, 0);
    EXPECT_EQ(
        HVIEW_Interface.AttachObject(page.handle(), nullptr, nullptr, host.loads[1].request, -14),
        1);
    EXPECT_EQ(first->next->state, 6);
    // A request given back once is not known a second time (asked before
    // any new request can take its freed address).
    Child late;
    // Attaching takes charge of the child even when it is refused: the unknown request gives an
    // error, and the view destroys the child itself. A caller must not destroy it once more.
    EXPECT_EQ(HVIEW_Interface.AttachObject(page.handle(), &late, Child::Table(),
                                           host.loads[1].request, 1),
              RC_BAD_ARGUMENT);
    EXPECT_EQ(late.calls, std::vector<std::string>{"destroy"});
    // The next data block asks again for the one given back, and only that.
    HVIEW_RequestObjects(page.view(), 0);
    ASSERT_EQ(host.loads.size(), 3u);
    EXPECT_EQ(host.loads[2].url, host.loads[0].url);
    EXPECT_EQ(first->state, 2);
    // Repeating the pass is harmless: the slot now has its request out (state 2) and the other one
    // has failed, so no load is added.
    HVIEW_RequestObjects(page.view(), 0);
    EXPECT_EQ(host.loads.size(), 3u);
}

TEST_F(HtmlView, BackgroundImageSettlesLikeAnyObject) {
    Child background;
    Page page(&host);
    // The background has a slot of its own in the document and is not in the objects list, yet it
    // goes through the same steps of request, attachment, size and end. Its failure also ends the
    // load of the page with 1.
    page.Load("<body background=bg.gif>x");
    ASSERT_EQ(host.loads.size(), 1u);
    Attach(page, host.loads[0], &background);
    EXPECT_EQ(background.calls, (std::vector<std::string>{"parent 332", "host"}));
    background.Size(64, 32);
    EXPECT_EQ(page.document()->background->height, 64);
    EXPECT_EQ(page.document()->background->width, 32);
    background.Loaded(-1);
    EXPECT_EQ(page.view()->loadState, 1);
}

TEST_F(HtmlView, ChildrenAreDestroyedWithTheView) {
    // Declared outside the inner block so that it is still there to record the destroy call made
    // when the page goes.
    Child child;
    {
        Page page(&host);
        page.Load("<img src=a.gif>");
        Attach(page, host.loads[0], &child);
        HVIEW_Interface.SetMode(page.handle(), 1);
    }
    EXPECT_EQ(child.calls, (std::vector<std::string>{"parent 213", "host", "mode 1", "destroy"}));
}

// A child attached after the window's mode was last given gets it the next
// time the mode is given, even unchanged; a new mode reaches every child.
TEST_F(HtmlView, EveryChildGetsTheModeWhenItIsGiven) {
    Child a, b;
    Page page(&host);
    page.Load("<img src=a.gif><img src=b.gif>");
    ASSERT_EQ(host.loads.size(), 2u);
    Attach(page, host.loads[0], &a);
    // Mode 1 is given once before b exists and once after. The second time a is passed over
    // because it has the mode already and b receives it, so each log holds it once; the change to
    // 2 then reaches both.
    HVIEW_Interface.SetMode(page.handle(), 1);
    Attach(page, host.loads[1], &b);
    HVIEW_Interface.SetMode(page.handle(), 1);
    HVIEW_Interface.SetMode(page.handle(), 2);
    EXPECT_EQ(std::count(a.calls.begin(), a.calls.end(), "mode 1"), 1);
    EXPECT_EQ(std::count(b.calls.begin(), b.calls.end(), "mode 1"), 1);
    EXPECT_EQ(a.calls.back(), "mode 2");
    EXPECT_EQ(b.calls.back(), "mode 2");
}

// Views inside views: a page that would load itself again, through any of
// its ancestors, is not loaded, and nesting stops at a fixed depth.
TEST_F(HtmlView, NestedViewsNeitherRecurseNorNestWithoutEnd) {
    // Pages the top view owns go with it, before their buffer pools.
    std::vector<std::unique_ptr<Page>> pages;
    Page top(&host, "http://example.org/a.html");
    top.Load("<iframe src=1.html></iframe>");
    ASSERT_EQ(host.Targets("_subview"), std::vector<std::string>{"http://example.org/1.html"});

    // Each page is streamed into a view that the top view then hosts.
    HTMLView *parent = top.view();
    void *request = host.loads.back().request;
    // The limit lies beyond the depth at which the loop breaks, so a view that kept nesting would
    // fail the checks inside and the test would still end.
    for (int level = 1; level < HTML_MAX_VIEW_DEPTH + 2; level++) {
        const std::string url = "http://example.org/" + std::to_string(level) + ".html";
        pages.push_back(std::make_unique<Page>(nullptr, url.c_str()));
        Page &page = *pages.back();
        // The page is begun and attached before its text is loaded, because its iframes can be
        // judged against their ancestors only once it stands below them.
        page.Begin();
        ASSERT_EQ(HVIEW_Interface.AttachObject(parent->handle, page.handle(), &HVIEW_Interface,
                                               request, 1),
                  1);
        size_t before = host.loads.size();
        // Three frames, of which one may load: a.html is the top page, the second is this page
        // itself with a fragment added, which does not make it another document, and the third is
        // the next level. The count taken just before makes exactly that one request visible.
        page.Load("<iframe src=a.html></iframe><iframe src=\"" + url +
                  "#x\"></iframe>"
                  "<iframe src=" +
                  std::to_string(level + 1) + ".html></iframe>");
        // The view now belongs to the top view, which destroys it with its other children. Without
        // this the Page object would destroy it a second time.
        page.Disown();
        // Only the new page goes out, passed up to the window's host.
        if (level + 1 >= HTML_MAX_VIEW_DEPTH) {
            EXPECT_EQ(host.loads.size(), before) << level;
            break;
        }
        ASSERT_EQ(host.loads.size(), before + 1) << level;
        EXPECT_EQ(host.loads.back().url,
                  "http://example.org/" + std::to_string(level + 1) + ".html");
        EXPECT_EQ(host.loads.back().target, "_subview");
        request = host.loads.back().request;
    }
}

// ---- Targets and refresh

TEST_F(HtmlView, RefreshValuesAreParsed) {
    // The rows with 0 seconds expect no refresh at all. Elsewhere the delay is kept between 1 and
    // 86400: "0" and "-4" give 1, and 99999999999 gives 86400. Without a URL the page itself is
    // loaded again. Spaces around the names and parameters that mean nothing here, such as loop=1,
    // are passed over.
    struct Case {
        const char *value;
        int seconds;
        const char *url;
        const char *target;
        int refused = 0;
    } cases[] = {
        {"0", 1, "http://example.org/dir/page.html", nullptr},
        {"5; URL=next.html", 5, "http://example.org/dir/next.html", nullptr},
        {"3;loop=1; url = /x.html ;target=main", 3, "http://example.org/x.html", "main"},
        {"12345;URL=a.html", 0, nullptr, nullptr},
        {"7;URL=", 0, nullptr, nullptr},
        {"99999999999", 86400, "http://example.org/dir/page.html", nullptr},
        {"-4", 1, "http://example.org/dir/page.html", nullptr},
        // Kept, to say when its time comes that the page may not go there.
        {"2;URL=mailto:x@example.org", 2, "mailto:x@example.org", nullptr, 1},
        {"2;URL=error:-13", 2, "error:-13", nullptr, 1},
        // The URL is read whole, as every other route reads it: its host
        // is the one after the '@'.
        {"1;URL=http://127.0.0.2;@www.example.org:48300/", 1,
         "http://127.0.0.2;@www.example.org:48300/", nullptr},
        {"1; URL=ftp://h/d;type=d target=t", 1, "ftp://h/d;type=d", "t"},
    };
    for (const Case &c : cases) {
        // A fresh host and page for each row, so a refresh left by one value cannot pass for the
        // result of the next.
        Host h;
        Page page(&h);
        page.Begin();
        HVIEW_ParseRefresh(page.view(), c.value);
        HTMLView *view = page.view();
        EXPECT_EQ(view->refreshSeconds, c.seconds) << c.value;
        if (c.url) {
            ASSERT_NE(view->refreshURL, nullptr) << c.value;
            EXPECT_STREQ(view->refreshURL, c.url) << c.value;
            EXPECT_EQ(view->refreshRefused, c.refused) << c.value;
        }
        // A target is compared when the row names one, and must be null when a refresh was
        // accepted without one. For rejected values it is not looked at.
        if (c.target) {
            EXPECT_STREQ(view->refreshTarget, c.target);
        } else if (c.seconds) {
            EXPECT_EQ(view->refreshTarget, nullptr);
        }
    }
}

TEST_F(HtmlView, RefreshComesFromTheHeaderOrAMeta) {
    Page header(&host);
    // The header has to be in place before the load begins. The relative URL is then joined to the
    // address of the page: b.html becomes /dir/b.html.
    header.AddResponseHeader("Refresh", "4;URL=b.html");
    header.Load("x");
    EXPECT_EQ(header.view()->refreshSeconds, 4);
    EXPECT_STREQ(header.view()->refreshURL, "http://example.org/dir/b.html");
}

TEST_F(HtmlView, ChildLoadsGoWhereTheirTargetsSay) {
    Child left, right;
    Page top(&host, "http://example.org/frames.html");
    top.Load(
        "<frameset cols=\"50%,50%\"><frame src=a.html name=left><frame src=b.html name=right>"
        "</frameset>");
    ASSERT_EQ(host.loads.size(), 2u);
    Attach(top, host.loads[0], &left);
    Attach(top, host.loads[1], &right);
    // Drops the two frame requests, so the indexes below count just the loads that the frames ask
    // for.
    host.loads.clear();

    // Sends a link request the way a real child does, through the host table and context it was
    // attached with. The address is the same each time, so it is the target that decides the
    // route.
    auto load = [&](Child &from, const char *target) {
        LoadRequest request = {};
        request.url = "http://example.org/new.html";
        return from.host->LoadURL(from.hostContext, &from, nullptr, &request, 0, target, 0);
    };
    load(left, "right");
    // A sibling frame with that name is found in this view, and its child is told to load in
    // place. Nothing is passed to the outer host, which is why four loads are counted below for
    // five requests.
    EXPECT_EQ(right.calls.back(), "load http://example.org/new.html _self");
    load(left, "_parent");
    load(left, "_top");
    load(left, "elsewhere");
    load(left, "_self");
    ASSERT_EQ(host.loads.size(), 4u);
    // Seen from the outer host the parent of the frame is this view, so "_parent" goes out as
    // "_self". "_top" and a name no frame here has are passed on unchanged, and "_self" becomes a
    // new subview request for the slot of the frame.
    EXPECT_EQ(host.loads[0].target, "_self");
    EXPECT_EQ(host.loads[1].target, "_top");
    EXPECT_EQ(host.loads[2].target, "elsewhere");
    EXPECT_EQ(host.loads[3].target, "_subview");
    // The frame's own slot is loaded again; the frameset stays.
    EXPECT_EQ(top.document()->objects->state, 2);
    EXPECT_EQ(top.view()->loadState, 3);
}

TEST_F(HtmlView, LinksWithoutTargetGoToTheBaseTarget) {
    Page page(&host);
    page.Load("<base target=main><a href=x.html>x</a>");
    LoadRequest request = {};
    request.url = "http://example.org/x.html";
    HVIEW_LoadURL(page.view(), nullptr, &request, 0, "", 0);
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0].target, "main");
}

// ---- Focus

TEST_F(HtmlView, FocusMovesAlongTextFieldsAndChildViewers) {
    Child viewer;
    Page page(&host);
    page.Load(
        "<form><input name=a><input type=checkbox name=c><img src=v.gif><textarea name=t>"
        "</textarea></form>");
    HTMLView *view = page.view();
    viewer.focusAnswer = 1;
    Attach(page, host.loads[0], &viewer);
    // Clears what loading and attaching logged, so the last entry checked below can come from
    // nothing but the focus moves.
    host.calls.clear();

    // 0 asks for the first place that takes the focus, and 2 further down moves on from the
    // current one. The candidates in document order are the text field, the check box, the viewer
    // and the text area.
    EXPECT_EQ(HVIEW_MoveFocus(view, 0), 1);
    ASSERT_NE(view->focusElement, nullptr);
    EXPECT_EQ(view->focusElement->type, HTMLElementType::FormEdit);
    // focusChild tells who holds the focus: the view's own handle while one of its fields or the
    // view as a whole has it, the child while a viewer has it, and null when it is elsewhere.
    EXPECT_EQ(view->focusChild, page.handle());
    // The check box is passed over; the viewer takes the focus.
    EXPECT_EQ(HVIEW_MoveFocus(view, 2), 1);
    EXPECT_EQ(view->focusChild, &viewer);
    // The viewer hands it on forwards: the text area is next.
    viewer.host->RequestFocus(viewer.hostContext, &viewer, 1);
    EXPECT_EQ(view->focusElement->type, HTMLElementType::FormTextArea);
    // Past the last field the focus leaves the view.
    HVIEW_FocusNext(view, 1, 0);
    EXPECT_EQ(view->focusChild, nullptr);
    // The direction goes with the request to the outer host, so it can carry on with whatever
    // follows this view.
    EXPECT_EQ(host.calls.back(), "focus move 1");
    // Focus 1 on the view takes it as a whole, without telling the host.
    host.calls.clear();
    EXPECT_EQ(HVIEW_Interface.Focus(page.handle(), 1), 1);
    EXPECT_EQ(view->focusChild, page.handle());
    EXPECT_EQ(view->focusElement, nullptr);
    EXPECT_TRUE(host.calls.empty());
    // A child giving up leaves the view without focus.
    viewer.host->RequestFocus(viewer.hostContext, &viewer, 3);
    EXPECT_EQ(view->focusChild, nullptr);
    EXPECT_EQ(host.calls.back(), "focus move 3");
}

// ---- Commands

// A command the view lacks, or that nothing in it can run now, gets the
// answers every view gives: the edit commands go to the focused viewer,
// and one that answers a query but cannot run the command has not run it.
TEST_F(HtmlView, CommandsItLacksGetTheAnswersEveryViewGives) {
    Child viewer;
    Page page(&host);
    page.Load("<p>text<img src=v.gif>");
    HTMLView *view = page.view();
    // No viewer is focused at this point, so the two edit commands have nowhere to go and are
    // answered like 42, which nothing knows.
    for (int command : {int(VIEW_CMD_COPY), int(VIEW_CMD_PASTE), 42}) {
        EXPECT_EQ(HVIEW_Interface.QueryCommand(page.handle(), command, nullptr),
                  VIEW_CMD_LACKED_QUERY)
            << command;
        EXPECT_EQ(HVIEW_Interface.DoCommand(page.handle(), command, nullptr), VIEW_CMD_LACKED_DO)
            << command;
    }

    // A copy by value: the shared table must keep its own entries for the other tests. The lambda
    // captures nothing, which is what lets it stand in for a plain function pointer.
    API_View queryOnly = *Child::Table();
    queryOnly.QueryCommand = [](void *, int command, void *) {
        return command == VIEW_CMD_COPY ? 1 : 0;
    };
    // A null entry says the viewer can run no commands. The view has to test for it before
    // calling, although the query for Copy is answered with 1.
    queryOnly.DoCommand = nullptr;
    viewer.focusAnswer = 1;
    EXPECT_EQ(
        HVIEW_Interface.AttachObject(page.handle(), &viewer, &queryOnly, host.loads[0].request, 1),
        1);
    EXPECT_EQ(HVIEW_MoveFocus(view, 0), 1);
    ASSERT_EQ(view->focusChild, &viewer);
    EXPECT_EQ(HVIEW_Interface.QueryCommand(page.handle(), VIEW_CMD_COPY, nullptr), 1);
    // The query alone would suggest that Copy works. The answer to running it must still be the
    // one for a lacking command, so that a caller does not take the copy as done.
    EXPECT_EQ(HVIEW_Interface.DoCommand(page.handle(), VIEW_CMD_COPY, nullptr), VIEW_CMD_LACKED_DO);
    EXPECT_EQ(HVIEW_Interface.DoCommand(page.handle(), VIEW_CMD_PASTE, nullptr),
              VIEW_CMD_LACKED_DO);
}

TEST_F(HtmlView, FindWalksTheMatchesInOrder) {
    // Bit 1 of the flags starts from the top and bit 2 asks for matching case. Matches may
    // overlap: "aa" is found in "aaaa" at 0, 1 and 2. Text runs on across a change of font, so
    // split<b>word</b> matches, but not across a picture or a line break. Case is ignored for
    // ASCII letters and not for the bytes e9 and c9.
    struct Case {
        const char *html;
        const char *text;
        uint32_t flags;
        int count;
    } cases[] = {
        {"<p>one Two one<p>ONE", "one", 0, 3},
        {"<p>one Two one<p>ONE", "ONE", 2, 1},
        {"<p>split<b>word</b> and split <b>word</b>", "splitword", 0, 1},
        {"<p>before<img src=x.gif>after", "beforeafter", 0, 0},
        {"<p>line<br>break", "linebreak", 0, 0},
        {"<p>aaaa", "aa", 0, 3},
        {"<p>caf\xe9 CAF\xc9", "caf\xe9", 0, 1},
        {"<p>nothing here", "absent", 0, 0},
    };
    for (const Case &c : cases) {
        Host h;
        Page page(&h);
        page.Load(c.html);
        FindRequest find = {c.text, c.flags | 1};
        int found = 0;
        // The first search starts at the top; clearing bit 1 after a hit makes the next one go on
        // from the selection. The limit of 10 ends the loop if a search should keep finding the
        // same place.
        while (page.Command(VIEW_CMD_FIND, &find) == 1 && found < 10) {
            found++;
            find.flags &= ~1u;
        }
        EXPECT_EQ(found, c.count) << c.html << " / " << c.text;
    }
}

TEST_F(HtmlView, FindSelectsTheMatchAndKeepsItWhenNoneFollows) {
    Page page(&host);
    page.Load("<p>alpha beta<p>gamma beta");
    FindRequest find = {"beta", 1};
    ASSERT_EQ(page.Command(VIEW_CMD_FIND, &find), 1);
    find.flags = 0;
    ASSERT_EQ(page.Command(VIEW_CMD_FIND, &find), 1);
    HTMLDocument *document = page.document();
    HTMLTextPosition start = document->selectionStart, end = document->selectionEnd;
    // Positions are an element and an index within its text, so the characters lie at the text
    // offset of the element plus that index. The end is exclusive, four past the start for this
    // word of four letters.
    EXPECT_EQ(std::string(HTML_TextAt(document, start.element->textOffset) + start.index, 4),
              "beta");
    EXPECT_EQ(end.element, start.element);
    EXPECT_EQ(end.index, start.index + 4);
    // Both occurrences are used up by now. The search answers 0 without wrapping round, and the
    // selection stays on the last hit, so the reader keeps the place.
    EXPECT_EQ(page.Command(VIEW_CMD_FIND, &find), 0);
    EXPECT_EQ(document->selectionStart.element, start.element);
    EXPECT_EQ(document->selectionStart.index, start.index);
    FindRequest empty = {"", 0};
    EXPECT_EQ(HTML_FindText(page.view(), &empty), RC_BAD_ARGUMENT);
}

TEST_F(HtmlView, SaveFormatsAndGotoPosition) {
    Page page(&host);
    page.Load("<p>x<a name=here>anchor</a>");
    // Room for one entry although the view offers two formats. The query writes no more than the
    // given count, then sets the count to the full number, 2, so a caller learns how large an
    // array it needs.
    ViewSaveFormat formats[1];
    ViewSaveRequest save = {1, formats, nullptr, 0, 0, 0};
    EXPECT_EQ(HVIEW_Interface.QueryCommand(page.handle(), VIEW_CMD_SAVE, &save), 1);
    EXPECT_EQ(save.format_count, 2);
    EXPECT_STREQ(formats[0].name, "HTML");
    EXPECT_STREQ(formats[0].pattern, "*.html");
    // The directory does not exist, so the file cannot be created; the command reports -1.
    save.path = "/nonexistent-directory/x.html";
    EXPECT_EQ(page.Command(VIEW_CMD_SAVE, &save), -1);
    save.chosen = 2;
    EXPECT_EQ(page.Command(VIEW_CMD_SAVE, &save), -1);

    // The fragment is remembered as a position to go to, and HTML_GotoPosition does the scrolling.
    // The cast is there because the command takes its argument as a non-const pointer.
    EXPECT_EQ(page.Command(VIEW_CMD_GOTO_FRAGMENT, const_cast<char *>("here")), 1);
    EXPECT_EQ(HTML_GotoPosition(page.view()), 1);
    // The document is complete: the position was used up.
    EXPECT_EQ(page.view()->gotoPosition, nullptr);
    EXPECT_EQ(HTML_GotoPosition(page.view()), RC_BAD_ARGUMENT);
    // Anchor names are matched with their case: "here" is found and "HERE" is not.
    EXPECT_NE(HTML_FindAnchor(page.document(), "here"), nullptr);
    EXPECT_EQ(HTML_FindAnchor(page.document(), "HERE"), nullptr);
    EXPECT_EQ(HVIEW_Interface.QueryCommand(page.handle(), VIEW_CMD_LOAD_FINISHED, nullptr), 1);
}

// A save over a file keeps that file's mode (View Source saves into a
// private temporary file); a new file gets the user's normal mode.
TEST_F(HtmlView, ASaveKeepsTheModeOfTheFileItReplaces) {
    Page page(&host);
    page.Load("<p>private page");
    const std::string dir = testsupport::MakeTempDir("htmlsave");
    const std::string existing = dir + "/source.txt", fresh = dir + "/new.html";
    ASSERT_TRUE(testsupport::WriteFile(existing, "old"));
    ASSERT_EQ(chmod(existing.c_str(), 0600), 0);
    // The mask decides the mode of a new file: 0666 without 022 is the 0644 expected below. It
    // belongs to the whole process, so it is put back as soon as both saves are done and before
    // any check that could leave the test.
    const mode_t mask = umask(022);
    ViewSaveRequest save = {0, nullptr, existing.c_str(), 0, 0, 0};
    EXPECT_EQ(page.Command(VIEW_CMD_SAVE, &save), 1);
    save.path = fresh.c_str();
    EXPECT_EQ(page.Command(VIEW_CMD_SAVE, &save), 1);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(testsupport::ReadFile(existing).find("private page"), std::string::npos);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A save cut short (a full disk) leaves the old file whole and nothing
    // beside it.
    const std::string before = testsupport::ReadFile(existing);
    ASSERT_TRUE(testsupport::WriteFile(existing, "old"));
    {
        // Four bytes are fewer than the page holds, so writing fails part of the way. The limit is
        // confined to this block, as reading back and cleaning up should run without it.
        testsupport::FileSizeLimit limit(4);
        save.path = existing.c_str();
        EXPECT_EQ(page.Command(VIEW_CMD_SAVE, &save), -1);
    }
    EXPECT_EQ(testsupport::ReadFile(existing), "old");
    // The listing must hold the two known files and nothing more; a temporary file left over from
    // the failed save would show up here.
    EXPECT_EQ(testsupport::DirectoryNames(dir), (std::set<std::string>{"new.html", "source.txt"}));
    testsupport::RemoveTree(dir);
}

TEST_F(HtmlView, QueriesAnswerLinksAndObjects) {
    Page page(&host);
    page.Load(
        "<a href=link.html><img src=map.gif ismap border=2 width=50 height=50></a>"
        "<a href=plain.html>plain</a>");
    HTMLDocument *document = page.document();
    HTMLElement *image = document->objects->element;
    void *out = nullptr;
    // The number selects what is asked about the element: 16 gives the address of the picture and
    // 4 that of the link around it. With a null element the question is about the page: 1 gives
    // its address, 2 its handle, and 9 is unknown.
    ASSERT_EQ(HVIEW_Interface.Query(page.handle(), image, 16, 1, &out), 1);
    EXPECT_STREQ(static_cast<char *>(out), "http://example.org/dir/map.gif");
    HTMLView *view = page.view();
    // A server-side map adds the pointer position to the link, measured inside the border: 12 and
    // 7 from the corner, less the border of 2, give "?10,5".
    view->pointerX = image->rect.left + 12;
    view->pointerY = image->rect.top + 7;
    ASSERT_EQ(HVIEW_Interface.Query(page.handle(), image, 4, 1, &out), 1);
    EXPECT_STREQ(static_cast<char *>(out), "http://example.org/dir/link.html?10,5");
    ASSERT_EQ(HVIEW_Interface.Query(page.handle(), nullptr, 0, 1, &out), 1);
    EXPECT_STREQ(static_cast<char *>(out), "http://example.org/dir/page.html");
    ASSERT_EQ(HVIEW_Interface.Query(page.handle(), nullptr, 0, 2, &out), 1);
    EXPECT_EQ(out, page.handle());
    EXPECT_EQ(HVIEW_Interface.Query(page.handle(), nullptr, 0, 9, &out), RC_BAD_ARGUMENT);
}

TEST_F(HtmlView, OneViewPerDocumentAndOneHost) {
    Page page(&host);
    page.Load("x");
    void *second = nullptr;
    // The document already has its view, so a second one for the same media is refused with -1.
    // The attempt to replace the host is refused in the same way.
    EXPECT_EQ(HVIEW_Interface.Create(page.media(), 0, 0, nullptr, nullptr, &second), -1);
    Host other;
    EXPECT_EQ(HVIEW_Interface.SetHost(page.handle(), &other, Host::Table()), -1);
    EXPECT_EQ(host.calls.front(), "size -1 -1");
    EXPECT_EQ(HVIEW_Interface.Activate(page.handle(), 1), 0);  // no parent widget yet
}

TEST_F(HtmlView, OptionsChangedLaysOutAgainButKeepsAFramesMargins) {
    Page page(&host);
    page.Load("<p>some words to lay out");
    HTMLView *view = page.view();
    HTMLDocument *document = page.document();
    ASSERT_GT(document->lineCount, 0);
    // Copied before the options change, because the document is laid out again in place and its
    // height is overwritten.
    const int32_t height = document->height;
    HTML_OptionsInterface.SetOption("iUserTextSize", "4");
    HTML_OptionsInterface.SetOption("BODY margin-top", "50");
    EXPECT_EQ(page.Command(VIEW_CMD_OPTIONS_CHANGED, nullptr), 1);
    // The top margin alone grows from 20 to 50, which accounts for 30. A strictly larger gain
    // shows that the bigger text was laid out again too.
    EXPECT_GT(document->height, height + 30);

    char name[] = "MARGINHEIGHT", value[] = "3";
    char *names[] = {name};
    char *values[] = {value};
    // A margin given by the frame takes precedence from here on: the option still says 50 when the
    // command is repeated, and the layout keeps 3. The names and values are arrays because the
    // call takes non-const strings.
    HVIEW_ApplyFrameMargins(view, 1, names, values);
    EXPECT_EQ(view->layout.marginHeight, 3);
    page.Command(VIEW_CMD_OPTIONS_CHANGED, nullptr);
    EXPECT_EQ(view->layout.marginHeight, 3);
}

// ---- What the view shows equals a fresh layout of the same document

// The layout of every element and the line table, for comparing two runs.
struct LayoutRecord {
    // One row per element: type, left, right, top, bottom, baseline and text length. Plain numbers
    // are kept instead of pointers, so records of two different documents can be compared.
    std::vector<std::vector<int32_t>> elements;
    // One row per line: the indexes of its first and last element, then top and bottom. A final
    // row of two numbers holds the width and height of the document.
    std::vector<std::vector<int32_t>> lines;
    bool operator==(const LayoutRecord &other) const {
        return elements == other.elements && lines == other.lines;
    }
};

// Where two records first differ.
std::string FirstDifference(const LayoutRecord &a, const LayoutRecord &b) {
    auto text = [](const std::vector<int32_t> &v) {
        std::string t;
        for (int32_t n : v) t += std::to_string(n) + " ";
        return t;
    };
    // Elements are compared before lines, and each loop stops at the shorter of the two lists. The
    // counts at the end are what is left to report when the common part agrees and one record is
    // longer.
    for (size_t i = 0; i < a.elements.size() && i < b.elements.size(); i++)
        if (a.elements[i] != b.elements[i])
            return "element " + std::to_string(i) + ": " + text(a.elements[i]) + "/ " +
                   text(b.elements[i]);
    for (size_t i = 0; i < a.lines.size() && i < b.lines.size(); i++)
        if (a.lines[i] != b.lines[i])
            return "line " + std::to_string(i) + ": " + text(a.lines[i]) + "/ " + text(b.lines[i]);
    return "counts " + std::to_string(a.elements.size()) + " " + std::to_string(b.elements.size()) +
           " " + std::to_string(a.lines.size()) + " " + std::to_string(b.lines.size());
}

LayoutRecord Record(const HTMLDocument *document) {
    LayoutRecord record;
    // Numbers the elements in list order. A line names its ends by pointer, which means nothing in
    // another document, while the index does.
    std::map<const HTMLElement *, int32_t> index;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
        index[e] = static_cast<int32_t>(record.elements.size());
        // A baseline is asked for just where the element is text or an image; the others record 0
        // in its place.
        const bool based = e->type == HTMLElementType::Text || e->type == HTMLElementType::Image;
        record.elements.push_back({static_cast<int32_t>(e->type), e->rect.left, e->rect.right,
                                   e->rect.top, e->rect.bottom, based ? HTML_Baseline(e) : 0,
                                   e->type == HTMLElementType::VerticalTab ? 0 : e->textLength});
    }
    for (int32_t i = 0; i < document->lineCount; i++) {
        const HTMLLineEnds line = HTML_LineAt(document, i);
        // An end that is null or not in the element list is recorded as -1. Testing with count
        // first avoids adding an entry for it to the map.
        record.lines.push_back({index.count(line.first) ? index[line.first] : -1,
                                index.count(line.last) ? index[line.last] : -1, line.top,
                                line.bottom});
    }
    record.lines.push_back({document->width, document->height});
    return record;
}

// The element the first visible line starts with covers the scroll
// position: the view paints from there.
void ExpectVisibleRangeAt(HTMLView *view, int32_t y) {
    HTMLDocument *document = HVIEW_Document(view);
    // The scroll position is set directly, as there is no window with a scrollbar. The visible
    // range is derived from it, so it has to be updated afterwards and before it is read.
    view->layout.scrollY = y;
    HVIEW_UpdateVisibleRange(view);
    ASSERT_NE(document->firstVisible, nullptr) << "at " << y;
    ASSERT_NE(document->lastVisible, nullptr) << "at " << y;
    const int32_t bottom = y + view->layout.contentRect.bottom;
    // Some element of the visible range reaches into the window.
    bool reaches = false;
    for (HTMLElement *e = document->firstVisible; e; e = e->next) {
        // An element counts when it overlaps the span from y to the bottom of the window and is
        // wider than nothing; one that merely touches an edge, or an empty box, would put nothing
        // on the screen.
        if (e->rect.bottom > y && e->rect.top < bottom && e->rect.right > e->rect.left)
            reaches = true;
        // Checked after the element was examined, since the last visible one belongs to the range.
        if (e == document->lastVisible) break;
    }
    EXPECT_TRUE(reaches) << "nothing drawn at " << y << " of " << document->height;
}

// A page of paragraphs, lists, a table and images, some with their size
// given and some without.
std::string RandomPage(uint32_t seed, int *images) {
    // A small generator of its own, so a seed named in a failure brings back the same page. The
    // multiplication spreads neighbouring seeds apart, and unsigned arithmetic wraps round by
    // definition.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so they are shifted out before
        // the remainder is taken. The result runs from 0 to n - 1, and n must not be 0.
        return (state >> 8) % n;
    };
    static const char *kWords[] = {"alpha", "be",          "gamma", "delta-epsilon",
                                   "z",     "information", "of",    "the"};
    std::string page = "<title>t</title>";
    *images = 0;
    for (int block = 0; block < 30; block++) {
        // Values 3 to 5 fall to the default, so about half of the blocks are paragraphs and the
        // rest lists, tables and pictures.
        switch (next(6)) {
        case 0:
            page += "<ul><li>one item<li>two items here</ul>";
            break;
        case 1:
            page +=
                "<table border><tr><td>cell one<td>cell <b>two</b><tr><td colspan=2>wide "
                "cell</table>";
            break;
        case 2:
            // Forty names for the pictures of one page let a name come up twice, which brings in
            // the waiting on an earlier request. About a third have their size given and must not
            // move the text when they arrive.
            page += "<img src=i" + std::to_string(next(40)) + ".png" +
                    (next(3) == 0 ? " width=30 height=20" : "") + " alt=\"a picture\">";
            ++*images;
            break;
        default:
            page += "<p>";
            // Between 0 and 59 words, so a paragraph may be empty or run over many lines.
            for (uint32_t w = next(60); w > 0; w--) {
                page += kWords[next(8)];
                page += ' ';
            }
            break;
        }
    }
    return page + "<p>the end";
}

// Streams `html` into a view in blocks of a random size, its images
// attaching, getting a size or failing at random points, the data ending
// or stopped; then every screen's visible range reaches into the window
// and a whole layout of the document changes nothing.
void ExpectProgressiveEqualsWhole(const std::string &html, uint32_t seed, int mode, int32_t width) {
    // Set before the page exists, since the mode governs how text is laid out again while it
    // loads. TearDown restores it after the test.
    HTML_Options.reformatHandling = mode;
    viewtest::Host pageHost;
    std::vector<std::unique_ptr<Child>> children;  // outlive the page, which destroys them
    // The window is 300 high; the steps taken while scrolling further down are chosen to suit
    // that.
    Page page(&pageHost, "http://example.org/page.html", RECT{0, width, 0, 300});
    uint32_t state = seed;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    size_t settled = 0;
    auto settleSome = [&](bool all) {
        // The size is read anew each time round, because settling one picture can release others
        // that waited on it and so add loads. With `all` the loop runs until none is left;
        // otherwise it stops at random, on average leaving some for a later block.
        while (settled < pageHost.loads.size() && (all || next(3) == 0)) {
            auto child = std::make_unique<Child>();
            // A reference into a list that can grow while a child reports. It is used for nothing
            // but the request passed to AttachObject, and not touched after that call.
            const viewtest::Load &load = pageHost.loads[settled++];
            switch (next(4)) {
            case 0:  // refused by the conductor
                HVIEW_Interface.AttachObject(page.handle(), nullptr, nullptr, load.request, -14);
                // No child was attached, so the unused one is dropped here. Those that were
                // attached are kept at the end of the loop, since the page holds on to them.
                continue;
            case 1:  // a failed load's blank view: no size
                EXPECT_EQ(HVIEW_Interface.AttachObject(page.handle(), child.get(), Child::Table(),
                                                       load.request, 1),
                          1);
                child->Size(-1, -1);
                child->Loaded(-1);
                break;
            default:
                EXPECT_EQ(HVIEW_Interface.AttachObject(page.handle(), child.get(), Child::Table(),
                                                       load.request, 1),
                          1);
                // Heights from 10 to 69 and widths from 10 to 309, enough for a picture to wrap
                // onto a line of its own in a view 400 wide.
                child->Size(10 + static_cast<int>(next(60)), 10 + static_cast<int>(next(300)));
                child->Loaded(1);
                break;
            }
            children.push_back(std::move(child));
        }
    };
    // Blocks of 1 to 2000 bytes, the same size through one load, so tags and words are cut at
    // arbitrary places.
    const size_t block = 1 + next(2000);
    const bool stopped = next(4) == 0;
    // One load in four is stopped, at a point from the middle to the end: for 1000 bytes somewhere
    // from 500 to 1000. The rest are written whole.
    const size_t cut =
        stopped ? html.size() / 2 + next(static_cast<uint32_t>(html.size() / 2 + 1)) : html.size();
    for (size_t at = 0; at < cut; at += block) {
        page.WriteBlock(html.data() + at, std::min(block, cut - at));
        settleSome(false);
    }
    // The data end before the remaining pictures are settled, so some of them arrive in a page
    // that is already complete or stopped.
    page.End(stopped ? -5 : 1);
    settleSome(true);
    HTMLDocument *document = page.document();
    HTMLView *view = page.view();
    ASSERT_GT(document->lineCount, 0);

    // Each child stands where placing every child anew puts it: the runs
    // moved every child whose line they laid out again.
    std::vector<std::pair<Child *, RECT>> given;
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        if (slot->child) given.emplace_back(Child::Of(slot->child), Child::Of(slot->child)->rect);
    HVIEW_PlaceChildViews(view);
    for (const auto &[child, rect] : given)
        EXPECT_TRUE(RECT_Equal(&rect, &child->rect))
            << "child at " << rect.left << "," << rect.top << " belongs at " << child->rect.left
            << "," << child->rect.top;

    // Scrolled down, the view draws what lies there.
    ExpectVisibleRangeAt(view, 0);
    // Steps of 280 in a window of 300 overlap by 20, so no strip of the document is skipped.
    for (int32_t y = 0; y < document->height; y += 280) ExpectVisibleRangeAt(view, y);
    // The helper leaves its last scroll position behind; the view goes back to the top before the
    // layouts are compared.
    view->layout.scrollY = 0;

    // Must be taken before HTML_ReformatAll, which lays out the same document in place and
    // overwrites the result of the progressive load.
    const LayoutRecord progressive = Record(document);
    HTML_ReformatAll(&view->layout);
    const LayoutRecord whole = Record(document);
    EXPECT_TRUE(progressive == whole) << FirstDifference(progressive, whole);
}

TEST_F(HtmlView, ProgressiveLoadsWithImagesArrivingOrFailingEqualAFreshLayout) {
    for (int mode : {1, 2, 3}) {
        for (uint32_t seed = 1; seed <= 12; seed++) {
            // The mode and seed are added to any failure reported inside, which is all that is
            // needed to run that one load again.
            SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
            int images = 0;
            ExpectProgressiveEqualsWhole(RandomPage(seed, &images), seed, mode, 400);
        }
    }
}

TEST_F(HtmlView, InstalledPagesLoadedProgressivelyEqualAFreshLayout) {
    const std::vector<std::string> pages =
        testsupport::Spread(testsupport::CorpusPages(512 * 1024), 12);
    if (pages.empty()) GTEST_SKIP() << "no installed pages";
    uint32_t seed = 7;
    for (const std::string &path : pages) {
        for (int mode : {1, 2}) {
            // The text is built before the seed is advanced in the call below, so it names the
            // seed this load really uses. The seed goes on counting over pages and modes, giving
            // each its own block size and order of arrivals.
            SCOPED_TRACE(path + " mode " + std::to_string(mode) + " seed " + std::to_string(seed));
            ExpectProgressiveEqualsWhole(testsupport::ReadFile(path), seed++, mode, 1000);
        }
    }
}

TEST_F(HtmlView, TheOpenLineIsLaidOutAndShownAfterStop) {
    // One long run of text, and a paragraph after text that wraps: once the
    // data are stopped, the last words have their box and lie in the range
    // the view paints, as the lines before them do.
    for (const std::string &html :
         {std::string("<p>") + std::string(200, 'w'),
          "<p>" + std::string(60, 'a') + " " + std::string(60, 'b') + "<p>the last words"}) {
        SCOPED_TRACE(html);
        viewtest::Host pageHost;
        Page page(&pageHost);
        page.Write(html, 7);
        // Status -5 stops the page with its last line still open. That line must be finished at
        // this point, for no later data will close it.
        page.End(-5);
        HTMLDocument *document = page.document();
        HTMLElement *lastText = nullptr;
        for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next)
            if (e->type == HTMLElementType::Text) lastText = e;
        ASSERT_NE(lastText, nullptr);
        EXPECT_GT(lastText->rect.right, lastText->rect.left);
        // Nothing paints here, so the range is brought up to date by hand before it is walked.
        HVIEW_UpdateVisibleRange(page.view());
        bool painted = false;
        for (HTMLElement *e = document->firstVisible; e; e = e->next) {
            // The match is noted before the end of the range is tested, so the last visible
            // element itself is included.
            painted = painted || e == lastText;
            if (e == document->lastVisible) break;
        }
        EXPECT_TRUE(painted);
    }
}

TEST_F(HtmlView, TheWordsOfAParagraphStillArrivingAreShownAsTheyComplete) {
    // A page of one run of text with no tags, and a paragraph after a
    // heading: while the bytes trickle in, every word followed by a blank
    // has its box and lies in the range the view paints.
    std::string words;
    // Words of 1 to 9 letters, each followed by a blank, until at least 1200 bytes are reached.
    for (int i = 0; words.size() < 1200; i++)
        words += std::string(1 + i % 9, static_cast<char>('a' + i % 26)) + " ";
    for (const std::string &html : {words, "<h1>Heading</h1><p>" + words}) {
        SCOPED_TRACE(html.substr(0, 20));
        viewtest::Host pageHost;
        Page page(&pageHost);
        int shown = 0;
        for (size_t at = 0; at < html.size(); at += 3) {
            page.WriteBlock(html.data() + at, std::min<size_t>(3, html.size() - at));
            HTMLDocument *document = page.document();
            HTMLElement *last = document ? HTML_LastElement(document->elements) : nullptr;
            // Skips the blocks after which there is nothing to check: no document yet, a last
            // element that is not text, or text without a blank, whose first word may still be
            // growing.
            if (!last || last->type != HTMLElementType::Text ||
                !std::memchr(HTML_TextAt(document, last->textOffset), ' ', last->textLength))
                continue;
            ASSERT_GT(last->rect.right, last->rect.left) << "after byte " << at;
            HVIEW_UpdateVisibleRange(page.view());
            bool painted = false;
            for (HTMLElement *e = document->firstVisible; e && !painted; e = e->next) {
                painted = e == last;
                if (e == document->lastVisible) break;
            }
            ASSERT_TRUE(painted) << "after byte " << at;
            // Counts the blocks that were really checked. At 3 bytes each there are at least 400,
            // so requiring more than 300 keeps the test from passing because the condition above
            // skipped nearly everything.
            shown++;
        }
        EXPECT_GT(shown, 300);
        page.End(1);
    }
}

TEST_F(HtmlView, ATablePageAfterAFontChangeEqualsAFreshLoadAtThatSize) {
    const std::string html =
        "<table><tr><td>left column words<td><table border><tr><th>name<th>value"
        "<tr><td>width<td>12345<tr><td>height<td>678</table><td>right column</table>"
        "<p>and a paragraph after the table";
    Page changed(&host);
    changed.Load(html);
    // The options are shared by all views. The first page was laid out at the old size and has to
    // be redone by the command, while the second is loaded at the new size from the start. Column
    // widths remembered from the smaller text would make the two differ.
    HTML_OptionsInterface.SetOption("iUserTextSize", "4");
    ASSERT_EQ(changed.Command(VIEW_CMD_OPTIONS_CHANGED, nullptr), 1);

    viewtest::Host freshHost;
    Page fresh(&freshHost);
    fresh.Load(html);
    const LayoutRecord a = Record(changed.document()), b = Record(fresh.document());
    EXPECT_TRUE(a == b) << FirstDifference(a, b);
}

}  // namespace

// ---- Pointer and selection, driven by the view's event handlers without
// a window: what they decide, not what they draw.

namespace {

XEvent Button(int type, int x, int y, unsigned int button, unsigned int state = 0) {
    // Cleared first, so the fields the tests do not set, such as the window and the time, are zero
    // and not leftovers.
    XEvent event = {};
    event.type = type;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = button;
    event.xbutton.state = state;
    return event;
}

XEvent Motion(int x, int y, unsigned int state = 0) {
    XEvent event = {};
    event.type = MotionNotify;
    event.xmotion.x = x;
    event.xmotion.y = y;
    // The state says which buttons and modifiers are down during the move. A drag with the left
    // button needs Button1Mask here, as the motion event has no button field of its own.
    event.xmotion.state = state;
    return event;
}

}  // namespace

// The handlers are called directly with a null widget on a page that has been laid out. Each test
// shows a page, sends events at points taken from element rectangles, and looks at what reached
// the host.
class HtmlViewPointer : public HtmlView {
  protected:
    void Show(const std::string &html) {
        page = std::make_unique<Page>(&host);
        page->Load(html);
        // Painting would normally do this; without a window it has to be done here, before any
        // event asks what lies under the pointer.
        HVIEW_UpdateVisibleRange(page->view());
        // The requests for embedded objects are set aside, so the host's list holds nothing but
        // what the clicks bring about.
        objects = host.loads;
        host.loads.clear();
    }
    // A click at a window point, with the modifiers given.
    void Click(int x, int y, unsigned int state = 0) {
        // Press and release fall on the same point, so the link armed by the press is still armed
        // at the release, which is when it is followed.
        XEvent press = Button(ButtonPress, x, y, Button1, state);
        XEvent release = Button(ButtonRelease, x, y, Button1, state);
        HVIEW_ButtonPress(nullptr, page->view(), &press, nullptr);
        HVIEW_ButtonRelease(nullptr, page->view(), &release, nullptr);
    }
    HTMLElement *Find(HTMLElementType type) {
        // Gives the first element of the type in document order, or null. Callers either assert on
        // it or rely on the page they just showed having one.
        for (HTMLElement *e = HTML_FirstElement(page->document()->elements); e; e = e->next)
            if (e->type == type) return e;
        return nullptr;
    }
    // As a member of the derived class it is destroyed before the host and fonts of the base,
    // which it uses to the end. It does outlive the locals of a test body, so whatever a test
    // gives it to keep has to last that long.
    std::unique_ptr<Page> page;
    std::vector<viewtest::Load> objects;  // the object requests of the page
};

TEST_F(HtmlViewPointer, ClicksFollowLinksWithTheirModifiers) {
    Show(
        "<p><a href=next.html>next</a> <a href=\"#top\">up</a> <a href=\"page.html#top\">same</a>"
        " <a href=\"#Top\">case</a><p><a name=top>top</a>");
    // Finds the element whose whole text is the word and gives a point one pixel inside its box.
    // An unknown word gives -100, -100, where there is nothing to hit, so the counts of loads
    // would then disagree.
    auto at = [&](const char *word) {
        HTMLDocument *d = page->document();
        for (HTMLElement *e = HTML_FirstElement(d->elements); e; e = e->next)
            if (e->type == HTMLElementType::Text &&
                std::string(HTML_TextAt(d, e->textOffset), e->textLength) == word)
                return std::make_pair(e->rect.left + 1, e->rect.top + 1);
        return std::make_pair(-100, -100);
    };
    auto [x, y] = at("next");
    Click(x, y);
    Click(x, y, ShiftMask);
    Click(x, y, ControlMask);
    Click(x, y, ShiftMask | ControlMask);
    ASSERT_EQ(host.loads.size(), 4u);
    EXPECT_EQ(host.loads[0].url, "http://example.org/dir/next.html");
    // The modifiers end up in the flags of the load: none gives 0, Shift gives 1 and Control gives
    // 2. With both held Shift wins, and the result is 1, not 3.
    EXPECT_EQ(host.loads[0].flags, 0u);
    EXPECT_EQ(host.loads[1].flags, 1u);
    EXPECT_EQ(host.loads[2].flags, 2u);
    EXPECT_EQ(host.loads[3].flags, 1u);
    // Anchors of this document, however they are spelled, load nothing;
    // the document's own URL with another case would.
    for (const char *word : {"up", "same", "case"}) {
        auto [wx, wy] = at(word);
        Click(wx, wy);
    }
    EXPECT_EQ(host.loads.size(), 4u);
    // Ctrl+click saves the document an anchor link names, this one too.
    auto [ux, uy] = at("up");
    Click(ux, uy, ControlMask);
    ASSERT_EQ(host.loads.size(), 5u);
    EXPECT_EQ(host.loads[4].url, "http://example.org/dir/page.html#top");
    EXPECT_EQ(host.loads[4].flags, 2u);
}

TEST_F(HtmlViewPointer, MovingSevenPixelsDisarmsALink) {
    Show("<p><a href=x.html>a link with some words</a>");
    // The first text need not be part of the link, so the list is followed until an element
    // carries the link flag.
    HTMLElement *link = Find(HTMLElementType::Text);
    while (link && !(link->flags & HTML_FLAG_LINK)) link = link->next;
    ASSERT_NE(link, nullptr);
    const int x = link->rect.left + 2, y = link->rect.top + 2;
    XEvent press = Button(ButtonPress, x, y, Button1);
    HVIEW_ButtonPress(nullptr, page->view(), &press, nullptr);
    // Distances are counted from the point of the press. Six pixels still pass as an unsteady
    // click and the link stays armed; at seven it becomes a drag.
    XEvent near = Motion(x + 6, y, Button1Mask);
    HVIEW_PointerEvent(nullptr, page->view(), &near, nullptr);
    EXPECT_EQ(page->view()->armedElement, link);
    XEvent far = Motion(x + 7, y, Button1Mask);
    HVIEW_PointerEvent(nullptr, page->view(), &far, nullptr);
    EXPECT_EQ(page->view()->armedElement, nullptr);
    EXPECT_EQ(host.calls.back(), "status ");
    // The release still falls near the link, yet with nothing armed it must not follow it.
    XEvent release = Button(ButtonRelease, x + 7, y, Button1);
    HVIEW_ButtonRelease(nullptr, page->view(), &release, nullptr);
    EXPECT_TRUE(host.loads.empty());
}

TEST_F(HtmlViewPointer, ImageMapsGiveTheirPositionsAndAreas) {
    Show(
        "<map name=m><area coords=\"0,0,10,10\" href=a.html target=side>"
        "<area coords=\"20,0,30,10\" href=b.html></map>"
        "<p><a href=server.cgi><img src=i.gif ismap border=2 width=40 height=30></a>"
        "<img src=j.gif usemap=#m width=40 height=12 border=0>");
    HTMLElement *ismap = page->document()->objects->element;
    HTMLElement *usemap = page->document()->objects->next->element;
    // The position sent to the server is counted from inside the border of 2: 40 and 20 from the
    // corner give 38,18. With its border the picture is 44 wide, so the point still lies on it.
    Click(ismap->rect.left + 40, ismap->rect.top + 20);
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0].url, "http://example.org/dir/server.cgi?38,18");

    // Sets by hand what a motion event would have recorded, then asks for the status text. The
    // point 5,5 lies in the first area, which covers 0 to 10.
    page->view()->pointerX = usemap->rect.left + 5;
    page->view()->pointerY = usemap->rect.top + 5;
    page->view()->pointerElement = usemap;
    HVIEW_ShowStatus(page->view());
    EXPECT_EQ(host.calls.back(), "status http://example.org/dir/a.html");
    // 15 falls between the areas, which end at 10 and begin again at 20. The status says there is
    // no link, and the click at the same place further down loads nothing.
    page->view()->pointerX = usemap->rect.left + 15;
    HVIEW_ShowStatus(page->view());
    EXPECT_EQ(host.calls.back(), "status (No Link)");
    Click(usemap->rect.left + 5, usemap->rect.top + 5);
    ASSERT_EQ(host.loads.size(), 2u);
    EXPECT_EQ(host.loads[1].url, "http://example.org/dir/a.html");
    // The target belongs to the AREA and not to the picture, and it is passed on with the load.
    EXPECT_EQ(host.loads[1].target, "side");
    Click(usemap->rect.left + 15, usemap->rect.top + 5);
    EXPECT_EQ(host.loads.size(), 2u);
}

TEST_F(HtmlViewPointer, ContextMenuTellsTheKindOfWhatIsUnderThePointer) {
    struct Menu {
        static int Show(void *c, void *, void *, intptr_t, int x, int y, const char *kind,
                        uint32_t flags, int state) {
            // A function in a local struct cannot reach the fixture, so it finds the recording
            // host through the context it is called with, and logs there like the host's own
            // entries.
            Host::Of(c)->calls.push_back(std::string("menu ") + kind + " " + std::to_string(flags) +
                                         " " + std::to_string(state) + " " + std::to_string(x) +
                                         "," + std::to_string(y));
            return 1;
        }
    };
    // A copy of the usual table with one entry replaced. It is static because the page is a member
    // of the fixture and is destroyed after this function has returned, when a local table would
    // be gone.
    static ViewHost table = *Host::Table();
    table.ShowContextMenu = Menu::Show;
    // Made without a host, since a view accepts just one: the usual table would otherwise be in
    // place before the one with the menu could be given.
    page = std::make_unique<Page>(nullptr);
    page->Begin();
    HVIEW_Interface.SetHost(page->handle(), &host, &table);
    page->Load("<p><a href=x.html>link</a> text <img src=broken.gif width=20 height=20>");
    ASSERT_EQ(host.loads.size(), 1u);
    // Fails the picture, so the menu opens over a broken image; its log entry then carries -1 as
    // the state, where the page itself gives 1.
    ASSERT_EQ(
        HVIEW_Interface.AttachObject(page->handle(), nullptr, nullptr, host.loads[0].request, -1),
        1);
    HTMLElement *image = page->document()->objects->element;
    HVIEW_ContextMenu(page->view(), image->rect.left + 3, image->rect.top + 3);
    EXPECT_EQ(host.calls.back(), "menu image 17 -1 " + std::to_string(image->rect.left + 3) + "," +
                                     std::to_string(image->rect.top + 3));
    // The point 1,1 lies in the margin, over no element, so the menu is for the document and gives
    // its content type.
    HVIEW_ContextMenu(page->view(), 1, 1);
    EXPECT_EQ(host.calls.back(), "menu text/html 0 1 1,1");
}

TEST_F(HtmlViewPointer, PointsMapToCharacterPositions) {
    Show("<p>first line<p>second line");
    HTMLDocument *document = page->document();
    HTMLElement *first = Find(HTMLElementType::Text);
    HTMLElement *second = first->next;
    while (second->type != HTMLElementType::Text) second = second->next;
    // Above everything: the start; below everything: after the last
    // character; right of a line: after its last character.
    HTMLTextPosition p = HVIEW_PositionAfter(document, 0, 0);
    EXPECT_EQ(p.element, first);
    EXPECT_EQ(p.index, 0);
    p = HVIEW_PositionBefore(document, 5, 100000);
    EXPECT_EQ(p.element, second);
    EXPECT_EQ(p.index, second->textLength);
    p = HVIEW_PositionBefore(document, first->rect.right + 50, first->rect.top + 1);
    EXPECT_EQ(p.element, first);
    EXPECT_EQ(p.index, first->textLength);
    p = HVIEW_PositionBefore(document, first->rect.left, first->rect.top + 1);
    EXPECT_EQ(p.index, 0);

    const HTMLTextPosition start = {first, 2}, end = {second, 3};
    // Five answers describe where a position lies against the range from index 2 of the first text
    // to index 3 of the second: -2 before it, -1 at its start, 0 inside, 1 at its end and 2 after
    // it. The indexes count within their own element, so index 0 of the second text is inside
    // although 0 is less than 2.
    struct Case {
        HTMLTextPosition q;
        int expected;
    } cases[] = {{{first, 1}, -2}, {{first, 2}, -1}, {{first, 5}, 0},
                 {{second, 0}, 0}, {{second, 3}, 1}, {{second, 4}, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(HVIEW_ComparePositions(page->view(), start, end, c.q), c.expected) << c.q.index;
}
