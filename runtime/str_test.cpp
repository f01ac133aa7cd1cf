/*
 * Pins down the runtime's string, token, date, home-directory and small conversion helpers with
 * exact expected values, including those for empty, null, cut-off and out-of-range input. Strings
 * that the duplicating, message-id and date helpers return belong to the caller, so the tests hand
 * them to MEM_Free. Dates are checked first against fixed values and then against rows computed by
 * Python. HOME, TZ and the locale are state of the whole process, so the tests that change them
 * set HOME and TZ back and finish in the "C" locale.
 */
#include "runtime/str.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "testing/python.h"

namespace {

TEST(StrCompare, FoldsOnlyAsciiLettersAndSortsPrefixFirst) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0},
        {"ab", "abc", -1},
        {"abd", "ABC", 1},
        {"", "", 0},
        {"a", "", 1},
        {"Content-Type", "content-type", 0},
        // Bytes from 0x80 compare as signed: they sort before ASCII.
        {"\xe9", "a", -1},
        {"[", "a", -1},  // '[' is not folded
    };
    for (const Case &c : cases)
        EXPECT_EQ(STR_CaseCompare(c.a, c.b), c.expected) << c.a << " " << c.b;
    // The count limits both strings: the first 8 bytes, "content-", match, while a ninth sets 't'
    // against the terminator and gives 1.
    EXPECT_EQ(STR_CaseCompareN("content-type", "CONTENT-", 8), 0);
    EXPECT_EQ(STR_CaseCompareN("content-type", "CONTENT-", 9), 1);
    EXPECT_EQ(STR_CaseCompareN("abc", "abd", 0), 0);
    EXPECT_LT(STR_CaseDiff("a", "B"), 0);
    // For a longer first string STR_CaseDiff gives 1, but STR_CaseDiffN gives the leftover byte
    // itself, 'b' (98). Callers can compare the two only by sign.
    EXPECT_EQ(STR_CaseDiff("ab", "a"), 1);
    EXPECT_EQ(STR_CaseDiffN("ab", "a", 5), 'b');
    EXPECT_EQ(STR_CaseDiffN("ABx", "aby", 2), 0);
}

TEST(StrIsYes, AcceptsYesAndTrueInAnyCase) {
    EXPECT_EQ(STR_IsYes("TRUE"), 1);
    EXPECT_EQ(STR_IsYes("Yes"), 1);
    EXPECT_EQ(STR_IsYes("1"), 0);
    // The whole word has to match; a prefix such as "yes" in "yess" is not enough.
    EXPECT_EQ(STR_IsYes("yess"), 0);
    EXPECT_EQ(STR_IsYes(nullptr), 0);
}

TEST(StrCopy, BoundedCopiesStayInsideTheirFields) {
    char field[8];
    // Filling with 'x' first makes the zero padding visible: field[7] can only be zero if the copy
    // wrote it.
    std::memset(field, 'x', sizeof field);
    STR_CopyN(field, "abc", sizeof field);
    EXPECT_STREQ(field, "abc");
    EXPECT_EQ(field[7], '\0');  // the rest is zero-filled

    STR_CopyN(field, "abcdefghij", sizeof field);
    EXPECT_EQ(std::memcmp(field, "abcdefgh", 8), 0);  // no terminator when it fills

    char buf[8] = "abc";
    // The size is that of the whole buffer, not of the appended part: 3 bytes held, 4 of the 8
    // offered and the terminator make 8.
    STR_AppendBounded(buf, "defghijk", sizeof buf);
    EXPECT_STREQ(buf, "abcdefg");  // cut and terminated within 8 bytes
    // A full buffer takes nothing more and stays terminated.
    STR_AppendBounded(buf, "z", sizeof buf);
    EXPECT_STREQ(buf, "abcdefg");

    char wide[16] = "ab";
    // Here the count limits the source bytes, not the destination, so the caller must know that
    // the destination has room.
    STR_AppendN(wide, "cdef", 2);
    EXPECT_EQ(std::memcmp(wide, "abcd", 4), 0);

    char *dup = STR_DupN("hello", 3);
    EXPECT_STREQ(dup, "hel");
    MEM_Free(dup);
    // A count beyond the end of the source stops at its terminator.
    dup = STR_DupN("hi", 4);
    EXPECT_STREQ(dup, "hi");
    MEM_Free(dup);

    char lower[] = "MiXeD-42";
    EXPECT_STREQ(STR_ToLower(lower), "mixed-42");
    // Only spaces are trimmed: the two at the end go, and the tab before them stops the scan
    // although it is white space too.
    char blanks[] = "word \t  ";
    EXPECT_STREQ(STR_TrimTrailingBlanks(blanks), "word \t");
    EXPECT_EQ(STR_TrimTrailingBlanks(nullptr), nullptr);
}

