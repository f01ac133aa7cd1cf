// Names of files saved from the network: what a URL or a server may put in
// a folder of the user's.
#include "conductor/savename.h"

#include <gtest/gtest.h>

#include <string>

#include "conductor/custom.h"
#include "conductor/prefs.h"

namespace {

class SaveNameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(PREFS_Initialize(), 1);
        // Where a profile keeps its files, as the start-up sets them.
        for (const auto &[key, value] :
             {std::pair<const char *, const char *>{"Hotlist_File", "/home/u/hotlist.html"},
              {"Global_History_File", "/home/u/history.html"},
              {"Viewers_File", "/home/u/viewers"},
              {"Custom_URL_Menu_File", "/home/u/documents"},
              {"Main_Cache_Dir", "/home/u/cache/"}})
            PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
        // A handler's settings: the cookie jar's.
        static const API_Options kCookies = {};
        ASSERT_EQ(PREFS_RegisterHandler(PREFS_VENDOR, "Cookies", &kCookies), 1);
        PREFS_SetOption(PREFS_VENDOR, "Cookies", "cookiejar_path", "/home/u/");
        PREFS_SetOption(PREFS_VENDOR, "Cookies", "cookiejar_name", "cookie.jar");
    }
    void TearDown() override { PREFS_Terminate(); }
};

TEST_F(SaveNameTest, ARemoteNameNeverNamesADotFileNorAFileTheBrowserKeeps) {
    const std::string wide(300, 'w');
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {".profile", "_profile"},
        {".bash_profile", "_bash_profile"},
        {"..xsession", "_.xsession"},
        {".", ""},
        {"..", ""},
        {"", ""},
        {"\x01.\x1f", ""},  // only a dot is left of it
        {"a/../.b", "a_.._.b"},
        {"we\x01ird\x1b[31m\x7fname.txt", "weird[31mname.txt"},
        {"caf\xe9\x9b.txt", "caf\xe9.txt"},                                // Latin-1: CSI goes
        {"caf\xc3\xa9 \xe2\x82\xac.txt", "caf\xc3\xa9 \xe2\x82\xac.txt"},  // UTF-8 stays
        {"a\302\233b", "ab"},                                              // UTF-8 CSI goes
        // Files of the profile, by the customisation table, the settings and
        // the handlers' settings, in any case.
        {"prefs", "prefs-download"},
        {"PREFS", "PREFS-download"},
        {"preferences", "preferences-download"},
        {"hotlist.html", "hotlist-download.html"},
        {"history.html", "history-download.html"},
        {"viewers", "viewers-download"},
        {"documents", "documents-download"},
        {"mailcap", "mailcap-download"},
        {"mime.types", "mime-download.types"},
        {"cache", "cache-download"},
        {"cookie.jar", "cookie-download.jar"},
        {"prefs.txt", "prefs.txt"},
        {"hotlist-1.html", "hotlist-1.html"},
        // Never the browser's own mark of an unfinished save.
        {"x.bin.ostrel-part-abc123", "x.bin_ostrel-part-abc123"},
        {"a.OSTREL-PART-xyz.ostrel-part-", "a_OSTREL-PART-xyz_ostrel-part-"},
        {".ostrel-part-abcdef", "_ostrel-part-abcdef"},
        // Bounded, the suffix kept; a long suffix is no suffix.
        {wide + ".html", std::string(SAVENAME_MAX - 5, 'w') + ".html"},
        {"x." + wide, "x." + std::string(SAVENAME_MAX - 2, 'w')},
        {std::string(199, 'a') + "\xc3\xa9\xc3\xa9", std::string(199, 'a')},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SAVENAME_Clean(c.name.c_str()), c.expected) << c.name;
        EXPECT_LE(SAVENAME_Clean(c.name.c_str()).size(), size_t(SAVENAME_MAX)) << c.name;
    }
}

// The reserved names follow the settings: a hotlist moved by the user is
// protected under its new name, and a cookie jar's old name is free again.
TEST_F(SaveNameTest, TheReservedNamesFollowTheSettings) {
    EXPECT_TRUE(SAVENAME_IsReserved("hotlist.html"));
    EXPECT_FALSE(SAVENAME_IsReserved("marks.html"));
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Hotlist_File", "/elsewhere/marks.html");
    PREFS_SetOption(PREFS_VENDOR, "Cookies", "cookiejar_name", "crumbs");
    EXPECT_TRUE(SAVENAME_IsReserved("marks.html"));
    EXPECT_TRUE(SAVENAME_IsReserved("crumbs"));
    EXPECT_FALSE(SAVENAME_IsReserved("cookie.jar"));
    // Still the customisation table's default name of the hotlist.
    EXPECT_TRUE(SAVENAME_IsReserved(CM_GetResource("CM_HotlistFile", 0)));
    // A folder's own name is not reserved, only what is kept in it.
    EXPECT_FALSE(SAVENAME_IsReserved("u"));
    EXPECT_FALSE(SAVENAME_IsReserved(""));
}

TEST_F(SaveNameTest, OnlyTheLastSegmentOfAURLsPathNamesTheFile) {
    struct Case {
        const char *url, *expected;
    } cases[] = {
        {"http://host/a/report.txt", "report.txt"},
        {"http://host/x/prefs", "prefs-download"},
        {"http://host/.bash_profile", "_bash_profile"},
        {"http://host/ok.html?report=/.profile", "ok.html"},
        {"http://host/a/b.txt#/c/.profile", "b.txt"},
        {"http://host/a/", ""},
        {"http://host/a/..", ""},
        {"http://host?x=/.profile", ""},
        {"http://host", ""},
        {"ftp://host/pub/.Xauthority", "_Xauthority"},
        {"file:/tmp/.xsession", "_xsession"},
        {"no slashes", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SAVENAME_FromURL(Url(c.url)), c.expected) << (c.url ? c.url : "NULL");
}

}  // namespace
