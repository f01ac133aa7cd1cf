// A URL is read by URL_Read alone: no source of the browser splits one by
// hand ("://" searches, a search for ':', '@', '?' or '#' in a URL, "//"
// compared after a scheme). A hand split reads some URL another way than
// the record, and the reader that disagrees is the one an attacker picks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// What a hand split looks like on one line.
const std::regex &HandSplit() {
    static const std::regex pattern(
        // "://" searched for or compared with
        R"(("://")|)"
        // "//" compared after a scheme
        R"(("//",\s*2\))|(compare\([^;]*"//"\))|)"
        // a search for a URL's separators in something named as a URL
        R"(((strchr|strrchr|memchr|strcspn|strpbrk|strstr|strspn)\([^;]*\b\w*(url|Url|URL|href|[rR]eferer|[lL]ocation)\w*\b[^;]*('[:@?#]'|"[^"]*[:@?#][^"]*"))|)"
        R"((\b\w*(url|Url|URL|href|[rR]eferer|[lL]ocation)\w*\s*(\.|->)\s*(find|rfind|find_first_of|find_last_of)\(\s*('[:@?#]'|"[^"]*[:@?#][^"]*"))|)"
        // a search for a user part's '@', in anything
        R"(((strchr|strrchr|memchr|find|rfind|find_first_of|find_last_of)\([^;]*'@'))");
    return pattern;
}

// The places that may read a URL of their own, each with why (none today);
// an entry that no longer matches fails too, so that the list only shrinks.
struct Allowed {
    const char *file;
    const char *text;  // a part of the line
    const char *why;
};
const std::vector<Allowed> kAllowed = {};

// Lines that cannot hold a hand split are passed over before the slow
// pattern looks at them.
bool MayBeHandSplit(const std::string &text) {
    if (text.find("//\"") != std::string::npos || text.find("'@'") != std::string::npos)
        return true;
    for (const char *name : {"url", "Url", "URL", "href", "eferer", "ocation"})
        if (text.find(name) != std::string::npos) return true;
    return false;
}

std::vector<std::string> HandSplits(const std::string &source) {
    std::vector<std::string> found;
    size_t line = 1, start = 0;
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        const std::string text = source.substr(start, end - start);
        const size_t code = text.find_first_not_of(" \t");
        const bool comment = code != std::string::npos && text.compare(code, 2, "//") == 0;
        if (!comment && MayBeHandSplit(text) && std::regex_search(text, HandSplit()))
            found.push_back(std::to_string(line) + ": " + text.substr(code));
        start = end + 1;
        line++;
    }
    return found;
}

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
        {"std::string url = std::string(\"file://\") + path;", 0},
        {"UrlRecord r; URL_Read(url, &r);", 0},
        {"const char *colon = strchr(value, ':');", 0},
        {"  // strchr(url, ':') in a comment", 0},
        {"a\nb = strchr(url, '#');\nc", 1},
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
    EXPECT_TRUE(splits.empty()) << "URLs split by hand, not through URL_Read:" << splits;
    for (size_t i = 0; i < used.size(); i++)
        EXPECT_TRUE(used[i]) << "no longer found, so no longer allowed: " << kAllowed[i].file
                             << ": " << kAllowed[i].text;
}

}  // namespace
