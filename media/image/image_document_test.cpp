// The image document, its options, and colour mapping onto the cube.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/image/image_dither.h"
#include "media/image/image_document.h"
#include "media/image/media_test_support.h"
#include "include/api_view.h"
#include "runtime/mem.h"

using namespace media_test;

namespace {

// Filled by Record in the order of delivery and emptied by SetUp, so each test sees just its own
// events.
std::vector<std::pair<ImageView *, int>> g_events;
void Record(ImageView *view, ImageDocument *, int event) { g_events.push_back({view, event}); }

class ImageDocumentTest : public testing::Test {
  protected:
    FakeDisplay display{8};
    void SetUp() override {
        UseDisplay(&display);
        ImageViewHooks hooks{};
        // Only Event is set; the document skips the null hooks, so no pixmap or view is really
        // released.
        hooks.Event = Record;
        IMAGE_SetViewHooks(&hooks);
        g_events.clear();
    }
    // The hooks are shared by the whole process, so they are reset lest later tests go on
    // recording.
    void TearDown() override { IMAGE_SetViewHooks(nullptr); }
};

TEST_F(ImageDocumentTest, DroppingTheImageFreesItAndTellsEveryView) {
    // 1500 characters cannot fit the 1024-byte url field.
    ImageDocObject *object = IMAGE_NewDocument(std::string(1500, 'u').c_str());
    ImageDocument *doc = object->document;
    // A URL too long for the field is never cut to another: none is kept.
    EXPECT_EQ(std::string(doc->url), "");
    EXPECT_EQ(IMAGE_DocumentTable.Check(object), 0);
    IMAGE_SetSize(doc, 4, 4);  // no views: no events
    EXPECT_TRUE(g_events.empty());

    // Made-up addresses are enough: the document stores and compares views, and Record only notes
    // them, so nothing is read through them.
    auto *a = reinterpret_cast<ImageView *>(0x10), *b = reinterpret_cast<ImageView *>(0x20);
    ASSERT_EQ(IMAGE_AddView(doc, a), 0);
    ASSERT_EQ(IMAGE_AddView(doc, b), 0);
    EXPECT_EQ(IMAGE_DocumentTable.Check(object), 2);
    // A stranger is refused, and the count checked next must not drop for it.
    EXPECT_EQ(IMAGE_RemoveView(doc, reinterpret_cast<ImageView *>(0x30)), -1);
    EXPECT_EQ(IMAGE_DocumentTable.Check(object), 2);

    auto *map = static_cast<XColor *>(MEM_Calloc(256, sizeof(XColor)));
    // The buffers come from MEM_Calloc because the document takes them over and frees them itself;
    // 16 bytes hold the 4 x 4 picture at a byte a pixel.
    IMAGE_SetPixels(doc, static_cast<uint8_t *>(MEM_Calloc(16, 1)),
                    static_cast<uint8_t *>(MEM_Calloc(4, 1)), map, 3, 8, 0);
    EXPECT_EQ(doc->state, IMAGE_STATE_DECODING);
    IMAGE_SetDecodeState(doc, IMAGE_STATE_EMPTY);
    EXPECT_EQ(doc->rows, nullptr);
    EXPECT_EQ(doc->mask, nullptr);
    EXPECT_EQ(doc->colour_map, nullptr);
    EXPECT_EQ(doc->width, 0);
    EXPECT_EQ(doc->transparent, -1);
    // Newest view first; size before state.
    const std::vector<std::pair<ImageView *, int>> expected = {{b, IMAGE_EVENT_SIZE},
                                                               {a, IMAGE_EVENT_SIZE},
                                                               {b, IMAGE_EVENT_STATE},
                                                               {a, IMAGE_EVENT_STATE}};
    EXPECT_EQ(g_events, expected);

    // The display's own map is never freed by the document.
    IMAGE_SetPixels(doc, nullptr, nullptr, display.display.colors, -1, 1, 16);
    // The results count down the views that remain, 1 and then 0.
    EXPECT_EQ(IMAGE_RemoveView(doc, a), 1);
    EXPECT_EQ(IMAGE_RemoveView(doc, b), 0);
    const char *url = nullptr;
    EXPECT_EQ(IMAGE_DocumentTable.GetURL(object, &url), 1);
    // Compares addresses: the caller gets the document's own field, which lasts only until
    // Destroy.
    EXPECT_EQ(url, doc->url);
    EXPECT_EQ(IMAGE_DocumentTable.GetField(object, &url), -1);
    ApiList *list = nullptr;
    ASSERT_EQ(object->Query(object, &list), 1);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].id, API_ID_DOCUMENT);
    object->FreeList(list);
    EXPECT_EQ(IMAGE_DocumentTable.Destroy(object), 0);
    EXPECT_EQ(IMAGE_DocumentTable.Destroy(nullptr), -1);
    EXPECT_EQ(IMAGE_DocumentTable.Check(nullptr), RC_BAD_ARGUMENT);
}

