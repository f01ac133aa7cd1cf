/*
 * Checks the tokenizer by writing the builder calls it makes as one string and comparing that with
 * the expected text. Most tests are tables of input and events that go through ExpectTokens, which
 * runs each input both whole and byte by byte. The later tests create a parser by hand, because
 * they look at return codes, the byte count, the state or the open-element stack, and they must
 * free it themselves. The strictness option is process-wide, so a test that changes it has to put
 * it back.
 */
#include "html/engine/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "html/engine/test_recorder.h"

namespace {

// In events, text stands in quotes, with some bytes escaped, and adjoining text calls run
// together. Known attributes come in a fixed order, not as written: NAME before HREF in the input
// still gives HREF first. A '?' marks an unknown attribute, a bare name has no value, and HREF=""
// has an empty one.
struct Case {
    const char *input;
    const char *events;
};

void ExpectTokens(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        SCOPED_TRACE(cases[i].input);
        EXPECT_EQ(Tokenize(cases[i].input), cases[i].events);
        // Byte by byte gives the same calls.
        EXPECT_EQ(TokenizeInChunks(cases[i].input, 1), cases[i].events);
    }
}

// End tags depend on the element: </P> is reported with nothing open, </A> only when an A is open,
// and </TD> gives no call. An end tag first ends what is still open inside its element, so
// "<a><b></a>" yields </B> before </A>, and "</>" ends the innermost element.
TEST(Tokenizer, TagsAndText) {
    // In "a < b > c" the space after '<' rules out a tag name, so everything up to '>' is dropped
    // and the spaces on both sides remain, giving two in a row.
    const Case cases[] = {
        {"plain text", "\"plain text\""},
        {"a < b > c", "\"a  c\""},
        {"<B>bold</B>", "<B>\"bold\"</B>"},
        {"<b>x</b >y", "<B>\"x\"</B>\"y\""},
        {"<BR/>", ""},
        {"<br>", "<BR>"},
        {"<blink>x", "<BLINK>\"x\""},
        {"<unknown attr=1>x</unknown>", "\"x\""},
        {"<>x", "\"x\""},
        {"<!DOCTYPE html>x", "\"x\""},
        {"<!-- a -- b -->x", "\"x\""},
        {"<!-- <b> -->x", "\"x\""},
        {"<!---->x", "\"x\""},
        {"<!>x", "\"x\""},
        {"<!->x", "\"x\""},
        {"<!-x>y", "\"y\""},
        {"<p><P>", "<P><P>"},
        {"</P>", "</P>"},
        {"</TD>", ""},
        {"<td>x</td>", "<TD>\"x\""},
        {"<UL><LI>x</UL>", "<UL><LI>\"x\"</UL>"},
        {"<TABLE><CAPTION>x</TABLE>", "<TABLE><CAPTION>\"x\"</CAPTION></TABLE>"},
        {"<a><b></a>", "<A><B></A>"},
        {"</a>x", "\"x\""},
        {"<h1>t</>x", "<H1>\"t\"</H1>\"x\""},
        {"</ h1>x", "\"x\""},
        {"<a\nhref=x>", "<A HREF=\"x\">"},
    };
    ExpectTokens(cases, sizeof cases / sizeof cases[0]);
}

