// A URL is read by URL_Read alone: no source of the browser splits one by
// hand. A hand split reads some URL another way than the record, and the
// reader that disagrees is the one an attacker picks.
//
// The rule the browser keeps: a URL travels as a Url (runtime/url.h), whose
// parts come from its record. Its text comes out only through Url::Text(),
// and only where the text leaves the browser as it is: sent to a server or
// to a handler that still takes text, written to a file, shown through
// ShownUrl, compared or copied whole. Text taken out that way is never
// searched for a separator: this check follows names given such text.
//
// The check reads the sources as tokens, not lines: comments are dropped,
// adjacent string literals are joined ("://" written as ":/" "/"), a call
// is read whole over as many lines as it spans, and a name given a
// character or string literal (a constant, a #define, a variable) stands
// for that literal wherever it is used. It then finds:
// - a literal holding "://" that does not follow a scheme's letters (a
//   search for it, a scanf format that skips a scheme);
// - a search or comparison (strchr ... strstr, find ... find_last_of,
//   std::find, std::search, compare, strncmp, memcmp, sscanf) of a URL's
//   separator (':', '/', '@', '?', '#') in something named as a URL or
//   given a URL's text;
// - a search for "//", or for a user part's '@', in anything.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Token {
    enum Kind { kName, kString, kChar, kNumber, kPunct } kind;
    std::string text;  // literals: their bytes, without quotes
    size_t line;
    std::string name = {};  // a literal that stands for a name: the name
};

// Reads the body of a quoted literal starting after its opening quote.
std::string ReadQuoted(const std::string &s, size_t *i, char quote, size_t *line) {
    std::string out;
    while (*i < s.size() && s[*i] != quote) {
        char c = s[(*i)++];
        if (c == '\n') (*line)++;
        if (c == '\\' && *i < s.size()) {
            c = s[(*i)++];
            if (c == 'n') c = '\n';
            if (c == 't') c = '\t';
        }
        out += c;
    }
    (*i)++;
    return out;
}

size_t SkipLine(const std::string &s, size_t i) {
    while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') i++;
        i++;
    }
    return i;
}

bool IsNameByte(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void Push(std::vector<Token> *tokens, Token::Kind kind, std::string text, size_t line) {
    // Adjacent string literals are one string.
    if (kind == Token::kString && !tokens->empty() && tokens->back().kind == Token::kString) {
        tokens->back().text += text;
        return;
    }
    tokens->push_back({kind, std::move(text), line});
}

// A raw string literal R"delim( ... )delim", i at the quote.
std::string ReadRaw(const std::string &s, size_t *i, size_t *line) {
    const size_t open = s.find('(', *i);
    const std::string close = ")" + s.substr(*i + 1, open - *i - 1) + "\"";
    const size_t end = s.find(close, open);
    const std::string body = s.substr(open + 1, end - open - 1);
    for (char c : body) *line += c == '\n';
    *i = end + close.size();
    return body;
}

std::vector<Token> Tokenize(const std::string &s) {
    std::vector<Token> tokens;
    size_t i = 0, line = 1;
    bool lineStart = true;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') line++, lineStart = true, i++;
        else if (isspace(static_cast<unsigned char>(c))) i++;
        else if (s.compare(i, 2, "//") == 0) i = SkipLine(s, i);
        else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            for (size_t k = i; k < std::min(end, s.size()); k++) line += s[k] == '\n';
            i = end == std::string::npos ? s.size() : end + 2;
        } else if (c == '#' && lineStart) {
            // A #define's body is read as tokens; other directives are skipped.
            const size_t end = SkipLine(s, i);
            if (s.compare(s.find_first_not_of("# \t", i), 6, "define") == 0) {
                Push(&tokens, Token::kPunct, "#define", line);
                const size_t body = s.find("define", i) + 6;
                for (Token &t : Tokenize(s.substr(body, end - body)))
                    tokens.push_back({t.kind, t.text, line});
                Push(&tokens, Token::kPunct, ";", line);
            }
            i = end;
        } else if (c == '"' || c == '\'') {
            const size_t at = line;
            i++;
            std::string text = ReadQuoted(s, &i, c, &line);
            Push(&tokens, c == '"' ? Token::kString : Token::kChar, text, at);
        } else if (IsNameByte(c)) {
            size_t end = i;
            while (end < s.size() && IsNameByte(s[end])) end++;
            std::string word = s.substr(i, end - i);
            const bool raw = !word.empty() && word.back() == 'R' && end < s.size() &&
                             s[end] == '"' && word.size() <= 3;
            i = end;
            if (raw) {
                const size_t at = line;
                Push(&tokens, Token::kString, ReadRaw(s, &i, &line), at);
            } else if (word == "u8" || word == "L" || word == "u" || word == "U") {
                if (i < s.size() && (s[i] == '"' || s[i] == '\'')) continue;
                Push(&tokens, Token::kName, word, line);
            } else {
                Push(&tokens,
                     isdigit(static_cast<unsigned char>(c)) ? Token::kNumber : Token::kName, word,
                     line);
            }
        } else {
            std::string p(1, c);
            if (s.compare(i, 2, "::") == 0 || s.compare(i, 2, "->") == 0) p = s.substr(i, 2);
            Push(&tokens, Token::kPunct, p, line);
            i += p.size();
        }
        if (c != '\n' && !isspace(static_cast<unsigned char>(c))) lineStart = false;
    }
    return tokens;
}

