// Content-type decision: weights of header, suffix and sniffers, the header
// rewrite, and files made by independent tools.
#include "conductor/sniff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "conductor/mime.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace {

// MIME comes up before the sniffers and goes down after them, because the suffix lookup falls back
// to the MIME registry.
class SniffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(MIME_Initialize(), 1);
        ASSERT_EQ(SNIFF_Initialize(), 1);
    }
    void TearDown() override {
        SNIFF_Terminate();
        MIME_Terminate();
    }
    // Decides over the data with an optional Content-Type; the type that
    // stands afterwards ("" without one) and the result.
    static std::pair<int, std::string> Decide(const std::string &data, const char *url,
                                              const char *header) {
        HeaderList *list = nullptr;
        // An unrelated header, so that the list is not empty in the cases without a Content-Type.
        HDR_Add(&list, "Server", "test", -1);
        if (header) HDR_Add(&list, "Content-Type", header, -1);
        int result =
            SNIFF_DecideType(SNIFF_Vector(), reinterpret_cast<const unsigned char *>(data.data()),
                             static_cast<int>(data.size()), url, &list);
        const char *type = HDR_Get(list, 0, "Content-Type", nullptr);
        // Copied into a string first, as the pointer belongs to the list freed on the next line.
        std::string decided = type ? type : "";
        HDR_Free(list);
        return {result, decided};
    }
};

// The explicit lengths on these samples keep their NUL bytes; without them the strings would end
// at the first one.
const std::string kGif = std::string("GIF89a\x04\x00\x04\x00\x80\x00\x00", 13);
const std::string kJfif = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12);
// Starts like a JPEG but its fourth byte is DB rather than E0, so the sniffer answers 0.5 and not
// 1.
const std::string kBareJpeg = std::string("\xFF\xD8\xFF\xDB\x00\x43\x00\x10\x0b\x0c\x0e", 11);
// Nine of the ten bytes count as binary (three NULs and six from 0x80 up), far over the 0.3 limit.
// No built-in sniffer answers, which leaves header and suffix to decide.
const std::string kBinary = std::string("\x00\x01\xFE\xFF\x80\x90\x00\x00\xAA\xBB", 10);
// Four "<" and four ">" in 36 characters: the sum is about 0.22 and the difference 0, so
// statistics says HTML. SNIFF_Html does not, since "<b>bol" follows the first space.
const std::string kHtmlText = "hello <b>bold</b> and <i>it</i> text";
const std::string kPlainText = "plain words without any markup at all here";

TEST_F(SniffTest, WeighsHeaderSuffixAndSniffers) {
    // The rows set the weights against each other: header 0.4 for text/plain, 0.7 for text/html,
    // 0.2 for octet-stream and 0.9 for the rest, suffix 0.6, and sniffers from 0.2 to 1. A result
    // of 0 means that the header stands or that nothing was found.
    struct Case {
        const char *name;
        std::string data;
        const char *url;
        const char *header;
        int result;
        const char *type;
    } cases[] = {
        {"gif beats text/plain", kGif, "http://h/x", "text/plain", 1, "image/gif"},
        {"gif beats any other type", kGif, "http://h/x", "image/png", 1, "image/gif"},
        {"bare jpeg beats octet-stream", kBareJpeg, "http://h/x", "application/octet-stream", 1,
         "image/jpeg"},
        {"bare jpeg loses to a named type", kBareJpeg, "http://h/x", "image/x-foo", 0,
         "image/x-foo"},
        {"suffix .html beats text/plain", kBinary, "http://h/a.html", "text/plain", 1, "text/html"},
        {"text/html beats suffix .gif", kBinary, "http://h/a.gif", "text/html", 0, "text/html"},
        {"statistics: html", kHtmlText, "http://h/x", nullptr, 1, "text/html"},
        {"statistics: plain", kPlainText, "http://h/x", nullptr, 1, "text/plain"},
        {"statistics ties octet-stream and wins", kHtmlText, "http://h/x",
         "application/octet-stream", 1, "text/html"},
        {"binary without header or suffix", kBinary, "http://h/x", nullptr, 0, ""},
        {"upper-case suffix matches the table", kBinary, "http://h/A.GIF", nullptr, 1, "image/gif"},
        {"header with parameters counts as any type", kGif, "http://h/x",
         "text/html; charset=utf-8", 1, "image/gif"},
        {"header alone stands", kBinary, "http://h/x", "text/plain", 0, "text/plain"},
        {"no data: suffix only", "", "http://h/a.pdf", nullptr, 1, "application/pdf"},
    };
    for (const Case &c : cases) {
        auto decided = Decide(c.data, c.url, c.header);
        EXPECT_EQ(decided.first, c.result) << c.name;
        EXPECT_EQ(decided.second, c.type) << c.name;
    }
}