TEST(Tokenizer, Attributes) {
    // The last mention of an attribute wins, even a bare one, which removes the earlier value. The
    // byte that ends a reference is consumed with it: "&copy=1" loses its '=' and "&#66x" its 'x'.
    // The expected text for the former is two literals because "\xA91" would read as a single hex
    // escape.
    const Case cases[] = {
        {"<a href=\"x y\" name=n>", "<A HREF=\"x y\" NAME=\"n\">"},
        {"<A NAME HREF=x>", "<A HREF=\"x\" NAME>"},
        {"<a href = 'q' >", "<A HREF=\"q\">"},
        {"<a href=>", "<A HREF>"},
        {"<a href=\"\" name=''>", "<A HREF=\"\" NAME=\"\">"},
        {"<a \"\">", "<A ?\"\">"},
        {"<a href=x href=y>", "<A HREF=\"y\">"},
        {"<a href=x href>", "<A HREF>"},
        {"<a onclick=go foo bar=2>", "<A ?onclick=\"go\" ?foo ?bar=\"2\">"},
        {"<img alt=caf\xE9 src=s>", "<IMG ALT=\"caf\" SRC=\"s\">"},
        {"<img alt=\"caf\xE9\">", "<IMG ALT=\"caf\xE9\">"},
        {"<a href=\"x>y\">", "<A HREF=\"x\">\"y\\x22>\""},
        {"<a href='x>y'>", "<A HREF=\"x\">\"y'>\""},
        {"<a href=a&amp;b>", "<A HREF=\"a&b\">"},
        {"<a href=\"a&amp;b&lt;\">", "<A HREF=\"a&b<\">"},
        {"<a title=\"&copy=1\">",
         "<A TITLE=\"\xA9"
         "1\">"},
        {"<a title=\"&#65;&#66x\">", "<A TITLE=\"AB\">"},
        {"<a title=\"&foo;\">", "<A TITLE=\"&foo;\">"},
        {"<a title=\"&#0;\">", "<A TITLE=\"&#0;\">"},
        {"<a title=\"&\">", "<A TITLE=\"&\">"},
        {"<a title=\"x&shy;y\">", "<A TITLE=\"xy\">"},
        // A value may not start with a reference.
        {"<a title=&amp>", "<A TITLE=\"&amp\">"},
    };
    ExpectTokens(cases, sizeof cases / sizeof cases[0]);
}

TEST(Tokenizer, StrictHTMLKeepsGreaterThanInQuotes) {
    bStrictHTML = 1;
    EXPECT_EQ(Tokenize("<a href=\"x>y\">z"), "<A HREF=\"x>y\">\"z\"");
    // Later tests expect '>' to end a quoted value, so the default must come back; EXPECT_EQ does
    // not leave the function on failure, so this line is still reached.
    bStrictHTML = 0;
}

TEST(Tokenizer, EntitiesInText) {
    // A known entity is a call of its own and stands outside the quotes, while an unknown one
    // passes as text. The whole name is looked up, so "&ampx;" does not match amp. Decimal
    // references from 1 to 255 give one byte; 0 and 256 give nothing.
    const Case cases[] = {
        {"&amp;x", "&amp;\"x\""},
        {"&amp x", "&amp;\"x\""},
        {"&ampx;", "\"&ampx;\""},
        {"&foo;", "\"&foo;\""},
        {"a & b", "\"a & b\""},
        {"&&amp;", "\"&\"&amp;"},
        {"&<b>", "\"&\"<B>"},
        {"&#65;", "\"A\""},
        {"&#65 x", "\"Ax\""},
        {"&#x41;", ""},
        {"&#;x", "\"x\""},
        {"&#0;x", "\"x\""},
        {"&#233;", "\"\\xE9\""},
        {"&#00065;", "\"A\""},
        {"&#1;", "\"\\x01\""},
        {"&#255;&#256;&#321;", "\"\\xFF\""},
        {"&#99999999999999999999;x", "\"x\""},
        {"&Eacute;&eacute;&trade;", "&Eacute;&eacute;&trade;"},
        {"&EACUTE;", "\"&EACUTE;\""},
        {"&averyveryverylongname;", "\"&averyveryverylongname;\""},
        {"<xmp>&amp;</xmp>", "<XMP>\"&amp;\"</XMP>"},
    };
    ExpectTokens(cases, sizeof cases / sizeof cases[0]);
}

TEST(Tokenizer, LiteralElements) {
    // The end tag must be the name followed directly by '>', so "</xmp >" stays text. In
    // "</xm</XMP>" the second '<' belongs to the failed attempt and starts no new one, so the
    // element stays open.
    const Case cases[] = {
        {"<XMP><b>x</b></xmp>y", "<XMP>\"<b>x</b>\"</XMP>\"y\""},
        {"<xmp>a</xmp >b", "<XMP>\"a</xmp >b\""},
        {"<xmp>a</xm</XMP>", "<XMP>\"a</xm</XMP>\""},
        {"<listing>x</LISTING>", "<LISTING>\"x\"</LISTING>"},
        {"<textarea name=t>a<b>c</textarea>", "<TEXTAREA NAME=\"t\">\"a<b>c\"</TEXTAREA>"},
        {"<plaintext><p>", "<PLAINTEXT>\"<p>\""},
    };
    ExpectTokens(cases, sizeof cases / sizeof cases[0]);
}

