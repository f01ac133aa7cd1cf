/*
 * Checks the toolkit's wrappers, date conversion, code mapping and reporting against literal
 * expected values, so that a renumbered constant shows up as a failure. The allocation test arms
 * the fault hook from tk_testing.h, which is global state, and turns it off again before it ends.
 * The date, string and mapping tests walk tables of cases and print the input with a mismatch. The
 * reporting test collects callbacks in a vector and inspects both the returned code and what was
 * logged.
 */
#include "crypto/core/tk_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/core/tk_testing.h"

namespace {

TEST(ToolkitCore, AllocationWrappers) {
    // Size 0 must still give a block with one writable byte.
    void *one = TK_Alloc(0);
    ASSERT_NE(nullptr, one);
    static_cast<char *>(one)[0] = 'x';
    TK_Free(one);

    void *grown = TK_Realloc(nullptr, 8);
    ASSERT_NE(nullptr, grown);
    TK_MemCopy(grown, "abcdefgh", 8);
    // A resize always moves the bytes to a fresh block (the old one is wiped
    // and freed), even when shrinking, where an allocator would stay in place.
    void *before = grown;
    grown = TK_Realloc(grown, 32);
    ASSERT_NE(nullptr, grown);
    // The addresses must differ because the new block is obtained before the old one is freed.
    EXPECT_NE(before, grown);
    EXPECT_EQ(0, TK_MemCompare(grown, "abcdefgh", 8));
    before = grown;
    grown = TK_Realloc(grown, 8);
    EXPECT_NE(before, grown);
    EXPECT_EQ(0, TK_MemCompare(grown, "abcdefgh", 8));

    // A failing resize leaves nothing behind (the sanitizer's leak check proves it).
    TK_TestFailAllocation(0);
    // Skip 0 hits the allocation of the new block inside the resize. Afterwards grown points to
    // freed memory, so it is neither used nor freed again.
    EXPECT_EQ(nullptr, TK_Realloc(grown, 64));
    // The hook disarms itself once it fires; this also covers a resize that never reached the
    // allocator, so no later test inherits the fault.
    TK_TestFailAllocation(-1);

    EXPECT_EQ(0, TK_MemCompare(nullptr, nullptr, 0));
    TK_Free(nullptr);
}

// A string copy stays inside its buffer: one that does not fit with its NUL
// is refused whole and leaves the buffer empty.
TEST(ToolkitCore, StringCopyIsBounded) {
    const struct {
        const char *text;
        unsigned size;
        int result;
        const char *copied;
    } cases[] = {
        {"abc", 4, 0, "abc"},
        {"abcd", 4, TK_IE_OUTPUT_LEN, ""},
        {"", 1, 0, ""},
        {"x", 1, TK_IE_OUTPUT_LEN, ""},
    };
    for (const auto &c : cases) {
        char buffer[8];
        // The filler makes any byte written beyond the stated size visible to the loop below.
        TK_MemSet(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.result, TK_StrCopy(buffer, c.text, c.size)) << c.text;
        EXPECT_STREQ(c.copied, buffer) << c.text;
        for (unsigned i = c.size; i < sizeof buffer; i++) EXPECT_EQ('#', buffer[i]) << c.text;
    }
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_StrCopy(nullptr, "a", 4));
    char none[1] = {'#'};
    EXPECT_EQ(TK_IE_OUTPUT_LEN, TK_StrCopy(none, "a", 0));
    EXPECT_EQ('#', none[0]);
}

