// The GIF decoder and its data sink against giflib's and ImageMagick's
// reading of the same files.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/image/gif_decoder.h"
#include "media/image/gif_stream.h"
#include "media/image/image_document.h"
#include "media/image/media_test_support.h"
#include "runtime/mem.h"

using namespace media_test;
using namespace std::string_literals;

namespace {

// Makes GIFs with command-line tools or spells them out byte by byte, decodes them and checks
// pixels, document state and reported status. The usual path feeds the bytes through the stream
// table's sink in cut blocks, reads the resulting document and destroys it. Three tests call
// GIF_Decode directly on a zeroed decoder to look between blocks; they must have its working
// buffers released and then free the rows, the mask and the decoder themselves. The display chosen
// with UseDisplay is shared state that decides what the rows hold, so it has to be set before
// decoding starts.
const API_Stream *Sink() { return &GIF_StreamTable.stream; }

struct GifFixture {
    // Also the base name of the temporary files, so two fixtures with the same name overwrite each
    // other's GIF.
    std::string name;
    // Pasted into a command line as it stands: arguments with spaces, such as the -draw ones, need
    // their own quotes.
    std::string convert_args;  // the image and its encoding, for ImageMagick
    std::string format = "";   // output prefix such as "GIF87:"
};

// Makes a GIF with ImageMagick and returns its bytes.
std::string MakeGif(const GifFixture &f) {
    const std::string path = TempPath(f.name + ".gif");
    // The format prefix touches the path, so "GIF87:" and the file name reach convert as one
    // argument.
    RunTool("/usr/bin/convert " + f.convert_args + " " + f.format + path);
    return ReadFile(path);
}

// giflib's reading: width x height RGB triplets.
std::string GifToRgb(const std::string &gif, const std::string &name) {
    // The "_in" keeps this copy apart from the file MakeGif wrote under the same name.
    const std::string in = TempPath(name + "_in.gif"), out = TempPath(name + ".rgb");
    WriteFile(in, gif);
    // With -1 gif2rgb writes one file of interleaved triplets instead of one file per colour
    // channel.
    RunTool("gif2rgb -1 -o " + out + " " + in);
    return ReadFile(out);
}

// The document's pixels as RGB through its colour map (24-bit display).
std::string DocumentRgb(const ImageDocument *doc) { return MappedRgb(doc, doc->colour_map); }

class GifTest : public testing::Test {
  protected:
    // At 24 bits the rows hold palette indexes, so pixels have to be looked up in the document's
    // colour map.
    FakeDisplay truecolour{24};
    // Runs before each test, so a display selected by an earlier test does not carry over.
    void SetUp() override { UseDisplay(&truecolour); }
};

// The transparency test picks its picture as entry 3, so new fixtures belong at the end. The small
// interlaced ones leave passes empty: with 3 rows the first pass holds row 0, the second (from row
// 4) nothing, the third row 2 and the last row 1.
const GifFixture kFixtures[] = {
    {"plain", "-size 40x30 gradient:red-blue -colors 200"},
    {"gif87", "-seed 3 -size 21x13 plasma:fractal -colors 64", "GIF87:"},
    {"interlaced", "-size 33x27 gradient:yellow-navy -colors 100 -interlace GIF"},
    {"transparent",
     "-size 20x12 xc:white -fill green -draw 'rectangle 3,3 9,8' -transparent white"},
    {"sixteen", "-seed 5 -size 24x17 plasma:fractal -colors 16"},
    {"tiny_interlaced",
     "-size 3x3 xc:red -fill blue -draw 'point 1,1' -draw 'point 0,2' -interlace GIF"},
    {"one_pixel", "-size 1x1 xc:orange"},
    {"two_rows_interlaced", "-size 5x2 gradient:white-black -interlace GIF"},
};

TEST_F(GifTest, RowsAgreeWithGiflibAtEveryBlockBoundary) {
    for (const GifFixture &f : kFixtures) {
        SCOPED_TRACE(f.name);
        const std::string gif = MakeGif(f);
        ASSERT_FALSE(gif.empty());
        // One reference serves all the cut plans, since where the data are cut must not change a
        // pixel.
        const std::string expected = GifToRgb(gif, f.name);
        for (const auto &cuts : CutPlans(gif.size())) {
            FakeRequest request;
            FeedResult result;
            void *object = FeedSink(Sink(), &request, gif, cuts, 1, &result);
            ASSERT_NE(object, nullptr) << "cuts " << cuts.size();
            // The lowest result of the writes: 1 means that no block was refused.
            EXPECT_EQ(result.worst_write, 1);
            ImageDocument *doc = IMAGE_DocumentOf(object);
            EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
            EXPECT_EQ(doc->final, 1);
            EXPECT_EQ(doc->depth, 8);
            EXPECT_EQ(doc->flags, 0);
            // Three bytes a pixel. The size is asserted first, so a wrong width or height is
            // reported as such and not as a pixel difference.
            ASSERT_EQ(size_t(doc->width) * doc->height * 3, expected.size());
            ASSERT_EQ(DocumentRgb(doc), expected) << "first cut " << (cuts.empty() ? 0 : cuts[0]);
            EXPECT_STREQ(doc->url, "http://h/x");
            DestroyDocument(object);
        }
    }
}

// The reference comes from the file MakeGif left behind, so the fixture's name and "large.gif"
// below must stay in step, and MakeGif must run first.
TEST_F(GifTest, LargeImageAgreesWithImageMagickAtRandomBlockBoundaries) {
    const std::string gif =
        MakeGif({"large", "-seed 11 -size 300x200 plasma:fractal -interlace GIF"});
    // "[0]" selects the first frame and is quoted against the shell; "rgb:-" sends bare triplets
    // to standard output, which RunTool returns.
    const std::string expected =
        RunTool("/usr/bin/convert '" + TempPath("large.gif") + "[0]' rgb:-");
    for (const auto &cuts : CutPlans(gif.size())) {
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, gif, cuts);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(DocumentRgb(IMAGE_DocumentOf(object)), expected);
        DestroyDocument(object);
    }
}

