// Safe names for files saved from the network.
#include "conductor/savename.h"

#include <cstring>

#include "conductor/custom.h"
#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

const char kReservedMark[] = "-download";

bool EndsWithNoCase(const char *text, const char *tail) {
    const size_t length = strlen(text), n = strlen(tail);
    return length >= n && STR_CaseCompare(text + length - n, tail) == 0;
}

// The last component of a path ("/a/cache/" -> "cache").
std::string LastComponent(const char *path) {
    std::string text(path ? path : "");
    while (!text.empty() && text.back() == '/') text.pop_back();
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool NamesIt(const char *path, const char *name) {
    const std::string last = LastComponent(path);
    return !last.empty() && STR_CaseCompare(last.c_str(), name) == 0;
}

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether the bytes are well-formed UTF-8 (plain ASCII is).
bool IsUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80                 ? 1
                              : c >= 0xC2 && c <= 0xDF ? 2
                              : c >= 0xE0 && c <= 0xEF ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if (!Continuation(static_cast<unsigned char>(text[i + k]))) return false;
        i += length;
    }
    return true;
}

// Control characters go: C0 and DEL always, C1 as Latin-1 bytes or, in a
// UTF-8 name, as the characters U+0080-U+009F (whose second bytes would be
// letters' bytes in other characters). A '/' becomes '_'.
std::string WithoutControls(const std::string &name) {
    const bool utf8 = IsUtf8(name);
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7f) continue;
        if (utf8 && c == 0xC2 && i + 1 < name.size() &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        if (!utf8 && c >= 0x80 && c <= 0x9F) continue;
        out += c == '/' ? '_' : static_cast<char>(c);
    }
    return out;
}

// Where a name's suffix starts (its last '.', not a leading one); the size
// when it has none.
size_t SuffixAt(const std::string &name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

// Cuts a name to SAVENAME_MAX bytes, keeping a short suffix whole and never
// ending inside a UTF-8 character.
std::string Fit(const std::string &name) {
    if (name.size() <= SAVENAME_MAX) return name;
    size_t suffix = SuffixAt(name);
    if (name.size() - suffix > SAVENAME_SUFFIX_MAX) suffix = name.size();
    const std::string tail = name.substr(suffix);
    size_t cut = SAVENAME_MAX - tail.size();
    if (IsUtf8(name))
        while (cut > 0 && Continuation(static_cast<unsigned char>(name[cut]))) --cut;
    return name.substr(0, cut) + tail;
}

}  // namespace

bool SAVENAME_IsReserved(const char *name) {
    if (!name || !*name) return false;
    const char *value = nullptr;
    for (int i = 0; const char *key = CM_ResourceAt(i, &value); ++i)
        if ((EndsWithNoCase(key, "File") || EndsWithNoCase(key, "Dir")) && NamesIt(value, name))
            return true;
    // The stored settings of every section: the browser's own, and each
    // handler's (the disk cache's folder and index, the cookie jar).
    const int count = PREFS_OptionCount();
    for (int i = 0; i < count; ++i) {
        const OptionValue *option = PREFS_OptionAt(i);
        if (!option || !option->key || !option->value) continue;
        const char *key = option->key;
        if ((EndsWithNoCase(key, "_File") || EndsWithNoCase(key, "_Dir") ||
             STR_CaseCompare(key, "cookiejar_name") == 0) &&
            NamesIt(option->value, name))
            return true;
    }
    return false;
}

namespace {

// The browser's own mark of an unfinished save never comes from a remote
// name: its dot becomes '_' ("x.bin.ostrel-part-abc123" ->
// "x.bin_ostrel-part-abc123"), in any case of letters.
void Unmark(std::string &name) {
    const char *mark = SAFEFILE_UnfinishedMark();
    const size_t length = strlen(mark);
    for (size_t at = 0; at + length <= name.size(); ++at)
        if (STR_CaseCompareN(name.c_str() + at, mark, length) == 0) name[at] = '_';
}

}  // namespace

std::string SAVENAME_Clean(const char *name) {
    std::string out = WithoutControls(name ? name : "");
    if (out == "." || out == "..") return std::string();
    // A dot file is read by shells and sessions, or hidden from the user.
    if (!out.empty() && out[0] == '.') out[0] = '_';
    out = Fit(out);
    if (SAVENAME_IsReserved(out.c_str())) {
        out.insert(SuffixAt(out), kReservedMark);
        out = Fit(out);
    }
    Unmark(out);
    return out;
}

std::string SAVENAME_FromURL(const Url &url) {
    // The last segment of the path: never a part of the host, the query or
    // the fragment.
    const UrlRecord &record = url.Record();
    const size_t slash = record.path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return SAVENAME_Clean(record.path.substr(slash + 1).c_str());
}
