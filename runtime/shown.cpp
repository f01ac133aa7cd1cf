// The shown forms of URLs and the texts that carry them.
#include "runtime/shown.h"

#include <cstring>

#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/url.h"

ShownUrl::ShownUrl(const char *url) {
    char *shown = URL_ShownForm(url);
    if (shown) text_ = shown;
    MEM_Free(shown);
}

ShownText::ShownText(MessageName message) : text_(MSG_GetString(message)) {}

ShownText::ShownText(const ShownText &words, const ShownUrl &url)
    : text_(words.text_ + ": " + url.Text()) {}

ShownText ShownText::FromWords(const char *words) {
    ShownText text;
    text.text_ = Scrubbed(words);
    return text;
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that quote or enclose an address within words.
bool Enclosing(char c) { return c && strchr("'\"`(<[{", c) != nullptr; }

}  // namespace

// Every run of the text between blanks is read as a URL
// would be by the handlers (after what quotes or encloses it), and the
// password they would send goes from it.
std::string ShownText::Scrubbed(const char *words) {
    std::string text(words ? words : "");
    for (size_t at = 0; at < text.size();) {
        if (Blank(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !Blank(text[end])) ++end;
        size_t start = at;
        while (start < end && Enclosing(text[start])) ++start;
        std::string word = text.substr(start, end - start);
        size_t from = 0, to = 0;
        if (URL_FindPassword(word.c_str(), &from, &to) && from < to && to <= word.size()) {
            text.erase(start + from, to - from);
            end -= to - from;
        }
        at = end;
    }
    return text;
}