TEST_F(GifTest, TransparencyMaskMarksOpaquePixels) {
    // Entry 3 is the green rectangle on transparent white.
    const std::string gif = MakeGif(kFixtures[3]);
    FakeRequest request;
    void *object = FeedSink(Sink(), &request, gif, {});
    ImageDocument *doc = IMAGE_DocumentOf(object);
    ASSERT_NE(doc->mask, nullptr);
    ASSERT_GE(doc->transparent, 0);
    // Mask rows are padded to whole bytes: 20 pixels give (20 + 7) / 8 = 3 bytes, the last four
    // bits unused.
    const int stride = (doc->width + 7) / 8;
    for (int y = 0; y < doc->height; ++y)
        for (int x = 0; x < doc->width; ++x) {
            // The lowest bit is the leftmost pixel: x = 9 is bit 1 of the row's second byte.
            const bool opaque = doc->mask[y * stride + x / 8] & (1 << (x & 7));
            // The rectangle includes both its corners, so it covers columns 3 to 9 and rows 3 to
            // 8.
            const bool inside = x >= 3 && x <= 9 && y >= 3 && y <= 8;
            EXPECT_EQ(opaque, inside) << x << "," << y;
            // The rows must agree with the mask: outside the rectangle the pixel is the
            // transparent index itself.
            EXPECT_EQ(doc->rows[y * doc->width + x] != doc->transparent, inside);
        }
    DestroyDocument(object);
}

// Unusual structures written with giflib's gifbuild from a text description.
std::string GifBuild(const std::string &name, const std::string &description) {
    const std::string in = TempPath(name + ".txt");
    WriteFile(in, description);
    // gifbuild writes the GIF to standard output, so the result is the file's bytes.
    return RunTool("gifbuild " + in);
}

