// The JPEG handler and its data sources against djpeg's decoding of files
// made by cjpeg.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/image/image_document.h"
#include "media/image/image_rows.h"
#include "media/image/jpeg_decoder.h"
#include "media/image/jpeg_stream.h"
#include "media/image/media_test_support.h"

using namespace media_test;

namespace {

// The stream tests call the handler through this table, as Create, Begin, Write and End in turn,
// so they exercise the entries a host would use and not the functions behind them.
const API_Stream *Sink() { return &JPEG_StreamTable; }

struct JpegFixture {
    // Also the stem of the temporary files, so two fixtures of one name would write over each
    // other's.
    std::string name;
    std::string image;        // ImageMagick's description of the picture
    std::string cjpeg_flags;  // how cjpeg encodes it
};

// Goes through a PPM file because cjpeg does not draw pictures itself. Both strings go into the
// command unquoted, so one field can carry several options. The fixed seeds give the plasma
// pictures the same content on each run.
std::string MakeJpeg(const JpegFixture &f) {
    const std::string ppm = TempPath(f.name + ".ppm"), jpg = TempPath(f.name + ".jpg");
    RunTool("/usr/bin/convert " + f.image + " ppm:" + ppm);
    RunTool("cjpeg " + f.cjpeg_flags + " -outfile " + jpg + " " + ppm);
    return ReadFile(jpg);
}

// The samples depend on the DCT used, so a byte-for-byte comparison holds just as long as the
// decoder under test and djpeg both use the fast one. The closing shell test turns djpeg's warning
// status 2 into success, which the truncated files need.
std::string Djpeg(const std::string &jpeg, const std::string &name, const std::string &flags) {
    const std::string in = TempPath(name + "_in.jpg");
    WriteFile(in, jpeg);
    // djpeg exits with 2 after warnings, such as data that end early.
    return RunTool("djpeg -dct fast " + flags + " " + in + " 2>/dev/null; [ $? -le 2 ]");
}

// The cube of the 8-bit display double as a colour-map file for djpeg: one
// pixel per cube entry, in entry order.
std::string CubeMapFile(const FakeDisplay &display) {
    // The width given here must equal the loop's count below: 216 pixels of three bytes follow the
    // header.
    std::string ppm = "P6\n216 1\n255\n";
    for (int e = 0; e < 216; ++e) {
        // X colour components have 16 bits and the file has 8, so the high byte is kept: 0x3333
        // becomes 0x33, which is 51.
        ppm += char(display.cube.colors[e].red >> 8);
        ppm += char(display.cube.colors[e].green >> 8);
        ppm += char(display.cube.colors[e].blue >> 8);
    }
    const std::string path = TempPath("cube.ppm");
    WriteFile(path, ppm);
    return path;
}

// Document rows as djpeg writes them: RGB (from blue, green, red) or grey.
std::string Samples24(const ImageDocument *doc, int channels) {
    std::string out;
    std::vector<uint8_t> made(IMAGE_Row24Bytes(doc));
    for (int y = 0; y < doc->height; ++y) {
        // The row is read through the returned pointer and not through `made`, so it makes no
        // difference whether the call built the row there or pointed into the document.
        const uint8_t *row = IMAGE_Row24(doc, y, made.data());
        for (int x = 0; x < doc->width; ++x) {
            const uint8_t *p = row + 3 * x;
            // A grey expectation has one sample per pixel, while the 24-bit row has three, so the
            // first byte is compared and the other two are left unchecked.
            if (channels == 1) {
                out += char(p[0]);
            } else {
                // The order is turned round here: a pixel stored as (10, 20, 30), blue first, is
                // put out as 30, 20, 10.
                out += char(p[2]);
                out += char(p[1]);
                out += char(p[0]);
            }
        }
    }
    return out;
}

// 8-bit colour rows are indexes into the cube's colour list.
std::string SamplesCube(const ImageDocument *doc, const FakeDisplay &display) {
    return MappedRgb(doc, display.cube.colors);
}

// Each test starts on the 24-bit display, so one that switches to `eight` leaves nothing behind
// for the next test of this class. The switch has to come before the stream is created, because
// JPEG_Create picks the colour mode from the display at that moment.
class JpegTest : public testing::Test {
  protected:
    FakeDisplay truecolour{24};
    FakeDisplay eight{8};
    void SetUp() override { UseDisplay(&truecolour); }
};

// Tests pick these by index: 0 is plain, 1 progressive, 2 grey and 3 has restart markers, so new
// entries belong at the end. Sizes such as 21x19 and 17x9 are no multiple of 8, which brings
// partly filled blocks at the right and bottom edges into the comparison.
const JpegFixture kSmall[] = {
    {"plain", "-seed 1 -size 24x16 plasma:fractal", "-quality 75"},
    {"progressive", "-seed 2 -size 21x19 plasma:fractal", "-progressive"},
    {"grey", "-size 17x9 gradient:white-black", "-grayscale"},
    {"restart", "-seed 3 -size 30x14 plasma:fractal", "-restart 1"},
    {"grey_progressive", "-seed 4 -size 16x16 plasma:fractal", "-grayscale -progressive"},
};

// Index 0 is the one-scan file and index 1 the progressive one. The height of 220 is written out
// again in the progressive display test, so the two must change together.
const JpegFixture kLarge[] = {
    {"large_plain", "-seed 5 -size 320x200 plasma:fractal", "-quality 90"},
    {"large_progressive", "-seed 6 -size 300x220 plasma:fractal", "-progressive"},
};

// Decodes the file once with djpeg, then feeds the same bytes to a new sink for each way of
// cutting them into blocks. The samples must not depend on where a block ends. A failing ASSERT
// leaves this function but not its caller, so the remaining fixtures still run.
void ExpectAgreement24(const JpegFixture &f, const std::string &jpeg) {
    const Pnm expected = ParsePnm(Djpeg(jpeg, f.name, "-pnm"));
    // Without this, a djpeg run that gave nothing could pass for an expected picture.
    ASSERT_GT(expected.width, 0);
    for (const auto &cuts : CutPlans(jpeg.size())) {
        FakeRequest request;
        FeedResult result;
        void *object = FeedSink(Sink(), &request, jpeg, cuts, 1, &result);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(result.worst_write, 1);
        ImageDocument *doc = IMAGE_DocumentOf(object);
        EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
        EXPECT_EQ(doc->depth, 24);
        EXPECT_EQ(doc->flags, IMAGE_FLAGS_MAPPED);
        // The sizes are asserted first because the sample strings run on without row breaks: 24x16
        // and 16x24 would have equal lengths.
        ASSERT_EQ(doc->width, expected.width);
        ASSERT_EQ(doc->height, expected.height);
        ASSERT_EQ(Samples24(doc, expected.channels), expected.samples)
            << "cuts " << cuts.size() << " first " << (cuts.empty() ? 0 : cuts[0]);
        // The document outlives the sink that made it, so the test has to destroy it.
        DestroyDocument(object);
    }
}

TEST_F(JpegTest, TwentyFourBitRowsAgreeWithDjpegAtEveryBlockBoundary) {
    for (const JpegFixture &f : kSmall) {
        SCOPED_TRACE(f.name);
        const std::string jpeg = MakeJpeg(f);
        // The cut plans are made from the file's size and each plan costs a whole decode, so a
        // larger fixture would make the test slow.
        ASSERT_LT(jpeg.size(), 1500u) << "keep the every-offset fixtures small";
        ExpectAgreement24(f, jpeg);
    }
}

TEST_F(JpegTest, LargeFilesAgreeWithDjpegAtRandomBlockBoundaries) {
    for (const JpegFixture &f : kLarge) {
        SCOPED_TRACE(f.name);
        ExpectAgreement24(f, MakeJpeg(f));
    }
}

TEST_F(JpegTest, EightBitRowsAgreeWithDjpegQuantisingToTheCube) {
    UseDisplay(&eight);
    const std::string map = CubeMapFile(eight);
    // The grey fixtures stay out: on this display they take the other branch of JPEG_PushRows,
    // with a grey map and IMAGE_FLAGS_MAPPED in place of the cube. The next test covers them.
    for (const JpegFixture &f : {kSmall[0], kSmall[1], kSmall[3], kLarge[0], kLarge[1]}) {
        SCOPED_TRACE(f.name);
        const std::string jpeg = MakeJpeg(f);
        // Floyd-Steinberg dithering carries each pixel's error on to its neighbours and to the row
        // below, so a row decoded twice or from the wrong state would spoil the rows after it as
        // well.
        const Pnm expected = ParsePnm(Djpeg(jpeg, f.name, "-map " + map + " -dither fs -ppm"));
        std::vector<std::vector<size_t>> plans = {{}, {jpeg.size() / 2}};
        for (size_t at = 700; at < jpeg.size(); at += 700) plans.back().push_back(at);
        for (const auto &cuts : plans) {
            FakeRequest request;
            void *object = FeedSink(Sink(), &request, jpeg, cuts);
            ImageDocument *doc = IMAGE_DocumentOf(object);
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(doc->flags, IMAGE_FLAGS_CUBE);
            EXPECT_EQ(doc->depth, 8);
            // Compares pointers, not contents: the document refers to the display's own colour
            // list.
            EXPECT_EQ(doc->colour_map, eight.display.colors);
            ASSERT_EQ(SamplesCube(doc, eight), expected.samples);
            DestroyDocument(object);
        }
    }
}

TEST_F(JpegTest, GreyImageOnEightBitDisplayCarriesItsOwnGreyMap) {
    UseDisplay(&eight);
    const std::string jpeg = MakeJpeg(kSmall[2]);
    const Pnm expected = ParsePnm(Djpeg(jpeg, "grey8", "-pnm"));
    FakeRequest request;
    void *object = FeedSink(Sink(), &request, jpeg, {100});
    ImageDocument *doc = IMAGE_DocumentOf(object);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->flags, IMAGE_FLAGS_MAPPED);
    EXPECT_EQ(doc->depth, 8);
    ASSERT_NE(doc->colour_map, nullptr);
    // JPEG_PushRows hands the decoder's grey map to the document and clears the decoder's pointer,
    // so this must be a different list from the display's.
    EXPECT_NE(doc->colour_map, eight.display.colors);
    // Grey level v is stored as the 16-bit intensity v * 256, so entry 200 holds 51200, whose high
    // byte is 200 again.
    EXPECT_EQ(doc->colour_map[200].red, 200 * 256);
    // Reads the rows as one run of 17 * 9 = 153 bytes, so this also checks that no padding stands
    // between them.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(doc->rows), expected.samples.size()),
              expected.samples);
    DestroyDocument(object);
}

