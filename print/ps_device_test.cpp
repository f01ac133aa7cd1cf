/*
 * Exercises the PostScript device through PS_DeviceTable and checks both the page text it writes
 * and the page an interpreter draws from it. Capture gives a test an in-memory stream and a
 * device; operations append to the stream and text() hands back what was written, to be compared
 * as strings. The page tests wrap that text with document(), pass it to render() for 72 dpi
 * pixels, and compare samples with colorNear(). Runs of the interpreter are skipped where it is
 * not installed. Coordinates are in points with y growing downwards, and a RECT is listed as left,
 * right, top, bottom.
 */
#include "print/ps_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "include/api_ids.h"
#include "print/fonts.h"
#include "print/print_test_support.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

using print_test::run;
using print_test::writeFile;

// A device writing into memory.
struct Capture {
    // The stream owns buf while it is open and may move it as it grows, so buf and size are
    // current only after a flush or close. Capture must not be copied, because two destructors
    // would then close one stream and free one buffer.
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = nullptr;
    PS_Device dev{};
    const PrintDevice &t = PS_DeviceTable;

    // The stream has to exist before PS_InitDevice, which is given the pointer the device will
    // write to.
    Capture() {
        out = open_memstream(&buf, &size);
        PS_InitDevice(&dev, out);
    }
    // fclose comes before free because closing flushes into buf and may still reallocate it. The
    // device's fonts go before PRINT_UnloadFonts, since their afm pointers refer to shared metrics
    // that the device does not own.
    ~Capture() {
        fclose(out);
        free(buf);
        PS_FreeFonts(&dev);
        PRINT_UnloadFonts();
    }
    // Flushes first, because a memory stream updates buf and size at a flush. The string is built
    // from size rather than from a terminator, so zero bytes in the output would survive.
    std::string text() {
        fflush(out);
        return std::string(buf, size);
    }
    // Rewinds the stream so the next operation overwrites the old output, while the device keeps
    // its origin and its fonts. Old bytes may remain in buf past the new position, but text()
    // stops at size, so a shorter second page does not show the tail of the first.
    void clear() {
        fflush(out);
        rewind(out);
        fflush(out);
        size = 0;
    }
    // The device owns the font returned; it lives until the destructor calls PS_FreeFonts. A
    // failed GetFont is reported as a test failure and the caller then goes on with whatever f
    // holds, null if it was not set.
    PS_Font *font(uint32_t style = 0, const char *face = "Times", int size = 10) {
        PS_Font *f = nullptr;
        EXPECT_EQ(t.GetFont(&dev, style, face, size, &f), 1);
        return f;
    }
};

const PS_Color kBlack{0, 0, 0};

// An image view hands its display colour map over as it is.
static_assert(sizeof(PS_XColor) == sizeof(XColor), "colour map entries are XColor");
static_assert(offsetof(PS_XColor, red) == offsetof(XColor, red), "red");
static_assert(offsetof(PS_XColor, green) == offsetof(XColor, green), "green");
static_assert(offsetof(PS_XColor, blue) == offsetof(XColor, blue), "blue");

// Looks for the same path that render() runs, so a test that passes this check can start the
// interpreter.
bool haveGhostscript() { return access("/usr/bin/gs", X_OK) == 0; }

// A one-page document around a page body, as the print job writes it.
std::string document(const std::string &body, std::string prolog = PS_PrologText) {
    // The mark before the body lets cleartomark drop operands the body leaves on the stack, so
    // that saveobj is then the top operand for restore. The first save is matched by the restore
    // in the trailer. The 792 given to setupcoords is the page height and has to agree with the
    // raster height in render().
    return "%!PS-Adobe-1.0\n%%Pages: (atend)\n%%EndComments\nsave\n" + prolog +
           "%%\n%%EndProlog\n%%\n%% Prepare the coordinate system.\n792 setupcoords\n"
           "%%Page: 1 1\n/saveobj save def mark\n" +
           body +
           "cleartomark showpage saveobj restore\n%%EndPage: 1 1\n%%Trailer\nrestore\n%%Pages: 1\n";
}

// A page rendered at 72 dpi on US letter: 612 x 792 RGB pixels whose (x, y)
// are device units.
struct Raster {
    // The pixels are stored row by row from the top, three bytes each. They can be read only when
    // ok is true; otherwise rgb may be empty and log tells what went wrong.
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string log;
    bool ok = false;

    // There is no range check, so x must be 0 to 611 and y 0 to 791. Pixel (150, 200) starts at
    // byte (200 x 612 + 150) x 3 = 367650.
    PS_Color at(int x, int y) const {
        const uint8_t *p = &rgb[((size_t)y * width + x) * 3];
        return PS_Color{p[0], p[1], p[2]};
    }
};

// Test processes run side by side: names carry the process id.
std::string tempPath(const std::string &name) {
    return testing::TempDir() + std::to_string(getpid()) + "-" + name;
}

// The caller removes the file.
std::string writeTemp(const std::string &name, const std::string &text) {
    std::string path = tempPath(name);
    writeFile(path, text);
    return path;
}

