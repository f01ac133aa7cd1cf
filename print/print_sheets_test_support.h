// Printed sheets read back by ghostscript: the runs of text of every sheet
// with their positions, and every sheet as a picture, on paper of a given
// size.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "include/rect.h"
#include "media/view_test_support.h"
#include "print/ps_device.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace print_sheets {

// The paper ghostscript lays a sheet on, in points.
struct Paper {
    int width, height;
};
const Paper kLetter = {612, 792};
const Paper kA4 = {595, 841};

inline std::string PaperArguments(const Paper &paper) {
    return "-dDEVICEWIDTHPOINTS=" + std::to_string(paper.width) +
           " -dDEVICEHEIGHTPOINTS=" + std::to_string(paper.height) + " -dFIXEDMEDIA ";
}

// A run of text as ghostscript reads it off a sheet: its characters (UTF-8)
// with where each starts, where the last one ends, its baseline (points from
// the sheet's top), its font and size.
struct TextRun {
    std::vector<std::pair<std::string, double>> chars;
    double right = 0, baseline = 0, size = 0;
    std::string font;
    std::string text() const {
        std::string t;
        for (const auto &c : chars) t += c.first;
        return t;
    }
};

inline std::string Utf8(unsigned code) {
    std::string out;
    if (code < 0x80) {
        out += char(code);
    } else {
        out += char(0xc0 | (code >> 6));
        out += char(0x80 | (code & 0x3f));
    }
    return out;
}

// The character of a txtwrite c="" attribute.
inline std::string XmlCharacter(const std::string &c) {
    if (c == "&amp;") return "&";
    if (c == "&lt;") return "<";
    if (c == "&gt;") return ">";
    if (c == "&quot;") return "\"";
    if (c == "&apos;") return "'";
    if (c.rfind("&#x", 0) == 0) return Utf8(unsigned(std::stoul(c.substr(3), nullptr, 16)));
    return c;
}

// The runs of text of every sheet of a PostScript file (kept in the folder
// PRINT_TEST_KEEP names, when it is set).
inline std::vector<std::vector<TextRun>> RunsOfSheets(const std::string &path,
                                                      const Paper &paper = kLetter) {
    if (const char *keep = std::getenv("PRINT_TEST_KEEP"))
        testsupport::WriteFile(std::string(keep) + "/sheets.ps", testsupport::ReadFile(path));
    const std::string xml = testsupport::RunCommand(
        "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -dTextFormat=0 " +
            PaperArguments(paper) + "-sOutputFile=- " + path,
        60);
    static const std::regex span(
        R"re(<span bbox="\S+ (\S+) \S+ \S+" font="([^"]*)" size="(\S+)">)re");
    static const std::regex character(R"re(<char bbox="(\S+) \S+ (\S+) \S+" c="([^"]*)"/>)re");
    std::vector<std::vector<TextRun>> sheets;
    std::istringstream lines(xml);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.rfind("<page>", 0) == 0) {
            sheets.emplace_back();
        } else if (std::regex_search(line, m, span) && !sheets.empty()) {
            TextRun run;
            run.baseline = std::stod(m[1]);
            run.font = m[2];
            run.size = std::stod(m[3]);
            sheets.back().push_back(run);
        } else if (std::regex_search(line, m, character) && !sheets.empty() &&
                   !sheets.back().empty()) {
            sheets.back().back().chars.emplace_back(XmlCharacter(m[3]), std::stod(m[1]));
            sheets.back().back().right = std::stod(m[2]);
        }
    }
    return sheets;
}

// Renders every sheet of a PostScript file at `dpi` dots per inch.
inline std::vector<view_test::Rgb> RenderSheets(const std::string &path,
                                                const Paper &paper = kLetter, int dpi = 72) {
    testsupport::TempDir dir("ostrel-sheets-");
    testsupport::RunCommand("/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw " +
                                PaperArguments(paper) + "-r" + std::to_string(dpi) +
                                " -sOutputFile=" + dir.path + "/sheet%03d.ppm " + path,
                            60);
    std::vector<view_test::Rgb> sheets;
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/sheet%03d.ppm", i);
        const std::string ppm = testsupport::ReadFile(dir.path + name);
        if (ppm.empty()) break;
        const media_test::Pnm pnm = media_test::ParsePnm(ppm);
        view_test::Rgb rgb;
        rgb.width = pnm.width;
        rgb.height = pnm.height;
        rgb.samples = pnm.samples;
        sheets.push_back(rgb);
    }
    return sheets;
}

// A line of text as the PostScript draws it in a box: the rectangle that
// clips it, its x and baseline, how it stands to x ("left", "center" or
// "right"), its font and size.
struct DrawnText {
    RECT clip;
    int x, baseline;
    std::string font;
    int size;
    std::string how;
    // Where the text starts when it is `width` wide.
    double Left(double width) const {
        return how == "center" ? x - width / 2 : how == "right" ? x - width : x;
    }
};

// How the PostScript draws each of `texts` (each once, in a clipped box), in
// the order of `texts`; a text it does not draw so is left out.
inline std::vector<DrawnText> DrawnTexts(const std::string &postscript,
                                         const std::vector<std::string> &texts) {
    static const std::regex drawn(
        R"re((-?\d+) (-?\d+) (-?\d+) (-?\d+) pushcliprectangle\n /(\S+) findfont +(\d+) scalefont[^\n]*\n (-?\d+) (-?\d+) \(([^\n]*)\) myshowtext(\w+)\n)re");
    std::map<std::string, DrawnText> found;
    for (std::sregex_iterator m(postscript.begin(), postscript.end(), drawn), end; m != end; ++m) {
        const std::smatch &g = *m;
        found[g[9]] =
            DrawnText{RECT{std::stoi(g[1]), std::stoi(g[3]), std::stoi(g[2]), std::stoi(g[4])},
                      std::stoi(g[7]),
                      std::stoi(g[8]),
                      g[5],
                      std::stoi(g[6]),
                      g[10]};
    }
    std::vector<DrawnText> out;
    for (const std::string &text : texts)
        if (found.count(text)) out.push_back(found[text]);
    return out;
}

// The interpreter's stringwidth of each text in the font and size it is
// drawn in (the fonts as the prolog encodes them).
inline std::vector<double> InterpreterWidths(const std::vector<std::string> &texts,
                                             const std::vector<DrawnText> &drawn) {
    std::string ps = "save\n" + std::string(PS_PrologText);
    for (size_t i = 0; i < texts.size() && i < drawn.size(); ++i) {
        ps += "/" + drawn[i].font + " findfont " + std::to_string(drawn[i].size) +
              " scalefont setfont (";
        for (unsigned char c : texts[i]) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            ps += octal;
        }
        ps += ") stringwidth pop =\n";
    }
    testsupport::TempFile file("ostrel-widths-");
    testsupport::WriteFile(file.path, ps);
    std::istringstream in(testsupport::RunCommand(
        "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + file.path, 60));
    std::vector<double> widths;
    for (double w; in >> w;) widths.push_back(w);
    return widths;
}

// The PostScript with every clip rectangle left out, to see what a clip hid.
inline std::string Unclipped(const std::string &postscript) {
    const std::string end = "%%EndProlog\n";
    std::string out = postscript;
    const size_t at = out.find(end);
    if (at != std::string::npos)
        out.insert(at + end.size(), "/pushcliprectangle { pop pop pop pop gsave } bind def\n");
    return out;
}

}  // namespace print_sheets
