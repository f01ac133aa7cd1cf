#include "runtime/messages.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

TEST(MessageTable, NumbersOutsideTheRangesHaveNoText) {
    for (int number :
         {-1, 0, MSG_LAST_INTERFACE + 1, MSG_FIRST_STATUS - 1, MSG_LAST_STATUS + 1, 30000})
        EXPECT_STREQ(MSG_GetString(number), "No Valid String Found") << number;
}

TEST(MessageTable, FirstAndLastOfEachRange) {
    EXPECT_STREQ(MSG_GetString(1), "Cancel");
    EXPECT_STRNE(MSG_GetString(MSG_LAST_INTERFACE), "No Valid String Found");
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
        {584, "QAP is not currently enabled"},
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
        // A URL of 1,024 bytes is already refused.
        {20125, "URL is longer than 1023 bytes"},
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
    for (int number = MSG_FIRST_INTERFACE; number <= MSG_LAST_INTERFACE; number++)
        ASSERT_NE(MSG_GetString(number), nullptr);
    for (int number = MSG_FIRST_STATUS; number <= MSG_LAST_STATUS; number++)
        EXPECT_GT(strlen(MSG_GetString(number)), 0u) << number;
}

// The names come from one list; each must name a text of the table, and no
// two names may share a number, so that one text has one name.
TEST(MessageNames, EveryNameIsATextOfTheTable) {
    struct Named {
        const char *name;
        int number;
    };
#define MSG_NAME_ROW(name, number) {#name, number},
    const Named names[] = {MSG_NAME_LIST(MSG_NAME_ROW)};
#undef MSG_NAME_ROW
    int previous = 0;
    for (const Named &n : names) {
        EXPECT_GT(n.number, previous) << "MSG_" << n.name << " is out of order or shares a number";
        previous = n.number;
        const bool inRange = (n.number >= MSG_FIRST_INTERFACE && n.number <= MSG_LAST_INTERFACE) ||
                             (n.number >= MSG_FIRST_STATUS && n.number <= MSG_LAST_STATUS);
        EXPECT_TRUE(inRange) << "MSG_" << n.name << " = " << n.number;
        EXPECT_GT(strlen(MSG_GetString(n.number)), 0u) << "MSG_" << n.name << " has no text";
    }
    // The names that once meant different numbers in different files, each
    // now on the text its callers showed.
    struct {
        int number;
        const char *text;
    } renamed[] = {
        {MSG_NO_MEMORY,
         "Insufficient memory for requested operation.  Close unused applications and try again."},
        {MSG_NO_MEMORY_WINDOW_MENU, "Error in malloc of new window menu.\n"},
        {MSG_COLOR_TITLE, "%s Color"},
        {MSG_TITLE_LABEL, "Title:"},
        {MSG_SUPPORT_TITLE, "Support Information"},
        {MSG_ENCODING_TEXT, "Text"},
        {MSG_PICKER_TEXT, "Text"},
        {MSG_ENCODING_BINARY, "Binary"},
        {MSG_FORMAT_BINARY, "Binary"},
        {MSG_WELCOME_PRODUCT, "Welcome to %s."},
        {MSG_WELCOME_TO, "Welcome to "},
        {MSG_BROWSE, "Browse..."},
        {MSG_BROWSE_SPACED, "Browse ..."},
        {MSG_EXPORT_HOTLIST_TITLE, "Export Hotlist"},
        {MSG_EXPORT_HISTORY_TITLE, "Export History"},
        {MSG_HOTLIST_WINDOW_TITLE, "Hotlist"},
        {MSG_HISTORY_WINDOW_TITLE, "History"},
    };
    for (const auto &r : renamed) EXPECT_STREQ(MSG_GetString(r.number), r.text) << r.number;
}