TEST_F(ImageDocumentTest, OptionsReadAsTrueOnlyFromTOr1) {
    // "Tx" shows that the first letter decides and the rest is not read, while "yes" counts as
    // false.
    const struct {
        const char *text;
        const char *reads;
    } cases[] = {{"TRUE", "TRUE"}, {"true", "TRUE"}, {"1", "TRUE"},  {"Tx", "TRUE"},
                 {"", "FALSE"},    {"yes", "FALSE"}, {"0", "FALSE"}, {"FALSE", "FALSE"}};
    for (const char *name : {"Dither_Colors", "Progressive_Image_Display"})
        for (const auto &c : cases) {
            EXPECT_EQ(IMAGE_OptionsTable.SetOption(name, c.text), 1);
            char buffer[16];
            EXPECT_EQ(IMAGE_OptionsTable.GetOption(name, buffer, sizeof buffer), 1);
            EXPECT_STREQ(buffer, c.reads) << name << " " << c.text;
            // The length leaves out the NUL: 4 for TRUE, 5 for FALSE.
            EXPECT_EQ(IMAGE_OptionsTable.GetOptionLength(name), int(strlen(c.reads)));
        }
    // SetOption answers 1 whether or not the name is found, unlike GetOption, which gives 0 for an
    // unknown one below.
    EXPECT_EQ(IMAGE_OptionsTable.SetOption("dither_colors", "TRUE"), 1);  // ignored
    EXPECT_EQ(IMAGE_OptionsTable.GetOptionLength("nope"), 0);
    char buffer[16];
    EXPECT_EQ(IMAGE_OptionsTable.GetOption("nope", buffer, sizeof buffer), 0);
    OptionList *list = nullptr;
    ASSERT_EQ(IMAGE_OptionsTable.GetOptionList(&list), 1);
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->entries[0].name, "Dither_Colors");
    EXPECT_STREQ(list->entries[0].description, "Dither Images");
    EXPECT_STREQ(list->entries[1].description, "Display Images Progressively");
    EXPECT_EQ(IMAGE_OptionsTable.FreeOptionList(list), 1);
    // The last case above left the options FALSE, so the 1 read next comes from SetDefaults.
    EXPECT_EQ(IMAGE_OptionsTable.SetDefaults(), 1);
    EXPECT_EQ(IMAGE_Settings()->dither_colors, 1);
    EXPECT_EQ(IMAGE_Settings()->background, 7u);
}

// ---- Colour mapping

class DitherTest : public testing::Test {
  protected:
    FakeDisplay display{8};
    ImageCube cube{};
    // Six levels per primary make 216 cells. The expected pixels in these tests are 40 plus the
    // cell number.
    void SetUp() override { ASSERT_EQ(IMAGE_CubeInit(&cube, 6, 6, 6, display.cube.pixels), 1); }
};