TEST(Tokenizer, IgnoredElements) {
    // Once </ul> inside the SCRIPT has closed the UL, the final </ul> finds nothing open, so y and
    // z join into one text.
    const Case cases[] = {
        {"<script>a<b>c</script>y", "\"y\""},
        {"<SCRIPT><b>&amp;&#65;</SCRIPT>z", "\"z\""},
        {"<style>p{}</style><i>", "<I>"},
        {"<noframes><frame src=x></noframes>ok", "\"ok\""},
        // An end tag of an element opened before the SCRIPT closes it
        // silently; only an ignored-model end tag ends the dropping.
        {"<ul><script></ul>x</script>y</ul>z", "<UL>\"yz\""},
        {"<script>a</style>b", "\"b\""},
    };
    ExpectTokens(cases, sizeof cases / sizeof cases[0]);
}

TEST(Tokenizer, LongTokensAreBounded) {
    // Twice HTML_MAX_TOKEN, so exactly the first half must survive.
    std::string value(20000, 'v');
    std::string events = Tokenize("<a href=\"" + value + "\">x");
    EXPECT_EQ(events, "<A HREF=\"" + std::string(HTML_MAX_TOKEN, 'v') + "\">\"x\"");

    events = Tokenize("<a href=" + value + ">x");
    EXPECT_EQ(events, "<A HREF=\"" + std::string(HTML_MAX_TOKEN, 'v') + "\">\"x\"");

    std::string name(20000, 'n');
    // The cut applies to the attribute name; the unknown start and end tags of the same name give
    // no call, which joins x, y and z.
    events = Tokenize("<a " + name + "=1>x<" + name + ">y</" + name + ">z");
    EXPECT_EQ(events, "<A ?" + std::string(HTML_MAX_TOKEN, 'n') + "=\"1\">\"xyz\"");

    // An over-long entity name in text passes through whole.
    events = Tokenize("&" + name + ";");
    EXPECT_EQ(events, "\"&" + name + ";\"");

    std::string digits(20000, '9');
    EXPECT_EQ(Tokenize("&#" + digits + ";x"), "\"x\"");
    // The "&#" counts towards the limit, leaving room for 9998 digits; the ";x" falls past it, and
    // the number is too large to decode.
    EXPECT_EQ(Tokenize("<a title=\"&#" + digits + ";x\">"),
              "<A TITLE=\"&#" + digits.substr(0, HTML_MAX_TOKEN - 2) + "\">");
}

// Tag soup made of the bytes that drive the machine: every split gives the
// same calls, and nothing is read out of bounds on the way.
TEST(Tokenizer, TagSoupIsSplitIndependent) {
    static const char *const pieces[] = {
        "<",        ">",    "</",   "&",    "&#",     ";",  "=",  "\"",    "'",
        "!",        "-",    "--",   " ",    "\n",     "\r", "a",  "b",     "href",
        "#12",      "amp",  "copy", "xmp",  "script", "ul", "li", "table", "td",
        "frameset", "9999", "\xE9", "\x80", "x",      "/",  "\\", "?",
    };
    // A fixed seed gives the same soup on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    std::string soup;
    while (soup.size() < 100000) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the index comes from the
        // high ones. The first step gives 54236, and 54236 % 35 is 21, the piece "xmp".
        soup += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
    }
    std::string whole = TokenizeInChunks(soup, 4096);
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(TokenizeInChunks(soup, 7), whole);
    EXPECT_EQ(TokenizeInChunks(soup, 1), whole);
}

TEST(Tokenizer, UnknownAttributesStopAtThirtyTwo) {
    std::string tag = "<a";
    // Gives u0 to u39, so the "=last" added after the loop belongs to u39.
    for (int i = 0; i < 40; i++) tag += " u" + std::to_string(i);
    tag += "=last>";
    std::string expected = "<A";
    for (int i = 0; i < 32; i++) expected += " ?u" + std::to_string(i);
    // The value of the dropped 40th does not move to the 32nd.
    EXPECT_EQ(Tokenize(tag), expected + ">");
}

TEST(Tokenizer, AttributesOfOneTagDoNotLeakIntoTheNext) {
    EXPECT_EQ(Tokenize("<a href=x name=y><a target=t>"),
              "<A HREF=\"x\" NAME=\"y\"><A TARGET=\"t\">");
}

