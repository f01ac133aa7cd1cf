/*
 * Checks the AFM parser, its keyword table and its width and kerning lookups, first against a
 * small font text written here and then against the built-in texts. The parse and lookup tests
 * start from kSmall: replaced() swaps a piece of it to make a broken or variant text, and Parsed
 * runs the text through AFM_ParseText and frees the record when it goes out of scope. The tests
 * then compare the result code and the record with numbers known from the text, so an edit to
 * kSmall must be matched in the expected values and in the search strings.
 */
#include "print/afm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "print/afm_builtin.h"

namespace {

// Ties the record to a scope, so that it is freed after a failed parse too, or when an ASSERT
// leaves the test early. A record pointer taken from info must not outlive it.
struct Parsed {
    AFM_FontInfo *info = nullptr;
    int result = 0;
    explicit Parsed(const std::string &text, int flags = AFM_PRINT_FLAGS) {
        result = AFM_ParseText(text.data(), text.size(), &info, flags);
    }
    ~Parsed() { AFM_FreeFontInfo(info); }
};

// The announced counts match the lines that follow: 5 characters, 3 pairs, 1 track, 1 composite.
// Some entries are there for one check: A V is listed twice with different amounts, f carries two
// ligatures, and Aring has code -1 and a two-part width.
const char kSmall[] =
    "StartFontMetrics 2.0\n"
    "Comment a small font\n"
    "FontName Small-Roman\n"
    "FullName Small Roman Font\n"
    "FamilyName Small\n"
    "Weight Medium\n"
    "ItalicAngle -12.5\n"
    "IsFixedPitch false\n"
    "FontBBox -10 -200 900 800\n"
    "UnderlinePosition -100\n"
    "UnderlineThickness 50\n"
    "Version 001.002\n"
    "Notice Free to use.\n"
    "EncodingScheme AdobeStandardEncoding\n"
    "CapHeight 650\n"
    "XHeight 450\n"
    "Ascender 700\n"
    "Descender -210\n"
    "StartCharMetrics 5\n"
    "C 32 ; WX 250 ; N space ; B 0 0 0 0 ;\n"
    "C 65 ; WX 700 ; N A ; B 10 0 690 680 ;\n"
    "C 86 ; WX 650 ; N V ; B 5 -10 640 680 ;\n"
    "C 102 ; WX 330 ; N f ; B 20 0 380 690 ; L i fi ; L l fl ;\n"
    "C -1 ; W 500 20 ; N Aring ; B 10 0 690 900 ;\n"
    "EndCharMetrics\n"
    "StartKernData\n"
    "StartKernPairs 3\n"
    "KPX A V -80\n"
    "KP V A -60 5\n"
    "KPX A V -10\n"
    "EndKernPairs\n"
    "StartTrackKern 1\n"
    "TrackKern -1 6 0.1 72 -1.5\n"
    "EndTrackKern\n"
    "EndKernData\n"
    "StartComposites 1\n"
    "CC Aring 2 ; PCC A 0 0 ; PCC ring 200 220 ;\n"
    "EndComposites\n"
    "EndFontMetrics\n";

// Changes the first occurrence only. When the pattern is absent the test is marked failed but goes
// on with the text unchanged, so a stale search string shows up here and not just as a puzzling
// parse result.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(AfmKeywords, TableIsSortedAndEveryKeywordFindsItsNumber) {
    for (int i = 0; i < AFM_NOT_KEYWORD; i++) {
        // A keyword's number is its index in the table, so a new entry shifts the numbers of those
        // after it.
        EXPECT_EQ(AFM_Keyword(AFM_KeywordTable[i]), i) << AFM_KeywordTable[i];
        if (i > 0) {
            // Strictly less, by byte value: this rules out duplicates as well as wrong order.
            EXPECT_LT(strcmp(AFM_KeywordTable[i - 1], AFM_KeywordTable[i]), 0);
        }
    }
    // Near misses: the empty string, wrong case, a different last letter, and a keyword with one
    // letter too many.
    for (const char *other : {"", "c", "KPY", "StartFontMetricsX", "Zz", "A"})
        EXPECT_EQ(AFM_Keyword(other), AFM_NOT_KEYWORD) << other;
}