TEST_F(JpegTest, TruncatedDataEndsLikeDjpegWithACompleteImage) {
    for (const JpegFixture &f : {kLarge[0], kLarge[1]}) {
        SCOPED_TRACE(f.name);
        const std::string jpeg = MakeJpeg(f);
        // Two thirds of the file leaves the cut inside the picture data. JPEG_End marks the end of
        // the data, the source then supplies an end-of-image marker, and the library fills in what
        // is missing as it does for djpeg. The document therefore counts as complete, not as
        // failed.
        const std::string cut = jpeg.substr(0, jpeg.size() * 2 / 3);
        const Pnm expected = ParsePnm(Djpeg(cut, f.name + "_cut", "-pnm"));
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, cut, {1000, 5000});
        ImageDocument *doc = IMAGE_DocumentOf(object);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
        EXPECT_EQ(Samples24(doc, 3), expected.samples);
        DestroyDocument(object);
    }
}

// A comment marker far longer than the source's buffer is skipped across
// blocks that arrive later.
TEST_F(JpegTest, LongMarkersAreSkippedAcrossBlocks) {
    const std::string plain = MakeJpeg(kSmall[0]);
    const std::string in = TempPath("commented_in.jpg"), out = TempPath("commented.jpg");
    WriteFile(in, plain);
    RunTool("wrjpgcom -comment '" + std::string(30000, 'c') + "' " + in + " > " + out);
    const std::string jpeg = ReadFile(out);
    // Makes sure the comment really went in; without it the test would pass with nothing to skip.
    ASSERT_GT(jpeg.size(), 30000u);
    const Pnm expected = ParsePnm(Djpeg(jpeg, "commented", "-pnm"));
    // With the whole file in one block the skip is met from bytes already held. With the smaller
    // sizes the marker runs past the block, so JPEG_SkipSuspend leaves a pending count that
    // JPEG_AppendData works off over the blocks that follow; at 29000 the first cut falls inside
    // the comment.
    for (size_t block : {size_t(100), size_t(4096), size_t(29000), jpeg.size()}) {
        std::vector<size_t> cuts;
        for (size_t at = block; at < jpeg.size(); at += block) cuts.push_back(at);
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, jpeg, cuts);
        ImageDocument *doc = IMAGE_DocumentOf(object);
        ASSERT_NE(doc, nullptr) << block;
        EXPECT_EQ(Samples24(doc, 3), expected.samples) << block;
        DestroyDocument(object);
    }
}

