/*
 * Exercises header lists mostly through their formatted text, which shows names, values and order
 * in a single comparison. The tests cover creation, lookup, placement, refusal, removal and deep
 * copying, including the difference between a NULL list and one holding just the empty node. The
 * last test hands a formatted block to Python's own header parser, so the format is judged by an
 * independent reader as well.
 */
#include "runtime/header.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "testing/python.h"

namespace {

// Takes the text into a string and frees it at once, so tests can compare without tracking memory;
// a failed allocation shows up as "(null)".
std::string Format(const HeaderList *list) {
    char *text = HDR_Format(list);
    std::string out = text != nullptr ? text : "(null)";
    MEM_Free(text);
    return out;
}

// Counts nodes, not headers: the empty node counts as 1 and a NULL list as 0.
int Count(const HeaderList *list) {
    int n = 0;
    for (; list != nullptr; list = list->next) n++;
    return n;
}

TEST(HeaderList, AddCreatesTheListAndFillsTheEmptyNode) {
    HeaderList *list = nullptr;
    // Position 3 would be past the end of any one-node list, yet it succeeds because the freshly
    // created empty node is filled in place.
    ASSERT_EQ(HDR_Add(&list, "Content-Type", "text/html", 3), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Count(list), 1);
    EXPECT_EQ(Format(list), "Content-Type: text/html\r\n\r\n");

    HeaderList *empty = nullptr;
    ASSERT_EQ(HDR_Create(nullptr, 0, &empty), 1);
    EXPECT_EQ(HDR_Insert(&empty, "A", "1", 7), 1);  // position ignored for the empty node
    EXPECT_EQ(Format(empty), "A: 1\r\n\r\n");
    HDR_Free(empty);
    HDR_Free(list);
}

TEST(HeaderList, GetMatchesNamesWithoutCaseFromAStartIndex) {
    HeaderList *list = nullptr;
    HDR_Add(&list, "Content-Type", "text/html", -1);
    HDR_Add(&list, "Set-Cookie", "a=1", -1);
    HDR_Add(&list, "set-cookie", "b=2", -1);
    int index = -1;
    EXPECT_STREQ(HDR_Get(list, 0, "content-type", &index), "text/html");
    EXPECT_EQ(index, 0);
    // The only match is at index 0, before the start, so it is not found.
    EXPECT_EQ(HDR_Get(list, 1, "content-type", nullptr), nullptr);
    EXPECT_STREQ(HDR_Get(list, 0, "SET-COOKIE", &index), "a=1");
    EXPECT_EQ(index, 1);
    // Starting one past the last hit is how a caller walks through repeated headers.
    EXPECT_STREQ(HDR_Get(list, index + 1, "Set-Cookie", &index), "b=2");
    EXPECT_EQ(index, 2);
    EXPECT_EQ(HDR_Get(list, 9, "Set-Cookie", nullptr), nullptr);
    EXPECT_EQ(HDR_Get(nullptr, 0, "Set-Cookie", nullptr), nullptr);
    EXPECT_EQ(HDR_Get(list, 0, nullptr, nullptr), nullptr);
    HDR_Free(list);
}

TEST(HeaderList, InsertsAtPositions) {
    // A comes last in the array but asks for position 0, so it ends up ahead of B and C.
    HeaderInit init[] = {{"B", "2", -1}, {"C", "3", -1}, {"A", "1", 0}};
    HeaderList *list = nullptr;
    ASSERT_EQ(HDR_Create(init, 3, &list), 1);
    EXPECT_EQ(Format(list), "A: 1\r\nB: 2\r\nC: 3\r\n\r\n");
    // Three nodes allow positions 0 to 3; 5 is refused and the count below confirms that nothing
    // was added.
    EXPECT_EQ(HDR_Add(&list, "X", "x", 5), -1);
    EXPECT_EQ(Count(list), 3);
    EXPECT_EQ(HDR_Add(&list, "X", "x", 3), 1);  // at the end: index 3
    EXPECT_EQ(HDR_Add(&list, "M", "m", 1), 1);
    EXPECT_EQ(Format(list), "A: 1\r\nM: m\r\nB: 2\r\nC: 3\r\nX: x\r\n\r\n");
    HDR_Free(list);

    // The second entry asks for position 4 when the list holds one node, so creation fails halfway
    // and must drop the first header too.
    HeaderInit bad[] = {{"A", "1", -1}, {"B", "2", 4}};
    // A non-NULL value that is never dereferenced: it proves that HDR_Create itself resets the
    // pointer on failure.
    list = reinterpret_cast<HeaderList *>(1);
    EXPECT_EQ(HDR_Create(bad, 2, &list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(HDR_Create(nullptr, 1, &list), RC_BAD_ARGUMENT);
    EXPECT_EQ(HDR_Create(init, 3, nullptr), RC_BAD_ARGUMENT);
}

TEST(HeaderList, RefusesLineBreaksAndMissingArguments) {
    HeaderList *list = nullptr;
    // CR LF, a lone LF and a lone CR are each refused, in the value here and in the name further
    // down.
    EXPECT_EQ(HDR_Add(&list, "X-Evil", "a\r\nInjected: yes", -1), RC_BAD_ARGUMENT);
    EXPECT_EQ(HDR_Add(&list, "X-Evil", "a\nb", -1), RC_BAD_ARGUMENT);
    EXPECT_EQ(HDR_Add(&list, "X-Evil", "a\rb", -1), RC_BAD_ARGUMENT);
    EXPECT_EQ(HDR_Add(&list, "X\r\nY", "v", -1), RC_BAD_ARGUMENT);
    // The refused additions must not leave an empty list behind.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(HDR_Add(&list, nullptr, "v", -1), RC_BAD_ARGUMENT);
    EXPECT_EQ(HDR_Add(&list, "n", nullptr, -1), RC_BAD_ARGUMENT);
    EXPECT_EQ(HDR_Add(nullptr, "n", "v", -1), RC_BAD_ARGUMENT);
    // The same arguments succeed with HDR_Add on the next line, which creates the list that
    // HDR_Insert requires.
    EXPECT_EQ(HDR_Insert(&list, "n", "v", -1), RC_BAD_ARGUMENT);  // no list yet
    ASSERT_EQ(HDR_Add(&list, "n", "v", -1), 1);
    EXPECT_EQ(HDR_Insert(&list, "X", "a\r\nb", -1), RC_BAD_ARGUMENT);
    EXPECT_EQ(Count(list), 1);
    HDR_Free(list);
}

TEST(HeaderList, RemovesByIndexAndByName) {
    HeaderInit init[] = {{"A", "1", -1}, {"B", "2", -1}, {"a", "3", -1}};
    HeaderList *list = nullptr;
    ASSERT_EQ(HDR_Create(init, 3, &list), 1);
    EXPECT_EQ(HDR_RemoveAt(&list, "B", 0), -1);  // name differs
    // Index 3 is one past the last of three nodes; without a name only the index can cause the
    // failure.
    EXPECT_EQ(HDR_RemoveAt(&list, nullptr, 3), -1);
    EXPECT_EQ(HDR_Remove(&list, "b", 1), 1);
    EXPECT_EQ(Format(list), "A: 1\r\na: 3\r\n\r\n");
    // Takes out both "A" and "a", which are adjacent once B is gone, and with them the last node,
    // so the pointer becomes NULL.
    EXPECT_EQ(HDR_Remove(&list, "A", -1), 1);  // every node of the name
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(HDR_Get(list, 0, "A", nullptr), nullptr);
    EXPECT_EQ(Format(list), "\r\n");
    EXPECT_EQ(HDR_Remove(nullptr, "A", 0), RC_BAD_ARGUMENT);

    // Only the empty node: nothing matches a name.
    ASSERT_EQ(HDR_Create(nullptr, 0, &list), 1);
    // Removing by name succeeds even when nothing matches, while removing at an index with a name
    // fails on a mismatch, as the check on index 0 below shows.
    EXPECT_EQ(HDR_Remove(&list, "A", -1), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Count(list), 1);
    EXPECT_EQ(HDR_RemoveAt(&list, "A", 0), -1);
    HDR_Free(list);
}

TEST(HeaderList, CopiesDeeply) {
    HeaderList *list = nullptr;
    HDR_Add(&list, "A", "1", -1);
    HDR_Add(&list, "B", "2", -1);
    HeaderList *copy = nullptr;
    ASSERT_EQ(HDR_Copy(list, &copy), 1);
    // The original is freed before the copy is read, so a text shared between them would be used
    // after its release.
    HDR_Free(list);
    EXPECT_EQ(Format(copy), "A: 1\r\nB: 2\r\n\r\n");
    HDR_Free(copy);

    HeaderList *empty = nullptr;
    ASSERT_EQ(HDR_Create(nullptr, 0, &empty), 1);
    // The copy of an empty list is again an empty node, not NULL.
    ASSERT_EQ(HDR_Copy(empty, &copy), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(HDR_Copy(empty, nullptr), RC_BAD_ARGUMENT);
    HDR_Free(copy);
    HDR_Free(empty);
    EXPECT_EQ(HDR_Free(nullptr), RC_BAD_ARGUMENT);
}

// python3's http.client reads the formatted block back as the same headers.
TEST(HeaderList, FormatIsReadBackByPythonsHeaderParser) {
    // The values are picked for what a parser might trip over: a colon, semicolons and quotes, a
    // repeated name and an empty value.
    HeaderList *list = nullptr;
    HDR_Add(&list, "Host", "example.test:8080", -1);
    HDR_Add(&list, "Accept", "*/*", -1);
    HDR_Add(&list, "Cookie", "a=1; b=\"two words\"", -1);
    HDR_Add(&list, "Cookie", "c=3", -1);
    HDR_Add(&list, "X-Empty", "", -1);
    // Added last but at position 0, so it must come out first.
    HDR_Add(&list, "User-Agent", "Ostrel/0.1 (X11; Linux)", 0);
    char *text = HDR_Format(list);
    ASSERT_NE(text, nullptr);

    // Bytes after the block must not be taken as headers.
    std::string block = std::string(text) + "body: no\r\n";
    MEM_Free(text);

    int status = -1;
    // Python prints each parsed header with a closing bar, then whatever the parser left unread;
    // the bar makes the empty value and stray spaces visible.
    std::string seen = testsupport::RunPython(
        "import http.client, sys\n"
        "f = sys.stdin.buffer\n"
        "m = http.client.parse_headers(f)\n"
        "for k, v in m.items(): print(\"%s=%s|\" % (k, v))\n"
        "print(\"rest=\" + f.read().decode())\n",
        block, &status);
    ASSERT_EQ(status, 0);
    // The body line must turn up only after "rest=", which shows that the blank line ended the
    // block. The final line feed comes from Python's print.
    EXPECT_EQ(seen,
              "User-Agent=Ostrel/0.1 (X11; Linux)|\n"
              "Host=example.test:8080|\n"
              "Accept=*/*|\n"
              "Cookie=a=1; b=\"two words\"|\n"
              "Cookie=c=3|\n"
              "X-Empty=|\n"
              "rest=body: no\r\n\n");
    HDR_Free(list);
}

}  // namespace