bool IsLiteral(const Token &t) { return t.kind == Token::kString || t.kind == Token::kChar; }
bool Is(const std::vector<Token> &t, size_t i, const char *text) {
    return i < t.size() && t[i].kind == Token::kPunct && t[i].text == text;
}

// Names given a literal ("kAt = '@'", "sep[] = \"://\"", "kAt{'@'}",
// "#define AT '@'") are replaced by that literal where they are used.
void FollowNamedLiterals(std::vector<Token> *tokens) {
    std::vector<Token> &t = *tokens;
    std::map<std::string, Token> named;
    for (size_t i = 0; i + 2 < t.size(); i++) {
        if (t[i].kind != Token::kName) continue;
        size_t v = i + 1;
        if (Is(t, v, "[")) {
            while (v < t.size() && !Is(t, v, "]")) v++;
            v++;
        }
        const bool assigned = Is(t, v, "=") || Is(t, v, "{");
        const bool defined = i > 0 && Is(t, i - 1, "#define");
        if (defined && IsLiteral(t[i + 1]) && Is(t, i + 2, ";")) named[t[i].text] = t[i + 1];
        if (assigned && v + 1 < t.size() && IsLiteral(t[v + 1]) &&
            (Is(t, v + 2, ";") || Is(t, v + 2, "}") || Is(t, v + 2, ",")))
            named[t[i].text] = t[v + 1];
    }
    for (size_t i = 0; i < t.size(); i++) {
        auto it = t[i].kind == Token::kName ? named.find(t[i].text) : named.end();
        const bool definition =
            i + 1 < t.size() && (Is(t, i + 1, "=") || Is(t, i + 1, "[") || Is(t, i + 1, "{"));
        // A member of that name belongs to another object.
        const bool member = i > 0 && (Is(t, i - 1, ".") || Is(t, i - 1, "->"));
        if (it != named.end() && !definition && !member)
            t[i] = {it->second.kind, it->second.text, t[i].line, t[i].text};
    }
}

