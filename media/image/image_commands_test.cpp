// The image view beyond the screen: the "refresh" header and its timer,
// the window's commands, saving the image's bytes fetched again, and
// printing on one page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "conductor/loadurl.h"
#include "include/load_request.h"
#include "include/print_device.h"
#include "media/image/image_handler.h"
#include "media/image/image_view.h"
#include "media/image/jpeg_stream.h"
#include "media/image/media_test_support.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "testing/filelimit.h"
#include "testing/tempdir.h"
#include "testing/xt_app.h"

using namespace media_test;

namespace {

// A host that records what views ask to load.
struct LoadHost {
    // The strings are copies with null turned into "", so a recorded load can still be compared
    // after the view has freed or reused its request.
    struct Load {
        std::string url, method, target;
        uint32_t flags;
    };
    std::vector<Load> loads;
    std::vector<std::string> statuses;
    // WithArgs stores the sink and its instance here. The test then plays the network itself by
    // writing blocks to the sink and calling its End.
    const API_Stream *sink = nullptr;
    void *instance = nullptr;
    std::string sinkUrl;
    // What WithArgs answers: 1 takes the load, and a test sets -1 to play a host that cannot start
    // one.
    int sinkResult = 1;

    static LoadHost *Of(void *c) { return static_cast<LoadHost *>(c); }
    static int LoadURL(void *c, void *, void *, LoadRequest *load, uint32_t flags,
                       const char *target, intptr_t) {
        Of(c)->loads.push_back({load->url ? load->url : "", load->method ? load->method : "",
                                target ? target : "", flags});
        return 1;
    }
    // Delivers no data on its own; it only notes the URL and where the bytes should go, even when
    // sinkResult makes it answer a failure.
    static int WithArgs(void *c, void *, LoadRequest *load, intptr_t, intptr_t,
                        const API_Stream *sink, void *instance) {
        Of(c)->sinkUrl = load->url ? load->url : "";
        Of(c)->sink = sink;
        Of(c)->instance = instance;
        return Of(c)->sinkResult;
    }
    static int Unshared(void *, void *) { return 0; }
    static int StatusText(void *c, void *, const char *text) {
        Of(c)->statuses.push_back(text ? text : "");
        return 1;
    }
    // Every entry not set here stays null because the table is value-initialised, so a view under
    // test that needs another host call needs it added here. The table is built once and shared,
    // while the state lives in the LoadHost passed as context.
    static const ViewHost *Table() {
        static const ViewHost table = [] {
            ViewHost t{};
            t.LoadURL = LoadURL;
            t.SetStatusText = StatusText;
            t.LoadURLWithArgs = WithArgs;
            t.IsDocumentUnshared = Unshared;
            return t;
        }();
        return &table;
    }
};

// A document of the given size (no pixels) with a "refresh" header.
ImageDocObject *Document(const char *url, const char *refresh = nullptr, int width = 4,
                         int height = 2) {
    // The header goes in before any view is made, since the tests read the parsed refresh fields
    // as soon as ViewOf returns. The caller ends the document with DestroyDocument, after its
    // view.
    ImageDocObject *object = IMAGE_NewDocument(url);
    IMAGE_SetSize(object->document, width, height);
    if (refresh) HDR_Add(&object->document->headers, "Refresh", refresh, -1);
    return object;
}

// A failed Create is reported but does not stop the test, and the view comes back null. Without a
// host the view is left with none set, which is enough for tests that load nothing.
void *ViewOf(ImageDocObject *object, LoadHost *host = nullptr) {
    void *view = nullptr;
    EXPECT_EQ(IVIEW_ViewTable.Create(object, 0, 0, nullptr, nullptr, &view), 1);
    if (host) IVIEW_ViewTable.SetHost(view, host, LoadHost::Table());
    return view;
}

TEST(ImageRefresh, TheHeaderSetsSecondsUrlTargetAndLoop) {
    struct Case {
        const char *value;
        int seconds;
        const char *url, *target;
        int loop;
        // Set for a pull that is parsed and timed like the others but whose URL the picture may
        // not load. The seconds and the URL are still kept.
        int refused = 0;
    } cases[] = {
        {"0", 1, "http://h/dir/a.gif", nullptr, 0},
        {"5", 5, "http://h/dir/a.gif", nullptr, 0},
        {"10; URL=next.gif", 10, "http://h/dir/next.gif", nullptr, 0},
        {"10;url = http://other/x.gif", 10, "http://other/x.gif", nullptr, 0},
        {"3;Target=_top; URL=../b.gif ;LOOP=1", 3, "http://h/b.gif", "_top", 1},
        {"4; FOO=bar; URL=c.gif", 4, "http://h/dir/a.gif", nullptr, 0},
        {"12345; URL=next.gif", 0, nullptr, nullptr, 0},
        {"3; URL=", 0, nullptr, nullptr, 0},
        {"3; URL", 0, nullptr, nullptr, 0},
        // The URL is read whole, as every other route reads it: its host
        // is the one after the '@'.
        {"1;URL=http://127.0.0.2;@www.example.org:48300/", 1,
         "http://127.0.0.2;@www.example.org:48300/", nullptr, 0},
        {"1; URL=ftp://h/d;type=d target=t", 1, "ftp://h/d;type=d", "t", 0},
        // A picture from the web may not pull local files, mail or the
        // browser's error pages: its time says so instead.
        {"1; URL=file:///etc/passwd", 1, "file:///etc/passwd", nullptr, 0, 1},
        {"1; URL=mailto:desk@x.example", 1, "mailto:desk@x.example", nullptr, 0, 1},
        {"1; URL=error:-13", 1, "error:-13", nullptr, 0, 1},
    };
    // Each value gets its own document and view, so no refresh field carries over from the case
    // before.
    for (const Case &c : cases) {
        ImageDocObject *object = Document("http://h/dir/a.gif", c.value);
        void *view = ViewOf(object);
        const ImageDocument *doc = object->document;
        EXPECT_EQ(doc->refresh_seconds, c.seconds) << c.value;
        // Zero seconds means the header was turned down as a whole, as with "12345; URL=next.gif"
        // or an empty URL, so there are no other fields to compare.
        if (c.seconds) {
            ASSERT_NE(doc->refresh_url, nullptr) << c.value;
            EXPECT_STREQ(doc->refresh_url, c.url) << c.value;
            // A missing target is compared as "", because EXPECT_STREQ needs no null on one side
            // only to tell the two apart here.
            EXPECT_STREQ(doc->refresh_target ? doc->refresh_target : "", c.target ? c.target : "");
            EXPECT_EQ(doc->refresh_loop, c.loop) << c.value;
            EXPECT_EQ(doc->refresh_refused, c.refused) << c.value;
        }
        IVIEW_ViewTable.Destroy(view);
        DestroyDocument(object);
    }
}

// Takes one document through three stages in order: a timer that fires, a timer cancelled by
// hiding, and a timer whose view is destroyed. The load count from the first stage is the base for
// the last check.
TEST(ImageRefresh, TheTimerReloadsIntoTheViewAndHidingCancelsIt) {
    FakeDisplay display(24);
    testsupport::XtApp xt;
    display.display.app_context = xt.app;
    UseDisplay(&display);
    LoadHost host;
    ImageDocObject *object = Document("http://h/dir/a.gif", "1; URL=next.gif");
    void *view = ViewOf(object, &host);
    IVIEW_ArmRefresh(IVIEW_Of(view));
    ASSERT_NE(object->document->refresh_timer, XtIntervalId(0));
    // XtAppProcessEvent waits for a timer event, so the loop sleeps through the one second instead
    // of spinning. The bound of 50 ends it if timers fire but no load is ever asked for.
    for (int i = 0; i < 50 && host.loads.empty(); ++i)
        XtAppProcessEvent(display.display.app_context, XtIMTimer);
    ASSERT_EQ(host.loads.size(), 1u);
    EXPECT_EQ(host.loads[0].url, "http://h/dir/next.gif");
    EXPECT_EQ(host.loads[0].method, "GET");
    // The header named no target, so the load goes back into the view's own frame.
    EXPECT_EQ(host.loads[0].target, "_self");
    EXPECT_EQ(host.loads[0].flags, uint32_t{VIEW_LOAD_AFRESH | VIEW_LOAD_AUTOMATIC});
    // The id is cleared once the timer has fired; a stale id would look like a timer still
    // pending.
    EXPECT_EQ(object->document->refresh_timer, XtIntervalId(0));

    // Hiding the view ends client pull for good.
    IVIEW_ArmRefresh(IVIEW_Of(view));
    ASSERT_NE(object->document->refresh_timer, XtIntervalId(0));
    // Hiding clears both the timer and the seconds. Clearing the timer alone would let a later
    // arming start the pull again.
    IVIEW_ViewTable.Activate(view, 2);
    EXPECT_EQ(object->document->refresh_seconds, 0);
    EXPECT_EQ(object->document->refresh_timer, XtIntervalId(0));

    // A timer whose view went away loads nothing.
    object->document->refresh_seconds = 1;
    // Hiding left the seconds at 0, so they were put back by hand to give this arming something to
    // time.
    IVIEW_ArmRefresh(IVIEW_Of(view));
    IVIEW_ViewTable.Destroy(view);
    // The document outlives the view here, so its timer field can still be read. The loop ends at
    // once if Destroy already cleared the timer, and otherwise runs until it has fired.
    for (int i = 0; i < 50 && object->document->refresh_timer; ++i)
        XtAppProcessEvent(display.display.app_context, XtIMTimer);
    EXPECT_EQ(host.loads.size(), 1u);
    DestroyDocument(object);
}

// A refused client pull loads nothing; when its time comes the status line
// says what the picture asked for.
TEST(ImageRefresh, ARefusedPullSaysSoWhenItsTimeComes) {
    FakeDisplay display(24);
    testsupport::XtApp xt;
    display.display.app_context = xt.app;
    UseDisplay(&display);
    LoadHost host;
    ImageDocObject *object = Document("http://h/dir/a.gif", "1; URL=ftp://me:pw@h/x.gif");
    void *view = ViewOf(object, &host);
    IVIEW_ArmRefresh(IVIEW_Of(view));
    // Waits on the status line rather than on a load, since a refused pull is expected to produce
    // only text.
    for (int i = 0; i < 50 && host.statuses.empty(); ++i)
        XtAppProcessEvent(display.display.app_context, XtIMTimer);
    EXPECT_TRUE(host.loads.empty());
    EXPECT_EQ(host.statuses, std::vector<std::string>{CD_RefusalText("ftp://me:pw@h/x.gif")});
    // The line above compares with the same function that makes the text, so this checks a fixed
    // phrase too and would catch a wrong or empty refusal.
    EXPECT_NE(host.statuses.at(0).find("log in at an ftp: address"), std::string::npos);
    IVIEW_ViewTable.Destroy(view);
    DestroyDocument(object);
}

// One document is moved through the states by hand, which shows that QueryCommand answers from the
// document's state at the time of the call.
TEST(ImageCommands, AnswerAsTheDocumentStands) {
    ImageDocObject *object = Document("http://h/pic.jpeg");
    void *view = ViewOf(object);
    ViewSaveFormat formats[2] = {};
    ViewSaveRequest save = {2, formats, nullptr, 0, 0, 0};
    struct Case {
        int state;
        // The index is the command's number. Commands 9 and 13 are open in all three states, 14
        // once decoding has ended either way, and 2 only when the image is complete.
        int answers[17];  // commands 0 to 16; 0, 11, 12 and 16 are no commands
    } cases[] = {
        {IMAGE_STATE_DECODING, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {IMAGE_STATE_COMPLETE, {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}},
        {IMAGE_STATE_STOPPED, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}},
    };
    for (const Case &c : cases) {
        object->document->state = c.state;
        for (int command = 0; command < 17; ++command)
            EXPECT_EQ(IVIEW_ViewTable.QueryCommand(view, command, &save), c.answers[command])
                << "state " << c.state << " command " << command;
    }
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_COPY, nullptr), RC_BAD_ARGUMENT);
    // The loop leaves the document stopped, so the copy just above was asked of a stopped image.
    // From here on it counts as complete.
    object->document->state = IMAGE_STATE_COMPLETE;
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_OPTIONS_CHANGED, nullptr), 1);
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_LOAD_FINISHED, nullptr), 1);
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_COPY, nullptr), -1);
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_FIND, nullptr), VIEW_CMD_LACKED_DO);
    // A number that belongs to no command gets the same answer as a command this view lacks.
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, 42, nullptr), VIEW_CMD_LACKED_DO);
    EXPECT_EQ(IVIEW_ViewTable.QueryCommand(nullptr, VIEW_CMD_OPTIONS_CHANGED, nullptr),
              RC_BAD_ARGUMENT);
    IVIEW_ViewTable.Destroy(view);
    DestroyDocument(object);
}

