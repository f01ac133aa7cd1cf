// The decoder writes the strings of well-formed LZW data straight into
// their rows and passes everything else through its stack; both ways give
// the same pixels, for intact data and for data whose codes are damaged.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/image/gif_stream.h"
#include "media/image/image_document.h"
#include "media/image/media_test_support.h"

using namespace media_test;

namespace {

// Offset of the image descriptor (',') of a GIF: after the header, the
// global colour table and any extensions.
size_t ImageDescriptor(const std::string &gif) {
    size_t at = 13;
    if (uint8_t(gif[10]) & 0x80) at += 3u * (2u << (uint8_t(gif[10]) & 7));
    while (at < gif.size() && gif[at] == '!') {
        at += 2;
        while (at < gif.size() && gif[at] != 0) at += 1 + uint8_t(gif[at]);
        at++;
    }
    return at;
}

// The rows the GIF sink makes of `gif` on a 24-bit display.
std::string Rows(const std::string &gif, size_t *pixels) {
    FakeRequest request;
    void *object =
        FeedSink(&GIF_StreamTable.stream, &request, gif, {gif.size() / 3, gif.size() / 2});
    std::string rows;
    if (ImageDocument *doc = object ? IMAGE_DocumentOf(object) : nullptr) {
        *pixels = size_t(doc->width) * size_t(doc->height);
        rows.assign(reinterpret_cast<const char *>(doc->rows), *pixels);
    }
    DestroyDocument(object);
    return rows;
}

TEST(GifStrings, StraightAndStackedStringsGiveTheSamePixels) {
    FakeDisplay truecolour{24};
    UseDisplay(&truecolour);
    const char *pictures[] = {
        "-seed 2 -size 97x53 plasma:fractal -colors 256",
        "-seed 4 -size 61x40 plasma:fractal -colors 256 -interlace GIF",
        "-size 120x9 gradient:red-blue -colors 8",
    };
    std::mt19937 random(19);
    int compared = 0;
    for (const char *picture : pictures) {
        const std::string path = TempPath("strings.gif");
        RunTool(std::string("/usr/bin/convert ") + picture + " " + path);
        const std::string plain = ReadFile(path);
        const size_t image = ImageDescriptor(plain);
        ASSERT_LT(image, plain.size());
        ASSERT_EQ(plain[image], ',');
        // The same data with a transparent index no pixel uses: the mask
        // sends every string through the stack.
        const std::string control("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
        for (int damage = 0; damage < 12; damage++) {
            std::string a = plain;
            // Damage a few bytes of the code stream (never the first sub-block's
            // count or the minimum code size).
            for (int k = 0; k < damage; k++) {
                const size_t at = image + 12 + random() % (a.size() - image - 13);
                a[at] = char(random());
            }
            std::string b = a;
            b.insert(image, control);
            size_t pa = 0, pb = 0;
            const std::string ra = Rows(a, &pa), rb = Rows(b, &pb);
            ASSERT_EQ(pa, pb);
            EXPECT_EQ(ra, rb) << picture << " with " << damage << " damaged bytes";
            compared++;
        }
    }
    EXPECT_EQ(compared, 36);
}

}  // namespace
