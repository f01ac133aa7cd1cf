// Test support for the corpus tests: the installed documentation pages of
// the shared corpus, chosen by what they contain.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/corpus.h"
#include "testing/tempdir.h"

namespace corpus_test {

inline std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// At most `most` corpus pages no larger than `maxBytes` whose lower-cased
// text `wanted` accepts, spread over the sorted list.
inline std::vector<std::string> PagesWhere(uintmax_t maxBytes,
                                           const std::function<bool(const std::string &)> &wanted,
                                           size_t most = 200) {
    std::vector<std::string> pages;
    for (const std::string &page : testsupport::CorpusPages(maxBytes))
        if (wanted(Lower(testsupport::ReadFile(page)))) pages.push_back(page);
    return testsupport::Spread(pages, most);
}

}  // namespace corpus_test