// The suffix is matched without regard to case, but the pattern keeps the URL's spelling:
// "pic.GIF" gives "GIF Image" with ".GIF". A name that is nothing but a suffix, such as ".gif",
// gives no format.
TEST(ImageSave, FormatsComeFromTheUrlsSuffix) {
    struct Case {
        const char *url;
        int answer;
        const char *name, *pattern;
    } cases[] = {
        {"http://h/pic.jpeg", 1, "JPEG Image", ".jpeg"},
        {"http://h/pic.GIF", 1, "GIF Image", ".GIF"},
        {"http://h/icon.xbm", 1, "XBM Image", ".xbm"},
        {"http://h/raw.png", 0, nullptr, nullptr},
        {"noextension", 0, nullptr, nullptr},
        {".gif", 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        ImageDocObject *object = Document(c.url);
        ViewSaveFormat formats[1] = {};
        ViewSaveRequest save = {1, formats, nullptr, 7, 0, 0};
        EXPECT_EQ(IVIEW_SaveFormatFromURL(object->document, &save), c.answer) << c.url;
        // The count is written even when no format is found, so a caller may rely on it being 0
        // then.
        EXPECT_EQ(save.format_count, c.answer) << c.url;
        if (c.name) {
            EXPECT_STREQ(formats[0].name, c.name);
            EXPECT_STREQ(formats[0].pattern, c.pattern);
        }
        // With no room for a format the call is refused whatever the URL, which is why this runs
        // for the unknown suffixes as well.
        save.capacity = 0;
        EXPECT_EQ(IVIEW_SaveFormatFromURL(object->document, &save), RC_BAD_ARGUMENT);
        DestroyDocument(object);
    }
}

TEST(ImageSave, TheImageIsFetchedAgainIntoTheFileWhole) {
    testsupport::TempDir dir("ostrel-image-save-");
    const std::string path = dir.path + "/saved.gif";
    LoadHost host;
    ImageDocObject *object = Document("http://h/pic.gif");
    void *view = ViewOf(object, &host);
    ViewSaveFormat formats[1] = {};
    ViewSaveRequest save = {1, formats, path.c_str(), 0, 1, 0};

    // Only the first format exists: nothing is made for another.
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), -1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // The bad choice is turned down before the host is asked for anything.
    EXPECT_EQ(host.sink, nullptr);

    // The data as they come, in blocks; the file appears whole at the end.
    testsupport::WriteFile(path, "old file");
    save.chosen = 0;
    ASSERT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), 1);
    EXPECT_EQ(host.sinkUrl, "http://h/pic.gif");
    ASSERT_NE(host.sink, nullptr);
    // The length is given because the zero after "GIF89a" would otherwise end the string at 6
    // bytes; 22 also takes in the literal's closing zero. Two cuts make three blocks, matching the
    // three releases.
    FeedResult fed =
        WriteCuts(host.sink, host.instance, std::string("GIF89a\0\1\2 image bytes", 22), {3, 10});
    EXPECT_EQ(fed.released, 3);
    // All the data have been written by now, yet the old contents must stay until End reports
    // success.
    EXPECT_EQ(testsupport::ReadFile(path), "old file");
    int hold = 7;
    EXPECT_EQ(host.sink->End(host.instance, 1, &hold), 1);
    EXPECT_EQ(testsupport::ReadFile(path), std::string("GIF89a\0\1\2 image bytes", 22));
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses.back(), "Saved to " + path) << "as every save says";

    // A file the disk will not take whole stays as it was, and says why.
    {
        // The limit lives only inside this block, so the later saves and reads run without it. 64
        // KiB against 4096 bytes is sixteen times too much.
        testsupport::FileSizeLimit limit(4096);
        ASSERT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), 1);
        WriteCuts(host.sink, host.instance, std::string(64 * 1024, 'x'), {});
        // The status is 1, a load that went well, so the failure reported afterwards can only come
        // from writing the file.
        host.sink->End(host.instance, 1, &hold);
    }
    EXPECT_EQ(testsupport::ReadFile(path), std::string("GIF89a\0\1\2 image bytes", 22));
    // Finding the text at position 0 makes this a prefix check; the system's reason that follows
    // is left open and printed if the check fails.
    EXPECT_EQ(host.statuses.back().rfind("Unable to save '" + path + "'.", 0), 0u)
        << host.statuses.back();

    // A load that fails leaves the file as it was.
    ASSERT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), 1);
    // Some bytes arrive before the failing End, so this covers a partly written save and not just
    // an empty one.
    WriteCuts(host.sink, host.instance, "half", {});
    host.sink->End(host.instance, -14, &hold);
    EXPECT_EQ(testsupport::ReadFile(path), std::string("GIF89a\0\1\2 image bytes", 22));

    // A path that cannot be written, and a host that cannot load.
    const std::string nowhere = dir.path + "/no/such/dir/x.gif";
    // The request holds a plain pointer into the string, so the string must outlive the calls that
    // use it.
    save.path = nowhere.c_str();
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), -1);
    save.path = path.c_str();
    // The path is good again, leaving the host's refusal as the only cause of failure.
    host.sinkResult = -1;
    EXPECT_EQ(IVIEW_ViewTable.DoCommand(view, VIEW_CMD_SAVE, &save), -1);
    struct stat info;
    int files = 0;
    for (const char *name : {"saved.gif"})
        files += stat((dir.path + "/" + name).c_str(), &info) == 0;
    EXPECT_EQ(files, 1);
    // The whole listing is compared, so a leftover from any of the failed saves above would show
    // up under whatever name it had.
    EXPECT_EQ(testsupport::RunCommand("ls " + dir.path, 10), "saved.gif\n")
        << "no temporary file is left";
    IVIEW_ViewTable.Destroy(view);
    DestroyDocument(object);
}

