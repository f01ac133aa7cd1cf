// Test support: the installed HTML pages the corpus tests read. Only the
// documentation folders listed in testing/corpus-docs.txt count (the install
// script installs their packages), so a machine with more or fewer other
// documentation packages reads the same pages; samples are spread evenly
// over the sorted list and bounded.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// The folders under /usr/share/doc named by the list (the second word of each
// line that is not a comment).
inline std::vector<std::string> CorpusFolders(
    const std::string &list = std::string(OSTREL_SOURCE_DIR) + "/testing/corpus-docs.txt") {
    std::vector<std::string> folders;
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string package, folder;
        if (words >> package >> folder && folder.find("..") == std::string::npos)
            folders.push_back("/usr/share/doc/" + folder);
    }
    return folders;
}

// Every regular .html or .htm file of those folders no larger than maxBytes,
// sorted by path.
inline std::vector<std::string> CorpusPages(uintmax_t maxBytes = UINTMAX_MAX) {
    namespace fs = std::filesystem;
    std::vector<std::string> pages;
    for (const std::string &folder : CorpusFolders()) {
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::error_code statError;
            if ((ext != ".html" && ext != ".htm") || !fs::is_regular_file(it->path(), statError))
                continue;
            uintmax_t size = fs::file_size(it->path(), statError);
            if (!statError && size > 0 && size <= maxBytes) pages.push_back(it->path().string());
        }
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// At most `count` of `items`, spread evenly from the first.
inline std::vector<std::string> Spread(const std::vector<std::string> &items, size_t count) {
    if (items.size() <= count) return items;
    std::vector<std::string> picked;
    for (size_t i = 0; i < count; i++) picked.push_back(items[i * items.size() / count]);
    return picked;
}

// Paths one to a line, for a peer's standard input.
inline std::string Lines(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) text += item + "\n";
    return text;
}

}  // namespace testsupport