TEST(Tokenizer, StartElementFailureIsReturned) {
    TokenRecorder recorder;
    recorder.startResult = -3;
    HTMLParser *parser =
        HTML_NewParser(&HTML_Dtd, TokenRecorder::Callbacks(), recorder.AsBuilder());
    ASSERT_NE(parser, nullptr);
    const std::string input = "ab<b>cd";
    EXPECT_EQ(HTML_ParseBlock(parser, input.data(), input.size()), -3);
    // The '>' that triggered the failing call is the fifth byte and is counted; "cd" is not fed.
    EXPECT_EQ(parser->byteCount, 5u);
    EXPECT_EQ(recorder.Events(), "\"ab\"<B>");
    HTML_FreeParser(parser);
}

TEST(Tokenizer, EndElementZeroStopsTheParse) {
    TokenRecorder recorder;
    recorder.stopAtEndOf = HTML_TAG_FRAMESET;
    // The end tag's '>' is byte 41, the second of its chunk of 3, so parsing must stop inside a
    // chunk and stay stopped for the chunks after it.
    std::string events =
        TokenizeInChunks("<frameset rows=1><frame src=a></frameset>after<b>", 3, &recorder);
    EXPECT_EQ(events, "<FRAMESET ROWS=\"1\"><FRAME SRC=\"a\"></FRAMESET>");
}

std::string gEchoed;
// 0 means never stop, because the size is compared after a byte has been appended and is then at
// least 1.
size_t gStopAfter;

int RecordEcho(HTMLBuilder *, const char *bytes, int length) {
    gEchoed.append(bytes, static_cast<size_t>(length));
    return gEchoed.size() == gStopAfter ? -1 : 0;
}

TEST(Tokenizer, EchoSeesEveryByteAndCanStop) {
    // A copy, so that setting Echo does not change the table the other tests use.
    HTMLBuilderCallbacks table = *TokenRecorder::Callbacks();
    table.Echo = RecordEcho;
    gEchoed.clear();
    gStopAfter = 0;
    TokenRecorder recorder;
    HTMLParser *parser = HTML_NewParser(&HTML_Dtd, &table, recorder.AsBuilder());
    const std::string input = "a\r\nb<i>c";
    EXPECT_EQ(HTML_ParseBlock(parser, input.data(), input.size()), 1);
    EXPECT_EQ(gEchoed, "a\n\nb<i>c");
    // Eight bytes are echoed so far, so the limit is 10: x makes 9 and passes, y makes 10 and gets
    // -1.
    gStopAfter = gEchoed.size() + 2;
    EXPECT_EQ(HTML_ParseBlock(parser, "xyz", 3), -1);
    // Only the echo turns the carriage return into a line feed; the text keeps 0x0D. The y was
    // echoed but not parsed, because Echo runs first.
    EXPECT_EQ(recorder.Events(), "\"a\\x0D\\x0Ab\"<I>\"cx\"");
    HTML_FreeParser(parser);
}

TEST(Tokenizer, DataEndingInsideATokenDropsIt) {
    TokenRecorder recorder;
    HTMLParser *parser =
        HTML_NewParser(&HTML_Dtd, TokenRecorder::Callbacks(), recorder.AsBuilder());
    const std::string input = "x<a href=\"unfinished";
    HTML_ParseBlock(parser, input.data(), input.size());
    EXPECT_EQ(parser->state, HTML_STATE_QUOTED_VALUE);
    HTML_FreeParser(parser);  // frees the token and the half-read tag
    // The A was never reported, since a start tag reaches the builder only at its end, and freeing
    // the parser adds no call.
    EXPECT_EQ(recorder.Events(), "\"x\"");
}

TEST(Tokenizer, OpenElementsStayForTheBuilder) {
    TokenRecorder recorder;
    HTMLParser *parser =
        HTML_NewParser(&HTML_Dtd, TokenRecorder::Callbacks(), recorder.AsBuilder());
    const std::string input = "<html><body><ul><li>x";
    HTML_ParseBlock(parser, input.data(), input.size());
    ASSERT_NE(parser->open, nullptr);
    // LI was opened last but is not kept on the stack, so UL is innermost.
    EXPECT_STREQ(parser->open->tag->name, "UL");
    EXPECT_STREQ(parser->open->next->tag->name, "BODY");
    HTML_FreeOpenElements(parser);
    // The pointer must be cleared, because HTML_FreeParser frees the stack too and would otherwise
    // free the same elements twice.
    EXPECT_EQ(parser->open, nullptr);
    HTML_FreeParser(parser);
}

}  // namespace
