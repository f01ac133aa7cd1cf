#include "runtime/shown.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/message_names.h"

namespace {

// The status line's words keep every word but an address's password, and
// the address around it, wherever it stands among them.
TEST(ShownText, WordsKeepNoPasswordOfAnAddressAmongThem) {
    struct Case {
        const char *words, *shown;
    } const cases[] = {
        {"Receiving data: http://u:secretpw@127.0.0.1:8080/slow",
         "Receiving data: http://u@127.0.0.1:8080/slow"},
        // The handlers read the last '@' before the path as the host's.
        {"Logging onto ftp server: ftp://bob:p@ss@127.0.0.1/",
         "Logging onto ftp server: ftp://bob@127.0.0.1/"},
        {"Unable to download 'ftp://alice:secret@h/y'.", "Unable to download 'ftp://alice@h/y'."},
        {"(http://a:b@h/) and <https://c:d@h/x>", "(http://a@h/) and <https://c@h/x>"},
        {"two http://a:1@h/ http://b:2@h/", "two http://a@h/ http://b@h/"},
        // A user without a password, and words that are no address, stay.
        {"Receiving data: ftp://bob@h/", "Receiving data: ftp://bob@h/"},
        {"Saved to /home/u/a:b@c.txt", "Saved to /home/u/a:b@c.txt"},
        {"Mail to: bob@example.test", "Mail to: bob@example.test"},
        {"Note: time 10:30 at noon", "Note: time 10:30 at noon"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(ShownText::Words(c.words).Text(), c.shown) << c.words;
    EXPECT_EQ(ShownText::Words(nullptr).Text(), "");
    // A buffer the program filled is read the same way.
    char filled[] = "at http://u:pw@h/";
    EXPECT_EQ(ShownText::Words(filled).Text(), "at http://u@h/");
}

// A request's words and its address: the address in its shown form.
TEST(ShownText, AnAddressJoinsItsWordsInItsShownForm) {
    struct Case {
        const char *url, *shown;
    } const cases[] = {
        {"http://u:secretpw@127.0.0.1:8080/slow", "Receiving data: http://u@127.0.0.1:8080/slow"},
        {"ftp://bob:p@ss@127.0.0.1:2121/", "Receiving data: ftp://bob@127.0.0.1:2121/"},
        {"ftp://bob:p%40ss@h/", "Receiving data: ftp://bob@h/"},
        {"HTTP://U:PW@H/", "Receiving data: http://U@h/"},
        {"http://h/plain", "Receiving data: http://h/plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShownText(MSG_RECEIVING_DATA, ShownUrl(c.url)).Text(), c.shown) << c.url;
    EXPECT_EQ(ShownUrl(nullptr).Text(), "");
    EXPECT_EQ(ShownText(ShownUrl("ftp://a:b@h/")).Text(), "ftp://a@h/");
    EXPECT_TRUE(ShownText().empty());
}

}  // namespace
