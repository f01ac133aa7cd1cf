/*
 * Checks how FTP listings become HTML at three levels: line parsing and size text by direct call,
 * heading and link text built in memory, and the whole converter driven through Create, Begin,
 * Write and End. In the converter tests a listing travels in pool buffers into the converter,
 * whose output a recording sink gathers in the fixture's page object. The sink reaches that object
 * through one shared pointer, set in SetUp and cleared in TearDown, so a page must be reset in
 * place between runs. The last fixture puts the FTP handler in front and lists directories of
 * servers it starts.
 */
#include "protocols/ftplist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "protocols/ftp.h"
#include "protocols/ftppeers.h"
#include "protocols/http_harness.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "testing/python.h"
#include "testing/sink_double.h"
#include "runtime/url.h"

using httptest::Find;
using httptest::Recorder;

namespace {

// The result tells the layouts apart: 7 with a group column, 6 without one, 1 for a bare name, 0
// for a rejected line. Size text depends on the group too: in these rows a named group gives "512
// Bytes" or "1.54 MB", while a numeric group (100 or 0) or a missing one leaves bare digits such
// as "2048". A symbolic link loses its " -> target" part and counts as a Document.
TEST(FtpListLines, UnixLinesGiveNameSizeKindAndDate) {
    const struct {
        const char *line;
        int result;
        const char *name;
        const char *size;
        const char *kind;
        const char *date;
    } cases[] = {
        {"drwxr-xr-x 2 owner group 512 Jan  1 12:00 pub", 7, "pub", "512 Bytes", "Folder",
         "Jan  1 12:00"},
        {"-rw-r--r-- 1 owner 100 2048 Jan  1  1996 a b", 7, "a b", "2048", "Document",
         "Jan  1  1996"},
        {"-rw-r--r-- 1 owner 2048 Jan  1  1996 solo", 6, "solo", "2048", "Document",
         "Jan  1  1996"},
        {"lrwxrwxrwx 1 owner group 7 Jan  1 12:00 bin -> usr/bin", 7, "bin", "7 Bytes", "Document",
         "Jan  1 12:00"},
        {"-rw-r--r--   1 nobody   nogroup        10 Dec 14 13:49 readme.txt", 7, "readme.txt",
         "10 Bytes", "Document", "Dec 14 13:49"},
        {"-rw-r--r--    1 0        0              13 Dec 14 13:52 readme.txt", 7, "readme.txt",
         "13", "Document", "Dec 14 13:52"},
        {"-rw-r--r-- 1 o g 1536000 Jan  1  1996 big", 7, "big", "1.54 MB", "Document",
         "Jan  1  1996"},
        {"/just-a-name", 1, "just-a-name", nullptr, "Document", nullptr},
        {"", 0, nullptr, nullptr, nullptr, nullptr},
        {"drwx 2 owner", 0, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        // Left uninitialised on purpose of the contract: FTPLIST_FreeEntry runs below even after a
        // rejected line, so the parser has to set the entry's pointers before it returns 0.
        ListEntry e;
        EXPECT_EQ(FTPLIST_ParseLine(c.line, &e), c.result) << c.line;
        if (c.result) {
            EXPECT_STREQ(e.name, c.name) << c.line;
            EXPECT_STREQ(e.kind, c.kind) << c.line;
            // A null size or date in the table means "not compared"; it does not demand that the
            // parser left the field null.
            if (c.size) {
                EXPECT_STREQ(e.size, c.size) << c.line;
            }
            if (c.date) {
                EXPECT_STREQ(e.date, c.date) << c.line;
            }
        }
        FTPLIST_FreeEntry(&e);
    }
}

// VMS names lose their version and turn to lower case, except that the Z of a "_Z" ending stays
// upper: "FOO.TXT_Z;1" gives "foo.txt_Z". A ".DIR" ending marks a Folder and is dropped from the
// name. A line without a version is rejected.
TEST(FtpListLines, VmsLinesAndSizes) {
    const struct {
        const char *line;
        int result;
        const char *name;
        const char *kind;
    } vms[] = {
        {"README.TXT;3        2/3  1-JAN-1996 12:00 [SYSTEM] (RWED,RE,RE,)", 1, "readme.txt",
         "Document"},
        {"FOO.TXT_Z;1 1/1", 1, "foo.txt_Z", "Document"},
        {"SUB.DIR;1 1/1", 1, "sub", "Folder"},
        {"Total of 3 files", 0, nullptr, nullptr},
        {"", 0, nullptr, nullptr},
    };
    for (const auto &c : vms) {
        ListEntry e;
        EXPECT_EQ(FTPLIST_ParseVmsLine(c.line, &e), c.result) << c.line;
        if (c.result) {
            EXPECT_STREQ(e.name, c.name);
            EXPECT_STREQ(e.kind, c.kind);
        }
        FTPLIST_FreeEntry(&e);
    }
    // Units are powers of 1000 with two decimals, so 1536000 is 1.536 million and rounds to "1.54
    // MB". The edges differ: 1000 is already KB, but exactly 1000000 still prints as "1000.00 KB".
    // The last value does not fit in 32 bits, and MB is its largest unit.
    const struct {
        const char *digits;
        const char *text;
    } sizes[] = {{"0", "0 Bytes"},       {"999", "999 Bytes"},      {"1000", "1.00 KB"},
                 {"1536000", "1.54 MB"}, {"1000000", "1000.00 KB"}, {"5000000000", "5000.00 MB"}};
    for (const auto &c : sizes) {
        char *text = FTPLIST_FormatSize(c.digits);
        EXPECT_STREQ(text, c.text) << c.digits;
        MEM_Free(text);
    }
}

// Each parent is a link, while the last path part is plain text because it is the page itself.
// Parts are percent-decoded for display and then escaped for HTML: "%3Cy%3E" is shown as
// "&lt;y&gt;".
TEST(FtpListPage, HeadingLinksEveryParentWithoutThePassword) {
    const struct {
        const char *url;
        const char *head;
    } cases[] = {
        {"ftp://h/", "<H1> Top Level </H1>\r\nPath: [top level]<p><HR>"},
        {"ftp://h/pub/linux/",
         "<H1>pub/linux</H1>\r\nPath: [<A HREF=\"ftp://h/\">top level</A>] [<A "
         "HREF=\"ftp://h/pub\">pub</A>] "
         "[linux]<p><HR>"},
        {"ftp://alice:secret@h:2121/a%20b/",
         "<H1>a b</H1>\r\nPath: [<A HREF=\"ftp://alice@h:2121/\">top level</A>] [a b]<p><HR>"},
        // The user part ends at its last '@': no byte of a password that
        // holds one reaches a link.
        {"ftp://u:p@ss@h/pub/",
         "<H1>pub</H1>\r\nPath: [<A HREF=\"ftp://u@h/\">top level</A>] [pub]<p><HR>"},
        {"ftp://h/x/%3Cy%3E",
         "<H1>x/&lt;y&gt;</H1>\r\nPath: [<A HREF=\"ftp://h/\">top level</A>] [<A "
         "HREF=\"ftp://h/x\">x</A>] "
         "[&lt;y&gt;]<p><HR>"},
    };
    for (const auto &c : cases) {
        // Must start zeroed, since the append calls go by the text's data, length, capacity and
        // failed fields.
        ListText t{};
        FTPLIST_PageHeader(&t, c.url);
        std::string page = t.data;
        // One start serves all the cases because the title holds the host alone: neither "alice"
        // nor port 2121 appears in it, though the links keep both.
        const std::string start =
            "<HTML>\r\n<HEAD>\r\n<TITLE>Ftp to h</TITLE>\r\n</HEAD>\r\n<BODY>\r\n";
        EXPECT_EQ(page, start + c.head) << c.url;
        EXPECT_EQ(page.find("secret"), std::string::npos);
        EXPECT_EQ(page.find("ss@"), std::string::npos);
        LTEXT_Free(&t);
    }
    // Cutting ";type=d" matters because entry names are appended to this base; left in place, it
    // would end up in the middle of every row's link.
    char *base = FTPLIST_LinkBase(Url("ftp://alice:secret@h/pub/;type=d"));
    EXPECT_STREQ(base, "ftp://alice@h/pub/");
    MEM_Free(base);
    base = FTPLIST_LinkBase(Url("ftp://u:p@ss@h/pub/;type=d"));
    EXPECT_STREQ(base, "ftp://u@h/pub/");
    MEM_Free(base);
}

using httptest::Headers;

// The converter's downstream sink, as the FTP client's stage gives it, collects the page.
using Page = testsupport::RecordingSink;

class FtpListConvert : public ::testing::Test {
  protected:
    void SetUp() override {
        pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        // The converter takes its output buffers from this pool, so the pool has to exist first;
        // without one, Begin answers RC_WRONG_STATE.
        ASSERT_EQ(FTP2HTML_HandlerEntry.InitializeHandler(14, pool, nullptr, 0), 1);
        Page::Current() = &page;
    }
    void TearDown() override {
        // Terminate before freeing, so that the handler never holds a pool that is gone.
        FTP2HTML_HandlerEntry.TerminateHandler(14, 0);
        BUFPOOL_Free(pool);
        Page::Current() = nullptr;
    }
    // Feeds the listing in blocks of `block` bytes.
    int Convert(const std::string &listing, const char *url, const char *command, const char *type,
                size_t block = 4096) {
        // One list plays both the request's and the response's headers. Begin copies what it is
        // given, so the list stays the caller's and is freed here on both ways out.
        HeaderList *h = nullptr;
        HDR_Add(&h, "X-URL", url, -1);
        if (command) HDR_Add(&h, "Ftp-Command", command, -1);
        HDR_Add(&h, "FTP-Server-Type", type, -1);
        HDR_Add(&h, "Content-Type", "application/x-ftp-list", -1);
        void *c = nullptr;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns an int.
        EXPECT_EQ(FTP2HTML_StreamApi.Create(nullptr, Page::Stage(), &c), 1);
        int rc = FTP2HTML_StreamApi.Begin(c, h, h, 0, nullptr, nullptr);
        if (rc != 1) {
            HDR_Free(h);
            // A refused Begin leaves the record from Create behind, so End is still called, with a
            // failure status and no pause word.
            FTP2HTML_StreamApi.End(c, -5, nullptr);
            return rc;
        }
        for (size_t at = 0; at < listing.size(); at += block) {
            Buffer *b = BUFPOOL_Get(pool);
            BUF_Write(b, listing.data() + at, int(std::min(block, listing.size() - at)));
            int hold = 0;
            // The buffer passes to the converter with this call, which is why the loop never frees
            // it.
            EXPECT_EQ(FTP2HTML_StreamApi.Write(c, int32_t(at), b, &hold), 1);
        }
        int hold = 0;
        rc = FTP2HTML_StreamApi.End(c, 1, &hold);
        HDR_Free(h);
        return rc;
    }
    BufferPool *pool = nullptr;
    Page page;
};

// Row links and cells must not depend on where a block ends. Blocks of 7 cut the first line into
// "total 1" and "2\r\ndrwx", and blocks of 1 part each "\r" from its "\n", so the carried line is
// put to work.
TEST_F(FtpListConvert, UnixListingBecomesATableWhateverTheBlockSplits) {
    const std::string listing =
        "total 12\r\n"
        "drwxr-xr-x 2 owner group 512 Jan  1 12:00 .\r\n"
        "drwxr-xr-x 2 owner group 512 Jan  1 12:00 ..\r\n"
        "drwxr-xr-x 2 owner group 512 Jan  1 12:00 pub\r\n"
        "-rw-r--r-- 1 owner 100 2048 Jan  1  1996 a b\r\n"
        "lrwxrwxrwx 1 owner group 7 Jan  1 12:00 bin -> usr/bin\r\n"
        "-rw-r--r-- 1 owner group 1 Jan  1 12:00 last-without-end";
    std::string whole;
    for (size_t block : {size_t(4096), size_t(7), size_t(1)}) {
        // Assigned in place, so the pointer set in SetUp still leads to this object.
        page = Page();
        ASSERT_EQ(Convert(listing, "ftp://h/dir/", "LIST", "UNIX", block), 1) << block;
        EXPECT_EQ(page.ends, 1);
        EXPECT_EQ(Find(page.headers, "Content-Type"), "text/html");
        // The first pass, where the listing fits in one block of 4096, becomes the reference for
        // the two split passes.
        if (whole.empty()) whole = page.body;
        EXPECT_EQ(page.body, whole) << "block size " << block;
    }
    EXPECT_EQ(whole.find("total"), std::string::npos);
    // The closing quote is part of the search: it matches only a link to "." itself and not one to
    // a name that starts with a dot.
    EXPECT_EQ(whole.find("dir/.\""), std::string::npos);
    EXPECT_EQ(whole.find("dir/..\""), std::string::npos);
    EXPECT_NE(
        whole.find(
            "<TR>\r\n\t<TD><A HREF=\"ftp://h/dir/pub;type=d\"> pub </A></TD>\r\n"
            "<TD>512 Bytes</TD>\r\n\t<TD>Folder</TD>\r\n\t<TD>Jan  1 12:00</TD>\r\n\t</TR>\r\n"),
        std::string::npos)
        << whole;
    EXPECT_NE(whole.find("<A HREF=\"ftp://h/dir/a%20b\"> a b </A>"), std::string::npos);
    EXPECT_NE(whole.find("<TD>2048</TD>"), std::string::npos);
    EXPECT_NE(whole.find("<A HREF=\"ftp://h/dir/bin\"> bin </A>"), std::string::npos);
    // This line has no line end, so no Write can complete it; End has to turn the carried text
    // into the last row.
    EXPECT_NE(whole.find("last-without-end"), std::string::npos);
    EXPECT_NE(whole.find("<TD><B>File Name</B></TD>"), std::string::npos);
    const std::string tail = "\r\n</TABLE>\r\n\r\n</BODY>\r\n</HTML>";
    EXPECT_EQ(whole.substr(whole.size() - tail.size()), tail);
}

// GENERIC lines are shown as they come, so even "total 3" gets a row, whereas VMS drops a line it
// cannot parse.
TEST_F(FtpListConvert, ShortGenericAndVmsListings) {
    struct Case {
        const char *listing, *url, *command, *type;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"a.txt\r\nsub\r\n",
         "ftp://h/pub/",
         "NLST",
         "UNIX",
         {"<TD><B>NLST</B></TD>\r\n", "<TD><A HREF=\"ftp://h/pub/a.txt\"> a.txt </A></TD>"},
         {}},
        {"total 3\r\nanything goes\r\n\r\nhere\r\n",
         "ftp://h/",
         "LIST",
         "GENERIC",
         {"<TD> total 3 </TD>", "<TD> anything goes </TD>", "<TD> here </TD>"},
         {}},
        {"README.TXT;3 2/3\r\nSUB.DIR;1 1/1\r\nno version here\r\n",
         "ftp://h/",
         "LIST",
         "VMS",
         {"<TD> readme.txt </TD>", "<TD> sub </TD>"},
         {"no version"}},
        // A folder's link names it a folder in every layout; the password
        // stays out.
        {"README.TXT;3\r\nSUB.DIR;1\r\n",
         "ftp://alice:secret@h/dir/;type=d",
         "NLST",
         "VMS",
         {"<TD><A HREF=\"ftp://alice@h/dir/readme.txt\"> readme.txt </A></TD>",
          "<TD><A HREF=\"ftp://alice@h/dir/sub;type=d\"> sub </A></TD>"},
         {"secret"}},
        // A password holding '@' stays out of every link whole.
        {"a.txt\r\nsub\r\n",
         "ftp://u:p@ss@h/pub/",
         "NLST",
         "UNIX",
         {"<TD><A HREF=\"ftp://u@h/pub/a.txt\"> a.txt </A></TD>"},
         {"ss@", ":p"}},
        {"-rw-r--r-- 1 o g 1 Jan  1 12:00 a.txt\r\n",
         "ftp://u:p@ss@h/pub/",
         "LIST",
         "UNIX",
         {"<A HREF=\"ftp://u@h/pub/a.txt\"> a.txt </A>"},
         {"ss@", ":p"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.type + " " + c.listing);
        page = Page();
        ASSERT_EQ(Convert(c.listing, c.url, c.command, c.type), 1);
        for (const auto &text : c.present)
            EXPECT_NE(page.body.find(text), std::string::npos) << text << page.body;
        for (const auto &text : c.absent)
            EXPECT_EQ(page.body.find(text), std::string::npos) << text;
    }

    page = Page();
    // Begin refuses a command that is not a listing. The sink is only asked for with the first
    // block, so although Convert calls End, the sink sees no end.
    EXPECT_EQ(Convert("x\r\n", "ftp://h/", "RETR", "UNIX"), RC_BAD_ARGUMENT);
    EXPECT_EQ(page.ends, 0);
}

TEST_F(FtpListConvert, NamesNeitherEndTheirLinkNorShowThePassword) {
    // Each name holds a character that would do harm unescaped. A raw ";type=d" would read as a
    // transfer type, "#frag" as a fragment, and the "%ce" in "per%cent" would decode to a single
    // byte.
    const std::vector<std::string> names = {"a<b>.txt",  "q\"uote", "semi;type=d",
                                            "hash#frag", "amp&x",   "per%cent"};
    std::string listing;
    for (const auto &n : names) listing += "-rw-r--r-- 1 o g 1 Jan  1 12:00 " + n + "\r\n";
    ASSERT_EQ(Convert(listing, "ftp://alice:secret@h/d/", "LIST", "UNIX"), 1);
    EXPECT_EQ(page.body.find("secret"), std::string::npos);
    // An independent HTML parser reads back every link and its text.
    std::string found = testsupport::RunPython(
        "import sys, html.parser, urllib.parse\n"
        "class P(html.parser.HTMLParser):\n"
        "    href = None\n"
        "    def handle_starttag(self, tag, attrs):\n"
        "        if tag == 'a': self.href = dict(attrs)['href']\n"
        "    def handle_data(self, data):\n"
        "        if self.href and self.href.startswith('ftp://alice@h/d/'):\n"
        "            print(urllib.parse.unquote(self.href[len('ftp://alice@h/d/'):]) + '|' + "
        "data.strip())\n"
        "        self.href = None\n"
        "P().feed(sys.stdin.read())\n",
        page.body);
    std::string expected;
    // The left side is the decoded link and the right side the shown text, and both must equal the
    // original name. The heading's link to the top level lacks "/d/", so the script skips it.
    for (const auto &n : names) expected += n + "|" + n + "\n";
    EXPECT_EQ(found, expected) << page.body;
}

// Listing pages of the real servers, through the FTP handler.
class FtpListServers : public httptest::HttpTest {
  protected:
    // The base fixture goes first because both handlers are given its pool; TearDown ends them
    // before the base.
    void SetUp() override {
        HttpTest::SetUp();
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(FTP_HandlerEntry.InitializeHandler(7, pair, nullptr, 0), 1);
        ASSERT_EQ(FTP2HTML_HandlerEntry.InitializeHandler(14, pool, nullptr, 0), 1);
        Page::Current() = &page;
    }
    void TearDown() override {
        FTP2HTML_HandlerEntry.TerminateHandler(14, 0);
        FTP_HandlerEntry.TerminateHandler(7, 0);
        HttpTest::TearDown();
        Page::Current() = nullptr;
    }
    // A failed ASSERT in here leaves only this method, not the test, so the page checks that
    // follow a call still run.
    void List(const std::string &url) {
        Recorder r;
        // Answers the request for a sink with the converter as the stream and the recording page
        // as the stage behind it, so the listing is converted on its way.
        r.chooseSink = [](const API_Request **stage, const API_Stream **stream, void **instance) {
            *stage = Page::Stage();
            *stream = &FTP2HTML_StreamApi;
            *instance = nullptr;
            return 1;
        };
        ASSERT_EQ(Load(r, url, 0, {}, "GET", {}, &FTP_UrlApi), 1);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(page.endStatus, 1);
    }
    Page page;
};

TEST_F(FtpListServers, PyftpdlibAndVsftpdListingsShowTheirEntries) {
    ftppeers::PyFtpd py;
    mkdir((py.Pub() + "/docs").c_str(), 0755);
    testpeers::WriteFile(py.Pub() + "/readme.txt", "0123456789");
    ASSERT_TRUE(py.Start());
    List(py.Url("/"));
    EXPECT_NE(page.body.find("<TITLE>Ftp to 127.0.0.1</TITLE>"), std::string::npos);
    EXPECT_NE(page.body.find("<A HREF=\"" + py.Url("/readme.txt") +
                             "\"> readme.txt </A></TD>\r\n<TD>10 Bytes</TD>"),
              std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("<A HREF=\"" + py.Url("/docs;type=d") + "\"> docs </A></TD>\r\n"),
              std::string::npos);
    // The empty folder still has its page, with the way back up.
    page = Page();
    // With no entries there are no rows, yet the heading, the parent link and the table's end must
    // still arrive.
    List(py.Url("/docs/"));
    EXPECT_NE(page.body.find("<H1>docs</H1>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<A HREF=\"" + py.Url("/") + "\">top level</A>"), std::string::npos);
    EXPECT_NE(page.body.find("</TABLE>"), std::string::npos);

    page = Page();
    ftppeers::Vsftpd vs;
    // Paths relative to the anonymous root work with and without chroot.
    testpeers::WriteFile(vs.Pub() + "/in/readme.txt", "0123456789abc");
    // mkdir creates one level only, so "/in" must already be there from the file written before.
    mkdir((vs.Pub() + "/in/sub").c_str(), 0755);
    ASSERT_TRUE(vs.Start());
    List(vs.Url("/in/"));
    // The size is bare digits here but "10 Bytes" from the other server, the same split as between
    // numeric and named groups in the line parser's cases.
    EXPECT_NE(page.body.find("<A HREF=\"" + vs.Url("/in/readme.txt") +
                             "\"> readme.txt </A></TD>\r\n<TD>13</TD>"),
              std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("<A HREF=\"" + vs.Url("/in/sub;type=d") + "\"> sub </A>"),
              std::string::npos);
}

}  // namespace