// The first image's own map has two colours that the screen map lacks, and the second image uses
// the screen map. A pixel looked up in the wrong table, or taken from the second image, therefore
// shows up as a wrong colour.
const char kTwoImages[] =
    "screen width 6\nscreen height 4\nscreen colors 4\nscreen background 0\n"
    "screen map\n\trgb 255 000 000 is a\n\trgb 000 255 000 is b\n\trgb 000 000 255 is c\n"
    "\trgb 255 255 255 is d\nend\n"
    "extension ff\n\"APPLNAME1.0\"\n\"\\001\\002\\003\"\nend\n"  // an application block
    "comment\nA comment that spans\ntwo lines\nend\n"
    "graphics control\n\tdisposal mode 0\n\tuser input flag off\n\tdelay 0\n"
    "\ttransparent index -1\nend\n"
    "image # 1\nimage left 0\nimage top 0\n"
    "image map\n\trgb 010 020 030 is x\n\trgb 200 100 050 is y\nend\nimage bits 6 by 4\n"
    "xyxyxy\nyxyxyx\nxxxyyy\nyyyxxx\n"
    "image # 2\nimage left 0\nimage top 0\nimage bits 6 by 4\n"
    "abcdab\ncdabcd\nabcdab\ncdabcd\n";

TEST_F(GifTest, ExtensionsLocalTableAndLaterImagesAreHandled) {
    const std::string gif = GifBuild("two_images", kTwoImages);
    // Stops here if gifbuild produced nothing useful, before the cut plans are made from the size.
    ASSERT_GT(gif.size(), 20u);
    for (const auto &cuts : CutPlans(gif.size())) {
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, gif, cuts);
        ASSERT_NE(object, nullptr);
        ImageDocument *doc = IMAGE_DocumentOf(object);
        EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
        // A control block is present, so this tells "no transparency flag" apart from "no control
        // block".
        EXPECT_EQ(doc->transparent, -1);  // the control block's bit is clear
        EXPECT_EQ(doc->mask, nullptr);
        const char *rows[] = {"xyxyxy", "yxyxyx", "xxxyyy", "yyyxxx"};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // Goes through the map, so it checks the index and the local table together.
                const XColor &c = doc->colour_map[doc->rows[y * 6 + x]];
                const bool is_x = rows[y][x] == 'x';
                // X colour channels have 16 bits and the high byte is the 8-bit value: 10 stored
                // as 10 * 257 = 2570 gives 2570 >> 8 = 10.
                EXPECT_EQ(c.red >> 8, is_x ? 10 : 200);
                EXPECT_EQ(c.green >> 8, is_x ? 20 : 100);
                EXPECT_EQ(c.blue >> 8, is_x ? 30 : 50);
            }
        // A two-entry local table leaves the rest of the palette black.
        for (int i = 2; i < 256; ++i)
            EXPECT_EQ(doc->colour_map[i].red | doc->colour_map[i].green | doc->colour_map[i].blue,
                      0);
        DestroyDocument(object);
    }
}

TEST_F(GifTest, StrayBytesBetweenBlocksAreSkipped) {
    std::string gif = GifBuild("two_images_stray", kTwoImages);
    // 6 bytes of signature and 7 of screen descriptor, then four colours of 3 bytes: offset 25,
    // where the first block would start.
    const size_t after_table = 13 + 3 * 4;
    // None of the three bytes starts a block (',', '!' or ';'). The s suffix keeps the leading
    // zero, which would end a plain C string at once.
    gif.insert(after_table, "\x00\x07\x7f"s);
    FakeRequest request;
    // The cut at 26 falls after the first stray byte, so skipping also has to carry on into the
    // next block.
    void *object = FeedSink(Sink(), &request, gif, {after_table + 1});
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(IMAGE_DocumentOf(object)->state, IMAGE_STATE_COMPLETE);
    DestroyDocument(object);
}

