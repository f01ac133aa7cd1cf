// The hotlist: its HTML file written byte for byte, read back by an
// independent HTML parser and by our own reader, folders, and the limits.
#include "conductor/hotlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "conductor/list_test_support.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

namespace {

class HotlistTest : public ListFileTest {
  protected:
    void SetUp() override {
        ListFileTest::SetUp();
        HOTLIST_Load();
    }
    void TearDown() override {
        HOTLIST_FreeFolder(nullptr);
        ListFileTest::TearDown();
    }
    static std::string Item(Dictionary *folder, int index) {
        const char *key = nullptr, *value = nullptr;
        if (DICT_ItemAt(folder, index, &key, &value, nullptr) != 0) return "<none>";
        return std::string(key) + " | " + (value ? value : "");
    }
};

TEST_F(HotlistTest, FoldersAreWrittenByteExactAndEscaped) {
    ASSERT_EQ(HOTLIST_AddItem("A", "http://a.example/"), 1);
    ASSERT_EQ(HOTLIST_AddItem("Tom & <Jerry> \"q\"", "http://b.example/?x=1&y=2"), 1);
    ASSERT_EQ(HOTLIST_AddFolder("Folder"), 1);
    Dictionary *folder = nullptr;
    ASSERT_EQ(HOTLIST_ItemFolder(HOTLIST_GetCurrentFolder(), 2, &folder), 1);
    HOTLIST_EnterFolder(folder);
    ASSERT_EQ(HOTLIST_AddItem("C", "http://c.example/"), 1);
    ASSERT_EQ(HOTLIST_AddFolder("Inner"), 1);
    Dictionary *inner = nullptr;
    ASSERT_EQ(HOTLIST_ItemFolder(folder, 2, &inner), 1);  // item 0 is the way back up
    HOTLIST_EnterFolder(inner);
    ASSERT_EQ(HOTLIST_AddItem("D", "http://d.example/"), 1);
    HOTLIST_LeaveFolder();
    HOTLIST_LeaveFolder();

    const std::string expected =
        "<title>Hotlist</title>\n"
        "\n<h1>Hotlist Page</h1>\n"
        "<a href=\"http://a.example/\">A</a><br>\n"
        "<a href=\"http://b.example/?x=1&amp;y=2\">Tom &amp; &lt;Jerry&gt; &quot;q&quot;</a><br>\n"
        "<h3>Folder</h3>\n"
        "<dl><br>\n"
        "    <dt><a href=\"http://c.example/\">C</a><br>\n"
        "    <dt><h3>Inner</h3>\n"
        "    <dl><br>\n"
        "        <dt><a href=\"http://d.example/\">D</a><br>\n"
        "    </dl><br>\n"
        "</dl><br>\n";
    EXPECT_EQ(Read(Path("hotlist.html")), expected);
    struct stat info;
    ASSERT_EQ(stat(Path("hotlist.html").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(PythonAnchors(Path("hotlist.html")),
              "[\"a\", \"http://a.example/\", null, \"A\", 0]\n"
              "[\"a\", \"http://b.example/?x=1&y=2\", null, \"Tom & <Jerry> \\\"q\\\"\", 0]\n"
              "[\"h3\", \"Folder\", 0]\n"
              "[\"a\", \"http://c.example/\", null, \"C\", 1]\n"
              "[\"h3\", \"Inner\", 1]\n"
              "[\"a\", \"http://d.example/\", null, \"D\", 2]\n");

    // Read back, folders come back flat in file order, texts unescaped.
    HOTLIST_Load();
    Dictionary *root = HOTLIST_GetCurrentFolder();
    ASSERT_EQ(DICT_Count(root), 4);
    EXPECT_EQ(Item(root, 0), "http://a.example/ | A");
    EXPECT_EQ(Item(root, 1), "http://b.example/?x=1&y=2 | Tom & <Jerry> \"q\"");
    EXPECT_EQ(Item(root, 2), "http://c.example/ | C");
    EXPECT_EQ(Item(root, 3), "http://d.example/ | D");
}

TEST_F(HotlistTest, ReaderSkipsDuplicatesAndReadsLongLines) {
    std::string longTitle(5000, 'x');
    Write(Path("hotlist.html"),
          "<title>Hotlist</title>\n"
          "<a href=\"http://one.example/\">One</a><br>\n"
          "no anchor here\n"
          "<a href=\"http://one.example/\">One again</a><br>\n"
          "<a href=\"http://long.example/\">" +
              longTitle +
              "</a><br>\r"
              "<a href=\"http://cut.example/\">never closed<br>\n"
              "<a href=\"http://two.example/\">Two</a><br>\n");
    HOTLIST_Load();
    Dictionary *root = HOTLIST_GetCurrentFolder();
    ASSERT_EQ(DICT_Count(root), 3);
    EXPECT_EQ(Item(root, 0), "http://one.example/ | One");
    EXPECT_EQ(Item(root, 1), "http://long.example/ | " + longTitle);
    EXPECT_EQ(Item(root, 2), "http://two.example/ | Two");
}

// Entries an earlier run wrote with mixed-case hosts are the same entries
// as the URLs the browser loads now; what is added never keeps a password.
TEST_F(HotlistTest, StoredHostsAreReadOneWayAndAddedUrlsHoldNoPassword) {
    Write(Path("hotlist.html"),
          "<title>Hotlist</title>\n"
          "<a href=\"http://One.EXAMPLE./x\">One</a><br>\n"
          "<a href=\"ftp://u:kept@Two.Example/\">Two</a><br>\n");
    HOTLIST_Load();
    Dictionary *root = HOTLIST_GetCurrentFolder();
    EXPECT_EQ(Item(root, 0), "http://one.example/x | One");
    // The user's own file keeps what it says; only the host is read anew.
    EXPECT_EQ(Item(root, 1), "ftp://u:kept@two.example/ | Two");
    EXPECT_EQ(HOTLIST_AddItem("Again", "http://one.example/x"), 0);
    ASSERT_EQ(HOTLIST_AddItem("ftp://user:Secret@h/a", "ftp://user:Secret@h/a"), 1);
    ASSERT_EQ(HOTLIST_AddItem("Titled", "ftp://user:Secret@h/b"), 1);
    EXPECT_EQ(Item(root, 2), "ftp://user@h/a | ftp://user@h/a");
    EXPECT_EQ(Item(root, 3), "ftp://user@h/b | Titled");
    EXPECT_EQ(Read(Path("hotlist.html")).find("Secret"), std::string::npos);
}

TEST_F(HotlistTest, AddingChecksTitleAndDuplicates) {
    ASSERT_EQ(HOTLIST_AddItem("   \t", "http://x.example/"), 1);
    EXPECT_EQ(Item(HOTLIST_GetCurrentFolder(), 0), "http://x.example/ | http://x.example/");
    remove(Path("hotlist.html").c_str());
    EXPECT_EQ(HOTLIST_AddItem("Other", "http://x.example/"), 0);
    struct stat info;
    EXPECT_NE(stat(Path("hotlist.html").c_str(), &info), 0) << "a refused add does not save";
    EXPECT_EQ(HOTLIST_DeleteItem(0), 0);
    EXPECT_EQ(DICT_Count(HOTLIST_GetCurrentFolder()), 0);
    EXPECT_EQ(HOTLIST_DeleteItem(0), -2);
}

TEST_F(HotlistTest, FolderStackStaysWithinSixteenLevels) {
    Dictionary *root = HOTLIST_GetCurrentFolder();
    HOTLIST_LeaveFolder();
    EXPECT_EQ(HOTLIST_GetCurrentFolder(), root);
    for (int level = 1; level < HOTLIST_DEPTH_MAX; ++level) {
        ASSERT_EQ(HOTLIST_AddFolder("sub"), 1) << level;
        Dictionary *sub = nullptr;
        Dictionary *current = HOTLIST_GetCurrentFolder();
        ASSERT_EQ(HOTLIST_ItemFolder(current, DICT_Count(current) - 1, &sub), 1);
        HOTLIST_EnterFolder(sub);
        EXPECT_EQ(HOTLIST_GetDepth(), level);
    }
    EXPECT_EQ(HOTLIST_AddFolder("too deep"), 0);
    Dictionary *deepest = HOTLIST_GetCurrentFolder();
    HOTLIST_EnterFolder(root);  // a seventeenth level is ignored
    EXPECT_EQ(HOTLIST_GetCurrentFolder(), deepest);
    ASSERT_EQ(HOTLIST_AddItem("Deep", "http://deep.example/"), 1);
    std::string text = Read(Path("hotlist.html"));
    EXPECT_NE(
        text.find(std::string(4 * 15, ' ') + "<dt><a href=\"http://deep.example/\">Deep</a><br>\n"),
        std::string::npos);
    size_t opens = 0, closes = 0;
    for (size_t at = 0; (at = text.find("<dl>", at)) != std::string::npos; ++at) ++opens;
    for (size_t at = 0; (at = text.find("</dl>", at)) != std::string::npos; ++at) ++closes;
    EXPECT_EQ(opens, 15u);
    EXPECT_EQ(closes, 15u);
}

TEST(HotlistEscape, EntitiesRoundTripAndPlainTextStaysIdentical) {
    const char *cases[][2] = {
        {"plain text / path?q=1", "plain text / path?q=1"},
        {"a&b<c>d\"e", "a&amp;b&lt;c&gt;d&quot;e"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char *escaped = HOTLIST_Escape(c[0]);
        EXPECT_STREQ(escaped, c[1]);
        char *back = HOTLIST_Unescape(escaped);
        EXPECT_STREQ(back, c[0]);
        MEM_Free(escaped);
        MEM_Free(back);
    }
}

TEST(UrlEscapePath, EscapesInPlaceWhenItFits) {
    char path[64] = "/home/user/my file#1.html";
    EXPECT_EQ(URL_EscapePath(path, sizeof path), 1);
    EXPECT_STREQ(path, "/home/user/my%20file%231.html");
    char small[12] = "/a b c d e";
    EXPECT_EQ(URL_EscapePath(small, sizeof small), 0);
    EXPECT_STREQ(small, "/a b c d e");
}

}  // namespace