// Draws the document into a PPM file and reads that back. A failure does not stop the test here:
// it leaves ok false with the reason in log, so callers assert ok before they sample pixels. Both
// temporary files are removed either way.
Raster render(const std::string &ps) {
    Raster r;
    std::string in = writeTemp("ostrel-page.ps", ps);
    std::string out = tempPath("ostrel-page.ppm");
    // Starts as a failure, so a run that never stores a status is not taken for success.
    int status = -1;
    r.log =
        run("/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -g612x792 "
            "-sOutputFile=" +
                out + " " + in,
            &status);
    std::ifstream f(out, std::ios::binary);
    // Header fields, with "#" comment lines between them.
    auto field = [&f]() {
        // A word starting with "#" opens a comment, so the rest of its line is dropped and the
        // next word is tried. At the end of the file the word comes back empty, which fails the
        // checks on the magic and the size.
        std::string word;
        while (f >> word && word[0] == '#') std::getline(f, word);
        return word;
    };
    std::string magic = field();
    r.width = atoi(field().c_str());
    r.height = atoi(field().c_str());
    field();  // maximum value
    // Exactly one whitespace byte separates the maximum value from the pixels. If it stayed in the
    // stream, each colour would be read one byte out of place.
    f.get();
    // The size is checked before the buffer is allocated, so a damaged header cannot ask for an
    // odd amount of memory.
    if (status == 0 && magic == "P6" && r.width == 612 && r.height == 792) {
        r.rgb.resize((size_t)r.width * r.height * 3);
        f.read((char *)r.rgb.data(), (std::streamsize)r.rgb.size());
        // A short read sets the stream's fail state and so clears ok. The log is searched as well,
        // because an error message counts as failure here even when the exit status is 0.
        r.ok = (bool)f && r.log.find("Error") == std::string::npos;
    }
    if (!r.ok) r.log += "\n(status " + std::to_string(status) + ", " + magic + ")";
    unlink(in.c_str());
    unlink(out.c_str());
    return r;
}

::testing::AssertionResult colorNear(const PS_Color &got, const PS_Color &want, int tolerance = 2) {
    // Each channel is compared separately, so a colour passes with all three off by the tolerance.
    // The default of 2 leaves room for rounding between colour fractions and bytes.
    if (abs(got.red - want.red) <= tolerance && abs(got.green - want.green) <= tolerance &&
        abs(got.blue - want.blue) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << (int)got.red << "," << (int)got.green << "," << (int)got.blue << " want "
           << (int)want.red << "," << (int)want.green << "," << (int)want.blue;
}

// Decodes the run-length code of the prolog's image procedures.
std::vector<uint8_t> runLengthDecode(const std::vector<uint8_t> &code) {
    // The inverse of PRINT_RunLengthEncode, written separately so that an encoder mistake does not
    // cancel out. The code 130 1 2 3 gives 130 - 127 = 3 literals, and 2 7 gives 2 + 1 = 3 sevens.
    // The input has to be complete, as the bytes after a count are read without a length check.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < code.size();) {
        uint8_t count = code[i++];
        if (count < 128) {
            out.insert(out.end(), (size_t)count + 1, code[i++]);
        } else {
            out.insert(out.end(), code.begin() + (long)i, code.begin() + (long)i + (count - 127));
            i += count - 127;
        }
    }
    return out;
}

std::vector<uint8_t> encode(const std::vector<uint8_t> &row) {
    // Twice the row is the most the encoder may write, reached by a single byte such as 7, coded
    // as 0 7. The extra byte keeps the buffer non-empty for an empty row. The vector is then cut
    // to the length returned.
    std::vector<uint8_t> out(row.size() * 2 + 1);
    out.resize(PRINT_RunLengthEncode(row.data(), row.size(), out.data()));
    return out;
}

}  // namespace

TEST(PsText, EscapesStringDelimitersAndControlCharacters) {
    struct {
        std::string in, out;
    } cases[] = {
        {"a(b)c\\", "a\\(b\\)c\\\\"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"plain \x01\xe9", "plain \x01\xe9"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char *e = PRINT_EscapeString(c.in.data(), c.in.size());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e), c.out);
        free(e);
    }
    // The same text goes through DrawText, to show that the escaped form is what reaches the page,
    // inside the parentheses of the string.
    Capture cap;
    PS_Point p{0, 0};
    EXPECT_EQ(cap.t.DrawText(&cap.dev, 0, cap.font(), &kBlack, nullptr, "a(b)c\\", 6, &p, nullptr),
              1);
    EXPECT_NE(cap.text().find("(a\\(b\\)c\\\\) myshowtextleft\n"), std::string::npos) << cap.text();
}