TEST_F(SniffTest, SniffersAnswerTheirConfidence) {
    const char *type = "x";
    struct Case {
        // The sniffers are called directly, without the vector, so each answer is seen before any
        // weighing.
        SnifferFn fn;
        // The samples sit at the edges of the length checks: 4 against 3 bytes for GIF, 9 for
        // JPEG, 44 for BinHex. The AIFF and AIFC literals are split because an A straight after
        // \x10 would be read as another hex digit.
        std::string data;
        float confidence;
        const char *type;
    } cases[] = {
        {SNIFF_Gif, "GIF8", 1.0f, "image/gif"},
        {SNIFF_Gif, "GIF", 0.0f, nullptr},
        {SNIFF_Jpeg, kJfif, 1.0f, "image/jpeg"},
        {SNIFF_Jpeg, kBareJpeg, 0.5f, "image/jpeg"},
        {SNIFF_Jpeg, std::string("\xFF\xD8\xFF\xE0\x00\x10JFI", 9), 0.0f, nullptr},
        {SNIFF_Aiff,
         std::string("FORM\0\0\0\x10"
                     "AIFF",
                     12),
         1.0f, "audio/x-aiff"},
        {SNIFF_Aifc,
         std::string("FORM\0\0\0\x10"
                     "AIFC",
                     12),
         1.0f, "audio/x-aiff"},
        {SNIFF_Snd, ".snd", 0.5f, "audio/basic"},
        // Only text after the first whitespace is looked at.
        {SNIFF_Html, " <html><body>", 1.0f, "text/html"},
        {SNIFF_Html, "<HTML> <body>", 0.0f, nullptr},
        {SNIFF_Html, "xx\n<HtMl>", 1.0f, "text/html"},
        {SNIFF_Html, "xxxx <HTML", 0.0f, nullptr},
        {SNIFF_BinHex, "(this file must be converted with binhex 4.0)\r\n", 1.0f,
         "application/mac-binhex40"},
        {SNIFF_BinHex, "(This file must be converted with BinHex 4.0", 0.0f, nullptr},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case &c = cases[i];
        const std::string &data = c.data;
        // Preset to a marker, so that a null afterwards proves that the sniffer cleared it.
        type = "untouched";
        float confidence = c.fn(reinterpret_cast<const unsigned char *>(data.data()),
                                static_cast<int>(data.size()), &type);
        // The index is the only label in a failure message, as the rows have no names.
        EXPECT_FLOAT_EQ(confidence, c.confidence) << i;
        if (c.type) EXPECT_STREQ(type, c.type) << i;
        else EXPECT_EQ(type, nullptr) << i;
    }
    // Binary data: no confidence, the type left as it was.
    type = "untouched";
    EXPECT_FLOAT_EQ(SNIFF_Statistics(reinterpret_cast<const unsigned char *>(kBinary.data()),
                                     static_cast<int>(kBinary.size()), &type),
                    0.0f);
    // This differs from the other sniffers tested here, which set the type to null when they
    // answer 0.
    EXPECT_STREQ(type, "untouched");
}