// A device that records the images it is asked to draw.
struct ImageRecorder {
    // Kept per device so that a test can clear it and play a printer without image support.
    uint32_t capabilities = PS_CAN_DRAW_IMAGES;
    std::vector<std::pair<RECT, RECT>> draws;
    // Borrowed from the view's print job, so the tests read it while the job is still open, before
    // PrintEnd.
    const PS_Image *image = nullptr;

    static ImageRecorder *Of(void *d) { return static_cast<ImageRecorder *>(d); }
    static int Capabilities(void *d, uint32_t *out) {
        *out = Of(d)->capabilities;
        return 1;
    }
    // The rectangles are copied because they are compared after the call. Missing pixels answer
    // -1, which makes an image without drawable data fail the page.
    static int Draw(void *d, const void *, const RECT *source, const RECT *destination,
                    const PS_Image *image) {
        Of(d)->draws.push_back({*source, *destination});
        Of(d)->image = image;
        return image->data->pixels ? 1 : -1;
    }
    static const PrintDevice *Table() {
        static const PrintDevice table = [] {
            PrintDevice t{};
            t.GetCapabilities = Capabilities;
            t.DrawImage = Draw;
            return t;
        }();
        return &table;
    }
};

// Compares by field name, so it does not depend on the order in which RECT declares its fields.
bool Same(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ImagePrint, AnImagePrintsOnOnePageStretchedToItsContent) {
    FakeDisplay display(8);
    UseDisplay(&display);
    ImageDocObject *object = Document("http://h/wide.jpg", nullptr, 200, 50);
    // One zero byte for each of the 200 x 50 pixels, so all of them name colour 0. The test does
    // not free the rows after handing them to the document.
    auto *rows = static_cast<uint8_t *>(MEM_Calloc(200 * 50, 1));
    // Rows quantised onto the display's cube hold cube cells.
    IMAGE_SetPixels(object->document, rows, nullptr, display.display.colors, -1, 8,
                    IMAGE_FLAGS_CUBE);
    void *view = ViewOf(object);
    void *context = nullptr;
    ASSERT_EQ(IVIEW_ViewTable.PrintBegin(view, 0x101, &context), 1);
    // The view keeps the open job's context as well as returning it, and PrintEnd must set it back
    // to null.
    EXPECT_EQ(IVIEW_Of(view)->print_context, context);
    ImageRecorder device;
    const int32_t size[2] = {500, 700};
    // Page rectangles run left, top, right, bottom, unlike the RECT initialisers below, which put
    // left and right first. The second page starts at 700 down, the third at 500 across.
    const int32_t first[4] = {0, 0, 500, 700}, below[4] = {0, 700, 500, 1400},
                  right[4] = {500, 0, 1000, 700};
    // Starts at a value the call is not expected to give, so the 0 checked below must have been
    // written by PrintPage.
    int more = -1;
    ASSERT_EQ(IVIEW_ViewTable.PrintPage(view, context, ImageRecorder::Table(), &device, first, size,
                                        &more),
              1);
    EXPECT_EQ(more, 0);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_TRUE(Same(device.draws[0].first, RECT{0, 200, 0, 50}));
    // The image fills the page without keeping its shape: 200 to 500 is 2.5 times across, and 50
    // to 700 is 14 times down.
    EXPECT_TRUE(Same(device.draws[0].second, RECT{0, 500, 0, 700}));
    EXPECT_EQ(device.image->width, 200);
    EXPECT_EQ(device.image->data->depth, 8);
    EXPECT_EQ(device.image->data->colorCount, 256);
    // Compares addresses, not contents: the cube's own colours must be passed on, since the pixels
    // are cells of that cube.
    EXPECT_EQ(static_cast<const void *>(device.image->data->colormap),
              static_cast<const void *>(display.cube.colors));
    // Pages past the first succeed but draw nothing, so the draw count stays at 1 after both.
    for (const int32_t *page : {below, right}) {
        ASSERT_EQ(IVIEW_ViewTable.PrintPage(view, context, ImageRecorder::Table(), &device, page,
                                            size, &more),
                  1);
        EXPECT_EQ(more, 0);
    }
    EXPECT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(IVIEW_ViewTable.PrintEnd(view, context), 1);
    EXPECT_EQ(IVIEW_Of(view)->print_context, nullptr);

    // A device that cannot draw images fails the job.
    ImageRecorder plain;
    plain.capabilities = 0;
    ASSERT_EQ(IVIEW_ViewTable.PrintBegin(view, 1, &context), 1);
    EXPECT_EQ(IVIEW_ViewTable.PrintPage(view, context, ImageRecorder::Table(), &plain, first, size,
                                        &more),
              -1);
    // A failed page still writes this value, so a caller must look at the result before reading it
    // as a sign of further pages.
    EXPECT_EQ(more, 255);
    EXPECT_EQ(IVIEW_ViewTable.PrintEnd(view, context), 1);
    // The job has been ended, so the page is asked for with no context, and that is refused before
    // the device matters.
    EXPECT_EQ(IVIEW_ViewTable.PrintPage(view, nullptr, ImageRecorder::Table(), &plain, first, size,
                                        &more),
              RC_BAD_ARGUMENT);
    IVIEW_ViewTable.Destroy(view);
    DestroyDocument(object);
}