TEST_F(GifTest, MalformedFilesFail) {
    // A 2 x 2 screen. The flag byte 0x80 announces a global table of 2 << 0 = 2 entries, black and
    // white, which makes 19 bytes in all.
    const std::string header = "GIF89a\x02\x00\x02\x00\x80\x00\x00"s + "\x00\x00\x00\xff\xff\xff"s;
    // Binary pieces carry the s suffix because they contain zero bytes. The literal is split
    // before "abc" because a hex escape swallows all the hex digits that follow it, and a, b and c
    // are such digits.
    struct Case {
        const char *name;
        std::string data;
    } cases[] = {
        {"bad signature", "GIF88a" + header.substr(6) + ";"},
        {"not a gif", "<html>hello</html>"},
        {"trailer before any image", header + ";"},
        {"only extensions", header + "!\xfe\x03"
                                     "abc\x00!\xf9\x04\x01\x00\x00\x01\x00;"s},
        {"ends before the image data", header + ",\x00\x00\x00\x00\x02\x00\x02"s},
        {"zero width", header + ",\x00\x00\x00\x00\x00\x00\x02\x00\x00\x02\x02\x44\x01\x00;"s},
        // The image data yields no pixel: a code size past twelve bits, or
        // nothing after the code size.
        {"codes of thirteen bits",
         header + ",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x0c\x04\xff\xff\xff\xff\x00;"s},
        {"no pixel data", header + ",\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x00;"s},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeRequest request;
        FeedSink(Sink(), &request, c.data, {});
        // Even failing data must report the end of the load to the requester, and exactly once.
        EXPECT_EQ(request.visited_calls, 1);
        // Looked up through the request, which records what the load reported at its end.
        ImageDocument *doc = IMAGE_DocumentOf(request.visited_document);
        // A document is optional here, but one that exists must be marked failed and hold no rows.
        if (doc) {
            EXPECT_EQ(doc->state, IMAGE_STATE_FAILED);
            EXPECT_EQ(doc->rows, nullptr);
        }
        DestroyDocument(request.visited_document);
    }
}

TEST_F(GifTest, SizeBeyondThePixelCapIsRefusedBeforeAllocating) {
    // 65535 x 65535 claims four gigabytes of rows.
    const std::string gif = "GIF89a\xff\xff\xff\xff\x80\x00\x00"s + "\x00\x00\x00\xff\xff\xff"s +
                            ",\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00;"s;
    FakeRequest request;
    // The steps are taken one by one, so the refusal is seen in the write itself, before End is
    // called.
    void *instance = BeginSink(Sink(), &request);
    FeedResult r = WriteCuts(Sink(), instance, gif, {});
    EXPECT_EQ(r.worst_write, -1);
    int hold;
    // End frees the stream, so the instance must not be used after this. The transfer ends with a
    // good status, yet the load has to report the decoder's failure.
    Sink()->End(instance, 1, &hold);
    EXPECT_EQ(request.visited_status, -1);
    EXPECT_EQ(request.visited_document, nullptr);
}

TEST_F(GifTest, DataEndingInsideTheRowsGivesACompleteImage) {
    const std::string gif = MakeGif({"cut", "-seed 2 -size 64x64 plasma:fractal -colors 128"});
    const std::string full = GifToRgb(gif, "cut");
    const std::string cut = gif.substr(0, gif.size() / 2);
    FakeRequest request;
    // Half of the file in two blocks, with neither the rest of the codes nor the trailer.
    void *object = FeedSink(Sink(), &request, cut, {cut.size() / 3});
    ASSERT_NE(object, nullptr);
    ImageDocument *doc = IMAGE_DocumentOf(object);
    EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
    // The rows decoded so far are right.
    const std::string got = DocumentRgb(doc);
    // A row is 64 * 3 = 192 bytes. A negative count is taken as 0 before the conversion to an
    // unsigned type.
    const size_t rows_in = size_t(doc->rows_ready > 0 ? doc->rows_ready : 0) * 64 * 3;
    // Also guards the subtraction below, which would wrap round if no row were ready.
    ASSERT_GT(rows_in, 0u);
    // Leaves out the last row counted: 30 ready rows are 5760 bytes, of which the first 5568 are
    // compared.
    EXPECT_EQ(got.substr(0, rows_in - 64 * 3), full.substr(0, rows_in - 64 * 3));
    DestroyDocument(object);
}