// Records the progress each rows event reports.
std::vector<std::pair<int, int>> g_events;
// The hook has no context argument, so the events go to a global list, which the test must clear
// before it starts.
void RecordEvent(ImageView *, ImageDocument *doc, int event) {
    if (event == IMAGE_EVENT_ROWS) g_events.push_back({doc->pass, doc->rows_ready});
}
// Adds the view while the document is being announced. JPEG_Write looks at the view count before
// each block, and with no view the later scans would be gathered and not shown. The address merely
// marks a view: RecordEvent ignores it, and the same value is needed to remove the view.
int AddViewOnReady(void *request, void *document) {
    IMAGE_AddView(IMAGE_DocumentOf(document), reinterpret_cast<ImageView *>(0x1000));
    return FakeDocumentReady(request, document);
}

TEST_F(JpegTest, ProgressiveFileShowsACoarseWholeImageThenRefinesIt) {
    const std::string jpeg = MakeJpeg(kLarge[1]);
    ImageViewHooks hooks{};
    hooks.Event = RecordEvent;
    IMAGE_SetViewHooks(&hooks);
    g_events.clear();
    // A copy of the table, so that replacing one entry does not change the table other tests use.
    API_Request services = *FakeRequestTable();
    services.DocumentReady = AddViewOnReady;
    FakeRequest request;
    void *instance = nullptr;
    ASSERT_EQ(Sink()->Create(&request, &services, &instance), 1);
    ASSERT_EQ(Sink()->Begin(instance, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::vector<size_t> cuts;
    for (size_t at = 512; at < jpeg.size(); at += 512) cuts.push_back(at);
    WriteCuts(Sink(), instance, jpeg, cuts);
    int hold;
    Sink()->End(instance, 1, &hold);
    // The hooks are a local variable, so the global pointer to them must go before the test
    // returns.
    IMAGE_SetViewHooks(nullptr);
    ASSERT_FALSE(g_events.empty());
    // An early scan already covered the whole picture, and later scans
    // were shown after it.
    const int height = 220;
    int first_full_scan = -1, scans_after = 0;
    // Finds the first pass that covered the picture, then counts the events of later passes.
    // Events (1, 100), (1, 220), (2, 50), (3, 220) give first_full_scan 1 and scans_after 2. It
    // counts events, so a pass shown in several steps adds more than one.
    for (auto [pass, rows] : g_events) {
        if (first_full_scan < 0 && rows >= height - 1) first_full_scan = pass;
        else if (first_full_scan >= 0 && pass > first_full_scan) ++scans_after;
    }
    // The starting value of -1 means no pass covered the picture, and fails here.
    EXPECT_GE(first_full_scan, 1);
    // A scan is drawn once: within one pass the rows only move down.
    for (size_t i = 1; i < g_events.size(); ++i) {
        // Neighbours of different passes are not compared, because a new scan starts again from
        // the top.
        if (g_events[i].first == g_events[i - 1].first) {
            EXPECT_GE(g_events[i].second, g_events[i - 1].second) << "pass " << g_events[i].first;
        }
    }
    EXPECT_GT(scans_after, 0);
    ImageDocument *doc = IMAGE_DocumentOf(request.ready);
    EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
    IMAGE_RemoveView(doc, reinterpret_cast<ImageView *>(0x1000));
    DestroyDocument(request.ready);
}

// Feeds a file to the decode driver in 512-byte blocks, with each scan put
// out or not: the output passes it ran and its rows.
std::pair<int, std::string> DecodeInBlocks(const std::string &jpeg, bool show_scans) {
    JpegDecoder d{};
    d.initial_size = JPEG_INITIAL_SIZE;
    d.colour_mode = JPEG_MODE_24BIT;
    d.show_scans = show_scans;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that has to return one. The first call, with no data, sets the decoder up and
    // answers 1.
    EXPECT_EQ(JPEG_Decode(nullptr, 0, &d), 1);
    int state = 1;
    for (size_t at = 0; at < jpeg.size() && state != -1; at += 512)
        state = JPEG_Decode(reinterpret_cast<const uint8_t *>(jpeg.data()) + at,
                            std::min<size_t>(512, jpeg.size() - at), &d);
    d.end_of_data = 1;
    // With end_of_data set, the source answers with an end-of-image marker where it would have
    // suspended, so this call without data can finish whatever the blocks left waiting. It is left
    // out after a failure or when the image is already done.
    if (state != JPEG_STATE_DONE && state != -1) state = JPEG_Decode(nullptr, 0, &d);
    EXPECT_EQ(state, JPEG_STATE_DONE);
    std::string rows;
    // The rows are copied and the pass count is read before JPEG_FreeDecoder, after which the
    // decoder's fields are not to be used.
    if (d.rows) rows.assign(reinterpret_cast<const char *>(d.rows), d.row_bytes * size_t(d.height));
    const int passes = d.passes_done;
    JPEG_FreeDecoder(&d);
    return {passes, rows};
}

TEST_F(JpegTest, ScansNobodySeesAreGatheredIntoOneOutputPass) {
    const std::string jpeg = MakeJpeg(kLarge[1]);
    const auto [shown_passes, shown_rows] = DecodeInBlocks(jpeg, true);
    const auto [gathered_passes, gathered_rows] = DecodeInBlocks(jpeg, false);
    // Both runs see the same blocks and differ in show_scans alone, so the lower pass count below
    // comes from gathering, and the equal rows show that it loses nothing.
    EXPECT_GT(shown_passes, 3);
    EXPECT_EQ(gathered_passes, 1);
    EXPECT_EQ(gathered_rows, shown_rows);
}

// Rows handed out by a decoder that keeps no picture, as they came.
struct HandedOut {
    std::string rgb;
    int next = 0, calls = 0, largest = 0;
    bool in_order = true;
    // The callback is not told how long a row is, so it reads row_bytes from here; this must be
    // set before the decoder gets data.
    const JpegDecoder *decoder = nullptr;
    static void Take(void *context, const uint8_t *const *rows, int first, int count) {
        auto *out = static_cast<HandedOut *>(context);
        out->in_order = out->in_order && first == out->next;
        out->next = first + count;
        out->calls++;
        out->largest = std::max(out->largest, count);
        for (int i = 0; i < count; ++i)
            out->rgb.append(reinterpret_cast<const char *>(rows[i]), out->decoder->row_bytes);
    }
};

TEST_F(JpegTest, RowsHandedOutAreDjpegsAndNoPictureIsKept) {
    std::vector<JpegFixture> fixtures(std::begin(kSmall), std::end(kSmall));
    fixtures.insert(fixtures.end(), std::begin(kLarge), std::end(kLarge));
    // Sampled 4:4:4, and 4:2:0 with a row of MCUs cut short.
    fixtures.push_back({"unsampled", "-seed 8 -size 37x29 plasma:fractal", "-sample 1x1"});
    // With 16-row MCUs, 21 rows leave 5 in the second row of MCUs, and 50 columns leave 2 in the
    // fourth MCU across.
    fixtures.push_back({"short_mcu", "-seed 9 -size 50x21 plasma:fractal", "-quality 85"});
    for (const JpegFixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string jpeg = MakeJpeg(f);
        const Pnm expected = ParsePnm(Djpeg(jpeg, f.name, "-pnm"));
        std::string rgb = expected.samples;
        if (expected.channels == 1) {
            rgb.clear();
            // djpeg writes grey with one sample per pixel, while the decoder hands out 24-bit
            // rows, so each sample is repeated three times.
            for (char c : expected.samples) rgb.append(3, c);
        }
        for (size_t block : {size_t(1), size_t(512), jpeg.size()}) {
            JpegDecoder d{};
            HandedOut out;
            out.decoder = &d;
            d.initial_size = JPEG_INITIAL_SIZE;
            d.gather = JPEG_GATHER_SIZE;
            d.colour_mode = JPEG_MODE_24BIT;
            d.show_scans = 1;
            d.rows_out = HandedOut::Take;
            d.rows_out_context = &out;
            ASSERT_EQ(JPEG_Decode(nullptr, 0, &d), 1);
            int state = 1;
            for (size_t at = 0; at < jpeg.size() && state != -1; at += block) {
                state = JPEG_Decode(reinterpret_cast<const uint8_t *>(jpeg.data()) + at,
                                    std::min(block, jpeg.size() - at), &d);
                // Checked after each block, since a picture allocated halfway and released by the
                // end would escape the check after the loop.
                EXPECT_EQ(d.rows, nullptr);
            }
            d.end_of_data = 1;
            if (state != JPEG_STATE_DONE) state = JPEG_Decode(nullptr, 0, &d);
            EXPECT_EQ(state, JPEG_STATE_DONE) << block;
            EXPECT_EQ(d.rows, nullptr);
            EXPECT_TRUE(out.in_order);
            // Together with in_order this proves the count: the calls joined without gap or
            // overlap from row 0 and stopped at the height.
            EXPECT_EQ(out.next, expected.height) << "each row handed out once";
            EXPECT_LE(out.largest, 8);
            EXPECT_EQ(out.rgb, rgb) << block;
            JPEG_FreeDecoder(&d);
        }
    }
    // Indexes into an 8-bit display's cube are no (red, green, blue) rows.
    JpegDecoder d{};
    HandedOut out;
    d.initial_size = JPEG_INITIAL_SIZE;
    d.colour_mode = JPEG_MODE_CUBE;
    d.rows_out = HandedOut::Take;
    d.rows_out_context = &out;
    const std::string jpeg = MakeJpeg(kSmall[0]);
    ASSERT_EQ(JPEG_Decode(nullptr, 0, &d), 1);
    // The decoder refuses this pairing of colour mode and callback with -1 once it has data,
    // before any row is handed out.
    EXPECT_EQ(JPEG_Decode(reinterpret_cast<const uint8_t *>(jpeg.data()), jpeg.size(), &d), -1);
    EXPECT_EQ(out.calls, 0);
    JPEG_FreeDecoder(&d);
}

// A view that comes while the file loads sees the scans that come after it.
std::set<int> g_passes_seen;
// A set keeps a pass once however many row events it raises, so its size is the number of passes
// shown.
void CountPasses(ImageView *, ImageDocument *doc, int event) {
    if (event == IMAGE_EVENT_ROWS) g_passes_seen.insert(doc->pass);
}

TEST_F(JpegTest, ScansAreShownOnlyOnceAViewShowsTheDocument) {
    const std::string jpeg = MakeJpeg(kLarge[1]);
    ImageViewHooks hooks{};
    hooks.Event = CountPasses;
    IMAGE_SetViewHooks(&hooks);
    g_passes_seen.clear();
    FakeRequest request;
    void *instance = BeginSink(Sink(), &request);
    std::vector<size_t> cuts;
    for (size_t at = 256; at < jpeg.size(); at += 256) cuts.push_back(at);
    const size_t half = cuts.size() / 2;
    // Ends the first half exactly at cuts[half], which is therefore not a cut itself. For a
    // 1400-byte file the cuts are 256 to 1280 and half is 2: this part has 768 bytes, cut at 256
    // and 512.
    WriteCuts(Sink(), instance, jpeg.substr(0, cuts[half]),
              std::vector<size_t>(cuts.begin(), cuts.begin() + long(half)));
    ASSERT_NE(request.ready, nullptr);
    ImageDocument *doc = IMAGE_DocumentOf(request.ready);
    auto *view = reinterpret_cast<ImageView *>(0x1000);
    IMAGE_AddView(doc, view);
    std::vector<size_t> rest;
    // Cuts count from the start of the string they divide, so they are shifted: in the 1400-byte
    // example 1024 and 1280 become 256 and 512.
    for (size_t i = half + 1; i < cuts.size(); ++i) rest.push_back(cuts[i] - cuts[half]);
    WriteCuts(Sink(), instance, jpeg.substr(cuts[half]), rest);
    EXPECT_GT(g_passes_seen.size(), 1u);
    int hold;
    Sink()->End(instance, 1, &hold);
    IMAGE_SetViewHooks(nullptr);
    EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
    const Pnm expected = ParsePnm(Djpeg(jpeg, "late_view", "-pnm"));
    // The scans gathered before the view came must still be in the picture, though they were not
    // put out one by one.
    EXPECT_EQ(Samples24(doc, 3), expected.samples);
    IMAGE_RemoveView(doc, view);
    DestroyDocument(request.ready);
}

// The rows of a large picture are the document's own mapping, whole large
// pages from its start; the same picture decodes alike from the heap. A
// 4:2:0 photograph keeps its planes there, one-scan or progressive: half
// the bytes of its rows.
TEST_F(JpegTest, LargePicturesKeepTheirRowsOnLargePagesOfTheirOwn) {
    const JpegFixture fixtures[] = {
        {"big_plain", "-seed 8 -size 1600x1000 plasma:fractal", "-quality 80"},
        {"big_progressive", "-seed 9 -size 1600x1000 plasma:fractal", "-quality 80 -progressive"},
    };
    for (const JpegFixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string jpeg = MakeJpeg(f);
        const Pnm expected = ParsePnm(Djpeg(jpeg, f.name, "-pnm"));
        std::vector<size_t> cuts;
        for (size_t at = 4096; at < jpeg.size(); at += 4096) cuts.push_back(at);
        for (bool large : {true, false}) {
            SCOPED_TRACE(large ? "large pages" : "small pages");
            IMAGE_UseLargePages(large);
            FakeRequest request;
            void *object = FeedSink(Sink(), &request, jpeg, cuts);
            // The switch is global, so it is put back straight after the decode, before an ASSERT
            // can leave the test and pass the setting on to others.
            IMAGE_UseLargePages(true);
            ASSERT_NE(object, nullptr);
            ImageDocument *doc = IMAGE_DocumentOf(object);
            ASSERT_EQ(doc->state, IMAGE_STATE_COMPLETE);
            ASSERT_NE(doc->planes.y, nullptr);
            // Luma takes 1600 * 1000 bytes and each chroma plane 800 * 500, which makes 2,400,000
            // against 4,800,000 for 24-bit rows.
            const size_t bytes = size_t(doc->width) * size_t(doc->height) * 3 / 2;
            if (large) {
                EXPECT_GE(doc->rows_mapped, bytes);
                // The rows must start on a 2 MiB boundary, the size of a large page here, or the
                // first part of the picture would not lie on one.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(doc->rows) % (uintptr_t(2) << 20), 0u);
            } else {
                EXPECT_EQ(doc->rows_mapped, 0u);
            }
            EXPECT_EQ(Samples24(doc, 3), expected.samples);
            DestroyDocument(object);
        }
    }
}

TEST_F(JpegTest, AbortsAndCorruptDataEndAsThePartSays) {
    const std::string jpeg = MakeJpeg(kLarge[0]);
    {
        FakeRequest request;
        // Half the file is enough for rows to have been read, so a document exists when the abort
        // comes, and it keeps what it has as a stopped picture.
        void *object = FeedSink(Sink(), &request, jpeg.substr(0, jpeg.size() / 2), {3000}, -5);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(IMAGE_DocumentOf(object)->state, IMAGE_STATE_STOPPED);
        DestroyDocument(object);
    }
    {
        FakeRequest request;
        // The first 100 bytes end before any row, so there is no document, and the request hears
        // of the abort through its status alone.
        void *object = FeedSink(Sink(), &request, jpeg.substr(0, 100), {}, -5);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(request.visited_calls, 1);
        EXPECT_EQ(request.visited_status, RC_ABORTED);
    }
    {
        // Not a JPEG at all: the library's error exit fails the decode.
        FakeRequest request;
        void *instance = BeginSink(Sink(), &request);
        FeedResult r = WriteCuts(Sink(), instance, "GIF89a and other things", {});
        EXPECT_EQ(r.worst_write, -1);
        int hold;
        // End is given a status of 1, yet the request must hear -1: the decoder's failure
        // outweighs a transfer that went well.
        Sink()->End(instance, 1, &hold);
        EXPECT_EQ(request.visited_status, -1);
        EXPECT_EQ(request.visited_document, nullptr);
    }
    {
        // Corruption after the rows began: the document fails, its rows go.
        std::string bad = jpeg;
        // FF DA is the start-of-scan marker; the bytes changed below lie in the compressed data
        // after it.
        const size_t sos = bad.find("\xff\xda");
        ASSERT_NE(sos, std::string::npos);
        bad.replace(sos + 200, 4, "\xff\xc0\x00\x02");
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, bad, {sos + 100});
        // Whether a document exists by the time the damage is met is left open. If there is one,
        // it must not be left in the decoding state, and either way the request hears of the end
        // once.
        if (object) {
            EXPECT_NE(IMAGE_DocumentOf(object)->state, IMAGE_STATE_DECODING);
            DestroyDocument(object);
        }
        EXPECT_EQ(request.visited_calls, 1);
    }
}

TEST_F(JpegTest, SizeBeyondThePixelCapIsRefusedBeforeDecoding) {
    std::string jpeg = MakeJpeg(kLarge[1]);
    // FF C2 opens the frame header of a progressive file, so this fixture has to stay progressive.
    // Marker, length and precision take 5 bytes; the height and then the width follow, two bytes
    // each, high byte first.
    const size_t sof = jpeg.find("\xff\xc2");
    ASSERT_NE(sof, std::string::npos);
    // 0xFDE8 is 65000, below the library's own limit of 65500 a side, so the header is valid to
    // the library and it is the product, 4,225,000,000 pixels, that must be refused.
    jpeg.replace(sof + 5, 4, "\xfd\xe8\xfd\xe8");  // 65000 x 65000
    FakeRequest request;
    void *instance = BeginSink(Sink(), &request);
    EXPECT_EQ(WriteCuts(Sink(), instance, jpeg, {}).worst_write, -1);
    int hold;
    Sink()->End(instance, 1, &hold);
    EXPECT_EQ(request.visited_document, nullptr);
    EXPECT_EQ(request.visited_status, -1);
}

TEST_F(JpegTest, ProgressiveDisplayOffShowsTheDocumentOnlyAtTheEnd) {
    UseDisplay(&truecolour, true, false);
    const std::string jpeg = MakeJpeg(kSmall[0]);
    FakeRequest request;
    void *instance = BeginSink(Sink(), &request);
    WriteCuts(Sink(), instance, jpeg, {jpeg.size() / 2});
    // All the data has been written by now, yet no document is announced, because with this
    // setting the rows are pushed at the end.
    EXPECT_EQ(request.ready_calls, 0);
    int hold;
    Sink()->End(instance, 1, &hold);
    ASSERT_EQ(request.ready_calls, 1);
    ImageDocument *doc = IMAGE_DocumentOf(request.ready);
    EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
    EXPECT_EQ(doc->rows_ready, doc->height);
    DestroyDocument(request.ready);
}

// The timer the stream asks the view for; the test fires it.
struct AskedTimer {
    XtTimerCallbackProc proc = nullptr;
    XtPointer closure = nullptr;
    unsigned long ms = 0;
    int removed = 0;
} g_timer;
// The id must not be 0, which the stream uses for "no timer": it would ask for another timer after
// each block and not remove the one it has.
XtIntervalId AddTimer(unsigned long ms, XtTimerCallbackProc proc, XtPointer closure) {
    g_timer.proc = proc;
    g_timer.closure = closure;
    g_timer.ms = ms;
    return XtIntervalId(1);
}
void RemoveTimer(XtIntervalId) {
    g_timer.proc = nullptr;
    ++g_timer.removed;
}

TEST_F(JpegTest, AOneScanFileIsReadInGatheredBlocksAndWhatWaitsAFrameLater) {
    const JpegFixture f{"gathered", "-seed 8 -size 800x600 plasma:fractal", "-quality 90"};
    const std::string jpeg = MakeJpeg(f);
    // Three quarters of the file must hold more than one gathered read. Just above 96 KiB that is
    // 72 KiB in 18 blocks, for which the limit below allows 72 / 32 + 2 = 4 reads.
    ASSERT_GT(jpeg.size(), 96u << 10);
    ImageViewHooks hooks{};
    hooks.AddTimer = AddTimer;
    hooks.RemoveTimer = RemoveTimer;
    IMAGE_SetViewHooks(&hooks);
    g_timer = {};
    FakeRequest request;
    void *instance = BeginSink(Sink(), &request);
    auto rows_ready = [&] {
        return request.ready ? IMAGE_DocumentOf(request.ready)->rows_ready : 0;
    };
    // The first three quarters in network blocks: the rows move on a few
    // times, not at every block.
    const size_t block = 4096, quarters = jpeg.size() * 3 / 4;
    int reads = 0, rows = 0;
    for (size_t at = 0; at < quarters; at += block) {
        WriteCuts(Sink(), instance, jpeg.substr(at, std::min(block, quarters - at)), {});
        if (rows_ready() != rows) ++reads;
        rows = rows_ready();
    }
    EXPECT_GT(reads, 1);
    EXPECT_LE(size_t(reads), quarters / (32u << 10) + 2);
    // What waits is read when the timer fires, a frame later.
    ASSERT_NE(g_timer.proc, nullptr);
    EXPECT_EQ(g_timer.ms, 40u);
    XtIntervalId id = 1;
    // Xt timers fire once, so the stored callback is cleared before the call; one found there
    // afterwards could only have been asked for anew.
    const XtTimerCallbackProc fire = g_timer.proc;
    g_timer.proc = nullptr;
    fire(g_timer.closure, &id);
    EXPECT_GT(rows_ready(), rows);
    EXPECT_EQ(g_timer.proc, nullptr) << "nothing waits, no timer";
    // The rest; the end reads it all, and the picture is djpeg's.
    WriteCuts(Sink(), instance, jpeg.substr(quarters), {});
    int hold;
    Sink()->End(instance, 1, &hold);
    IMAGE_SetViewHooks(nullptr);
    // The timer's closure is the stream, which End frees, so a timer left behind would call into
    // freed memory.
    EXPECT_EQ(g_timer.proc, nullptr) << "a timer outlived its stream";
    ASSERT_NE(request.ready, nullptr);
    const ImageDocument *doc = IMAGE_DocumentOf(request.ready);
    EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
    EXPECT_EQ(Samples24(doc, 3), ParsePnm(Djpeg(jpeg, f.name, "-pnm")).samples);
    DestroyDocument(request.ready);
}

// Every (Y, Cb, Cr) through the planes' colour conversion against the
// library's own factors: a one-row picture of every luma value over one
// chroma pair, whose smoothing leaves it unchanged.
TEST(JpegPlanes, EveryColourConvertsAsTheLibraryConvertsIt) {
    // 256 luma samples need 128 of each chroma at half width. The row gets JPEG_ROW_SLACK beyond
    // its 768 bytes because the conversion may write that far.
    std::vector<uint8_t> luma(256 + 64), blue(128 + 64), red(128 + 64),
        row(256 * 3 + JPEG_ROW_SLACK);
    for (int i = 0; i < 256; ++i) luma[i] = uint8_t(i);
    const JpegPlanes planes{luma.data(), blue.data(), red.data(), luma.size(), blue.size(), 256, 1};
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    int wrong = 0;
    for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
            std::fill(blue.begin(), blue.end(), uint8_t(cb));
            std::fill(red.begin(), red.end(), uint8_t(cr));
            for (bool rgb : {false, true}) {
                JPEG_PlanesRow(planes, 0, row.data(), rgb);
                // Stops after five mismatches, so that one wrong factor does not print millions of
                // lines.
                for (int y = 0; y < 256 && wrong < 5; ++y) {
                    const int b = cb - 128, r = cr - 128;
                    // Fixed point with 16 fraction bits; 32768 is one half, for rounding. With Cr
                    // 255, r is 127 and the term is 11701655 >> 16 = 178, so Y 10 gives 188 and Y
                    // 100 gives 278, held to 255.
                    const int R = clamp(y + ((91881 * r + 32768) >> 16));
                    // Both chroma terms are added before the one rounding; rounded apart, they
                    // could differ from the library by one.
                    const int G = clamp(y + ((-22554 * b - 46802 * r + 32768) >> 16));
                    const int B = clamp(y + ((116130 * b + 32768) >> 16));
                    const uint8_t *p = &row[3 * y];
                    if (p[0] != (rgb ? R : B) || p[1] != G || p[2] != (rgb ? B : R)) {
                        ADD_FAILURE() << "Y " << y << " Cb " << cb << " Cr " << cr;
                        ++wrong;
                    }
                }
            }
        }
    }
}

