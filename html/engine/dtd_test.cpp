#include "html/engine/dtd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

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
    for (int e = 1; e < HTML_Dtd.entityCount; e++)
        EXPECT_LT(std::strcmp(HTML_Dtd.entityNames[e - 1], HTML_Dtd.entityNames[e]), 0);
}

// Tag and attribute numbers are rows of the tables above, written by hand in
// dtd.h: every enumerator must name the row its number points at, so a row
// added without renumbering is caught here.
std::string EnumeratorName(std::string text) {
    for (char &c : text)
        if (c == '-') c = '_';
    return text;
}

TEST(Dtd, EveryEnumeratorNamesItsRow) {
    std::ifstream header(std::string(OSTREL_SOURCE_DIR) + "/html/engine/dtd.h");
    ASSERT_TRUE(header.good());
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    const std::regex enumerator(R"((HTML_(TAG|ATTR)_(\w+)) = (\d+),)");
    int tags = 0, attributes = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), enumerator);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[3];
        const int number = std::stoi((*it)[4]);
        if ((*it)[2] == "TAG") {
            ASSERT_LT(number, HTML_Dtd.tagCount) << (*it)[1];
            EXPECT_EQ(name, EnumeratorName(HTML_Dtd.tags[number].name)) << (*it)[1];
            tags++;
            continue;
        }
        // HTML_ATTR_<tag>_<attribute>: some tag's attribute `number` must spell it.
        bool found = false;
        for (int t = 0; t < HTML_Dtd.tagCount && !found; t++) {
            const HTMLTagRow &row = HTML_Dtd.tags[t];
            const std::string prefix = EnumeratorName(row.name) + "_";
            found = number < row.attributeCount &&
                    name == prefix + EnumeratorName(row.attributes[number]);
        }
        EXPECT_TRUE(found) << (*it)[1] << " = " << number;
        attributes++;
    }
    EXPECT_EQ(tags, HTML_Dtd.tagCount);
    EXPECT_GT(attributes, 200);
}

TEST(Dtd, LookupsByName) {
    const HTMLTagRow *img = HTML_LookupTag(&HTML_Dtd, "img");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(HTML_TagNumber(&HTML_Dtd, img), HTML_TAG_IMG);
    EXPECT_EQ(img->model, HTML_MODEL_EMPTY);
    EXPECT_EQ(HTML_LookupAttribute(img, "src"), HTML_ATTR_IMG_SRC);
    EXPECT_EQ(HTML_LookupAttribute(img, "SRCX"), -1);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "Xmp")->model, HTML_MODEL_LITERAL);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "script")->model, HTML_MODEL_IGNORED);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "P")->model, HTML_MODEL_PHRASE);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, "DIV"), nullptr);
    EXPECT_EQ(HTML_LookupTag(&HTML_Dtd, ""), nullptr);
    EXPECT_EQ(HTML_LookupTagN(&HTML_Dtd, "TDX", 2), &HTML_Dtd.tags[HTML_TAG_TD]);
    EXPECT_EQ(HTML_LookupAttribute(HTML_LookupTag(&HTML_Dtd, "meta"), "http-equiv"),
              HTML_ATTR_META_HTTP_EQUIV);
}

TEST(Dtd, CaseInsensitiveComparison) {
    EXPECT_EQ(HTML_StrCaseCmp("Href", "hREF"), 0);
    EXPECT_LT(HTML_StrCaseCmp("H1", "HEAD"), 0);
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
        if (name == "shy") EXPECT_EQ(value, "");
        else if (name == "trade") EXPECT_EQ(value, "\x99");
        else EXPECT_EQ(value, std::string(1, static_cast<char>(codePoint))) << name;
    }
    EXPECT_EQ(pclose(pipe), 0);
}

}  // namespace