TEST_F(GifTest, ProgressiveDisplayShowsTheDocumentEarlyOrOnlyAtTheEnd) {
    const std::string gif = MakeGif({"prog", "-size 50x40 gradient:red-green -colors 50"});
    for (bool progressive : {true, false}) {
        SCOPED_TRACE(progressive);
        // The second argument is the dither setting, the third progressive display.
        UseDisplay(&truecolour, true, progressive);
        FakeRequest request;
        void *instance = BeginSink(Sink(), &request);
        // Holds back the last ten bytes, so the checks below see an image still being decoded.
        WriteCuts(Sink(), instance, gif.substr(0, gif.size() - 10), {gif.size() / 2});
        // With progressive display the document is handed over during the writes, otherwise not
        // before the rest has come.
        EXPECT_EQ(request.ready_calls, progressive ? 1 : 0);
        if (progressive) {
            EXPECT_EQ(IMAGE_DocumentOf(request.ready)->state, IMAGE_STATE_DECODING);
            EXPECT_GT(IMAGE_DocumentOf(request.ready)->rows_shown, 0);
        }
        WriteCuts(Sink(), instance, gif.substr(gif.size() - 10), {});
        int hold;
        Sink()->End(instance, 1, &hold);
        // Still one call in either mode: a document already announced must not be announced again
        // at the end.
        EXPECT_EQ(request.ready_calls, 1);
        ImageDocument *doc = IMAGE_DocumentOf(request.ready);
        EXPECT_EQ(doc->state, IMAGE_STATE_COMPLETE);
        EXPECT_EQ(doc->rows_ready, doc->height);
        DestroyDocument(request.ready);
    }
}

TEST_F(GifTest, AbortedTransferKeepsShownRowsOrEndsEmpty) {
    const std::string gif = MakeGif({"abort", "-size 50x40 gradient:red-green -colors 50"});
    {
        FakeRequest request;
        // The status -5 stands for a stopped transfer. By then half the file has given rows, so
        // the document stays, marked as stopped.
        void *object = FeedSink(Sink(), &request, gif.substr(0, gif.size() / 2), {}, -5);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(request.visited_status, RC_ABORTED);
        EXPECT_EQ(IMAGE_DocumentOf(object)->state, IMAGE_STATE_STOPPED);
        DestroyDocument(object);
    }
    {
        FakeRequest request;
        // Ten bytes end inside the 13 bytes of signature and screen descriptor, before any image
        // descriptor, so there is nothing to make a document from.
        void *object = FeedSink(Sink(), &request, gif.substr(0, 10), {}, -5);
        EXPECT_EQ(object, nullptr);
        // The requester still hears that the load is over.
        EXPECT_EQ(request.visited_calls, 1);
    }
    {
        // A failure status drops the rows.
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, gif.substr(0, gif.size() / 2), {}, -14);
        ASSERT_NE(object, nullptr);
        ImageDocument *doc = IMAGE_DocumentOf(object);
        EXPECT_EQ(doc->state, IMAGE_STATE_FAILED);
        EXPECT_EQ(doc->rows, nullptr);
        EXPECT_EQ(doc->width, 0);
        DestroyDocument(object);
    }
}

TEST_F(GifTest, FirstInterlacePassFillsEveryRow) {
    const std::string gif =
        MakeGif({"coarse", "-size 16x40 gradient:white-black -colors 40 -interlace GIF"});
    // Zeroed memory is the decoder's starting point: state 0 begins at the signature, and with
    // large_rows at 0 the rows come from the heap.
    GifDecoder *d = static_cast<GifDecoder *>(calloc(1, sizeof(GifDecoder)));
    XColor map[256];
    // The decoder does not allocate the map; it needs 256 entries that stay valid while it runs.
    d->colour_map = map;
    GifInput in{reinterpret_cast<const uint8_t *>(gif.data()), 0, 0, 0};
    // Feed byte by byte until the first pass has ended.
    int state = 0;
    // Single bytes let the loop stop as soon as the pass counter reaches 1, before the second pass
    // has got past its first row.
    for (size_t i = 0; i < gif.size() && !(state == GIF_STATE_ROWS && d->pass_counter >= 1); ++i) {
        in = GifInput{reinterpret_cast<const uint8_t *>(gif.data()) + i, 1, 0, 0};
        state = GIF_Decode(&in, d);
    }
    ASSERT_EQ(state, GIF_STATE_ROWS);
    EXPECT_EQ(d->first_pass, 0);
    // The first pass decodes rows 0, 8, 16, 24 and 32; copies of row 32 fill the image down to row
    // 39.
    EXPECT_EQ(d->last_row, 39);
    // Row 4 is the one the second pass is writing.
    for (int y = 0; y < 40; ++y) {
        if (y == 4) continue;
        // y / 8 * 8 is the decoded row that y was copied from: row 13 must equal row 8.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(d->rows) + y * 16, 16),
                  std::string(reinterpret_cast<char *>(d->rows) + (y / 8 * 8) * 16, 16))
            << y;
    }
    // State -1 makes the next call release the working buffers. The rows and the mask are not
    // among them and are freed below.
    d->state = -1;
    GIF_Decode(&in, d);
    free(d->rows);
    free(d->mask);
    free(d);
}