TEST(AfmParse, ReadsEverySectionOfAFullFile) {
    // 63 sets the six lowest flag bits, and the six parts gfi, cmi, cwi, pkd, tkd and ccd are all
    // checked below.
    Parsed p(kSmall, 63);
    ASSERT_EQ(p.result, AFM_OK);
    const AFM_GlobalInfo *g = p.info->gfi;
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->afmVersion, "2.0");
    EXPECT_STREQ(g->fontName, "Small-Roman");
    EXPECT_STREQ(g->fullName, "Small Roman Font");
    EXPECT_STREQ(g->familyName, "Small");
    EXPECT_STREQ(g->weight, "Medium");
    EXPECT_FLOAT_EQ(g->italicAngle, -12.5f);
    EXPECT_EQ(g->isFixedPitch, 0);
    EXPECT_EQ(g->fontBBox.llx, -10);
    EXPECT_EQ(g->fontBBox.ury, 800);
    EXPECT_EQ(g->underlinePosition, -100);
    EXPECT_STREQ(g->version, "001.002");
    EXPECT_STREQ(g->notice, "Free to use.");
    EXPECT_STREQ(g->encodingScheme, "AdobeStandardEncoding");
    EXPECT_EQ(g->capHeight, 650);
    EXPECT_EQ(g->xHeight, 450);
    EXPECT_EQ(g->ascender, 700);
    EXPECT_EQ(g->descender, -210);

    ASSERT_EQ(p.info->numOfChars, 5);
    // Characters are kept in file order: f is the fourth line, so index 3, though its code is 102.
    const AFM_CharMetric &f = p.info->cmi[3];
    EXPECT_EQ(f.code, 102);
    EXPECT_STREQ(f.name, "f");
    ASSERT_NE(f.ligs, nullptr);
    EXPECT_STREQ(f.ligs->successor, "i");
    EXPECT_STREQ(f.ligs->ligature, "fi");
    ASSERT_NE(f.ligs->next, nullptr);
    EXPECT_STREQ(f.ligs->next->ligature, "fl");
    const AFM_CharMetric &aring = p.info->cmi[4];
    EXPECT_EQ(aring.code, -1);
    EXPECT_EQ(aring.wx, 500);
    // W gives both an x and a y width, where WX gives x alone.
    EXPECT_EQ(aring.wy, 20);
    EXPECT_EQ(aring.charBBox.ury, 900);
    ASSERT_NE(p.info->cwi, nullptr);
    // Unlike cmi, this table is indexed by character code: 65 is A.
    EXPECT_EQ(p.info->cwi[65], 700);

    // The repeated A V pair counts too; the parser does not merge duplicates.
    ASSERT_EQ(p.info->numOfPairs, 3);
    EXPECT_EQ(p.info->pkd[1].xamt, -60);
    EXPECT_EQ(p.info->pkd[1].yamt, 5);
    ASSERT_EQ(p.info->numOfTracks, 1);
    EXPECT_FLOAT_EQ(p.info->tkd[0].maxKernAmt, -1.5f);
    ASSERT_EQ(p.info->numOfComps, 1);
    ASSERT_EQ(p.info->ccd[0].numOfPieces, 2);
    EXPECT_STREQ(p.info->ccd[0].pieces[1].pccName, "ring");
    EXPECT_EQ(p.info->ccd[0].pieces[1].deltay, 220);
}

TEST(AfmParse, SectionsNotAskedForAreSkipped) {
    Parsed p(kSmall, AFM_WANT_GLOBAL);
    ASSERT_EQ(p.result, AFM_OK);
    EXPECT_NE(p.info->gfi, nullptr);
    EXPECT_EQ(p.info->cmi, nullptr);
    EXPECT_EQ(p.info->cwi, nullptr);
    EXPECT_EQ(p.info->pkd, nullptr);
    EXPECT_EQ(p.info->tkd, nullptr);
    EXPECT_EQ(p.info->ccd, nullptr);
}

TEST(AfmParse, ErrorsAreReportedAndTheRecordIsKept) {
    // One broken text and the result it must give; what names the case in failure messages. With
    // the default flags, wrong character and pair counts are errors, but the absurd piece count
    // still gives AFM_OK.
    struct Case {
        const char *what;
        std::string text;
        int result;
    } cases[] = {
        {"unknown global keyword", replaced(kSmall, "Weight Medium\n", "Weight Medium\nStdHW 28\n"),
         AFM_PARSE_ERROR},
        {"more characters than announced",
         replaced(kSmall, "StartCharMetrics 5", "StartCharMetrics 4"), AFM_PARSE_ERROR},
        {"fewer characters than announced",
         replaced(kSmall, "StartCharMetrics 5", "StartCharMetrics 6"), AFM_PARSE_ERROR},
        {"more kern pairs than announced", replaced(kSmall, "StartKernPairs 3", "StartKernPairs 2"),
         AFM_PARSE_ERROR},
        {"fewer kern pairs than announced",
         replaced(kSmall, "StartKernPairs 3", "StartKernPairs 9"), AFM_PARSE_ERROR},
        {"italic angle out of range", replaced(kSmall, "ItalicAngle -12.5", "ItalicAngle 1e999"),
         AFM_PARSE_ERROR},
        {"absurd character count",
         replaced(kSmall, "StartCharMetrics 5", "StartCharMetrics 2000000000"), AFM_PARSE_ERROR},
        {"absurd pair count", replaced(kSmall, "StartKernPairs 3", "StartKernPairs 2147483647"),
         AFM_PARSE_ERROR},
        {"absurd piece count", replaced(kSmall, "CC Aring 2", "CC Aring 1999999999"), AFM_OK},
        {"no EndFontMetrics", replaced(kSmall, "EndFontMetrics\n", ""), AFM_EARLY_EOF},
        {"cut in the character metrics", std::string(kSmall, strstr(kSmall, "C 86")),
         AFM_EARLY_EOF},
        {"empty text", "", AFM_EARLY_EOF},
    };
    for (const Case &c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.result, c.result) << c.what;
        // A record is expected even for the empty text, and the check below reads through it.
        ASSERT_NE(p.info, nullptr) << c.what;
        // The empty text has no FontName to compare.
        if (!c.text.empty()) {
            EXPECT_STREQ(p.info->gfi->fontName, "Small-Roman") << c.what;
        }
    }
    // The values after an unknown keyword are still read.
    Parsed p(replaced(kSmall, "Weight Medium\n", "Weight Medium\nStdHW 28\n"));
    EXPECT_EQ(p.info->gfi->ascender, 700);
    EXPECT_EQ(p.info->numOfChars, 5);
}