// The point (5, 10) with origin (100, 200) becomes (105, 210). By default that is the top of the
// text, so the baseline is 210 + 10 = 220; with the bottom flag it is 210 - 3 = 207; with the
// baseline flag it stays 210. When flags are combined, bottom wins over baseline and right over
// centre. The bits 16 and 32 do not move the text.
TEST(PsText, PlacesTheBaselineAndAlignmentByFlags) {
    Capture cap;
    PS_Font *times = cap.font(0, "Times", 10);  // ascent 10, descent 3
    cap.t.Translate(&cap.dev, 100, 200);
    struct {
        uint32_t flags;
        const char *line;
    } cases[] = {
        {0, " 105 220 (x) myshowtextleft\n"},
        {PS_TEXT_BOTTOM, " 105 207 (x) myshowtextleft\n"},
        {PS_TEXT_BASELINE, " 105 210 (x) myshowtextleft\n"},
        {PS_TEXT_BOTTOM | PS_TEXT_BASELINE, " 105 207 (x) myshowtextleft\n"},
        {PS_TEXT_RIGHT | PS_TEXT_BASELINE, " 105 210 (x) myshowtextright\n"},
        {PS_TEXT_CENTER, " 105 220 (x) myshowtextcenter\n"},
        {PS_TEXT_RIGHT | PS_TEXT_CENTER, " 105 220 (x) myshowtextright\n"},
        {16 | 32, " 105 220 (x) myshowtextleft\n"},
    };
    PS_Point p{5, 10};
    for (const auto &c : cases) {
        cap.clear();
        EXPECT_EQ(cap.t.DrawText(&cap.dev, c.flags, times, &kBlack, nullptr, "x", 1, &p, nullptr),
                  1);
        EXPECT_EQ(cap.text(), std::string(" /Times-Roman findfont  10 scalefont setfont "
                                          "0.000 0.000 0.000 setrgbcolor\n") +
                                  c.line)
            << c.flags;
    }
    cap.clear();
    // The clip is shifted by the origin like the point: left 0, right 50, top 0, bottom 20 become
    // the corners 100 200 and 150 220. Push and pop enclose the font and text lines. Colour bytes
    // are written as fractions of 255, so 128 gives 0.502 and 64 gives 0.251.
    RECT clip{0, 50, 0, 20};
    PS_Color grey{128, 64, 255};
    EXPECT_EQ(cap.t.DrawText(&cap.dev, 0, times, &grey, nullptr, "x", 1, &p, &clip), 1);
    EXPECT_EQ(cap.text(),
              "100 200 150 220 pushcliprectangle\n"
              " /Times-Roman findfont  10 scalefont setfont 0.502 0.251 1.000 setrgbcolor\n"
              " 105 220 (x) myshowtextleft\npopcliprectangle\n");
    // Text with zero or negative length, or a null pointer, is a success that writes nothing, not
    // even the font and colour line.
    cap.clear();
    for (int32_t length : {0, -1}) {
        EXPECT_EQ(cap.t.DrawText(&cap.dev, 0, times, &kBlack, nullptr, "x", length, &p, nullptr),
                  1);
    }
    EXPECT_EQ(cap.t.DrawText(&cap.dev, 0, times, &kBlack, nullptr, nullptr, 4, &p, nullptr), 1);
    EXPECT_EQ(cap.text(), "");
}

// Bytes from 0xA0 print as their ISO Latin-1 letters in every built-in font.
TEST(PsText, LatinOneLettersPrintAsThemselvesInEveryFont) {
    if (!haveGhostscript()) GTEST_SKIP() << "no ghostscript";
    Capture cap;
    // 0xA1 to 0xFF without 0xAD makes 94 letters. The expected text is their UTF-8 form, two bytes
    // each: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    std::string latin1, expected;
    for (int c = 0xA1; c < 0x100; c++) {
        if (c == 0xAD) continue;  // the soft hyphen reads back as a plain one
        latin1 += (char)c;
        expected += (char)(0xC0 | c >> 6);
        expected += (char)(0x80 | (c & 0x3F));
    }
    const uint32_t styles[] = {0, PS_FONT_BOLD, PS_FONT_ITALIC, PS_FONT_BOLD | PS_FONT_ITALIC,
                               PS_FONT_FIXED};
    // y is declared outside both loops so that it runs on from font to font and no two lines
    // overlap.
    int32_t y = 40;
    for (uint32_t style : styles) {
        // Courier's letters are wide: half a line each.
        for (size_t from = 0; from < latin1.size(); from += 47, y += 20) {
            PS_Point p{20, y};
            const std::string piece = latin1.substr(from, 47);
            ASSERT_EQ(cap.t.DrawText(&cap.dev, 0, cap.font(style, "Times", 10), &kBlack, nullptr,
                                     piece.data(), (int32_t)piece.size(), &p, nullptr),
                      1);
        }
    }
    int status = -1;
    std::string text = print_test::GhostscriptText(document(cap.text()), &status);
    ASSERT_EQ(status, 0) << text;
    std::istringstream lines(text);
    std::string line, joined;
    // Each font gave two lines of 47 letters, so even lines are kept and odd ones complete a pair
    // that is compared. Leading blanks come from the page position and a trailing carriage return
    // from the line ending; neither belongs to the text drawn.
    for (int i = 0; std::getline(lines, line); i++) {
        line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        joined += line;
        if (i % 2 == 1) {
            EXPECT_EQ(joined, expected) << "font " << i / 2;
            joined.clear();
        }
    }
    // Five fonts with two pieces each move y by 10 x 20, which confirms the two lines per font
    // that the pairing above relies on.
    EXPECT_EQ(y, 40 + 10 * 20);
}

