/*
 * Checks the HTML tag, attribute and entity tables together with the lookups that search them. The
 * first two tests walk the whole tables, one testing the order of names, the other testing each
 * row against the macro list that also yields the tag and attribute numbers. The later tests use
 * chosen names to pin down case handling, misses and entity bytes. The last one needs a shell and
 * /usr/bin/python3, whose entity table serves as an independent reference. The tests read the
 * shared HTML_Dtd and change nothing in it, so they can run in any order.
 */
#include "html/engine/dtd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each neighbouring pair must compare strictly less, so a duplicate name fails as well as a
// misplaced one. Lookups are compared by address or index, which proves that they return the
// table's own row and not merely an equal one.
TEST(Dtd, TablesAreSortedForTheirSearches) {
    ASSERT_EQ(HTML_Dtd.tagCount, 93);
    ASSERT_EQ(HTML_Dtd.entityCount, 71);
    for (int t = 0; t < HTML_Dtd.tagCount; t++) {
        const HTMLTagRow &row = HTML_Dtd.tags[t];
        if (t) {
            EXPECT_LT(HTML_StrCaseCmp(HTML_Dtd.tags[t - 1].name, row.name), 0) << row.name;
        }
        EXPECT_LE(row.attributeCount, 32);
        EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, row.name), &row);
        for (int a = 0; a < row.attributeCount; a++) {
            if (a) {
                EXPECT_LT(HTML_StrCaseCmp(row.attributes[a - 1], row.attributes[a]), 0);
            }
            EXPECT_EQ(HTML_LookupAttribute(&row, row.attributes[a]), a);
        }
    }
    // Entity names are compared with strcmp because their case matters: "ETH" and "eth" are
    // separate entries with different values.
    for (int e = 1; e < HTML_Dtd.entityCount; e++)
        EXPECT_LT(std::strcmp(HTML_Dtd.entityNames[e - 1], HTML_Dtd.entityNames[e]), 0);
}

// The numbers and the table come from one list in dtd.h: the lookups must
// find every name of the list at its number, which a name out of order or a
// row that disagrees with the list breaks.
TEST(Dtd, EveryListedNameIsFoundAtItsNumber) {
    int tags = 0, attributes = 0;
// Expands inside the block that CHECK_TAG opens, so `row` here is the row just looked up for that
// tag.
#define CHECK_ATTRIBUTE(tag, attribute, name)                                                   \
    EXPECT_EQ(HTML_LookupAttribute(row, name), HTML_ATTR_##tag##_##attribute) << #tag " " name; \
    attributes++;
// The ASSERT on the address comes first because a failed lookup must end the test before
// row->model is read.
#define CHECK_TAG(tag, contentModel, list)                               \
    {                                                                    \
        const HTMLTagRow *row = HTML_LookupTag(&HTML_Dtd, #tag);         \
        ASSERT_EQ(row, &HTML_Dtd.tags[HTML_TAG_##tag]) << #tag;          \
        EXPECT_EQ(row->model, HTML_MODEL_##contentModel) << #tag;        \
        EXPECT_EQ(row->attributeCount, HTML_ATTR_##tag##_COUNT) << #tag; \
        tags++;                                                          \
        HTML_ATTRIBUTES_##list(CHECK_ATTRIBUTE, tag)                     \
    }
    HTML_TAG_LIST(CHECK_TAG)
#undef CHECK_TAG
#undef CHECK_ATTRIBUTE
    EXPECT_EQ(tags, HTML_Dtd.tagCount);
    // Comparing the totals from the list with those from the table also catches rows that the list
    // does not name.
    int rows = 0;
    for (int t = 0; t < HTML_Dtd.tagCount; t++) rows += HTML_Dtd.tags[t].attributeCount;
    EXPECT_EQ(attributes, rows);
}

TEST(Dtd, LookupsByName) {
    const HTMLTagRow *img = HTML_LookupTag(&HTML_Dtd, "img");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(HTML_TagNumber(&HTML_Dtd, img), HTML_TAG_IMG);
    EXPECT_EQ(img->model, HTML_MODEL_EMPTY);
    EXPECT_EQ(HTML_LookupAttribute(img, "src"), HTML_ATTR_IMG_SRC);
    // A longer name that starts with a real one must miss.
    EXPECT_EQ(HTML_LookupAttribute(img, "SRCX"), -1);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "Xmp")->model, HTML_MODEL_LITERAL);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "script")->model, HTML_MODEL_IGNORED);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "P")->model, HTML_MODEL_PHRASE);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "DIV"), nullptr);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, ""), nullptr);
    // The length limits the name to its first two characters, so "TDX" finds TD.
    EXPECT_EQ(HTML_LookupTagN(&HTML_Dtd, "TDX", 2), &HTML_Dtd.tags[HTML_TAG_TD]);
    EXPECT_EQ(HTML_LookupAttribute(HTML_LookupTag(&HTML_Dtd, "meta"), "http-equiv"),
              HTML_ATTR_META_HTTP_EQUIV);
}