// The words of a name ("baseUrl", "base_url" and "BASE_URL" are "base"
// and "url"; "URLText" is "url" and "text").
bool NamesAUrl(const std::string &name) {
    static const std::set<std::string> words = {"url",   "urls",    "uri",      "href",    "link",
                                                "links", "referer", "referrer", "location"};
    auto up = [&name](size_t i) { return isupper(static_cast<unsigned char>(name[i])) != 0; };
    auto low = [&name](size_t i) { return islower(static_cast<unsigned char>(name[i])) != 0; };
    std::string word;
    for (size_t i = 0; i <= name.size(); i++) {
        const bool end = i == name.size() || name[i] == '_';
        const bool starts = !end && i > 0 && up(i) &&
                            (low(i - 1) || (up(i - 1) && i + 1 < name.size() && low(i + 1)));
        if (end || starts) {
            if (words.count(word)) return true;
            word.clear();
        }
        if (!end) word += static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
    }
    return false;
}

// Names given a URL's text: "x = url.Text()", "std::string x(url.Text())".
std::set<std::string> NamesGivenUrlText(const std::vector<Token> &t) {
    std::set<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i + 2 < t.size(); i++) {
        if (Is(t, i, ";") || Is(t, i, "{") || Is(t, i, "}")) start = i + 1;
        if (!(Is(t, i, ".") || Is(t, i, "->")) || t[i + 1].text != "Text" || !Is(t, i + 2, "("))
            continue;
        for (size_t k = start; k + 1 < i; k++)
            if (t[k].kind == Token::kName &&
                (Is(t, k + 1, "=") || Is(t, k + 1, "(") || Is(t, k + 1, "{"))) {
                names.insert(t[k].text);
                break;
            }
    }
    return names;
}

const std::set<std::string> &Searches() {
    static const std::set<std::string> names = {"strchr",
                                                "strrchr",
                                                "memchr",
                                                "strcspn",
                                                "strpbrk",
                                                "strstr",
                                                "strspn",
                                                "strtok",
                                                "strsep",
                                                "index",
                                                "rindex",
                                                "find",
                                                "rfind",
                                                "search",
                                                "find_first_of",
                                                "find_last_of",
                                                "find_first_not_of",
                                                "find_last_not_of",
                                                "compare",
                                                "strncmp",
                                                "strncasecmp",
                                                "memcmp",
                                                "sscanf",
                                                "starts_with",
                                                "ends_with",
                                                "find_end",
                                                "mismatch",
                                                "equal"};
    return names;
}

// The object a member call is made on ("a->b.c" of "a->b.c.find(...)").
size_t SubjectStart(const std::vector<Token> &t, size_t dot) {
    size_t k = dot;
    while (k > 0) {
        const Token &p = t[k - 1];
        if (p.kind == Token::kName || Is(t, k - 1, ".") || Is(t, k - 1, "->") ||
            Is(t, k - 1, "::")) {
            k--;
        } else if (Is(t, k - 1, ")") || Is(t, k - 1, "]")) {
            const std::string open = p.text == ")" ? "(" : "[";
            int depth = 0;
            do {
                k--;
                if (Is(t, k, p.text.c_str())) depth++;
                if (Is(t, k, open.c_str())) depth--;
            } while (k > 0 && depth > 0);
        } else {
            break;
        }
    }
    return k;
}

struct Found {
    size_t line;
    const char *why;
};

void FindInCall(const std::vector<Token> &t, size_t call, const std::set<std::string> &given,
                std::vector<Found> *found) {
    size_t close = call + 1;
    for (int depth = 0; close < t.size(); close++) {
        if (Is(t, close, "(")) depth++;
        if (Is(t, close, ")") && --depth == 0) break;
    }
    const bool member = call > 0 && (Is(t, call - 1, ".") || Is(t, call - 1, "->"));
    const size_t from = member ? SubjectStart(t, call - 1) : call + 2;
    // strchr("-._~", c) asks whether c is one of a set's bytes.
    if (!member && IsLiteral(t[call + 2]) && Is(t, call + 3, ",") && t[call].text == "strchr")
        return;
    bool url = false, separator = false, at = false, slashes = false;
    for (size_t k = from; k < close && k < t.size(); k++) {
        if (k == call) continue;
        const std::string &name = t[k].kind == Token::kName ? t[k].text : t[k].name;
        if (NamesAUrl(name) || given.count(name)) url = true;
        if (k > call && IsLiteral(t[k])) {
            separator |= t[k].text.find_first_of(":/@?#") != std::string::npos;
            at |= t[k].text.find('@') != std::string::npos;
            slashes |= t[k].text.find("//") != std::string::npos;
        }
    }
    if (at) found->push_back({t[call].line, "a search for a user part's '@'"});
    else if (slashes) found->push_back({t[call].line, "a search for \"//\""});
    else if (url && separator) found->push_back({t[call].line, "a URL's separator searched for"});
}