// Codes written straight into the rows from the string table leave every
// byte as the code stack alone would: checked after every piece of data
// (so at every stop in a row, where a later interlace pass overwrites the
// copy of a coarser row), against a decoder that lost its string table
// and goes through the stack. Noise gives short strings, gradients long
// ones.
TEST_F(GifTest, RowsWrittenFromTheStringTableMatchTheStackAfterEveryPiece) {
    const GifFixture images[] = {
        {"noise_plain",
         "-seed 4 -size 97x61 plasma:fractal -attenuate 0.3 +noise Gaussian -colors 256"},
        {"noise_interlaced",
         "-seed 4 -size 97x61 plasma:fractal -attenuate 0.3 +noise Gaussian "
         "-colors 256 -interlace GIF"},
        {"smooth_interlaced", "-size 150x70 gradient:red-blue -colors 30 -interlace GIF"},
        {"narrow_interlaced", "-seed 2 -size 9x40 plasma:fractal -colors 7 -interlace GIF"},
    };
    for (bool progressive : {true, false}) {
        UseDisplay(&truecolour, true, progressive);
        for (const GifFixture &f : images) {
            const std::string gif = MakeGif(f);
            for (size_t piece : {size_t(7), size_t(61)}) {
                SCOPED_TRACE(f.name + " piece " + std::to_string(piece) +
                             (progressive ? " progressive" : ""));
                const auto *data = reinterpret_cast<const uint8_t *>(gif.data());
                // A map for each decoder, so that neither writes into the other's.
                XColor map[2][256];
                GifDecoder *d[2];
                int state[2] = {0, 0};
                for (int k = 0; k < 2; ++k) {
                    d[k] = static_cast<GifDecoder *>(calloc(1, sizeof(GifDecoder)));
                    d[k]->colour_map = map[k];
                }
                // The reference reads a byte at a time up to the image data,
                // where its table goes; then the same data as the other.
                size_t fed = 0;
                while (fed < gif.size() && state[1] != GIF_STATE_ROWS) {
                    // The input is used up by each call: everything the decoder needs later it
                    // keeps itself, so a fresh one-byte input is enough.
                    GifInput in{data + fed++, 1, 0, 0};
                    state[1] = GIF_Decode(&in, d[1]);
                }
                // Without a table here both decoders would use the stack, and the comparison would
                // prove nothing.
                ASSERT_NE(d[1]->heads, nullptr);
                MEM_Free(d[1]->heads);
                // NULL is what sends strings through the stack, and it also keeps the clean-up
                // from freeing the table twice.
                d[1]->heads = nullptr;
                for (size_t at = 0; at < gif.size(); at += piece) {
                    const size_t end = std::min(at + piece, gif.size());
                    GifInput in{data + at, end - at, 0, 0};
                    state[0] = GIF_Decode(&in, d[0]);
                    // The reference is already ahead by the bytes fed above, so it gets just those
                    // beyond `fed`. With 790 bytes fed and pieces of 7, the piece ending at 791
                    // gives it one byte.
                    if (end > fed && state[1] != GIF_STATE_DONE) {
                        GifInput rest{data + fed, end - fed, 0, 0};
                        state[1] = GIF_Decode(&rest, d[1]);
                        fed = end;
                    }
                    // The tested decoder is still behind the reference, so their rows cannot be
                    // compared yet.
                    if (end < fed) continue;
                    // The rows are allocated once the image's size is known; before that there is
                    // nothing to compare.
                    if (!d[0]->rows) continue;
                    // Compares the whole buffer and not just finished rows, so a copy of a coarser
                    // row that is wrong for a while is caught too.
                    ASSERT_EQ(std::string(reinterpret_cast<char *>(d[0]->rows),
                                          size_t(d[0]->width) * d[0]->height),
                              std::string(reinterpret_cast<char *>(d[1]->rows),
                                          size_t(d[1]->width) * d[1]->height))
                        << "at " << at;
                }
                EXPECT_EQ(state[0], GIF_STATE_DONE);
                for (GifDecoder *decoder : d) {
                    // The empty input is enough, since with state -1 the call cleans up and
                    // decodes nothing.
                    decoder->state = -1;
                    GifInput none{nullptr, 0, 0, 0};
                    GIF_Decode(&none, decoder);
                    free(decoder->rows);
                    free(decoder->mask);
                    free(decoder);
                }
            }
        }
    }
}