// The incremental source on its own.
class JpegSourceTest : public testing::Test {
  protected:
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    void SetUp() override {
        // The error manager has to be in place before the decompressor is created, since creation
        // already reports its errors through it.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        JPEG_IncrementalSource(&cinfo, JPEG_INITIAL_SIZE);
    }
    // The source and its buffers come from the library's permanent pool, so this one call frees
    // them too.
    void TearDown() override { jpeg_destroy_decompress(&cinfo); }
    // The bytes the library would read next, which is all it sees of the source.
    std::string Window() const {
        return std::string(reinterpret_cast<const char *>(cinfo.src->next_input_byte),
                           cinfo.src->bytes_in_buffer);
    }
};

TEST_F(JpegSourceTest, SuspendsUntilTheEndThenGivesEndOfImageMarkers) {
    EXPECT_EQ(cinfo.src->fill_input_buffer(&cinfo), FALSE);
    // No data with the end flag set is a valid call: it adds nothing and makes the next fill
    // supply a marker.
    EXPECT_EQ(JPEG_AppendData(&cinfo, nullptr, 0, 1), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cinfo.src->fill_input_buffer(&cinfo), TRUE);
        EXPECT_EQ(Window(), "\xff\xd9");
        // Plays the library's part by using up both bytes. The marker must come again each time,
        // so the fill has to set the pointer back as well as the count.
        cinfo.src->next_input_byte += 2;
        cinfo.src->bytes_in_buffer = 0;
    }
}

