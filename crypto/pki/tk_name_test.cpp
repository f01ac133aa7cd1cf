/*
 * Exercises the calls for names and name lists with GoogleTest, partly against literal
 * expectations and partly against certificates made by the openssl command line. For the openssl
 * comparison, two small parsers reduce both text formats to the same key and value pairs, so
 * differences in quoting and separators drop out. The other tests feed in text, AVAs or DER and
 * read the result back in another form, which makes the conversions check each other. The openssl
 * comparison can run only where sh, openssl and Python are available.
 */
#include "crypto/pki/tk_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "crypto/testing/peer.h"
#include "crypto/testing/pki_fixture.h"

using tk_test::Bytes;
using tk_test::Hex;
using tk_test::Unhex;

namespace {

// Owns one name handle for its scope. It must not be copied, because both copies would pass the
// same handle to TK_DestroyName.
struct Name {
    TK_Object *n = nullptr;
    Name() { TK_CreateName(&n); }
    ~Name() { TK_DestroyName(&n); }
    // Copies the text, which belongs to the name, so the result can outlive it. A failing call
    // yields "<error>", which then shows up in the mismatch message.
    std::string Text() {
        const char *t = nullptr;
        return TK_GetNameText(&t, n, nullptr) == 0 ? t : "<error>";
    }
    // Copies the DER out of the name's own storage. A failing call gives an empty vector and drops
    // the code, so tests of the code itself call TK_GetNameDER directly.
    Bytes Der() {
        unsigned char *d = nullptr;
        unsigned len = 0;
        if (TK_GetNameDER(&d, &len, n, nullptr)) return {};
        return Bytes(d, d + len);
    }
};

// Key and value in text order. The key carries a leading "+" when the field shares an RDN with the
// one before it, so comparing two lists also compares the grouping.
typedef std::vector<std::pair<std::string, std::string>> Fields;

// Expects a valid hex digit and does not check. Setting bit 0x20 folds upper case to lower: 'B'
// (0x42) becomes 'b' (0x62), giving 1 + 10 = 11.
int HexDigit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Our text, field by field: KEY = value, values plain, quoted or #hex.
// A field joined to the one before it in an RDN gets "+" before its key.
Fields OurFields(const std::string &t) {
    Fields out;
    std::string joined;
    size_t i = 0;
    while (i < t.size()) {
        // At the top of each round i stands on the first character of a key.
        size_t eq = t.find(" =", i);
        std::string key = t.substr(i, eq - i);
        bool t61 = t.compare(eq, 5, " =<> ") == 0;
        // Skips the equals sign and a tag marker if there is one. In "CN = Host" the space found
        // is at 4 and the value starts at 5; in "CN =<> x" it is at 6 and the value starts at 7.
        i = t.find(' ', eq + 2) + 1;
        std::string value;
        if (t[i] == '"') {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value. Separators inside the quotes are plain data here.
            for (i++; t[i] != '"'; i++) {
                if (t[i] == '\\') i++;
                value += t[i];
            }
            i++;
        } else if (t[i] == '#') {
            for (i++; i + 1 < t.size() && isxdigit((unsigned char)t[i]); i += 2)
                value += (char)(HexDigit(t[i]) << 4 | HexDigit(t[i + 1]));
        } else {
            // The nearer separator ends a plain value. npos is the largest size_t, so min picks
            // whichever separator exists, and npos is left only for the last field.
            size_t end = std::min(t.find(", ", i), t.find(" + ", i));
            value = t.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? t.size() : end;
        }
        // For example 0xF6 becomes C3 B6: 0xc0 | 3 and 0x80 | 0x36.
        if (t61) {  // openssl shows T61String bytes as Latin-1 in UTF-8
            std::string utf8;
            for (unsigned char c : value)
                utf8 += c < 0x80 ? std::string(1, (char)c)
                                 : std::string{(char)(0xc0 | c >> 6), (char)(0x80 | (c & 0x3f))};
            value = utf8;
        }
        out.push_back({joined + key, value});
        // Remembered for the next round: a space here begins " + ", while a comma begins ", ".
        // That is also why the step below is 3 or 2 characters.
        joined = i < t.size() && t[i] == ' ' ? "+" : "";
        if (i < t.size()) i += t[i] == ',' ? 2 : 3;
    }
    return out;
}

// openssl's RFC 2253 text: KEY=value with backslash escapes (\XX for bytes).
Fields RFC2253Fields(const std::string &t) {
    Fields out;
    std::string joined;
    size_t i = 0;
    while (i < t.size()) {
        size_t eq = t.find('=', i);
        std::string key = t.substr(i, eq - i), value;
        // Only an unescaped comma or plus ends the value, since the escape branch consumes the
        // character after a backslash.
        for (i = eq + 1; i < t.size() && t[i] != ',' && t[i] != '+'; i++) {
            if (t[i] == '\\') {
                // The two-digit form has to be tried first; otherwise "\C3" would be read as the
                // literal characters C3 instead of one byte.
                if (isxdigit((unsigned char)t[i + 1]) && isxdigit((unsigned char)t[i + 2])) {
                    value += (char)(HexDigit(t[i + 1]) << 4 | HexDigit(t[i + 2]));
                    // Passes the two digits; the loop's own increment passes the backslash.
                    i += 2;
                    continue;
                }
                i++;
            }
            value += t[i];
        }
        out.push_back({joined + key, value});
        joined = i < t.size() && t[i] == '+' ? "+" : "";
        // These separators are a single character, without the spaces that the toolkit's text has
        // around them.
        if (i < t.size()) i++;
    }
    return out;
}

TEST(Names, TextAgreesFieldByFieldWithOpenSSLAndReadsBack) {
    testsupport::TempDir dir("tkname");
    // The values hold separators, quotes, backslashes, a leading '#', angle brackets and a
    // non-ASCII letter, to make both texts use their escapes.
    std::vector<std::string> subjects = {
        "/C=US/O=Example Trust/OU=Unit+CN=Test Root",
        "/C=DE/ST=Nord, Rhein/L=K\xc3\xb6ln/O=A \\+ B/CN=x=y;z",
        "/CN=say \"hi\"/O=back\\\\slash/OU=#hash",
        "/O=lt<gt>/CN=trailing \\/ slash",
    };
    testsupport::WriteFile(dir.File("req.cnf"),
                           "[req]\ndistinguished_name = dn\nstring_mask = nombstr\n[dn]\n");
    // The commands are chained with &&, so a failure in one of them ends the script and shows in
    // the single status checked below.
    std::string script =
        "cd " + testsupport::ShellQuote(dir.path) + " && openssl genrsa -out k 1024 2>/dev/null";
    for (size_t i = 0; i < subjects.size(); i++) {
        std::string n = std::to_string(i);
        script += " && openssl req -config req.cnf -new -x509 -utf8 -key k -md5 -days 1 -subj " +
                  testsupport::ShellQuote(subjects[i]) + " -out " + n +
                  ".pem && openssl x509 -in " + n + ".pem -noout -subject -nameopt RFC2253 > " + n +
                  ".txt && openssl x509 -in " + n + ".pem -outform DER -out " + n + ".der";
    }
    int status = -1;
    tk_test::RunText("sh -c " + testsupport::ShellQuote(script), "", &status);
    ASSERT_EQ(0, status);
    for (size_t i = 0; i < subjects.size(); i++) {
        std::string n = std::to_string(i);
        std::string theirs = testsupport::ReadFile(dir.File(n + ".txt"));
        // Drops openssl's "subject=" label, up to the first equals sign only, because the name has
        // more of them.
        theirs = theirs.substr(theirs.find('=') + 1);
        theirs.erase(theirs.find_last_not_of("\n") + 1);
        std::string der_text = testsupport::ReadFile(dir.File(n + ".der"));
        Bytes cert(der_text.begin(), der_text.end());
        // The subject: after the TBS header, the serial, the algorithm, the issuer and the validity.
        std::string subject_hex =
            tk_test::Python(std::string("import sys\n") + tk_test::kPythonDerWalk +
                                "tbs = items(items(sys.stdin.buffer.read())[0])\n"
                                "if tbs[0][0] == 0xa0: tbs = tbs[1:]\n"
                                "print(tbs[4].hex())\n",
                            der_text);
        // Leaves out the newline that print adds after the hex digits.
        Bytes subject = Unhex(subject_hex.substr(0, subject_hex.size() - 1));
        Name name;
        ASSERT_EQ(0, TK_SetNameDER(name.n, subject.data(), (unsigned)subject.size(), nullptr))
            << subjects[i];
        std::string ours = name.Text();
        // Compares parsed fields instead of strings, because the two formats escape and separate
        // differently.
        EXPECT_EQ(RFC2253Fields(theirs), OurFields(ours)) << theirs << "\n" << ours;
        Name back;
        ASSERT_EQ(0, TK_SetNameText(back.n, ours.c_str(), nullptr)) << ours;
        // Reading the text back must give identical bytes, so string types, AVA order and RDN
        // grouping all have to survive the text form.
        EXPECT_EQ(Hex(subject), Hex(back.Der())) << ours;
    }
}

TEST(Names, TextExample) {
    Name n;
    ASSERT_EQ(0, TK_SetNameText(n.n, "CN = Host + OU = Unit, O = Example, C = US", nullptr));
    unsigned count = 0;
    ASSERT_EQ(0, TK_GetNameAVACount(&count, n.n, nullptr));
    ASSERT_EQ(4u, count);
    // DER order: C, O, then one RDN of OU and CN (sorted by their encodings).
    std::vector<unsigned> flags;
    for (unsigned i = 0; i < count; i++) {
        unsigned flag;
        ASSERT_EQ(
            0, TK_GetNameAVA(nullptr, nullptr, nullptr, nullptr, nullptr, &flag, n.n, i, nullptr));
        flags.push_back(flag);
    }
    // C, O and OU each begin an RDN; CN has 0 because it joins OU.
    EXPECT_EQ((std::vector<unsigned>{1, 1, 1, 0}), flags);
    EXPECT_EQ("CN = Host + OU = Unit, O = Example, C = US", n.Text());
    char *labels = nullptr;
    ASSERT_EQ(0, TK_FormatNameLabels(&labels, n.n, nullptr));
    // Labels come in DER order, the reverse of the text, each right-aligned to 15 columns with its
    // colon. "--" is put before the label of an AVA that joins the RDN above, and there is no
    // newline after the last line.
    EXPECT_EQ(std::string("       Country:\tUS\n  Organization:\tExample\n     Org. "
                          "Unit:\tUnit\n--   Common Name:\tHost"),
              labels);
    TK_Free(labels);
}

TEST(Names, TextParsingAndChecks) {
    // The value is one character over the 64 that X.520 allows for a common name. The table below
    // keeps a pointer into this string, so it has to outlive the table.
    static const std::string too_long = "CN = " + std::string(65, 'a');
    // A null rendering means the text is not compared, even where the parse succeeds. CN falls
    // back to T61String for a byte such as F6, shown by the "<>" marker and hex (K, F6, l, n is
    // 4BF66C6E), whereas the dotted OID of the same type refuses that value when no tag is given.
    // A tag in angle brackets is hex, so <0C> is 12: refused for OU, accepted for an unknown OID.
    struct {
        const char *text;
        int status;
        const char *rendered;  // after a successful parse
    } cases[] = {
        {"C = USA", TK_E_ATTR_VALUE_LEN, nullptr},
        {"C =<> US", TK_E_ATTR_VALUE_TAG, nullptr},
        {"C = US", 0, "C = US"},
        {"CN = K\xf6ln", 0, "CN =<> #4BF66C6E"},
        {"OID.2.5.4.3 = K\xf6ln", TK_E_ATTR_VALUE, nullptr},
        {"OID.1.2.3 = x", 0, "OID.1.2.3 = x"},
        {"OID.1.2. = x", TK_E_ATTR_TYPE, nullptr},
        {"OID.4294967295.4294967295 = x", 0, nullptr},
        {"XX = x", TK_E_ATTR_TYPE, nullptr},
        {"cn = x", TK_E_ATTR_TYPE, nullptr},
        {"CN x", TK_E_ATTR_VALUE_TAG, nullptr},
        {"CN =<1G> x", TK_E_ATTR_VALUE_TAG, nullptr},
        {"CN = ", TK_E_ATTR_VALUE, nullptr},
        {"CN = \"open", TK_E_ATTR_VALUE, nullptr},
        {"CN = #ABC", TK_E_ATTR_VALUE, nullptr},
        {"CN = \"a\" b", TK_E_ATTR_VALUE, nullptr},
        {"", TK_E_ATTR_TYPE, nullptr},
        {"CN = a,O = b", 0, "CN = a, O = b"},
        {"CN = \"a,b\"", 0, "CN = \"a,b\""},
        {"CN = \" lead\"", 0, "CN = \" lead\""},
        {"CN = \"a\\\\b\\\"c\"", 0, "CN =<> \"a\\\\b\\\"c\""},
        {"OU =<0C> x", TK_E_ATTR_VALUE_TAG, nullptr},
        {"OID.1.2.3 =<0C> \x01x", 0, "OID.1.2.3 =<0C> #0178"},
        {"CN = x;O = y", 0, "CN = x, O = y"},
        {"CN = plain   , O = y", 0, "CN = plain, O = y"},
        {too_long.c_str(), TK_E_ATTR_VALUE_LEN, nullptr},
    };
    for (auto &c : cases) {
        Name n;
        EXPECT_EQ(c.status, TK_SetNameText(n.n, c.text, nullptr)) << c.text;
        if (c.rendered) {
            EXPECT_EQ(c.rendered, n.Text()) << c.text;
        }
    }
    // A parse error leaves the name as it was.
    Name kept;
    ASSERT_EQ(0, TK_SetNameText(kept.n, "CN = x", nullptr));
    EXPECT_EQ(TK_E_ATTR_TYPE, TK_SetNameText(kept.n, "ZZ = y", nullptr));
    EXPECT_EQ("CN = x", kept.Text());
}

TEST(Names, AVAsChecksAndRendering) {
    Name n;
    // An unknown type of an empty name starts the list with a new RDN whatever the caller said.
    unsigned char oid[] = {0x2a, 0x03};
    EXPECT_EQ(0,
              TK_AddNameAVA(nullptr, n.n, oid, 2, 19, (const unsigned char *)"x", 1, 0, nullptr));
    unsigned flag = 9;
    ASSERT_EQ(0,
              TK_GetNameAVA(nullptr, nullptr, nullptr, nullptr, nullptr, &flag, n.n, 0, nullptr));
    EXPECT_EQ(1u, flag);
    EXPECT_EQ("OID.1.2.3 = x", n.Text());
    // Read from outside in: SEQUENCE of 11 bytes, SET of 9, SEQUENCE of 7, then the OID 2A 03 and
    // a PrintableString holding 78, 'x'. The first OID byte packs two arcs: 40 * 1 + 2 = 0x2A.
    EXPECT_EQ("300b3109300706022a03130178", Hex(n.Der()));
    EXPECT_EQ(TK_E_INDEX,
              TK_GetNameAVA(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, n.n, 1, nullptr));
    const unsigned char cn[] = {0x55, 0x04, 0x03};
    struct {
        unsigned tag;
        const char *value;
        int status;
        const char *rendered;
    } values[] = {
        {19, "a,b", 0, "CN = \"a,b\""},     {19, " lead", 0, "CN = \" lead\""},
        {19, "a\x01", TK_E_ATTR_VALUE, ""}, {20, "a\x01", 0, "CN =<> #6101"},
        {19, "", TK_E_ATTR_VALUE_LEN, ""},  {0x30, "x", TK_E_ATTR_VALUE_TAG, ""},
        {22, "x", TK_E_ATTR_VALUE_TAG, ""}, {20, "end ", 0, "CN =<> \"end \""},
    };
    for (auto &v : values) {
        Name m;
        EXPECT_EQ(v.status,
                  TK_AddNameAVA(nullptr, m.n, cn, 3, v.tag, (const unsigned char *)v.value,
                                (unsigned)strlen(v.value), 1, nullptr))
            << v.value;
        if (v.status == 0) {
            EXPECT_EQ(v.rendered, m.Text());
        }
    }
    // An unknown type with any primitive tag, an empty value rendered as nothing.
    Name e;
    ASSERT_EQ(0,
              TK_AddNameAVA(nullptr, e.n, oid, 2, 0x16, (const unsigned char *)"", 0, 1, nullptr));
    EXPECT_EQ("OID.1.2.3 =<16> ", e.Text());
    char *labels = nullptr;
    ASSERT_EQ(0, TK_FormatNameLabels(&labels, e.n, nullptr));
    EXPECT_EQ(std::string("(unknown type):\t<>"), labels);
    TK_Free(labels);
    Name empty;
    ASSERT_EQ(0, TK_FormatNameLabels(&labels, empty.n, nullptr));
    EXPECT_EQ(std::string("(the name is empty)"), labels);
    TK_Free(labels);
    // A stored name whose Common Name is too long can be kept, not read.
    Name long_cn;
    ASSERT_EQ(0, TK_SetNameText(long_cn.n, "CN = x", nullptr));
    Bytes der = long_cn.Der();
    std::string value(70, 'a');
    // Each length counts what follows it: the value is 0x46 = 70, the AVA 5 + 2 + 70 = 77 (0x4D),
    // the SET 79 (0x4F) and the Name 81 (0x51). Changing the 70 above means changing all four.
    Bytes big = Unhex(
        "3051314f304d0603550403134"
        "6");
    big.insert(big.end(), value.begin(), value.end());
    Name stored;
    EXPECT_EQ(0, TK_SetNameDER(stored.n, big.data(), (unsigned)big.size(), nullptr));
    unsigned count;
    EXPECT_EQ(TK_E_ATTR_VALUE_LEN, TK_GetNameAVACount(&count, stored.n, nullptr));
}

TEST(Names, ComparisonIgnoresCaseOfPrintableStringsOnly) {
    // Ignores the parse status; a text that does not parse would leave an empty name and so give
    // empty bytes. Table texts must therefore be valid.
    auto der_of = [](const char *text) {
        Name n;
        TK_SetNameText(n.n, text, nullptr);
        return n.Der();
    };
    // The "<>" row shows that T61String values differ by case. In the last row the AVAs are the
    // same but one name puts them in a single RDN, which is enough to make the names differ.
    struct {
        const char *a;
        const char *b;
        int result;
    } cases[] = {
        {"CN = Host, O = Example", "CN = Host, O = Example", 0},
        {"CN = HOST, O = example", "CN = host, O = EXAMPLE", 0},
        {"CN =<> HOST", "CN =<> host", TK_E_NOT_FOUND},
        {"CN = Host", "CN = Hosts", TK_E_NOT_FOUND},
        {"CN = ab + O = cd", "CN = ab, O = cd", TK_E_NOT_FOUND},
    };
    for (auto &c : cases) {
        Bytes a = der_of(c.a), b = der_of(c.b);
        // The items only point into a and b, which have to stay alive and unchanged during the
        // call.
        TK_Item ia = {a.data(), (unsigned)a.size()}, ib = {b.data(), (unsigned)b.size()};
        EXPECT_EQ(c.result, TK_CompareNames(&ia, &ib, nullptr)) << c.a << " / " << c.b;
    }
}

TEST(Names, ListsAndTheNearestSuperior) {
    auto der_of = [](const char *text) {
        Name n;
        TK_SetNameText(n.n, text, nullptr);
        return n.Der();
    };
    TK_Object *list = nullptr;
    ASSERT_EQ(0, TK_CreateNameList(&list));
    for (const char *t :
         {"C = US", "O = Example, C = US", "O = Other, C = US", "OU = Unit, O = Example, C = US"}) {
        // This buffer is gone after each round while the list is searched later, so the test
        // relies on the list keeping its own bytes.
        Bytes d = der_of(t);
        ASSERT_EQ(0, TK_AddNameListDER(nullptr, list, d.data(), (unsigned)d.size(), nullptr));
    }
    Name reference, out;
    // Three entries are superiors of this name, and the longest, starting at OU, must win although
    // it was added last. "O = Other, C = US" shares only the country and does not qualify.
    ASSERT_EQ(0, TK_SetNameText(reference.n, "CN = Host, OU = Unit, O = Example, C = US", nullptr));
    ASSERT_EQ(0, TK_FindSuperiorName(out.n, reference.n, list, nullptr));
    EXPECT_EQ("OU = Unit, O = Example, C = US", out.Text());
    // A name is not its own superior.
    Name same;
    ASSERT_EQ(0, TK_SetNameText(same.n, "C = US", nullptr));
    // The list contains "C = US" itself, but only a proper superior counts and nothing shorter is
    // there.
    EXPECT_EQ(TK_E_NO_SUPERIOR, TK_FindSuperiorName(out.n, same.n, list, nullptr));
    unsigned count = 0;
    ASSERT_EQ(0, TK_RemoveNameListItem(list, 0));
    ASSERT_EQ(0, TK_GetNameListCount(&count, list));
    EXPECT_EQ(3u, count);
    TK_Object *item = nullptr;
    // Three names remain after the removal, so the valid indexes are 0 to 2.
    EXPECT_EQ(TK_E_INDEX, TK_GetNameListItem(&item, list, 3));
    TK_ClearNameList(list);
    ASSERT_EQ(0, TK_GetNameListCount(&count, list));
    EXPECT_EQ(0u, count);
    TK_DestroyNameList(&list);
}

TEST(Names, WrongObjectsAreRefused) {
    TK_Object *list = nullptr;
    ASSERT_EQ(0, TK_CreateNameList(&list));
    const char *text = nullptr;
    // A name list is also a TK_Object, so the compiler cannot catch this mix-up; the call has to
    // detect it at run time.
    EXPECT_EQ(TK_E_NAME_OBJ, TK_GetNameText(&text, list, nullptr));
    EXPECT_EQ(TK_E_NAME_OBJ, TK_SetNameText(list, "CN = x", nullptr));
    TK_DestroyNameList(&list);
    Name empty;
    unsigned char *der;
    unsigned len;
    // An empty name has no DER to give and gets the same code as a wrong object, although
    // formatting its labels succeeds.
    EXPECT_EQ(TK_E_NAME_OBJ, TK_GetNameDER(&der, &len, empty.n, nullptr));
}

}  // namespace