// The lookup ignores the case of the face but compares the full style, so underline makes a second
// record although it does not choose another face. A null face and an empty one count as the same
// request.
TEST(PsFonts, SameFaceStyleAndSizeShareOneRecord) {
    Capture cap;
    PS_Font *a = cap.font(PS_FONT_BOLD, "Times", 12);
    EXPECT_EQ(cap.font(PS_FONT_BOLD, "tImEs", 12), a);
    EXPECT_NE(cap.font(PS_FONT_BOLD, "Times", 14), a);
    EXPECT_NE(cap.font(PS_FONT_BOLD | PS_FONT_UNDERLINE, "Times", 12), a);
    PS_Font *courier = cap.font(PS_FONT_FIXED, nullptr, 10);
    EXPECT_EQ(cap.font(PS_FONT_FIXED, "", 10), courier);
    PS_Metrics m{};
    EXPECT_EQ(cap.t.GetFontMetrics(&cap.dev, courier, &m), 1);
    EXPECT_EQ(m.ascent, 9);
    EXPECT_EQ(m.descent, 3);
    EXPECT_EQ(m.height, 12);
    EXPECT_EQ(m.leading, 1);
    PS_Size e{};
    EXPECT_EQ(cap.t.TextExtent(&cap.dev, courier, "hello", 5, &e), 1);
    // Courier's letters are all 600 thousandths of the size wide, so five of them at 10 points
    // take 5 x 6 = 30. Null text measures 0 and succeeds, whereas a null font is a bad argument.
    EXPECT_EQ(e.width, 30);
    EXPECT_EQ(cap.t.TextExtent(&cap.dev, courier, nullptr, 5, &e), 1);
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(cap.t.TextExtent(&cap.dev, nullptr, "x", 1, &e), RC_BAD_ARGUMENT);
    PS_Size res{};
    EXPECT_EQ(cap.t.GetResolution(&cap.dev, &res), 1);
    EXPECT_EQ(res.width, 72);
    EXPECT_EQ(res.height, 72);
    uint32_t caps = 0;
    EXPECT_EQ(cap.t.GetCapabilities(&cap.dev, &caps), 1);
    EXPECT_EQ(caps, 4u);
    EXPECT_EQ(cap.t.Reserved15(&cap.dev), 1);
}

TEST(PsShapes, WritesPathsRectanglesAndEllipses) {
    Capture cap;
    cap.t.Translate(&cap.dev, 10, 20);
    PS_Color red{255, 0, 0};
    PS_Point pts[3] = {{0, 0}, {5, 6}, {7, 1}};
    // One point makes no line and two make no polygon; both calls succeed without writing, so not
    // even a colour line appears.
    EXPECT_EQ(cap.t.DrawPolyline(&cap.dev, &red, pts, 1), 1);
    EXPECT_EQ(cap.t.FillPolygon(&cap.dev, &red, pts, 2), 1);
    EXPECT_EQ(cap.text(), "");
    cap.t.DrawPolyline(&cap.dev, &red, pts, 3);
    EXPECT_EQ(cap.text(),
              "1.000 0.000 0.000 setrgbcolor\nnewpath 10 20 M\n        15 26 L\n"
              "        17 21 L\n        1 setlinewidth stroke\n");
    cap.clear();
    cap.t.FillPolygon(&cap.dev, &red, pts, 3);
    EXPECT_NE(cap.text().find("        17 21 L\n        closepath fill\n"), std::string::npos);

    // Left 1, right 2, top 3, bottom 4 are written as left, top, right, bottom after the origin
    // (10, 20) is added: 11 23 12 24. Corners are rounded only when flag 1 and radii are both
    // given, and the radii are sizes, so the origin is not added to them.
    RECT r{1, 2, 3, 4};
    PS_Point radii{5, 6};
    struct {
        uint32_t flags;
        const PS_Point *radii;
        const char *line;
    } rects[] = {{0, nullptr, "11 23 12 24 rectangle\n"},
                 {0, &radii, "11 23 12 24 rectangle\n"},
                 {1, nullptr, "11 23 12 24 rectangle\n"},
                 {1, &radii, "5 6 11 23 12 24 roundedrectangle\n"}};
    for (const auto &c : rects) {
        cap.clear();
        EXPECT_EQ(cap.t.DrawRectangle(&cap.dev, c.flags, &kBlack, &r, c.radii), 1);
        EXPECT_EQ(cap.text(), std::string("0.000 0.000 0.000 setrgbcolor\n") + c.line);
    }

    // Centre (60, 70) after the origin; radii 50 and 30.
    RECT e{0, 100, 20, 80};
    // The start and end points fix directions from the centre and are written relative to it, y
    // before x, the order PostScript's atan takes. Right is (50, 0) from the centre and becomes 0
    // 50; top is (0, -30) and becomes -30 0. A missing point, two equal points or a point at the
    // centre gives no usable arc, so the whole ellipse is drawn.
    PS_Point right{100, 50}, top{50, 20}, centre{50, 50};
    struct {
        const PS_Point *start, *end;
        bool fill;
        const char *first;
    } ellipses[] = {
        {nullptr, nullptr, false, "newpath 60 70 50 30 ellipse\n"},
        {&right, nullptr, false, "newpath 60 70 50 30 ellipse\n"},
        {&right, &right, false, "newpath 60 70 50 30 ellipse\n"},
        {&centre, &top, false, "newpath 60 70 50 30 ellipse\n"},
        {&right, &top, false, "newpath 60 70 50 30 0 50 -30 0 ellipsepart\n"},
        {&right, &top, true, "newpath 60 70 50 30 0 50 -30 0 pie\n"},
        {nullptr, nullptr, true, "newpath 60 70 50 30 ellipse\n"},
    };
    for (const auto &c : ellipses) {
        cap.clear();
        // Both table entries have one signature, so a single loop covers outline and fill. Here
        // the path comes before the colour, unlike in the rectangle and polyline output.
        auto op = c.fill ? cap.t.FillEllipse : cap.t.DrawEllipse;
        EXPECT_EQ(op(&cap.dev, &kBlack, &e, c.start, c.end), 1);
        EXPECT_EQ(cap.text(), std::string(c.first) + "0.000 0.000 0.000 setrgbcolor\n" +
                                  (c.fill ? "fill\n" : "1 setlinewidth stroke\n"));
    }
    cap.clear();
    cap.t.PushClipRectangle(&cap.dev, &r);
    cap.t.PopClipRectangle(&cap.dev);
    EXPECT_EQ(cap.text(), "11 23 12 24 pushcliprectangle\npopcliprectangle\n");
}

