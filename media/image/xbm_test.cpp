// XBM parsing against ImageMagick's reading of the same bitmaps.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/image/image_document.h"
#include "media/image/media_test_support.h"
#include "media/image/xbm.h"

using namespace media_test;

namespace {

// The handler's stream table as the sink the tests feed; they reach the handler's own functions
// through it rather than by calling XBM_Begin or XBM_Write.
const API_Stream *Sink() { return &XBM_StreamTable; }

// ImageMagick's bits: PBM rows, first pixel in the high bit, set = black.
Pnm ConvertToPbm(const std::string &xbm, const std::string &name) {
    const std::string path = TempPath(name + ".xbm");
    WriteFile(path, xbm);
    // The "pbm:-" target sends the bitmap to standard output, so the result comes back as
    // RunTool's text and needs no second file.
    return ParsePnm(RunTool("/usr/bin/convert " + path + " pbm:-"));
}

// Sizes are compared first because the loops index both buffers by them. An ASSERT in this helper
// leaves only the helper, so the calling test goes on with its cleanup.
void ExpectSameBits(const uint8_t *bits, int width, int height, const Pnm &pbm) {
    ASSERT_EQ(width, pbm.width);
    ASSERT_EQ(height, pbm.height);
    // Both formats pad a row to whole bytes, so one stride serves both and only the bit order
    // differs. With width 13 the stride is 2, and pixel 9 is in byte 1 under mask 0x02 here but
    // 0x40 in the PBM.
    const int stride = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool ours = bits[y * stride + x / 8] & (1 << (x & 7));
            const bool theirs = uint8_t(pbm.samples[y * stride + x / 8]) & (0x80 >> (x & 7));
            ASSERT_EQ(ours, theirs) << x << "," << y;
        }
}

class XbmTest : public testing::Test {
  protected:
    FakeDisplay display{24};
    void SetUp() override { UseDisplay(&display); }
};

// ImageMagick makes the bitmap and also reads it back for the expected bits, so the handler is
// judged on text it did not produce.
TEST_F(XbmTest, X11BitmapsAgreeWithImageMagickAcrossBlocks) {
    const struct {
        const char *name;
        // Arguments for convert. Widths 13 and 37 leave unused bits in a row's last byte (3 of 16
        // and 3 of 40), while width 8 fills its byte exactly.
        const char *image;
    } fixtures[] = {
        {"glyph", "-size 13x9 xc:white -fill black -draw 'line 0,0 12,8' -draw 'point 5,1'"},
        {"wide", "-size 37x5 pattern:checkerboard -threshold 50%"},
        {"byte", "-size 8x3 xc:black -fill white -draw 'point 2,1'"},
    };
    for (const auto &f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string path = TempPath(std::string(f.name) + "_made.xbm");
        RunTool("/usr/bin/convert " + std::string(f.image) + " " + path);
        const std::string xbm = ReadFile(path);
        const Pnm expected = ConvertToPbm(xbm, f.name);
        // The same text goes in again for every cut plan. Where the blocks are cut must not change
        // the document, so one expected bitmap serves all the plans.
        for (const auto &cuts : CutPlans(xbm.size())) {
            FakeRequest request;
            void *object = FeedSink(Sink(), &request, xbm, cuts);
            ImageDocument *doc = IMAGE_DocumentOf(object);
            ASSERT_NE(doc, nullptr);
            // However many blocks arrive, the document is announced once.
            EXPECT_EQ(request.ready_calls, 1);
            EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
            EXPECT_EQ(doc->depth, 1);
            EXPECT_EQ(doc->flags, IMAGE_FLAGS_XBM);
            EXPECT_EQ(doc->final, 1);
            ExpectSameBits(doc->rows, doc->width, doc->height, expected);
            DestroyDocument(object);
        }
    }
}

// An X10 short holds 16 pixels, but parsed rows are only as long as the width needs. Width 5 needs
// 1 byte of its 2 and width 20 needs 3 of its 4, so the last byte of each row is dropped; widths
// 10 and 16 keep both bytes.
TEST_F(XbmTest, X10ShortsKeepOrDropTheirPaddingByte) {
    for (int width : {5, 10, 16, 20}) {
        SCOPED_TRACE(width);
        std::string xbm = "#define x10_width " + std::to_string(width) +
                          "\n#define x10_height 3\nstatic short x10_bits[] = {\n";
        // Shorts in one row: 5, 10 and 16 give 1, 20 gives 2. Three rows therefore take at most 6
        // numbers, as many as the table has.
        const int shorts = (width + 15) / 16;
        const unsigned values[] = {0x8421, 0x0f0f, 0x1234, 0xfedc, 0x5a5a, 0xa5a5};
        for (int i = 0; i < 3 * shorts; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "0x%04x", values[i % 6]);
            // The last number closes the array instead of adding a comma.
            xbm += std::string(number) + (i + 1 < 3 * shorts ? ", " : "};\n");
        }
        const Pnm expected = ConvertToPbm(xbm, "x10_" + std::to_string(width));
        int w = 0, h = 0;
        uint8_t *bits = XBM_ParseBitmap(xbm.data(), xbm.size(), &w, &h);
        ASSERT_NE(bits, nullptr);
        ExpectSameBits(bits, w, h, expected);
        free(bits);
    }
}