// A "://" that follows no scheme's letters ("%s://" writes one) splits.
bool SplitsAtSchemeEnd(const std::string &literal) {
    for (size_t at = literal.find("://"); at != std::string::npos; at = literal.find("://", at + 1))
        if (at == 0 || !isalnum(static_cast<unsigned char>(literal[at - 1]))) return true;
    return false;
}

std::vector<Found> HandSplitTokens(const std::string &source) {
    std::vector<Token> t = Tokenize(source);
    FollowNamedLiterals(&t);
    const std::set<std::string> given = NamesGivenUrlText(t);
    std::vector<Found> found;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i].kind == Token::kString && SplitsAtSchemeEnd(t[i].text))
            found.push_back({t[i].line, "\"://\" searched for"});
        if (t[i].kind == Token::kName && Searches().count(t[i].text) && Is(t, i + 1, "("))
            FindInCall(t, i, given, &found);
    }
    return found;
}

// Each hand split as "line: text of that line".
std::vector<std::string> HandSplits(const std::string &source) {
    std::vector<std::string> lines(1);
    for (char c : source) {
        if (c == '\n') lines.emplace_back();
        else lines.back() += c;
    }
    std::vector<std::string> out;
    std::set<size_t> seen;
    for (const Found &f : HandSplitTokens(source)) {
        if (!seen.insert(f.line).second) continue;
        const std::string &text = lines[f.line - 1];
        const size_t code = std::min(text.find_first_not_of(" \t"), text.size());
        out.push_back(std::to_string(f.line) + ": " + text.substr(code) + "  (" + f.why + ")");
    }
    return out;
}

// The places that read a URL of their own, each with why; an entry that no
// longer matches fails too, so that the list only shrinks.
struct Allowed {
    const char *file;
    const char *text;  // a part of the line
    const char *why;
};
const std::vector<Allowed> kAllowed = {
    {"conductor/prefs.cpp", "strchr(proxyUrl, '/')",
     "a proxy preference is read as the browser always read it: from its first '/' on, two "
     "slashes skipped, the host to the next '/' and the port after its ':'; values without "
     "a scheme (\"//proxy:8080/\", \"/proxy\") are read that way too"},
    {"protocols/gopher2html.cpp", "strstr(href, kErrorHost)",
     "a gopher menu line is no link when the link this file wrote from it holds the error "
     "pseudo-host with its port and type (\"error.host:1/0\"), as servers mark such lines"},
    {"conductor/reqservices.cpp", "strrchr(url, '/')",
     "the name of a file handed to a viewer keeps the extension of the URL's text after its "
     "last '/', query included, as the viewer files always named it"},
};