TEST(PsDevice, MissingArgumentsAnswerMinusTwo) {
    PS_Color c{};
    RECT r{};
    PS_Point p[3]{};
    PS_Size s{};
    PS_Metrics m{};
    PS_Font *f = nullptr;
    uint32_t caps;
    // Going through the table checks the entries that views call, not just the functions behind
    // them.
    const PrintDevice &t = PS_DeviceTable;
    EXPECT_EQ(t.GetResolution(nullptr, &s), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.Translate(nullptr, 1, 1), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.PushClipRectangle(nullptr, &r), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.PopClipRectangle(nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.GetFont(nullptr, 0, "Times", 10, &f), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.TextExtent(nullptr, f, "x", 1, &s), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.GetFontMetrics(nullptr, f, &m), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawText(nullptr, 0, f, &c, nullptr, "x", 1, p, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawPolyline(nullptr, &c, p, 3), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawRectangle(nullptr, 0, &c, &r, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.FillPolygon(nullptr, &c, p, 3), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.GetCapabilities(nullptr, &caps), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawImage(nullptr, nullptr, &r, &r, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawEllipse(nullptr, &c, &r, nullptr, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.FillEllipse(nullptr, &c, &r, nullptr, nullptr), RC_BAD_ARGUMENT);

    // With a live device, the other missing arguments are refused before anything is written, so
    // the page holds no half-finished operation.
    Capture cap;
    EXPECT_EQ(t.GetFont(&cap.dev, 0, "Times", 10, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawText(&cap.dev, 0, nullptr, &c, nullptr, "x", 1, p, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawRectangle(&cap.dev, 0, &c, nullptr, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(t.DrawEllipse(&cap.dev, nullptr, &r, nullptr, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(cap.text(), "");
}

// Two equal bytes already form a run, so 5 5 6 6 becomes two runs. A literal stretch stops before
// a byte that repeats: 1 2 2 gives one count for the literals 1 2 and another for the last 2.
TEST(PsImage, RunLengthCodeFollowsTheRunRules) {
    struct {
        std::vector<uint8_t> row, code;
    } cases[] = {
        {{7}, {0, 7}},
        {{7, 7, 7}, {2, 7}},
        {{1, 2, 3}, {130, 1, 2, 3}},
        {{1, 2, 2}, {129, 1, 2, 0, 2}},  // an equal byte ends a literal run
        {{1, 1, 2}, {1, 1, 0, 2}},
        {{1, 2, 2, 2, 3}, {129, 1, 2, 1, 2, 0, 3}},
        {{5, 5, 6, 6}, {1, 5, 1, 6}},
    };
    for (const auto &c : cases) EXPECT_EQ(encode(c.row), c.code);

    // A count covers at most 128 bytes. The 300 equal bytes split into 128 + 128 + 44, giving
    // counts 127, 127 and 43. The 130 distinct ones split into 128 and 2, giving count 255 at
    // position 0, count 129 at position 129 and 1 + 128 + 1 + 2 = 132 bytes.
    std::vector<uint8_t> same(300, 9);
    EXPECT_EQ(encode(same), (std::vector<uint8_t>{127, 9, 127, 9, 43, 9}));
    std::vector<uint8_t> distinct(130);
    for (size_t i = 0; i < distinct.size(); i++) distinct[i] = (uint8_t)i;
    std::vector<uint8_t> code = encode(distinct);
    ASSERT_EQ(code.size(), 132u);
    EXPECT_EQ(code[0], 255);
    EXPECT_EQ(code[129], 129);

    // The fixed seed repeats the same rows on each run. One to four distinct values mix runs and
    // literals of many lengths, and rows of up to 700 bytes pass the 128 limit. The size check
    // guards the 2 x length bound that callers use for their buffers.
    std::mt19937 rng(42);
    for (int trial = 0; trial < 200; trial++) {
        std::vector<uint8_t> row(1 + rng() % 700);
        int alphabet = 1 + (int)(rng() % 4);
        for (auto &b : row) b = (uint8_t)(rng() % alphabet);
        std::vector<uint8_t> c = encode(row);
        EXPECT_LE(c.size(), row.size() * 2);
        EXPECT_EQ(runLengthDecode(c), row);
    }
}

namespace {

// An 8-bit image with its own colour map. data points into the vectors and image points at data,
// so an object must stay where it was built; a copy would still refer to the first one's memory.
struct MappedImage {
    std::vector<PS_XColor> map = std::vector<PS_XColor>(256);
    std::vector<uint8_t> pixels;
    PS_ImageData data{};
    PS_Image image{};
    MappedImage(int w, int h, bool grey) {
        for (int i = 0; i < 256; i++) {
            // Multiplying by 257 spreads a byte over the 16-bit range: 0 stays 0 and 255 becomes
            // 65535. The high byte is i again, which makes the expected colour tables easy to
            // read.
            uint16_t v = (uint16_t)(i * 257);
            map[i].red = v;
            map[i].green = grey ? v : (uint16_t)(255 - i) * 257;
            map[i].blue = v;
        }
        pixels.resize((size_t)w * h);
        // The pattern 0, 1, 2 runs on across row ends, so a row of four pixels is 0 1 2 0 and the
        // next is 1 2 0 1.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint8_t)(i % 3);
        data = PS_ImageData{pixels.data(), 8, w, h, 0, -1, 256, map.data()};
        image = PS_Image{PS_CAN_DRAW_IMAGES, w, h, &data};
    }
};

}  // namespace

// A map whose entries are all grey is written with one byte per entry and per pixel, hence pix 4
// and cmap 256; a coloured one needs three, hence pix 12 and cmap 768. The image starts at the
// lower left of the destination, (10, 40), and is scaled to 40 by 20. Each row starts with hex 83,
// that is 131 - 127 = 4 literals.
TEST(PsImage, MapsWriteTheirColourTablesAndRuns) {
    Capture cap;
    MappedImage grey(4, 2, true);
    RECT src{0, 4, 0, 2}, dst{10, 50, 20, 40};
    ASSERT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &src, &dst, &grey.image), 1);
    std::string out = cap.text();
    EXPECT_EQ(out.find("\n% Print the Image...\nnewpath 10 40 M\n20 dict begin\n/pix 4 string def\n"
                       "gsave currentpoint translate 40 20 scale\n/cmap 256 string def\n"
                       "currentfile cmap readhexstring\n000102030405"),
              0u)
        << out;
    // The 14 skips "readhexstring" and its newline, so the table begins at its first digit. The
    // 256 entries make 512 digits, and 256 = 7 x 36 + 4 leaves four entries for the last line.
    size_t from = out.find("readhexstring\n") + 14, to = out.find("pop pop\n");
    std::string table = out.substr(from, to - from);
    int digits = 0;
    for (char ch : table) digits += isxdigit((unsigned char)ch) ? 1 : 0;
    EXPECT_EQ(digits, 512);
    EXPECT_NE(table.find("\nfcfdfeff\n"), std::string::npos);  // 36 entries a line
    EXPECT_NE(out.find("pop pop\n4 2 8\n[4 0 0 -2 0 2]\nrlebmapimage\n8300010200\n8301020001\n"
                       "end\ngrestore\n\n % End of Image \n"),
              std::string::npos)
        << out;

    cap.clear();
    MappedImage colour(4, 2, false);
    ASSERT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &src, &dst, &colour.image), 1);
    out = cap.text();
    EXPECT_NE(out.find("/pix 12 string def\n"), std::string::npos);
    EXPECT_NE(out.find("/cmap 768 string def\ncurrentfile cmap readhexstring\n00ff00"),
              std::string::npos);
    EXPECT_NE(out.find("rlecmapimage\n"), std::string::npos);
}

// The source is cut to the 3 x 3 image before the size is written: left 1, right 100, top 2,
// bottom 3 leaves columns 1 to 3 and one row, so 2 1. The 8 after the size is the depth in bits.
TEST(PsImage, SourceRectangleIsClampedToTheImage) {
    Capture cap;
    MappedImage img(3, 3, true);
    RECT dst{0, 30, 0, 30};
    struct {
        RECT src;
        const char *size;
    } cases[] = {
        {{-5, 100, -5, 100}, "3 3 8\n"},
        {{1, 100, 2, 3}, "2 1 8\n"},
        {{0, 2, 0, 2}, "2 2 8\n"},
    };
    for (const auto &c : cases) {
        cap.clear();
        EXPECT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &c.src, &dst, &img.image), 1);
        EXPECT_NE(cap.text().find(c.size), std::string::npos) << c.size << cap.text();
    }
    cap.clear();
    // Left 5 lies beyond the image width of 3, so nothing remains to draw; the call succeeds and
    // no image dictionary is opened.
    RECT outside{5, 9, 0, 3};
    EXPECT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &outside, &dst, &img.image), 1);
    EXPECT_EQ(cap.text().find("dict begin"), std::string::npos);

    // Null pixels answer -1, while a missing rectangle or an image without the drawing capability
    // is a bad argument. The changes are made to copies, so img stays usable for the calls that
    // follow.
    PS_ImageData noPixels = img.data;
    noPixels.pixels = nullptr;
    PS_Image bad = img.image;
    bad.data = &noPixels;
    EXPECT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &dst, &dst, &bad), -1);
    bad = img.image;
    bad.capabilities = 0;
    EXPECT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &dst, &dst, &bad), RC_BAD_ARGUMENT);
    EXPECT_EQ(cap.t.DrawImage(&cap.dev, nullptr, nullptr, &dst, &img.image), RC_BAD_ARGUMENT);
    EXPECT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &dst, nullptr, &img.image), RC_BAD_ARGUMENT);
}