TEST(StrNextToken, SplitsBlanksAndQuotedTokens) {
    char text[] = "  a \"b c\" d";
    // The cursor carries the position from one call to the next, so the order of these calls
    // matters. After the last token it rests on the terminator, and a further call returns null.
    char *cursor = text;
    EXPECT_STREQ(STR_NextToken(&cursor), "a");
    EXPECT_STREQ(STR_NextToken(&cursor), "b c");
    EXPECT_STREQ(STR_NextToken(&cursor), "d");
    EXPECT_EQ(STR_NextToken(&cursor), nullptr);
    EXPECT_EQ(*cursor, '\0');

    // The text is "x\"y" z with its quotes: the escaped quote does not close the token.
    char escaped[] = "\"x\\\"y\" z";
    cursor = escaped;
    EXPECT_STREQ(STR_NextToken(&cursor), "x\\\"y");  // backslashes stay
    EXPECT_STREQ(STR_NextToken(&cursor), "z");
}

TEST(StrSmallServices, MessageIdsFontSizesAndHome) {
    // The numbers are expected to start at 1000 and rise by one, so nothing in the same process
    // may have made a message id before this test.
    char *first = STR_MakeMessageId("host.example");
    char *second = STR_MakeMessageId("host.example");
    EXPECT_EQ(std::strncmp(first, "<1000.", 6), 0);
    EXPECT_EQ(std::strncmp(second, "<1001.", 6), 0);
    EXPECT_NE(std::strstr(first, "@host.example>"), nullptr);
    MEM_Free(first);
    MEM_Free(second);

    // Pairs of text size and font size. Values outside 0 to 4, here 5 and -1, give 9, the same as
    // size 2.
    const int sizes[][2] = {{0, 6}, {1, 8}, {2, 9}, {3, 14}, {4, 18}, {5, 9}, {-1, 9}};
    for (const auto &s : sizes) EXPECT_EQ(UTIL_TextSizeToFontSize(s[0]), s[1]);

    const char *old = getenv("HOME");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards old
    // only tells whether HOME was set at all.
    std::string saved = old ? old : "";
    setenv("HOME", "/home/someone", 1);
    char home[64];
    EXPECT_EQ(SYS_GetHomeDir(home, sizeof home), 1);
    EXPECT_STREQ(home, "/home/someone/");
    if (old) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

// The home and its "/" fit the caller's buffer whole or not at all: a cut
// home would name another folder, and a long one wrote past the buffer.
TEST(StrHome, TooLongHomeIsRefusedWhole) {
    const char *old = getenv("HOME");
    const std::string saved = old ? old : "";
    // A home needs its length plus 2 bytes, for the "/" and the terminator: 13 + 2 = 15 fits in
    // 15, 14 + 2 = 16 does not, and 1098 + 2 = 1100 just fits. The lengths well past 1100 must
    // fail in the same way.
    const struct {
        size_t length;  // of HOME
        size_t size;    // of the buffer
        int result;
    } cases[] = {
        {13, 15, 1},           {14, 15, RC_FAIL}, {1200, 1100, RC_FAIL},
        {4000, 1100, RC_FAIL}, {1098, 1100, 1},
    };
    for (const auto &c : cases) {
        // The leading "/" counts towards the length, hence length - 1 filler characters.
        const std::string home = "/" + std::string(c.length - 1, 'h');
        setenv("HOME", home.c_str(), 1);
        // Sixteen guard bytes follow the size that is passed on, so a write past the end shows up
        // as a changed '#'.
        std::vector<char> buffer(c.size + 16, '#');
        EXPECT_EQ(SYS_GetHomeDir(buffer.data(), c.size), c.result) << c.length;
        // On refusal the buffer must hold an empty string, not part of the home.
        EXPECT_EQ(std::string(buffer.data()), c.result == 1 ? home + "/" : "") << c.length;
        for (size_t i = c.size; i < buffer.size(); i++) ASSERT_EQ(buffer[i], '#') << c.length;
    }
    // A zero size or a null buffer is told apart from a home that is too long: RC_BAD_ARGUMENT,
    // not RC_FAIL.
    char one[1];
    EXPECT_EQ(SYS_GetHomeDir(one, 0), RC_BAD_ARGUMENT);
    EXPECT_EQ(SYS_GetHomeDir(nullptr, 10), RC_BAD_ARGUMENT);
    if (old) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

TEST(StrDate, FormatsGmtAndLocalForms) {
    time_t t = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    char *gmt = STR_FormatHttpDate(&t, 1);
    EXPECT_STREQ(gmt, "Sun, 06 Nov 1994 08:49:37 GMT");
    MEM_Free(gmt);

    // A null time stands for the present, so only the fixed shape can be checked: 25 characters of
    // date and time, then " GMT", 29 in all.
    char *now = STR_FormatHttpDate(nullptr, 1);
    EXPECT_EQ(std::strlen(now), 29u);
    EXPECT_STREQ(now + 25, " GMT");
    MEM_Free(now);

    char *local = STR_FormatHttpDate(&t, 0);
    const char *suffix = "+0000 (Local Time Zone Unknown)";
    // Must stop the test on failure: with a shorter string the subtraction below would point
    // before its start.
    ASSERT_GT(std::strlen(local), std::strlen(suffix));
    EXPECT_STREQ(local + std::strlen(local) - std::strlen(suffix), suffix);
    MEM_Free(local);
}

TEST(StrDate, NamesStayEnglishUnderAnotherLocale) {
    const char *candidates[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
    for (const char *name : candidates) {
        // setlocale returns null for a locale that is not installed; that candidate is passed
        // over, so the test needs none of them.
        if (!setlocale(LC_ALL, name)) continue;
        time_t t = 784111777;
        char *gmt = STR_FormatHttpDate(&t, 1);
        EXPECT_STREQ(gmt, "Sun, 06 Nov 1994 08:49:37 GMT") << name;
        MEM_Free(gmt);
        EXPECT_EQ(STR_ParseDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777) << name;
    }
    setlocale(LC_ALL, "C");
}

TEST(StrDate, ParsesTheThreeHttpFormsToOneValue) {
    // An unknown month moves the date, it does not reject it: 6 January instead of 6 November 1994
    // is 304 days earlier, and 784111777 - 304 * 86400 = 757846177. The 2070 row needs a time_t
    // wider than 32 bits.
    struct Case {
        const char *text;
        time_t expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"sun, 06 NOV 1994 08:49:37 GMT", 784111777},
        // Two-digit years below 70 are this century.
        {"Thursday, 01-Jan-15 00:00:00 GMT", 1420070400},
        {"Wed, 01 Jan 2070 00:00:00 GMT", 3155760000},  // past 2038
        // An unknown month name counts as January.
        {"Sun, 06 Foo 1994 08:49:37 GMT", 757846177},
        // Not readable: 0.
        {"12", 0},
        {"no digits at all", 0},
        {"Sun, 06 Nov 1994", 0},
        {"Sun, 06 Nov 1994 08", 0},
        {"", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(STR_ParseDate(c.text), c.expected) << c.text;
    EXPECT_EQ(STR_ParseDate(nullptr), 0);
    EXPECT_EQ(STR_MonthIndex("Dec"), 11);
    // The index counts from 0, so 0 means both January and "not recognised".
    EXPECT_EQ(STR_MonthIndex("de"), 0);
}

// Reads lines of "epoch|rfc1123|rfc850|asctime" made by python3's
// email.utils and time modules, an implementation independent of ours.
std::vector<std::vector<std::string>> PythonDates(int count, unsigned seed) {
    std::vector<std::vector<std::string>> rows;
    // No interpreter gives no rows, which the caller takes as a reason to skip.
    if (access(testsupport::kPython3, X_OK) != 0) return rows;
    // The range ends with 2068 because Python reads the two-digit year 69 as 1969. The script
    // asserts that each of its three forms parses back to t before it prints the row, so a
    // disagreement within Python ends the output early.
    std::string script =
        "import email.utils, random, time, calendar\n"
        "random.seed(" +
        std::to_string(seed) +
        ")\n"
        "lo = calendar.timegm((1970,1,1,0,0,0)); hi = calendar.timegm((2068,12,31,23,59,59))\n"
        "days = ['Monday','Tuesday','Wednesday','Thursday','Friday','Saturday','Sunday']\n"
        "mons = ['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec']\n"
        "for i in range(" +
        std::to_string(count) +
        "):\n"
        "    t = random.randint(lo, hi)\n"
        "    g = time.gmtime(t)\n"
        "    a = email.utils.formatdate(t, usegmt=True)\n"
        "    b = '%s, %02d-%s-%02d %02d:%02d:%02d GMT' % (days[g.tm_wday], g.tm_mday, "
        "mons[g.tm_mon-1], g.tm_year % 100, g.tm_hour, g.tm_min, g.tm_sec)\n"
        "    c = time.asctime(g)\n"
        "    v = [email.utils.mktime_tz(email.utils.parsedate_tz(x)) for x in (a, b, c)]\n"
        "    assert v[0] == v[1] == v[2] == t, (a, b, c, v, t)\n"
        "    print('%d|%s|%s|%s' % (t, a, b, c))\n";
    std::string out = testsupport::RunPython(script, "", nullptr, 30);
    for (size_t from = 0, end; from < out.size(); from = end + 1) {
        end = out.find('\n', from);
        // A last line without a newline is still read; from then passes the end and the loop
        // stops.
        if (end == std::string::npos) end = out.size();
        std::string s = out.substr(from, end - from);
        std::vector<std::string> row;
        size_t start = 0, bar;
        while ((bar = s.find('|', start)) != std::string::npos) {
            row.push_back(s.substr(start, bar - start));
            start = bar + 1;
        }
        row.push_back(s.substr(start));
        // Other output, such as an empty line, does not have four fields and is dropped.
        if (row.size() == 4) rows.push_back(row);
    }
    return rows;
}

TEST(StrDate, AgreesWithPythonEmailUtilsUnderTwoTimeZones) {
    // The fixed seed makes each run check the same 400 dates, so a failure can be repeated.
    std::vector<std::vector<std::string>> rows = PythonDates(400, 20261214);
    if (rows.empty()) GTEST_SKIP() << "python3 not available";
    // No rows at all skips the test, but a partial set is a failure.
    ASSERT_EQ(rows.size(), 400u);

    const char *old = getenv("TZ");
    std::string saved = old ? old : "";
    // POSIX zone strings count west as positive: no offset, five hours behind, and twelve ahead.
    // The last two have daylight saving in opposite parts of the year, and the results must be the
    // same under each.
    for (const char *tz : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ before any conversion.
        tzset();
        for (const auto &row : rows) {
            time_t expected = static_cast<time_t>(std::stoll(row[0]));
            // Column 0 is the epoch value; columns 1 to 3 hold the three text forms.
            for (int form = 1; form <= 3; ++form)
                ASSERT_EQ(STR_ParseDate(row[form].c_str()), expected) << tz << ": " << row[form];
            char *back = STR_FormatHttpDate(&expected, 1);
            EXPECT_EQ(row[1], back) << tz;
            MEM_Free(back);
        }
    }
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(StrSmallServices, UtilTextHelpers) {
    char text[] = "MiXeD 1";
    EXPECT_STREQ(UTIL_StrLower(text), "mixed 1");
    EXPECT_EQ(UTIL_StrEnd(text), text + 7);
    EXPECT_EQ(UTIL_StrLower(nullptr), nullptr);
    // This rule is not that of STR_IsYes: "1x" counts as true here and "yes" does not, whereas
    // STR_IsYes accepts "Yes" and refuses "1".
    for (const char *yes : {"T", "true", "1x"}) EXPECT_TRUE(UTIL_IsTrueText(yes));
    for (const char *no : {"yes", "", "0"}) EXPECT_FALSE(UTIL_IsTrueText(no));
    EXPECT_FALSE(UTIL_IsTrueText(nullptr));
    char buffer[8];
    EXPECT_EQ(UTIL_BoolText(buffer, 5, 1), 1);
    EXPECT_STREQ(buffer, "TRUE");
    EXPECT_EQ(UTIL_BoolText(buffer, 6, 0), -2);
    // A value of 2 is written as FALSE; being nonzero is not enough for TRUE.
    EXPECT_EQ(UTIL_BoolText(buffer, 7, 2), 1);
    EXPECT_STREQ(buffer, "FALSE");
    void *copy = UTIL_MemDup("abc", 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, "abc", 3), 0);
    MEM_Free(copy);
    EXPECT_EQ(UTIL_HexDigit(11), 'B');
    // Values outside 0 to 15 give '0' instead of an error.
    EXPECT_EQ(UTIL_HexDigit(16), '0');
    EXPECT_EQ(UTIL_HexDigit(-1), '0');
    EXPECT_EQ(UTIL_HexValue('f'), 15);
    EXPECT_EQ(UTIL_HexValue('B'), 11);
    EXPECT_EQ(UTIL_HexValue('7'), 7);
    // A character that is no hex digit gives 0, so the result alone cannot tell it from '0'.
    EXPECT_EQ(UTIL_HexValue('g'), 0);
    char bytes[] = "abcdef";
    // The ranges overlap. Copying upwards byte by byte would spread the first letter and give
    // "aaaaaf"; the right result is "aabcdf".
    EXPECT_EQ(UTIL_MemMove(bytes + 1, bytes, 4), bytes + 1);
    EXPECT_STREQ(bytes, "aabcdf");
    EXPECT_EQ(UTIL_MemMove(nullptr, nullptr, 0), nullptr);
}

}  // namespace