// On an 8-bit display rows hold cube pixels: the nearest cube colour, or a
// dithered one.
TEST_F(GifTest, EightBitDisplayWritesCubePixels) {
    FakeDisplay eight{8};
    const std::string gif =
        MakeGif({"cube", "-seed 9 -size 30x20 plasma:fractal -colors 90 -interlace GIF"});
    const std::string rgb = GifToRgb(gif, "cube");
    // The nearest of six levels 51 apart: 76 gives 101 / 51 = 1 and 77 gives 102 / 51 = 2.
    auto level = [](int v) { return std::min(5, (v + 25) / 51); };

    UseDisplay(&eight, /*dither=*/false);
    FakeRequest nearest_request;
    void *nearest = FeedSink(Sink(), &nearest_request, gif, {});
    ImageDocument *doc = IMAGE_DocumentOf(nearest);
    ASSERT_NE(doc, nullptr);
    // 30 x 20 pixels. The casts to uint8_t matter because char may be signed, which would turn a
    // channel of 200 into -56.
    for (int i = 0; i < 600; ++i) {
        const int e = (level(uint8_t(rgb[3 * i])) * 6 + level(uint8_t(rgb[3 * i + 1]))) * 6 +
                      level(uint8_t(rgb[3 * i + 2]));
        // The fake display's cube starts at pixel 40: levels 5, 0, 2 give (5 * 6 + 0) * 6 + 2 =
        // 182, so pixel 222.
        ASSERT_EQ(doc->rows[i], 40 + e) << i;
    }
    // The map is the display's, since rows are display pixels.
    EXPECT_EQ(doc->colour_map[200].red, 200 * 257);

    UseDisplay(&eight, /*dither=*/true);
    std::string first;
    for (const auto &cuts : CutPlans(gif.size())) {
        FakeRequest request;
        void *object = FeedSink(Sink(), &request, gif, cuts);
        ImageDocument *dithered = IMAGE_DocumentOf(object);
        ASSERT_NE(dithered, nullptr);
        const std::string rows(reinterpret_cast<char *>(dithered->rows), 600);
        // The cube's 216 entries from 40 fill the byte to its top.
        for (unsigned char p : rows) ASSERT_GE(p, 40);
        // The first cut plan sets the reference that the others must reproduce, as the diffused
        // errors have to carry over from block to block.
        if (first.empty()) first = rows;
        ASSERT_EQ(rows, first) << "dithering depends on the block boundaries";
        DestroyDocument(object);
    }
    // Had the dither setting been ignored, both runs would have given the same pixels.
    EXPECT_NE(first, std::string(reinterpret_cast<char *>(doc->rows), 600));
    // Kept until now because `doc`, whose rows were just compared, belongs to it.
    DestroyDocument(nearest);

    // Each row is dithered in its own pass and the coarse passes only copy
    // rows, so showing them leaves no trace in the finished image.
    UseDisplay(&eight, /*dither=*/true, /*progressive=*/false);
    FakeRequest request;
    void *object = FeedSink(Sink(), &request, gif, {gif.size() / 3});
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(IMAGE_DocumentOf(object)->rows), 600), first);
    DestroyDocument(object);
}

// Rows handed to the dithering routine, per row of the image.
std::vector<int> g_dithered;
// Stands in for the decoder's dithering routine: it counts the rows and then passes the call on,
// so the pixels stay real.
int CountingDither(const uint8_t *index_rows, uint8_t *rows, GifDecoder *d, int first, int last) {
    // `rows` may point into the middle of the image, with first and last counted from there. In a
    // 23-wide image an offset of 368 bytes is row 16, so first = -1 and last = 0 count row 16.
    const size_t at = size_t(rows - d->rows) / size_t(d->width);
    // at() throws on a row outside the image, so a range that is too long fails the test instead
    // of writing past the counters.
    for (int y = first + 1; y <= last; ++y) ++g_dithered.at(at + size_t(y));
    return GIF_DitherRows(index_rows, rows, d, first, last);
}

