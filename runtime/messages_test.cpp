#include "runtime/messages.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

TEST(MessageTable, NumbersOutsideTheRangesHaveNoText) {
    for (int number : {-1, 0, 585, 19999, 20128, 30000})
        EXPECT_STREQ(MSG_GetString(number), "No Valid String Found") << number;
}

TEST(MessageTable, FirstAndLastOfEachRange) {
    EXPECT_STREQ(MSG_GetString(1), "Cancel");
    EXPECT_STREQ(MSG_GetString(584), "QAP is not currently enabled");
    EXPECT_STREQ(MSG_GetString(20000), "Connecting to HTTP server");
    EXPECT_STREQ(MSG_GetString(20127), "Warning!");
}

TEST(MessageTable, TextsAreExactToTheCharacter) {
    struct {
        int number;
        const char *text;
    } cases[] = {
        {98, " Cancel "},
        {104, "ERROR: %s\n"},
        {327, " Dump OS Information "},
        {330, "Current color status : %d colors available.\n"},
        {397, "Ignoring presentation of '%s' because wildcards are not suppported'\n"},
        {412, "Reoad Image"},
        // The product is named by the customisation, never by the table.
        {200, "%s Help Page"},
        {201, "About %s ..."},
        {88, "Use %s as a Viewer"},
        {424, "%s does not support 1 bit GrayScale, or StaticGray visuals, exiting.\n"},
        {518, " -url \"http://...\"        Specifies url to load on startup"},
        {534, "\ttype = %d\n"},
        {20051, "%ld,%03ld bytes"},
        {20055,
         "Insufficient memory for requested operation.  Close unused applications and try again."},
        {20122,
         "\nThis is a searchable index of a CSO database.\nPlease enter keywords to search for. "
         "The keywords that "
         "you enter will allow you to search on a person's name in the database.\n"},
        {20125, "URL is longer than 1024 bytes"},
        // A document's own load that the browser refused, on the status line.
        {338, "Not followed: the document may not open %s: addresses by itself."},
        {339, "Not followed: the document may not log in at an ftp: address by itself."},
    };
    for (const auto &c : cases) EXPECT_STREQ(MSG_GetString(c.number), c.text) << c.number;
}

TEST(MessageTable, UnusedNumbersInsideTheRangesAreEmpty) {
    // 70 and 176 named another product's feature, which no menu offers.
    for (int number : {22, 70, 71, 72, 129, 176, 337, 340, 342, 343, 583})
        EXPECT_STREQ(MSG_GetString(number), "") << number;
    // Every number in range has a text to print.
    for (int number = 1; number <= 584; number++) ASSERT_NE(MSG_GetString(number), nullptr);
    for (int number = 20000; number <= 20127; number++)
        EXPECT_GT(strlen(MSG_GetString(number)), 0u) << number;
}

TEST(MessageTable, HooksDoNothing) {
    UI_EmptyHook();
    UI_UpdateHook();
}

}  // namespace