TEST_F(DitherTest, LevelsOfASixLevelCube) {
    EXPECT_EQ(cube.step[0], 51);
    EXPECT_EQ(cube.half[1], 25);
    // A value goes to level (v + 25) / 51: 25 gives 50 / 51 = 0, 26 gives 51 / 51 = 1 and 127
    // gives 152 / 51 = 2. -200 and 700 come out at -3 and 14 and are clamped to 0 and 5, which
    // matters because diffused error can push a sum outside 0-255.
    const int cases[][2] = {{0, 0}, {25, 0}, {26, 1}, {255, 5}, {-200, 0}, {700, 5}, {127, 2}};
    for (auto [value, level] : cases) EXPECT_EQ(IMAGE_CubeLevel(&cube, 0, value), level) << value;
    // Red 255 is level 5, green 0 is level 0 and blue 26 is level 1, so the cell is 181 and the
    // pixel 221.
    EXPECT_EQ(IMAGE_NearestPixel(&cube, 255, 0, 26), 40 + (5 * 6 + 0) * 6 + 1);
    // A single level would make the step 255 / 0, so the count is refused.
    EXPECT_EQ(IMAGE_CubeInit(&cube, 1, 6, 6, display.cube.pixels), RC_BAD_ARGUMENT);
}

TEST_F(DitherTest, ErrorDiffusionFollowsTheFloydSteinbergShares) {
    DitherState state;
    ASSERT_EQ(IMAGE_DitherInit(&state, 3), 1);
    IMAGE_DitherStartRow(&state);
    // 40 quantises to level 1 (51): error -11 spread 3/16, 5/16, 1/16, 7/16.
    IMAGE_DitherPixel(&cube, &state, 1, 40, 0, 0);
    // Entry 1 belongs to column 0, left of the pixel, and entry 2 to column 1, its own. Division
    // truncates toward zero, so the shares of -11 are -2 on the left, -3 below, 0 in the corner
    // and -5 to the right.
    EXPECT_EQ(state.errors[0][1], (3 * -11) / 16);
    EXPECT_EQ(state.errors[0][2], (5 * -11) / 16);
    EXPECT_EQ(state.corner[0], -11 / 16);
    EXPECT_EQ(state.right[0], -11 - (9 * -11) / 16);
    IMAGE_DitherFree(&state);
}

TEST_F(DitherTest, ScalingToTheSameSizeDithersEachSourcePixelInOrder) {
    // A uniform mid-grey between two levels dithers to a mix of both whose
    // average is the grey.
    const int w = 64, h = 16;
    std::vector<uint8_t> source(w * h, 1), target(w * h, 0);
    XColor map[256] = {};
    // XColor channels are 16 bits wide; multiplying by 257 repeats the byte in both halves, so the
    // high byte is 76.
    map[1].red = map[1].green = map[1].blue = 76 * 257;  // between 51 and 102
    ASSERT_EQ(IMAGE_ScaleDitherWith(&cube, 7, source.data(), target.data(), w, h, w, h, map, -1),
              0);
    long sum = 0;
    for (uint8_t p : target) {
        // The three primaries are equal and carry equal errors, so their levels match. Level 1
        // gives pixel 40 + 43 = 83 and level 2 gives 126; dividing by 36 drops the green and blue
        // parts and leaves 1 or 2.
        const int level = (p - 40) / 36;  // red level
        ASSERT_TRUE(level == 1 || level == 2) << int(p);
        sum += level * 51;
    }
    // Level 2 must win about (76 - 51) / 51, or 49%, of the pixels. The tolerance covers
    // truncation and error lost at the edges.
    EXPECT_NEAR(double(sum) / (w * h), 76.0, 2.0);
}