TEST_F(SniffTest, SndAudioGoesByItsSuffixAndAHalfSureSnifferKeepsItsType) {
    // .snd data: sniffer 0.5, suffix 0.6: the suffix wins with the same type.
    auto decided = Decide(".snd\0\0\0\x18", "http://h/a.snd", nullptr);
    EXPECT_EQ(decided.first, 1);
    EXPECT_EQ(decided.second, "audio/basic");
    // The half-sure sniffer is followed by ones that answer 0: it stands.
    decided =
        Decide(std::string(".snd\x01\x02\x03\x04\x05\x06\x07\x08", 12), "http://h/x", nullptr);
    // Statistics finds nothing binary in these bytes and offers text/plain at 0.2, which does not
    // exceed the 0.5 already held.
    EXPECT_EQ(decided.second, "audio/basic");
}

TEST_F(SniffTest, RegistrySuffixesAreConsultedAfterTheTable) {
    char suffix[] = ".xyz";
    // A suffix that is not in the built-in table, so the answer can come only from the registry.
    MIME_SetSuffix(suffix, "application/x-xyz");
    char type[100];
    EXPECT_EQ(SNIFF_SuffixType("http://h/dir.d/file.xyz", type), 1);
    EXPECT_STREQ(type, "application/x-xyz");
    // The only dot in this path belongs to a directory, so it must not count as an extension. The
    // buffer still holds the earlier type at this point, and the check below shows that it is
    // cleared.
    EXPECT_EQ(SNIFF_SuffixType("http://h/dir.d/file", type), 0);
    EXPECT_STREQ(type, "");
}

TEST_F(SniffTest, RewriteReplacesEveryContentTypeAtTheFirstPlace) {
    HeaderList *list = nullptr;
    HDR_Add(&list, "Date", "today", -1);
    HDR_Add(&list, "Content-Type", "text/plain", -1);
    HDR_Add(&list, "Server", "x", -1);
    HDR_Add(&list, "content-type", "text/x-second", -1);
    // The first Content-Type is at index 1 and two headers remain after the removal, so the new
    // one goes in between Date and Server. The lower-case duplicate at the end goes too.
    ASSERT_EQ(SNIFF_ReplaceContentType("image/gif", &list), 1);
    char *text = HDR_Format(list);
    EXPECT_STREQ(text, "Date: today\r\nContent-Type: image/gif\r\nServer: x\r\n\r\n");
    MEM_Free(text);
    HDR_Free(list);

    list = nullptr;
    HDR_Add(&list, "Content-Type", "text/plain", -1);
    // The only header is removed, so index 0 is no longer below the count of 0 and the new one is
    // appended to an empty list.
    ASSERT_EQ(SNIFF_ReplaceContentType("text/html", &list), 1);
    text = HDR_Format(list);
    EXPECT_STREQ(text, "Content-Type: text/html\r\n\r\n");
    MEM_Free(text);
    HDR_Free(list);

    list = nullptr;  // no header at all: one is appended
    // Starts from a null list; the call makes `list` point to the new one, which then has to be
    // freed like the others.
    ASSERT_EQ(SNIFF_ReplaceContentType("text/html", &list), 1);
    EXPECT_STREQ(HDR_Get(list, 0, "Content-Type", nullptr), "text/html");
    HDR_Free(list);
}