// Every operation on one page: the interpreter draws it without an error,
// shapes and images land where and in the colours asked, and the text reads
// back.
TEST(PsPage, EveryOperationRendersWhereItWasAsked) {
    if (!haveGhostscript()) GTEST_SKIP() << "no ghostscript";
    Capture cap;
    const PrintDevice &t = cap.t;
    PS_Device *d = &cap.dev;
    PS_Color red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    t.Translate(d, 36, 36);  // everything below is 36 points further

    PS_Font *times = cap.font(0, "Times", 14), *bold = cap.font(1, "Times", 12);
    PS_Font *courier = cap.font(16, "Courier", 10), *italic = cap.font(3, "Times", 12);
    PS_Point p{36, 0};
    t.DrawText(d, 0, times, &kBlack, nullptr, "Printed (by) the browser", 24, &p, nullptr);
    p = PS_Point{500, 30};
    t.DrawText(d, PS_TEXT_RIGHT | PS_TEXT_BASELINE, bold, &red, nullptr, "Right edge", 10, &p,
               nullptr);
    p = PS_Point{270, 60};
    RECT clip{0, 540, 40, 80};
    t.DrawText(d, PS_TEXT_CENTER | PS_TEXT_BOTTOM, courier, &blue, nullptr, "centred\ttext", 12, &p,
               &clip);
    p = PS_Point{36, 90};
    t.DrawText(d, 0, italic, &kBlack, nullptr, "Bold italic", 11, &p, nullptr);

    // With the 36 points added, the square covers x 100 to 200 and y 150 to 250, so the sample
    // (150, 200) is its middle and (90, 145) lies just outside.
    PS_Point square[4] = {{64, 114}, {164, 114}, {164, 214}, {64, 214}};
    t.FillPolygon(d, &blue, square, 4);
    PS_Point line[3] = {{200, 114}, {300, 214}, {400, 114}};
    t.DrawPolyline(d, &red, line, 3);
    RECT box{420, 520, 114, 214};
    t.DrawRectangle(d, 0, &green, &box, nullptr);
    PS_Point radii{8, 8};
    RECT inner{440, 500, 134, 194};
    t.DrawRectangle(d, 1, &red, &inner, &radii);

    RECT oval{264, 364, 264, 364};  // centre (314, 314) before the origin
    t.FillEllipse(d, &green, &oval, nullptr, nullptr);
    // The centre lands on (150, 350). From right to top the wedge fills the upper right quarter,
    // so (170, 330) is red and the opposite (130, 370) stays white.
    RECT wedge{64, 164, 264, 364};  // centre (114, 314)
    PS_Point right{164, 314}, top{114, 264};
    t.FillEllipse(d, &red, &wedge, &right, &top);
    RECT ring{420, 520, 264, 364};
    t.DrawEllipse(d, &blue, &ring, nullptr, nullptr);
    t.DrawEllipse(d, &kBlack, &ring, &right, &top);

    // 2 x 2 pixels: red, green / blue, white (rows hold blue, green, red).
    uint8_t bgr[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    PS_ImageData rgbData{bgr, 24, 2, 2, 0, -1, 256, nullptr};
    PS_Image rgb{PS_CAN_DRAW_IMAGES, 2, 2, &rgbData};
    RECT whole{0, 2, 0, 2}, rgbDst{64, 164, 414, 514};
    t.DrawImage(d, nullptr, &whole, &rgbDst, &rgb);

    // Entries start at zero, so setting one channel gives a pure colour. Index 0 is made white,
    // which shows that the pixels go through the map and are not taken as grey levels.
    std::vector<PS_XColor> map(256);
    map[1].red = 0xffff;
    map[2].green = 0xffff;
    map[3].blue = 0xffff;
    map[0].red = map[0].green = map[0].blue = 0xffff;
    uint8_t indices[4] = {1, 2, 3, 0};
    PS_ImageData mapData{indices, 8, 2, 2, 0, -1, 4, map.data()};
    PS_Image mapped{PS_CAN_DRAW_IMAGES, 2, 2, &mapData};
    RECT mapDst{264, 364, 414, 514};
    t.DrawImage(d, nullptr, &whole, &mapDst, &mapped);

    std::vector<PS_XColor> greys(256);
    for (int i = 0; i < 256; i++)
        greys[i].red = greys[i].green = greys[i].blue = (uint16_t)(i * 257);
    uint8_t levels[4] = {0, 64, 128, 255};
    PS_ImageData greyData{levels, 8, 2, 2, 0, -1, 256, greys.data()};
    PS_Image grey{PS_CAN_DRAW_IMAGES, 2, 2, &greyData};
    RECT greyDst{420, 520, 414, 514};
    t.DrawImage(d, nullptr, &whole, &greyDst, &grey);
    // Translations add up, so this one brings the origin back to (0, 0) and the clip below matches
    // the page exactly.
    t.Translate(d, -36, -36);
    RECT pageClip{0, 612, 0, 792};
    t.PushClipRectangle(d, &pageClip);
    t.PopClipRectangle(d);

    std::string ps = document(cap.text());
    Raster r = render(ps);
    ASSERT_TRUE(r.ok) << r.log;
    PS_Color white{255, 255, 255};
    struct {
        int x, y;
        PS_Color want;
        const char *what;
    } samples[] = {
        {150, 200, blue, "filled square"},
        {90, 145, white, "outside the square"},
        {350, 350, green, "filled ellipse"},
        {300, 300, white, "corner outside the ellipse"},
        {170, 330, red, "wedge above and right of its centre"},
        {130, 370, white, "wedge below and left of its centre"},
        {125, 475, red, "image top left"},
        {175, 475, green, "image top right"},
        {125, 525, blue, "image bottom left"},
        {175, 525, white, "image bottom right"},
        {325, 475, red, "mapped top left"},
        {375, 475, green, "mapped top right"},
        {325, 525, blue, "mapped bottom left"},
        {375, 525, white, "mapped bottom right"},
        {480, 475, PS_Color{0, 0, 0}, "grey 0"},
        {530, 475, PS_Color{64, 64, 64}, "grey 64"},
        {480, 525, PS_Color{128, 128, 128}, "grey 128"},
        {530, 525, white, "grey 255"},
    };
    for (const auto &s : samples) EXPECT_TRUE(colorNear(r.at(s.x, s.y), s.want)) << s.what;

    // The same page is run through two more output devices. The first checks that a second
    // renderer accepts it; the second reads the text back, which the colour samples do not cover.
    std::string path = writeTemp("ostrel-text.ps", ps);
    std::string png = tempPath("ostrel-page.png");
    int status = -1;
    std::string log = run(
        "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -sOutputFile=" + png + " " + path,
        &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_EQ(access(png.c_str(), R_OK), 0);
    unlink(png.c_str());
    std::string text =
        run("/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- " + path,
            &status);
    unlink(path.c_str());
    EXPECT_EQ(status, 0) << text;
    for (const char *want : {"Printed (by) the browser", "Right edge", "centred", "Bold italic"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

// Rows longer than a PostScript string are read in pieces that divide them.
TEST(PsPage, RowsWiderThanAStringStillPrint) {
    if (!haveGhostscript()) GTEST_SKIP() << "no ghostscript";
    Capture cap;
    // Three bytes per pixel make rows of 90000 bytes, more than the 65535 a PostScript string can
    // hold, so they are read as two pieces of 45000. The left half is red, byte 2 of a pixel, and
    // the right half blue, byte 0.
    const int w = 30000;
    std::vector<uint8_t> bgr((size_t)w * 2 * 3);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < w; x++) bgr[((size_t)y * w + x) * 3 + (x < w / 2 ? 2 : 0)] = 255;
    PS_ImageData data{bgr.data(), 24, w, 2, 0, -1, 256, nullptr};
    PS_Image img{PS_CAN_DRAW_IMAGES, w, 2, &data};
    RECT src{0, w, 0, 2}, dst{100, 300, 100, 200};
    ASSERT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &src, &dst, &img), 1);

    // 70007 is 7 x 10001 and has no smaller divisor, so the pieces become 10001 bytes. Pieces must
    // divide the row evenly, or a read would run over into the next row.
    const int wide = 70007;  // grey rows are split in seven pieces
    MappedImage grey(wide, 2, true);
    RECT gsrc{0, wide, 0, 2}, gdst{100, 300, 300, 400};
    ASSERT_EQ(cap.t.DrawImage(&cap.dev, nullptr, &gsrc, &gdst, &grey.image), 1);
    std::string out = cap.text();
    EXPECT_NE(out.find("/pix 45000 string def\n"), std::string::npos);
    EXPECT_NE(out.find("/pix 10001 string def\n"), std::string::npos);

    Raster r = render(document(out));
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_TRUE(colorNear(r.at(150, 150), PS_Color{255, 0, 0}));
    EXPECT_TRUE(colorNear(r.at(250, 150), PS_Color{0, 0, 255}));
    // The pixels cycle through grey 0, 1 and 2, so whichever ones land on this point, the colour
    // is within 2 of (1, 1, 1).
    EXPECT_TRUE(colorNear(r.at(200, 350), PS_Color{1, 1, 1}, 2));
}

// A printer without colour images draws them in grey through the prolog's
// own colorimage.
TEST(PsPage, PrologGreysColourImagesWhereColourIsMissing) {
    if (!haveGhostscript()) GTEST_SKIP() << "no ghostscript";
    std::string prolog = PS_PrologText;
    // Renaming the looked-up operator makes the search fail, so the prolog falls back on its own
    // version. The loop ends because the new text has "o", not "/", before "colorimage" and is not
    // found again.
    for (size_t at; (at = prolog.find("/colorimage where")) != std::string::npos;)
        prolog.replace(at, 17, "/nocolorimage where");
    Capture cap;
    uint8_t bgr[6] = {0, 0, 255, 255, 0, 0};  // red, blue
    PS_ImageData data{bgr, 24, 2, 1, 0, -1, 256, nullptr};
    PS_Image img{PS_CAN_DRAW_IMAGES, 2, 1, &data};
    RECT src{0, 2, 0, 1}, dst{100, 300, 100, 200};
    cap.t.DrawImage(&cap.dev, nullptr, &src, &dst, &img);
    MappedImage mapped(2, 1, false);  // indices 0, 1: (0, 255, 0) and (1, 254, 1)
    RECT mdst{100, 300, 300, 400};
    cap.t.DrawImage(&cap.dev, nullptr, &src, &mdst, &mapped.image);

    Raster r = render(document(cap.text(), prolog));
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_TRUE(colorNear(r.at(150, 150), PS_Color{79, 79, 79}));  // 20 x 255 / 64
    EXPECT_TRUE(colorNear(r.at(250, 150), PS_Color{47, 47, 47}));  // 12 x 255 / 64
    // Index 0 is pure green, and 32 x 255 / 64 = 127.5 is cut to 127. The weights 20, 32 and 12
    // add up to 64, so white would stay white.
    EXPECT_TRUE(colorNear(r.at(150, 350), PS_Color{127, 127, 127}));
}