// An interlaced image dithered on an 8-bit display: every row is dithered
// exactly once, whether coarse passes are shown or not and however the data
// is cut, and not again by each later pass that reaches below it.
TEST_F(GifTest, InterlacedDitheringTouchesEachRowOnce) {
    FakeDisplay eight{8};
    const std::string gif =
        MakeGif({"once", "-seed 4 -size 23x45 plasma:fractal -colors 120 -interlace GIF"});
    std::string first;
    for (bool progressive : {true, false}) {
        UseDisplay(&eight, /*dither=*/true, progressive);
        // One byte at a time, small pieces, and the whole file in one call.
        for (size_t block : {size_t(1), size_t(7), gif.size()}) {
            g_dithered.assign(45, 0);
            GifDecoder *d = static_cast<GifDecoder *>(calloc(1, sizeof(GifDecoder)));
            XColor map[256];
            d->colour_map = map;
            // GIF_Create normally sets this from the stream table. A decoder made by hand has
            // none, so it must be set before the first call that dithers.
            d->dither_rows = CountingDither;
            int state = 0;
            for (size_t at = 0; at < gif.size(); at += block) {
                GifInput in{reinterpret_cast<const uint8_t *>(gif.data()) + at,
                            std::min(block, gif.size() - at), 0, 0};
                state = GIF_Decode(&in, d);
            }
            EXPECT_EQ(state, GIF_STATE_DONE) << progressive << " " << block;
            // A 0 would be a row never dithered, a 2 a row dithered again by a later pass.
            EXPECT_EQ(g_dithered, std::vector<int>(45, 1)) << progressive << " " << block;
            const std::string rows(reinterpret_cast<char *>(d->rows), 23 * 45);
            // Set once, outside both loops, so all six runs must give the same pixels.
            if (first.empty()) first = rows;
            EXPECT_EQ(rows, first) << progressive << " " << block;
            // Frees the working buffers directly, without a further call to GIF_Decode; the rows,
            // the mask and the decoder itself remain to be freed.
            GIF_FreeWork(d);
            free(d->rows);
            free(d->mask);
            free(d);
        }
    }
    // Puts the fixture's display back before `eight` goes out of scope.
    UseDisplay(&truecolour);
}

TEST_F(GifTest, HandlerDescribesItself) {
    HandlerInfo info{};
    ASSERT_EQ(GIF_HandlerEntry.GetHandlerInfo(19, &info), 1);
    EXPECT_EQ(info.iHandlerType, HANDLER_MEDIA);
    EXPECT_EQ(info.criteria_form, CRITERIA_MEDIA);
    // The criteria are an untyped pointer; the form checked above is what says that they are
    // MediaCriteria.
    auto *criteria = static_cast<MediaCriteria *>(info.criteria);
    EXPECT_STREQ(criteria->headers[0].name, "content-type");
    EXPECT_STREQ(criteria->headers[0].value, "image/gif");
    ASSERT_EQ(criteria->suffix_count, 1);
    EXPECT_STREQ(criteria->suffixes[0], ".gif");
    EXPECT_EQ(info.flags, 3);
    EXPECT_STREQ(info.name, "GIF");
    EXPECT_STREQ(info.vendor, "Velmarch");
    EXPECT_EQ(info.version.major, 3);
    EXPECT_EQ(info.version.stage_number, 1);
    // Looks for the address of the whole table, which also serves as its API_Stream because that
    // is its first member.
    EXPECT_EQ(API_FindInList(info.interfaces, info.interface_count, API_ID_STREAM),
              &GIF_StreamTable);
    EXPECT_EQ(API_FindInList(info.interfaces, info.interface_count, API_ID_OPTIONS),
              &IMAGE_OptionsTable);
    // Comes after all the checks that read through `info`, as its contents are given back here.
    EXPECT_EQ(GIF_HandlerEntry.FreeHandlerInfo(19, &info), 1);
    // GIF_WriteFile looks at none of its arguments and just fails, so null pointers will do.
    EXPECT_EQ(Sink()->WriteFile(nullptr, "x", nullptr), -1);
}

}  // namespace