TEST_F(DitherTest, TransparentPixelStopsTheErrorFlowToItsRight) {
    const uint8_t source[] = {1, 1, 9, 1, 1};
    XColor map[256] = {};
    map[1].red = map[1].green = map[1].blue = 76 * 257;
    uint8_t with_gap[5], fresh[2];
    ASSERT_EQ(IMAGE_ScaleDitherWith(&cube, 7, source, with_gap, 5, 1, 5, 1, map, 9), 0);
    EXPECT_EQ(with_gap[2], 7);  // the background pixel
    // Two pixels of the same colour, dithered from a clean start, are the reference: the pixels
    // after the gap must match them, which they would not have to if the error from the first two
    // crossed it.
    ASSERT_EQ(IMAGE_ScaleDitherWith(&cube, 7, source, fresh, 2, 1, 2, 1, map, 9), 0);
    EXPECT_EQ(with_gap[3], fresh[0]);
    EXPECT_EQ(with_gap[4], fresh[1]);
}

TEST_F(DitherTest, CopyWithoutColourMapStaysInsideTheTarget) {
    std::vector<uint8_t> source(8 * 8);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i);
    std::vector<uint8_t> same(64), smaller(4 * 2);
    ASSERT_EQ(IMAGE_ScaleDitherWith(&cube, 7, source.data(), same.data(), 8, 8, 8, 8, nullptr, -1),
              0);
    EXPECT_EQ(same, source);
    ASSERT_EQ(
        IMAGE_ScaleDitherWith(&cube, 7, source.data(), smaller.data(), 8, 8, 4, 2, nullptr, -1), 0);
    // Each source byte equals its index. Halving the width takes every second column, and going
    // from 8 rows to 2 takes rows 0 and 4, the latter starting at 32.
    EXPECT_EQ(smaller, (std::vector<uint8_t>{0, 2, 4, 6, 32, 34, 36, 38}));
}

}  // namespace

namespace {

TEST_F(DitherTest, NoDitherIsReadOnceAtTheFirstScale) {
    FakeDisplay eight{8};
    UseDisplay(&eight);
    ::unsetenv("NODITHER");
    const uint8_t source[4] = {1, 1, 1, 1};
    XColor map[256] = {};
    map[1].red = map[1].green = map[1].blue = 76 * 257;
    uint8_t before[4], after[4];
    ASSERT_EQ(IMAGE_ScaleAndDither(source, before, 4, 1, 4, 1, map, -1), 0);
    // A plain copy would have left the source index 1 here.
    EXPECT_NE(before[0], 1);  // dithered onto the cube
    ::setenv("NODITHER", "1", 1);
    // The variable is set by now, but the choice made at the first call holds, so the output must
    // equal the earlier one. This needs NODITHER to be unset at the first IMAGE_ScaleAndDither of
    // the process.
    ASSERT_EQ(IMAGE_ScaleAndDither(source, after, 4, 1, 4, 1, map, -1), 0);
    ::unsetenv("NODITHER");
    EXPECT_EQ(std::vector<uint8_t>(after, after + 4), std::vector<uint8_t>(before, before + 4));
}

// The counters are never reset, so the expectations below are running totals.
int g_hook_calls = 0, g_handovers = 0, g_handover_kind = 0;
void Hook(void *) { ++g_hook_calls; }
int HandOver(void *, void *, int kind) {
    ++g_handovers;
    g_handover_kind = kind;
    return 1;
}

TEST(ViewFocusTest, FocusIsHandedBackOnlyWhenHeld) {
    ViewHost host{};
    host.FocusHandOver = HandOver;
    int flag = 0;
    VIEW_ReleaseHostFocus(nullptr, nullptr, &host, &flag, Hook, 3);
    EXPECT_EQ(g_hook_calls + g_handovers, 0);
    flag = 1;
    VIEW_ReleaseHostFocus(nullptr, nullptr, &host, &flag, Hook, 3);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_handovers, 1);
    EXPECT_EQ(g_handover_kind, 3);
    flag = 1;
    VIEW_ClearHostFlag(nullptr, &flag, Hook);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(g_hook_calls, 2);
    // Still 1: VIEW_ClearHostFlag ran the hook a second time but did not turn to the host.
    EXPECT_EQ(g_handovers, 1);
}

}  // namespace