TEST_F(JpegSourceTest, PendingSkipDropsTheFirstBytesOfLaterBlocks) {
    const std::string a = "0123456789", b = "abcdefghij", c = "KLMNOP";
    JPEG_AppendData(&cinfo, reinterpret_cast<const uint8_t *>(a.data()), a.size(), 0);
    cinfo.src->skip_input_data(&cinfo, 4);
    EXPECT_EQ(Window(), "456789");
    cinfo.src->skip_input_data(&cinfo, 20);  // 6 held, 14 still to come
    EXPECT_EQ(Window(), "");
    // All 10 bytes fall to the skip of 14, which leaves 4 pending and nothing to read.
    JPEG_AppendData(&cinfo, reinterpret_cast<const uint8_t *>(b.data()), b.size(), 0);
    EXPECT_EQ(Window(), "");
    // The last 4 skipped bytes are KLMN, so reading goes on at O.
    JPEG_AppendData(&cinfo, reinterpret_cast<const uint8_t *>(c.data()), c.size(), 0);
    EXPECT_EQ(Window(), "OP");
    // A skip ending exactly at the end of the unread bytes leaves the new
    // block at the start of the buffer.
    cinfo.src->skip_input_data(&cinfo, 5);
    // The skip of 5 took the 2 bytes held and left 3 pending, so abc is dropped here.
    JPEG_AppendData(&cinfo, reinterpret_cast<const uint8_t *>(b.data()), b.size(), 0);
    EXPECT_EQ(Window(), "defghij");
}