TEST(UrlSources, TheFinderSeesAHandSplit) {
    const struct {
        const char *source;
        size_t found;
    } cases[] = {
        {"const char *sep = strstr(url, \"://\");", 1},
        {"size_t scheme = text.find(\"://\");", 1},
        {"if (strncmp(p, \"//\", 2) == 0) p += 2;", 1},
        {"if (text.compare(at, 2, \"//\") == 0)", 1},
        {"const char *colon = strchr(url->url, ':');", 1},
        {"const char *question = strchr(request->url, '?');", 1},
        {"size_t hash = url.find('#');", 1},
        {"size_t q = baseUrl.rfind(\"?#\");", 1},
        {"named = memchr(p, '@', strcspn(p, \"/\")) != nullptr;", 1},
        {"const char *at = strrchr(address, '@');", 1},
        {"n = strcspn(referer, \"?#\");", 1},
        {"a\nb = strchr(url, '#');\nc", 1},
        // The spellings a line-by-line pattern let through.
        {"p = strstr(s, \":/\" \"/\");", 1},
        {"size_t colon = link.find(':');", 1},
        {"const char *path = strchr(url + 7, '/');", 1},
        {"auto c = std::find(url.begin(), url.end(), ':');", 1},
        {"sscanf(s, \"%*[^:]://%255[^/]\", host);", 1},
        {"const char *q = strchr(request->url,\n                       '?');", 1},
        {"size_t host = target.find(\"//\");", 1},
        {"constexpr char kAt = '@';\nconst char *at = strrchr(who, kAt);", 1},
        {"#define SCHEME_END \"://\"", 1},
        {"static const char kQuery[] = \"?\";\nq = strstr(href, kQuery);", 1},
        {"std::string t = page.Text();\nsize_t c = t.find(':');", 1},
        // A name given a literal somewhere is still the name of a URL.
        {"const char *url = \"\";\nc = strchr(request->url, ':');\nd = strchr(url + 7, '/');", 2},
        {"R\"(://)\"", 1},
        // What builds a URL or reads other text.
        {"std::string url = std::string(\"file://\") + path;", 0},
        {"snprintf(out, n, \"%s://%s/\", scheme, host);", 0},
        {"Url url(text); const std::string &h = url.Host();", 0},
        {"const char *colon = strchr(value, ':');", 0},
        {"const char *slash = strrchr(path, '/');", 0},
        {"bool safe = c && strchr(\"-._~:@/\", c);", 0},
        {"size_t during = name.find(':');", 0},
        {"  // strchr(url, ':') in a comment", 0},
        {"/* strchr(url, '#') */", 0},
        {"std::string link = url.Text(); Send(link.c_str());", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(HandSplits(c.source).size(), c.found) << c.source;
}

TEST(UrlSources, NoSourceSplitsAUrlByHand) {
    namespace fs = std::filesystem;
    const fs::path root = OSTREL_SOURCE_DIR;
    const std::set<std::string> skipped = {".git", "bench", "fuzz", "testing", "testdata"};
    const std::set<std::string> parser = {"runtime/url.cpp", "runtime/url.h"};
    std::vector<bool> used(kAllowed.size(), false);
    size_t files = 0;
    std::string splits;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (skipped.count(name) || name.rfind("build", 0) == 0) it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if ((ext != ".cpp" && ext != ".h") || name.find("_test") != std::string::npos) continue;
        const std::string path = fs::relative(it->path(), root).string();
        if (parser.count(path)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string source((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        files++;
        for (const std::string &where : HandSplits(source)) {
            bool allowed = false;
            for (size_t i = 0; i < used.size(); i++)
                if (path == kAllowed[i].file && where.find(kAllowed[i].text) != std::string::npos)
                    allowed = used[i] = true;
            if (!allowed) splits += "\n  " + path + ":" + where;
        }
    }
    EXPECT_GT(files, 100u) << "the sources were not found under " << root;
    EXPECT_TRUE(splits.empty())
        << "URLs split by hand, not through the record of a Url (URL_Read). Take a Url and "
           "ask its record for the part; its Text() is for where the text leaves the "
           "browser whole (a server, a file, ShownUrl), never for a search:"
        << splits;
    for (size_t i = 0; i < used.size(); i++)
        EXPECT_TRUE(used[i]) << "no longer found, so no longer allowed: " << kAllowed[i].file
                             << ": " << kAllowed[i].text;
}

}  // namespace