TEST(AfmParse, AcceptsCarriageReturnLineEndsAndColonTokens) {
    std::string crlf;
    for (const char *c = kSmall; *c; c++) {
        if (*c == '\n') crlf += '\r';
        crlf += *c;
    }
    Parsed p(crlf);
    ASSERT_EQ(p.result, AFM_OK);
    // This value runs to the end of its line, so a carriage return left on it would make the
    // comparison fail.
    EXPECT_STREQ(p.info->gfi->fullName, "Small Roman Font");
    EXPECT_STREQ(p.info->gfi->notice, "Free to use.");
    EXPECT_EQ(p.info->numOfPairs, 3);

    // "FontName: X" reads the colon as the name, like any other token.
    Parsed colon(replaced(kSmall, "FontName Small-Roman", "FontName :Small"));
    // Only the name is checked here, not the parse result.
    EXPECT_STREQ(colon.info->gfi->fontName, ":");
}

TEST(AfmParse, OverlongTokensAreCutNotOverrun) {
    std::string name(10000, 'x');
    Parsed p(replaced(kSmall, "FontName Small-Roman", "FontName " + name));
    EXPECT_EQ(p.result, AFM_OK);
    // The 5905 letters beyond the limit are dropped, not read as a further token: that would be an
    // unknown keyword, and the result above would not be AFM_OK.
    EXPECT_EQ(strlen(p.info->gfi->fontName), 4095u);
}

TEST(AfmLookup, WidthsAndKerningFollowFileOrder) {
    Parsed p(kSmall);
    ASSERT_EQ(p.result, AFM_OK);
    EXPECT_EQ(AFM_CharWidth(p.info, 'A'), 700);
    EXPECT_EQ(AFM_CharWidth(p.info, ' '), 250);
    EXPECT_EQ(AFM_CharWidth(p.info, 'f'), 330);  // not at index code - 32: found by search
    // A character without metrics measures 0, not an error.
    EXPECT_EQ(AFM_CharWidth(p.info, 'B'), 0);
    EXPECT_EQ(AFM_CharWidth(p.info, 0), 0);
    EXPECT_EQ(AFM_KernAmount(p.info, 'A', 'V'), -80);  // the first of two pairs
    // The text names pairs by glyph, the lookup takes characters. Of the KP amounts -60 and 5, the
    // horizontal one is returned.
    EXPECT_EQ(AFM_KernAmount(p.info, 'V', 'A'), -60);
    EXPECT_EQ(AFM_KernAmount(p.info, 'A', 'A'), 0);
    EXPECT_EQ(AFM_KernAmount(p.info, 'A', 'B'), 0);
}

TEST(AfmBuiltin, EveryBuiltinTextParsesCleanly) {
    // Must keep the order of PRINT_BuiltinAfmText, as both are read with the same index.
    const char *names[] = {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic",
                           "Courier"};
    for (int i = 0; i < PRINT_BUILTIN_FONT_COUNT; i++) {
        Parsed p(std::string(PRINT_BuiltinAfmText[i], PRINT_BuiltinAfmLength[i]));
        EXPECT_EQ(p.result, AFM_OK) << names[i];
        ASSERT_NE(p.info->gfi, nullptr);
        EXPECT_STREQ(p.info->gfi->fontName, names[i]);
        EXPECT_EQ(p.info->numOfChars, 315) << names[i];
        // These two search the text itself, not the record, so the build step must keep the
        // comment and notice lines. strstr relies on the terminating NUL that the length leaves
        // out.
        EXPECT_NE(strstr(PRINT_BuiltinAfmText[i], "Comment Modified:"), nullptr);
        EXPECT_NE(strstr(PRINT_BuiltinAfmText[i], "Adobe Systems Incorporated"), nullptr);
    }
}