// The cases sit on boundaries: the last second of a day, both sides of leap years and the largest
// 32-bit value. 94608000 is day 1095, which leaves 365 after two common years and so the 366th day
// of 1972. In 2100 the day after February 28 is March 1.
TEST(ToolkitCore, SecondsToDate) {
    struct Case {
        TK_Time seconds;
        TK_Date date;
    } cases[] = {
        {0, {1, 1, 1970, 0, 0, 0}},
        {86399, {1, 1, 1970, 23, 59, 59}},
        {68169600, {2, 29, 1972, 0, 0, 0}},
        {94608000, {12, 31, 1972, 0, 0, 0}},
        {951782400, {2, 29, 2000, 0, 0, 0}},
        {4107542400u, {3, 1, 2100, 0, 0, 0}},
        {4294967295u, {2, 7, 2106, 6, 28, 15}},
    };
    for (const Case &c : cases) {
        TK_Date d;
        EXPECT_EQ(&d, TK_SecondsToDate(&d, c.seconds));
        EXPECT_EQ(c.date.month, d.month) << c.seconds;
        EXPECT_EQ(c.date.day, d.day) << c.seconds;
        EXPECT_EQ(c.date.year, d.year) << c.seconds;
        EXPECT_EQ(c.date.hour, d.hour) << c.seconds;
        EXPECT_EQ(c.date.minute, d.minute) << c.seconds;
        EXPECT_EQ(c.date.second, d.second) << c.seconds;
    }
}

TEST(ToolkitCore, CodesAndTexts) {
    EXPECT_STREQ("Insufficient memory", TK_ErrorText(256));
    EXPECT_STREQ("Data block exceeds 32,767 bytes", TK_ErrorText(303));
    EXPECT_STREQ("Invalid certificate validity", TK_ErrorText(323));
    EXPECT_EQ(nullptr, TK_ErrorText(324));
    EXPECT_EQ(nullptr, TK_ErrorText(255));

    // Includes a toolkit code that stays as it is (300) and numbers without a mapping of their own
    // (100, 544, 545), which become 274.
    struct {
        int in, out;
    } mapped[] = {{300, 300}, {545, 274}, {518, 256}, {519, 267}, {521, 281},
                  {524, 266}, {533, 295}, {536, 301}, {538, 315}, {540, 291},
                  {514, 290}, {100, 274}, {544, 274}};
    for (auto &m : mapped) EXPECT_EQ(m.out, TK_MapError(m.in)) << m.in;
    struct {
        int in, out;
    } impl[] = {{0, 520},  {1, 519},  {5, 524},  {8, 520},  {10, 536}, {11, 534},
                {12, 528}, {13, 527}, {14, 520}, {15, 513}, {128, 518}};
    for (auto &m : impl) EXPECT_EQ(m.out, TK_MapImplementationError(m.in)) << m.in;
}

// Keeps the context as a string of its own, so an entry does not depend on the caller's pointer
// after the callback returns.
struct Logged {
    std::string context;
    int level, code;
};

void Record(const char *context, int level, int code, void *user) {
    static_cast<std::vector<Logged> *>(user)->push_back({context, level, code});
}

TEST(ToolkitCore, ReportingPassesTheFourCodesThrough) {
    std::vector<Logged> log;
    TK_LogHandler handler = {Record, &log};
    // A pass-through status replaces the general code 269 and leaves no entry.
    EXPECT_EQ(275, TK_Report("x", 275, 269, &handler));
    // A status equal to the general code is returned without logging, as the entry would add
    // nothing.
    EXPECT_EQ(269, TK_Report("x", 269, 269, &handler));
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(270, TK_Report("decoding algorithm ID", 266, 270, &handler));
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("decoding algorithm ID", log[0].context);
    EXPECT_EQ(0, log[0].level);
    EXPECT_EQ(266, log[0].code);

    // The handler gets the mapped code 301 while the caller gets its general code 270.
    EXPECT_EQ(270, TK_ReportMapped("updating digest object", 536, 270, &handler));
    EXPECT_EQ(301, log.back().code);
    EXPECT_EQ(256, TK_ReportMapped("y", 518, 270, &handler));

    EXPECT_EQ(0, TK_Warn("checking validity", 323, &handler));
    EXPECT_EQ(1, log.back().level);
    EXPECT_EQ(267, TK_Warn("z", 267, &handler));
    // Without a handler the result is the same and nothing is logged.
    EXPECT_EQ(270, TK_Report("silent", 266, 270, nullptr));
}

}  // namespace