// The conversions of a printf format in order, each as its length modifier
// and letter ("s", "ld"); a '*' width or precision takes an int of its own.
std::string Conversions(const char *format) {
    std::string found;
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        if (*++p == '%') continue;
        std::string one;
        while (*p && strchr("-+ #0", *p)) p++;
        auto number = [&]() {
            if (*p == '*') {
                if (!found.empty()) found += ' ';
                found += "d";
                p++;
            }
            while (*p >= '0' && *p <= '9') p++;
        };
        number();
        if (*p == '.') {
            p++;
            number();
        }
        while (*p && strchr("hlLqjzt", *p)) one += *p++;
        if (!*p) {
            one += "<cut>";
            p--;
        } else {
            one += *p;
        }
        if (!found.empty()) found += ' ';
        found += one;
    }
    return found;
}

TEST(MessageFormats, ConversionsAreReadInOrder) {
    EXPECT_EQ(Conversions("plain"), "");
    EXPECT_EQ(Conversions("100%% sure"), "");
    EXPECT_EQ(Conversions("%s%s"), "s s");
    EXPECT_EQ(Conversions("%ld,%03ld bytes"), "ld ld");
    EXPECT_EQ(Conversions("%6.2f secs, %5d hz, %-*s"), "f d d s");
    EXPECT_EQ(Conversions("cut %"), "<cut>");
}

// Texts used as formats may hold only the conversions their callers pass,
// in the callers' order: any other reads an argument that is not there.
// Fewer is harmless (the extra arguments are not read).
TEST(MessageFormats, TextsHoldOnlyTheConversionsTheirCallersPass) {
    struct {
        int number;
        const char *passed;
    } uses[] = {
        // ERR_Report and ERR_Show format every number with two texts.
        {MSG_TWO_TEXTS, "s s"},
        {MSG_NO_MEMORY, "s s"},
        {MSG_PARSE_LOW_MEMORY, "s s"},
        {MSG_CANNOT_SAVE, "s s"},
        {MSG_TEXT_NOT_FOUND, "s s"},
        {MSG_ALREADY_THERE, "s s"},
        {MSG_OCTET_STREAM, "s s"},
        {MSG_URL_TOO_LONG, "s s"},
        {MSG_CANNOT_SPOOL, "s s"},
        {MSG_MARGINS_CROSS_X, "s s"},
        {MSG_MARGINS_CROSS_Y, "s s"},
        // The error summary, the save failure and the messages of the
        // dialogs, each with what its caller passes.
        {MSG_MORE_ERRORS, "ld"},
        {MSG_CANNOT_SAVE, "s"},
        {MSG_VERSION, "s s"},
        {MSG_ERROR_LINE, "s"},
        {MSG_NO_MEMORY_TEXTS, "s s"},
        {MSG_COLOR_TITLE, "s"},
        {MSG_INVALID_NAME, "s"},
        {MSG_COLOURS, "d"},
        {MSG_REFUSED_SCHEME, "s"},
        {MSG_REPLACE, "s"},
        {MSG_SAVED_TO, "s"},
        // The product's name in place of one "%s" (MSG_FillName).
        {MSG_ABOUT_TITLE, "s"},
        {MSG_HOW_BUILTIN, "s"},
        {MSG_WELCOME_PRODUCT, "s"},
        {200, "s"},
        {201, "s"},
        // The start-up log and the usage text.
        {325, "s s"},
        {522, "s"},
        {429, "s"},
        {430, "s"},
        {431, "s"},
        {432, "s"},
        {433, "s"},
        {434, "s"},
        {435, "s"},
        {436, "s"},
        {437, "d d"},
        {439, "s s"},
        {440, "d d"},
        {441, "s d"},
        {442, "d d d d"},
    };
    for (const auto &use : uses) {
        const std::string held = Conversions(MSG_GetString(use.number));
        const std::string passed = use.passed;
        const bool prefix =
            passed.compare(0, held.size(), held) == 0 &&
            (held.size() == passed.size() || held.empty() || passed[held.size()] == ' ');
        EXPECT_TRUE(prefix) << use.number << " holds \"" << held << "\" but its callers pass \""
                            << passed << "\"";
    }
}

TEST(MessageTable, HooksDoNothing) {
    UI_EmptyHook();
    UI_UpdateHook();
}

}  // namespace