TEST_F(XbmTest, ParserCases) {
    const struct {
        const char *name;
        std::string text;
        int width, height;
        std::vector<uint8_t> bits;  // empty: no bitmap
    } cases[] = {
        {"defines then unsigned char",
         "#define a_width 16\n#define a_height 2\nstatic unsigned char a_bits[] = {\n"
         "0x01, 0x80, 0xff, 0x10};\n",
         16,
         2,
         {0x01, 0x80, 0xff, 0x10}},
        {"numbers without 0x are hexadecimal",
         "#define b_width 8\r\n#define b_height 2\r\nstatic char b_bits[] = {\r\n10, ff };\r\n",
         8,
         2,
         {0x10, 0xff}},
        {"numbers on the declaration's line",
         "#define c_width 8\n#define c_height 1\nstatic char c_bits[] = { 0x3c };\n",
         8,
         1,
         {0x3c}},
        {"missing numbers give zero bits",
         "#define d_width 8\n#define d_height 3\nstatic char d_bits[] = {\n0x7f,",
         8,
         3,
         {0x7f, 0x00, 0x00}},
        {"an array of strings is no bitmap",
         "#define e_width 8\n#define e_height 1\nstatic char *e_bits[] = {\n\"x\"};\n",
         8,
         1,
         {}},
        {"no size", "static char f_bits[] = {\n0x01};\n", 0, 0, {}},
        {"no array at all", "#define g_width 4\n#define g_height 4\n", 4, 4, {}},
        {"other keys ignored",
         "#define h_ncolors 2\n#define width 8\n#define h_height 1\n#define h_x_hot 3\n"
         "static unsigned char h_bits[] = {\n0xaa};\n",
         8,
         1,
         {0xaa}},
        {"neither short nor char",
         "#define i_width 8\n#define i_height 1\nstatic int i[] = {1};\n",
         8,
         1,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that the parser sets both sizes itself, even to 0 when the text has
        // no "#define" lines.
        int w = -1, h = -1;
        // The text is parsed from a copy that has nothing after it.
        std::vector<char> text(c.text.begin(), c.text.end());
        uint8_t *bits = XBM_ParseBitmap(text.data(), text.size(), &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        if (c.bits.empty()) {
            EXPECT_EQ(bits, nullptr);
        } else {
            ASSERT_NE(bits, nullptr);
            // The listed bytes must cover stride times height, as this compares no more than the
            // case lists: 16 by 2 pixels need 2 * 2 = 4 bytes.
            EXPECT_EQ(std::vector<uint8_t>(bits, bits + c.bits.size()), c.bits);
        }
        // Freeing NULL does nothing, so cases without a bitmap can share this line.
        free(bits);
    }
}

TEST_F(XbmTest, TextWithoutBitmapGivesACompleteEmptyDocument) {
    FakeRequest request;
    void *object = FeedSink(Sink(), &request, "#define q_width 5\n#define q_height 7\n", {});
    ImageDocument *doc = IMAGE_DocumentOf(object);
    ASSERT_NE(doc, nullptr);
    // A load that ends normally is complete even without an array: the declared size is kept and
    // only the rows are missing.
    EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
    EXPECT_EQ(doc->width, 5);
    EXPECT_EQ(doc->height, 7);
    EXPECT_EQ(doc->rows, nullptr);
    DestroyDocument(object);
}

// A row of 2000000 pixels takes 250000 bytes, and 2000000 such rows make 500000000000 bytes, far
// beyond 32 bits. The size must be refused before rows are allocated or filled.
TEST_F(XbmTest, HugeDeclaredSizeIsRefused) {
    const std::string text =
        "#define z_width 2000000\n#define z_height 2000000\nstatic char z_bits[] = {\n0x01};\n";
    int w, h;
    EXPECT_EQ(XBM_ParseBitmap(text.data(), text.size(), &w, &h), nullptr);
}

// With a failing status no document is made or announced, but the request must still be told once
// how the load ended, with the status unchanged.
TEST_F(XbmTest, AbortOrFailureMakesNoDocument) {
    for (int status : {-5, -14}) {
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, "#define a_width 8\n", {}, status);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(request.ready_calls, 0);
        EXPECT_EQ(request.visited_calls, 1);
        EXPECT_EQ(request.visited_status, status);
    }
}

}  // namespace