TEST(Dtd, CaseInsensitiveComparison) {
    EXPECT_EQ(HTML_StrCaseCmp("Href", "hREF"), 0);
    EXPECT_LT(HTML_StrCaseCmp("H1", "HEAD"), 0);
    // When one name is a prefix of the other the result is exactly -1 or 1; otherwise it is the
    // difference of the lowercased characters, as the last check shows.
    EXPECT_EQ(HTML_StrCaseCmp("A", "AB"), -1);
    EXPECT_EQ(HTML_StrCaseCmp("AB", "A"), 1);
    EXPECT_EQ(HTML_StrCaseCmp("B", "a"), 'b' - 'a');
}

TEST(Dtd, EntityValuesAreLatin1) {
    struct Case {
        const char *name;
        const char *value;
    };
    const Case cases[] = {
        {"amp", "&"},      {"lt", "<"},       {"gt", ">"},        {"quot", "\""},
        {"nbsp", "\xA0"},  {"copy", "\xA9"},  {"reg", "\xAE"},    {"shy", ""},
        {"trade", "\x99"}, {"AElig", "\xC6"}, {"yuml", "\xFF"},   {"szlig", "\xDF"},
        {"ETH", "\xD0"},   {"thorn", "\xFE"}, {"Ntilde", "\xD1"}, {"eth", "\xF0"},
    };
    for (const Case &c : cases) {
        int n = HTML_LookupEntity(&HTML_Dtd, c.name);
        ASSERT_GE(n, 0) << c.name;
        EXPECT_STREQ(HTML_Dtd.entityValues[n], c.value) << c.name;
    }
    EXPECT_EQ(HTML_LookupEntity(&HTML_Dtd, "AMP"), -1);
    EXPECT_EQ(HTML_LookupEntity(&HTML_Dtd, "apos"), -1);
}

// Every entity but two carries its ISO 8859-1 code point as python's table
// gives it: "shy" produces nothing and "trade" the byte 0x99.
TEST(Dtd, EntityValuesAgreeWithPython) {
    // Python prints one code point per argument, in argument order, so the numbers come back in
    // table order. A name it does not know raises an error before anything is printed, and the
    // first read below then fails.
    std::string command =
        "/usr/bin/python3 -c 'import sys; from html.entities import name2codepoint as n; "
        "print(*(n[k] for k in sys.argv[1:]))'";
    for (int e = 0; e < HTML_Dtd.entityCount; e++)
        command += std::string(" ") + HTML_Dtd.entityNames[e];
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (int e = 0; e < HTML_Dtd.entityCount; e++) {
        int codePoint = -1;
        ASSERT_EQ(fscanf(pipe, "%d", &codePoint), 1) << HTML_Dtd.entityNames[e];
        std::string name = HTML_Dtd.entityNames[e];
        std::string value = HTML_Dtd.entityValues[e];
        // The number has already been read for these two names as well, which keeps the pipe in
        // step with the table. For the rest, the code point narrowed to one byte must be the whole
        // value: 233 becomes the single byte 0xE9.
        if (name == "shy") EXPECT_EQ(value, "");
        else if (name == "trade") EXPECT_EQ(value, "\x99");
        else EXPECT_EQ(value, std::string(1, static_cast<char>(codePoint))) << name;
    }
    // pclose gives the exit status of the command, so zero also confirms that python ended
    // normally.
    EXPECT_EQ(pclose(pipe), 0);
}

}  // namespace