TEST_F(SniffTest, ResponseLooksAtTheUnreadBytesOfTheFirstBuffer) {
    BufferPool *pool = BUFPOOL_Create(1, 1, 256);
    Buffer *buffer = BUFPOOL_Get(pool);
    // If the consumed bytes were looked at too, the data would begin with "junk" and the GIF mark
    // at offset 4 would be missed.
    std::string data = "junk" + kGif;
    BUF_Write(buffer, data.data(), static_cast<int>(data.size()));
    BUF_Consume(buffer, 4);
    HeaderList *list = nullptr;
    EXPECT_EQ(SNIFF_Response(nullptr, "http://h/", &list), RC_BAD_ARGUMENT);
    EXPECT_EQ(SNIFF_Response(buffer, "http://h/", nullptr), RC_BAD_ARGUMENT);
    // The list is still null here, so the header found below was created by this call.
    EXPECT_EQ(SNIFF_Response(buffer, "http://h/", &list), 1);
    EXPECT_STREQ(HDR_Get(list, 0, "Content-Type", nullptr), "image/gif");
    // All 13 bytes are still unread, so whoever reads the Buffer next gets the response from its
    // start.
    EXPECT_EQ(BUF_Length(buffer), static_cast<int>(kGif.size()));
    // TearDown calls this once more, which is harmless because the vector pointer is null by then.
    SNIFF_Terminate();
    EXPECT_EQ(SNIFF_Response(buffer, "http://h/", &list), 0);
    HDR_Free(list);
    // The Buffer goes back before its pool is freed.
    BUF_Release(buffer);
    BUFPOOL_Free(pool);
}

// Files written by other programs are typed as the `file` tool types them.
TEST_F(SniffTest, FilesMadeByIndependentToolsAgreeWithFile) {
    testsupport::TempDir scratch("sniff");
    ASSERT_FALSE(scratch.path.empty());
    const std::string &dir = scratch.path;
    // The steps are chained with &&, so one missing program or Python module makes the whole
    // command fail and the test is skipped rather than failed.
    const std::string make =
        "cd '" + dir +
        "' && /usr/bin/convert -size 4x4 xc:red tiny.gif && "
        "/usr/bin/convert -size 8x8 xc:blue ppm:- | cjpeg -quality 50 > tiny.jpg && "
        "/usr/bin/python3 -W ignore -c \""
        "import aifc, sunau\n"
        "def fill(f):\n"
        "    f.setnchannels(1); f.setsampwidth(2); f.setframerate(8000)\n"
        "    f.writeframes(bytes(128)); f.close()\n"
        "a = aifc.open('tone.aiff', 'wb'); a.aiff(); fill(a)\n"
        "c = aifc.open('tone.aifc', 'wb'); c.aifc(); fill(c)\n"
        "fill(sunau.open('tone.snd', 'wb'))\n"
        "\" 2>/dev/null";
    if (system(make.c_str()) != 0) {
        GTEST_SKIP() << "imagemagick, cjpeg or python3's audio modules are missing";
    }
    struct Case {
        const char *file;
        // The exception is tone.snd, whose URL does carry a suffix: 0.6 from the suffix outweighs
        // 0.5 from the sniffer, and both name the same type.
        const char *url;  // no suffix: the data alone decides
        const char *type;
    } cases[] = {
        {"tiny.gif", "http://h/picture", "image/gif"},
        {"tiny.jpg", "http://h/picture", "image/jpeg"},
        {"tone.aiff", "http://h/sound", "audio/x-aiff"},
        {"tone.aifc", "http://h/sound", "audio/x-aiff"},
        {"tone.snd", "http://h/sound.snd", "audio/basic"},
    };
    for (const Case &c : cases) {
        // No Content-Type is passed, so the files cannot get their type from a header.
        auto decided = Decide(testsupport::ReadFile(scratch.File(c.file)), c.url, nullptr);
        EXPECT_EQ(decided.second, c.type) << c.file;
        // Compared when the tool answered at all.
        std::string answer = testsupport::RunCommand(
            "file --brief --mime-type " + testsupport::ShellQuote(scratch.File(c.file)), 30);
        if (!answer.empty()) {
            // Cut at the first line end, since the tool finishes its answer with a newline.
            EXPECT_EQ(answer.substr(0, answer.find_first_of("\r\n")), c.type) << c.file;
        }
    }
}

}  // namespace
