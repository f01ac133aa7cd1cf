#include "runtime/textbuf.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "include/api_ids.h"
#include "include/api_system.h"
#include "runtime/mem.h"

namespace {

// A fixed-pitch fake: every byte is font->fixed_width pixels wide.
int FakeExtents(SystemFont *font, const char *text, int length, TextExtent *out) {
    if (font == nullptr || out == nullptr) return RC_BAD_ARGUMENT;
    out->width = font->fixed_width * length;
    out->height = font->height;
    return 1;
}

const API_System kFakeSystem = {nullptr, nullptr, nullptr, FakeExtents, nullptr, nullptr};

TEST(TextBuffer, GrowsByHalfOrToExactlyWhatIsNeeded) {
    TextBuffer t;
    ASSERT_EQ(TBUF_Init(&t, "doc"), 0);
    EXPECT_EQ(t.capacity, 8192);
    std::string text(8191, 'a');
    EXPECT_EQ(TBUF_Append(&t, text.data(), 8191), 8191);
    EXPECT_EQ(t.capacity, 8192);
    EXPECT_EQ(TBUF_Append(&t, "b", 1), 1);
    EXPECT_EQ(t.capacity, 12288);
    EXPECT_EQ(t.text[8192], 0);  // the rest stays zeroed
    TBUF_Destroy(&t);
    EXPECT_EQ(t.capacity, 0);

    ASSERT_EQ(TBUF_Init(&t, nullptr), 0);
    EXPECT_EQ(t.name[0], 0);
    std::string big(20000, 'c');
    EXPECT_EQ(TBUF_Append(&t, big.data(), 20000), 20000);
    EXPECT_EQ(t.capacity, 20000);
    TBUF_Destroy(&t);
}

// A large text moves into pages of its own and keeps growing there, in
// whole pages, with its text and the zero after it.
TEST(TextBuffer, ALargeTextGrowsInPagesOfItsOwn) {
    TextBuffer t;
    ASSERT_EQ(TBUF_Init(&t, nullptr), 0);
    std::string piece(100000, 'x');
    for (int i = 0; i < 40; i++) {
        piece.assign(piece.size(), char('a' + i % 26));
        ASSERT_EQ(TBUF_Append(&t, piece.data(), (int)piece.size()), (int)piece.size());
    }
    EXPECT_EQ(t.length, 4000000);
    EXPECT_EQ(t.capacity % 4096, 0);
    EXPECT_LE(t.capacity, 2 * t.length);
    for (int i = 0; i < 40; i++) EXPECT_EQ(t.text[i * 100000 + 99999], 'a' + i % 26);
    bool zero = true;
    for (int at = t.length; at < t.capacity; at++) zero = zero && t.text[at] == 0;
    EXPECT_TRUE(zero);
    TBUF_Destroy(&t);
    EXPECT_EQ(t.text, nullptr);
}

// A text that will not grow gives back the pages it kept for growing, but
// keeps its text, the zero after it and room to append; a small one stays.
TEST(TextBuffer, TrimGivesBackOnlyWholePagesPastTheText) {
    const struct {
        int grownTo;   // capacity before the trim
        int length;    // bytes of text
        int capacity;  // after it
    } cases[] = {
        {4 << 20, 5000, MEM_PAGED_FROM},        // never below the paged size
        {4 << 20, 1000000, 1003520},            // the text and its zero, in pages
        {4 << 20, 1003519, 1003520},            // the zero just fits
        {4 << 20, 1003520, 1007616},            // one more page for the zero
        {MEM_PAGED_FROM, 100, MEM_PAGED_FROM},  // nothing to give back
        {100000, 50000, 100000},                // a heap block stays
    };
    for (const auto &c : cases) {
        TextBuffer t;
        ASSERT_EQ(TBUF_InitSized(&t, "doc", 1), 0);
        ASSERT_EQ(TBUF_Grow(&t, c.grownTo), 0);
        ASSERT_GE(t.capacity, c.grownTo);
        std::string text(c.length, 'x');
        for (int i = 0; i < c.length; i += 4096) text[i] = char('a' + i / 4096 % 26);
        ASSERT_EQ(TBUF_Append(&t, text.data(), c.length), c.length);
        const int before = t.capacity;
        TBUF_Trim(&t);
        if (c.grownTo < MEM_PAGED_FROM) EXPECT_EQ(t.capacity, before) << c.length;
        else EXPECT_EQ(t.capacity, c.capacity) << c.length;
        EXPECT_EQ(std::string(t.text, c.length), text) << c.length;
        EXPECT_EQ(t.text[c.length], 0) << c.length;
        // It grows again as before.
        EXPECT_EQ(TBUF_Append(&t, text.data(), c.length), c.length);
        EXPECT_EQ(std::string(t.text + c.length, c.length), text) << c.length;
        TBUF_Destroy(&t);
    }
    TBUF_Trim(nullptr);
}

TEST(TextBuffer, ReadsRangesByOffset) {
    TextBuffer t;
    ASSERT_EQ(TBUF_Init(&t, "a name of more than thirty-two characters"), 0);
    EXPECT_EQ(strncmp(t.name, "a name of more than thirty-two c", 32), 0);
    EXPECT_EQ(t.ops->Append(&t, "hello\tworld here", 0), 16);
    EXPECT_EQ(TBUF_Length(&t), 16);

    int at = 6;
    char out[8] = {};
    t.ops->CopyOut(&at, out, t.text, 5);
    EXPECT_STREQ(out, "world");
    EXPECT_EQ(t.ops->Compare(&at, "world", t.text, 5), 0);
    EXPECT_NE(t.ops->Compare(&at, "worlD", t.text, 5), 0);
    int tab = 5, space = 11;
    EXPECT_EQ(t.ops->IsSpace(&tab, t.text), 0);
    EXPECT_EQ(t.ops->IsSpace(&space, t.text), 1);
    EXPECT_STREQ(TBUF_TextAt(&space, t.text), " here");
    EXPECT_EQ(t.ops->StrLen("abc"), 3);
    EXPECT_EQ(t.ops->Reserved(), 0);

    char joined[32] = "see: ";
    TBUF_AppendRange(joined, &at, t.text, 5);
    EXPECT_STREQ(joined, "see: world");
    TBUF_Destroy(&t);
}

TEST(TextBuffer, MeasuresThroughTheDisplayServices) {
    TBUF_SetSystem(&kFakeSystem);
    SystemFont font = {};
    font.fixed_width = 7;
    font.height = 13;
    TextBuffer t;
    ASSERT_EQ(TBUF_Init(&t, "m"), 0);
    TBUF_Append(&t, "0123456789", 0);
    int at = 2;
    EXPECT_EQ(t.ops->TextWidth(&at, &font, 0, t.text, 4), 28);
    TextExtent extent = {};
    EXPECT_EQ(t.ops->MeasureText(&at, &font, 0, 0, t.text, 3, &extent), 0);
    EXPECT_EQ(extent.width, 21);
    EXPECT_EQ(extent.height, 13);
    TBUF_Destroy(&t);
    TBUF_SetSystem(nullptr);
}

}  // namespace