TEST_F(JpegSourceTest, KeepsEveryUnreadByteEvenBeyondItsBuffer) {
    // From the smallest capacity of 4096, the first two blocks total 6144 and double it to 8192.
    // The third brings 106144, more than another doubling, so the buffer grows to that total. Both
    // ways of choosing the new size must carry the unread bytes over.
    std::string tail(2048, 't'), block(4096, 'b'), huge(100000, 'h');
    JPEG_AppendData(&cinfo, reinterpret_cast<const uint8_t *>(tail.data()), tail.size(), 0);
    JPEG_AppendData(&cinfo, reinterpret_cast<const uint8_t *>(block.data()), block.size(), 0);
    EXPECT_EQ(Window(), tail + block);
    JPEG_AppendData(&cinfo, reinterpret_cast<const uint8_t *>(huge.data()), huge.size(), 0);
    EXPECT_EQ(Window(), tail + block + huge);
}

TEST_F(JpegTest, HandlerDescribesItselfAndDecodesWholeBuffers) {
    HandlerInfo info{};
    ASSERT_EQ(JPEG_HandlerEntry.GetHandlerInfo(20, &info), 1);
    auto *criteria = static_cast<MediaCriteria *>(info.criteria);
    EXPECT_STREQ(criteria->headers[0].value, "image/jpeg");
    ASSERT_EQ(criteria->suffix_count, 2);
    EXPECT_STREQ(criteria->suffixes[0], ".jpg");
    EXPECT_STREQ(criteria->suffixes[1], ".jpeg");
    EXPECT_STREQ(info.name, "JPEG");
    EXPECT_EQ(API_FindInList(info.interfaces, info.interface_count, API_ID_STREAM),
              &JPEG_StreamTable);
    // Comes after the checks, because the criteria and suffixes they read belong to `info`.
    JPEG_HandlerEntry.FreeHandlerInfo(20, &info);

    const std::string jpeg = MakeJpeg(kSmall[1]);
    const Pnm expected = ParsePnm(Djpeg(jpeg, "buffer", "-pnm"));
    int width = 0, height = 0;
    uint8_t *rows = JPEG_DecodeBuffer(reinterpret_cast<const uint8_t *>(jpeg.data()), jpeg.size(),
                                      &width, &height, JPEG_MODE_24BIT, nullptr, 0);
    ASSERT_NE(rows, nullptr);
    // A bare document around the rows, with its planes left null, lets Samples24 do the comparison
    // here too.
    ImageDocument doc{};
    doc.rows = rows;
    doc.width = width;
    doc.height = height;
    EXPECT_EQ(Samples24(&doc, 3), expected.samples);
    // The caller owns the rows and releases them with free.
    free(rows);
    EXPECT_EQ(JPEG_DecodeBuffer(reinterpret_cast<const uint8_t *>("junk"), 4, &width, &height,
                                JPEG_MODE_24BIT, nullptr, 0),
              nullptr);
}

}  // namespace
