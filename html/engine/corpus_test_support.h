// Test support for the corpus tests: the HTML pages installed under
// /usr/share/doc, chosen by what they contain.
#pragma once

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "testing/tempdir.h"

namespace corpus_test {

inline std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every .html or .htm file anywhere under /usr/share/doc no larger than
// `maxBytes` whose lower-cased text `wanted` accepts, sorted by path.
inline std::vector<std::string> PagesWhere(uintmax_t maxBytes,
                                           const std::function<bool(const std::string&)>& wanted)
{
    namespace fs = std::filesystem;
    std::vector<std::string> pages;
    std::error_code ec;
    fs::recursive_directory_iterator it("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        std::string ext = Lower(it->path().extension().string());
        if ((ext != ".html" && ext != ".htm") || !fs::is_regular_file(it->path(), statError))
            continue;
        auto size = fs::file_size(it->path(), statError);
        if (statError || size > maxBytes)
            continue;
        if (wanted(Lower(testsupport::ReadFile(it->path().string()))))
            pages.push_back(it->path().string());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// The .html files one or two folders below /usr/share/doc, sorted by path.
inline std::vector<std::string> ShallowPages()
{
    std::vector<std::string> names;
    for (const char* pattern : {"/usr/share/doc/*/*.html", "/usr/share/doc/*/*/*.html"}) {
        glob_t found = {};
        if (glob(pattern, 0, nullptr, &found) == 0)
            for (size_t i = 0; i < found.gl_pathc; i++)
                names.push_back(found.gl_pathv[i]);
        globfree(&found);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace corpus_test