// A photograph kept as its decoder's planes prints as rows of djpeg's
// colours.
TEST(ImagePrint, AJpegPhotographPrintsDjpegsColours) {
    FakeDisplay display(24);
    UseDisplay(&display);
    const std::string ppm = TempPath("print.ppm"), jpg = TempPath("print.jpg");
    RunTool("/usr/bin/convert -seed 9 -size 90x70 plasma:fractal ppm:" + ppm);
    RunTool("cjpeg -quality 85 -outfile " + jpg + " " + ppm);
    // The comparison is byte for byte, so djpeg must use the fast DCT; another method rounds
    // differently and would change some samples.
    const Pnm expected = ParsePnm(RunTool("djpeg -dct fast -pnm " + jpg));
    FakeRequest request;
    auto *object =
        static_cast<ImageDocObject *>(FeedSink(&JPEG_StreamTable, &request, ReadFile(jpg), {}));
    ASSERT_NE(object, nullptr);
    // Makes sure the document really holds planes; with plain rows the test would pass through
    // other code and prove nothing about the conversion.
    ASSERT_NE(object->document->planes.y, nullptr);
    void *view = ViewOf(object);
    void *context = nullptr;
    ASSERT_EQ(IVIEW_ViewTable.PrintBegin(view, 0x101, &context), 1);
    ImageRecorder device;
    const int32_t size[2] = {500, 700}, page[4] = {0, 0, 500, 700};
    int more = -1;
    ASSERT_EQ(IVIEW_ViewTable.PrintPage(view, context, ImageRecorder::Table(), &device, page, size,
                                        &more),
              1);
    ASSERT_NE(device.image, nullptr);
    const PS_ImageData *data = device.image->data;
    EXPECT_EQ(data->depth, 24);
    // Stops the test before the loop if the sizes differ. For this picture both sides are 90 x 70
    // x 3 = 18900 bytes.
    ASSERT_EQ(data->width * data->height * 3, int(expected.samples.size()));
    std::string printed;
    // The print data hold blue, green, red for each pixel while PNM samples run red, green, blue,
    // so the bytes are taken in the order 2, 1, 0.
    for (int i = 0; i < data->width * data->height; ++i)
        printed += {char(data->pixels[3 * i + 2]), char(data->pixels[3 * i + 1]),
                    char(data->pixels[3 * i])};
    EXPECT_EQ(printed, expected.samples);
    EXPECT_EQ(IVIEW_ViewTable.PrintEnd(view, context), 1);
    IVIEW_ViewTable.Destroy(view);
    DestroyDocument(object);
}

}  // namespace
