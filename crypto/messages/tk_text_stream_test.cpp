/*
 * Checks the text streams by their output lines, by reading data back and against an outside
 * base64 program. An in-memory stream stands under the enhanced streams, where it collects the
 * lines they write and serves lines to them; the file test goes through a temporary file instead.
 * ReadAll gathers the pieces of a stream until its end, so a test can compare whole texts. The
 * failure tests look at both the general result and the precise status in error.
 */
#include "crypto/messages/tk_text_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/testing/memory_stream.h"
#include "crypto/testing/peer.h"

using tk_test::MemoryStream;

namespace {

// piece must not exceed the 2048 bytes of buffer. A failure gives "<failed>", which then shows up
// as a mismatch in the calling test.
std::string ReadAll(TK_TextStream *s, unsigned piece) {
    std::string out;
    unsigned char buffer[2048];
    for (;;) {
        unsigned n = 0;
        int status = s->ReadBytes(buffer, &n, piece, s->user);
        if (status == TK_E_END_OF_STREAM) break;
        if (status) return "<failed>";
        out.append(reinterpret_cast<char *>(buffer), n);
    }
    return out;
}

TEST(Base64Stream, LinesOf64AgreeWithCoreutilsAndReadBack) {
    std::mt19937 rng(7);
    tk_test::Bytes data = tk_test::RandomBytes(rng, 200);
    MemoryStream out;
    TK_Base64Stream b64;
    TK_InitBase64Stream(&b64, &out.base);
    // Written in two uneven pieces.
    ASSERT_EQ(0, b64.base.WriteBytes(data.data(), 70, b64.base.user));
    // 70 is not a multiple of 3, so one byte has to be carried over from the first write to this
    // one.
    ASSERT_EQ(0, b64.base.WriteBytes(data.data() + 70, 130, b64.base.user));
    ASSERT_EQ(0, TK_FinishBase64Stream(&b64));
    TK_FreeBase64Stream(&b64);
    // 200 bytes make 67 groups of 3, the last one padded, and so 268 characters: four lines of 64
    // and one of 12.
    ASSERT_EQ(5u, out.lines.size());
    for (int i = 0; i < 4; i++) EXPECT_EQ(64u, out.lines[i].size());
    EXPECT_EQ(12u, out.lines[4].size());
    EXPECT_EQ(tk_test::RunText("base64 -w 64", std::string(data.begin(), data.end())), out.Text());

    // Reading back, in pieces of every size.
    for (unsigned piece : {1u, 7u, 48u, 1000u}) {
        // With pieces up to 48 a full line lacks the 67 bytes of room for direct decoding and goes
        // through the stream's buffer; 1000 decodes straight into the caller's.
        out.next_line = 0;
        TK_Base64Stream in;
        TK_InitBase64Stream(&in, &out.base);
        EXPECT_EQ(std::string(data.begin(), data.end()), ReadAll(&in.base, piece)) << piece;
        TK_FreeBase64Stream(&in);
    }
    // A stream that received nothing writes nothing.
    MemoryStream empty;
    TK_Base64Stream none;
    TK_InitBase64Stream(&none, &empty.base);
    ASSERT_EQ(0, TK_FinishBase64Stream(&none));
    TK_FreeBase64Stream(&none);
    EXPECT_TRUE(empty.lines.empty());
}

TEST(Base64Stream, LongLinesAndBadText) {
    // A 1000-character line reads whole; a longer one arrives in parts.
    std::string bytes(1500, 'x');
    std::string encoded = tk_test::RunText("base64 -w 0", bytes);
    // 1500 bytes encode to 2000 characters. Width 1000 just fits the line room of 1001 with its
    // NUL, while width 2000 gives one line that must come in parts.
    for (size_t width : {1000u, 2000u}) {
        MemoryStream lines;
        for (size_t at = 0; at < encoded.size(); at += width)
            lines.lines.push_back(encoded.substr(at, width));
        TK_Base64Stream in;
        TK_InitBase64Stream(&in, &lines.base);
        EXPECT_EQ(bytes, ReadAll(&in.base, 300)) << width;
        TK_FreeBase64Stream(&in);
    }
    MemoryStream bad;
    // The asterisk is not a base64 character, so the failure must be put down to the message text.
    bad.lines = {"QUJD*A=="};
    TK_Base64Stream in;
    TK_InitBase64Stream(&in, &bad.base);
    unsigned char buffer[16];
    unsigned n;
    EXPECT_EQ(TK_E_IO, in.base.ReadBytes(buffer, &n, sizeof buffer, in.base.user));
    EXPECT_EQ(TK_E_MESSAGE_TEXT, in.error);
    EXPECT_EQ(TK_E_IO,
              in.base.ReadLine(reinterpret_cast<char *>(buffer), sizeof buffer, in.base.user));
    EXPECT_EQ(TK_E_NOT_SUPPORTED, in.error);
    TK_FreeBase64Stream(&in);
}

TEST(PEMTextStream, DashEscapingBothWays) {
    MemoryStream out;
    TK_PEMTextStream pt;
    TK_InitPEMTextStream(&pt, &out.base);
    // The third line already looks escaped but still needs a prefix, or reading would strip
    // characters of its own.
    std::string text = "plain line\r\n-dash line\r\n- - already\r\n\r\nlast\r\n";
    ASSERT_EQ(0, pt.base.WriteBytes(reinterpret_cast<const unsigned char *>(text.data()),
                                    (unsigned)text.size(), pt.base.user));
    TK_FreePEMTextStream(&pt);
    EXPECT_EQ((std::vector<std::string>{"plain line", "- -dash line", "- - - already", "", "last"}),
              out.lines);
    TK_PEMTextStream back;
    TK_InitPEMTextStream(&back, &out.base);
    EXPECT_EQ(text, ReadAll(&back.base, 200));
    TK_FreePEMTextStream(&back);
    // A line ending in LF alone is not canonical text.
    MemoryStream out2;
    TK_PEMTextStream bad;
    TK_InitPEMTextStream(&bad, &out2.base);
    EXPECT_EQ(TK_E_IO, bad.base.WriteBytes(reinterpret_cast<const unsigned char *>("x\n"), 2,
                                           bad.base.user));
    EXPECT_EQ(TK_E_DATA, bad.error);
    TK_FreePEMTextStream(&bad);
}

TEST(FileStream, LineEndsAndCanonicalText) {
    testsupport::TempFile file;
    // Three line ends in one file: a doubled CR before LF, LF alone, and none at the end of the
    // file.
    testsupport::WriteFile(file.path, "one\r\r\ntwo\nthree");
    FILE *f = fopen(file.path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    TK_FileStream text;
    TK_InitFileStream(&text, 0);
    text.base.user = f;
    char line[64];
    ASSERT_EQ(0, text.base.ReadLine(line, sizeof line, text.base.user));
    EXPECT_STREQ("one", line);
    ASSERT_EQ(0, text.base.Rewind(text.base.user));
    EXPECT_EQ("one\r\ntwo\r\nthree\r\n", ReadAll(&text.base, 64));
    TK_FileStream binary;
    TK_InitFileStream(&binary, 1);
    binary.base.user = f;
    rewind(f);
    // The 15 bytes come in three full reads, so the end shows only on a fourth, empty one.
    EXPECT_EQ("one\r\r\ntwo\nthree", ReadAll(&binary.base, 5));
    fclose(f);
    // Writing lines gives CR LF endings.
    f = fopen(file.path.c_str(), "wb");
    text.base.user = f;
    ASSERT_EQ(0, text.base.WriteLine("a", text.base.user));
    ASSERT_EQ(0, text.base.WriteLine("", text.base.user));
    fclose(f);
    EXPECT_EQ("a\r\n\r\n", testsupport::ReadFile(file.path));
}

TEST(PEMBodyStream, EndsAtTheEndBoundary) {
    MemoryStream lines;
    lines.lines = {"a", "-----END PRIVACY-ENHANCED MESSAGE-----", "after"};
    TK_PEMBodyStream body;
    TK_InitPEMBodyStream(&body, &lines.base);
    char line[64];
    ASSERT_EQ(0, body.base.ReadLine(line, sizeof line, body.base.user));
    EXPECT_STREQ("a", line);
    EXPECT_EQ(TK_E_END_OF_STREAM, body.base.ReadLine(line, sizeof line, body.base.user));
    EXPECT_EQ(TK_E_END_OF_STREAM, body.base.ReadLine(line, sizeof line, body.base.user));
    // Only "a" and the boundary were taken; the repeated read did not touch "after".
    EXPECT_EQ(2u, lines.next_line);
}

}  // namespace
