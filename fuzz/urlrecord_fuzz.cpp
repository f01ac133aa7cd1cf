// A URL typed, linked or sent is read once into its parts; what the browser
// makes of it keeps those parts: canonicalising names the same user,
// password, host and port, and the shown form never holds the password.
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string Take(char *text) {
    Check(text != nullptr);
    std::string out = text;
    MEM_Free(text);
    return out;
}

// Every span lies in the text, in order, and its copy is its text.
void CheckSpans(const UrlRecord &r) {
    const UrlSpan *spans[] = {&r.scheme_at, &r.user_at, &r.password_at, &r.host_at,
                              &r.port_at,   &r.path_at, &r.query_at,    &r.fragment_at};
    const std::string *copies[] = {&r.scheme, &r.user, &r.password, &r.host,
                                   &r.port,   &r.path, &r.query,    &r.fragment};
    size_t last = 0;
    for (size_t i = 0; i < 8; i++) {
        const UrlSpan &span = *spans[i];
        if (!span.present) {
            Check(copies[i]->empty());
            continue;
        }
        Check(span.from <= span.to && span.to <= r.text.size() && span.from >= last);
        Check(r.text.compare(span.from, span.length(), *copies[i]) == 0);
        last = span.to;
    }
    // The host ends at the first '/', '?' or '#' after "//".
    if (r.HasAuthority())
        Check(r.text.substr(r.authority_at.from, r.authority_at.length()).find_first_of("/?#") ==
              std::string::npos);
}

// The host as every reader takes it: its canonical name, or the text as
// written when it cannot be read.
std::string HostOf(const UrlRecord &r) {
    char name[URL_HOST_MAX + 1];
    return URL_RecordHost(r, name) ? std::string(name) : "?" + r.host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char *>(data),
                            strnlen(reinterpret_cast<const char *>(data), size));
    UrlRecord typed;
    URL_Read(input.c_str(), &typed);
    CheckSpans(typed);

    // Canonicalising: trimmed, cut at the last '#', scheme guessed or kept.
    char *url = STR_Dup(input.c_str());
    char *fragment = nullptr;
    Check(url != nullptr && URL_Canonicalize(&url, &fragment) == 1);
    const std::string canonical = Take(url);
    MEM_Free(fragment);
    UrlRecord after;
    URL_Read(canonical.c_str(), &after);
    CheckSpans(after);
    // What the load asked for before it was made canonical: the typed text,
    // trimmed and without its fragment, under the scheme it got.
    std::string before = input;
    const char *blanks = " \t\n\r\v\f";
    before.erase(0, before.find_first_not_of(blanks) == std::string::npos
                        ? before.size()
                        : before.find_first_not_of(blanks));
    before.erase(before.find_last_not_of(blanks) + 1);
    if (const char *cut = URL_LoadFragment(before.c_str()))
        before.erase(size_t(cut - before.c_str()) - 1);
    UrlRecord asked;
    URL_Read(before.c_str(), &asked);
    if (after.HasScheme() && (!asked.HasScheme() || asked.scheme.size() != after.scheme.size() ||
                              STR_CaseCompare(asked.scheme.c_str(), after.scheme.c_str()) != 0)) {
        // A guessed scheme goes in front of the typed text.
        const size_t slashes = canonical.find("//");
        Check(slashes != std::string::npos);
        URL_Read((canonical.substr(0, slashes + 2) + before).c_str(), &asked);
    }
    Check(asked.HasAuthority() == after.HasAuthority());
    Check(HostOf(asked) == HostOf(after));
    Check(URL_RecordPort(asked) == URL_RecordPort(after));
    Check(asked.HasUser() == after.HasUser() && asked.user == after.user);
    Check(asked.HasPassword() == after.HasPassword() && asked.password == after.password);

    // The shown form names no password, and holds the password's bytes only
    // where the stored form does outside its password.
    const std::string stored = Take(URL_StoredForm(input.c_str()));
    const std::string shown = Take(URL_ShownForm(input.c_str()));
    UrlRecord kept, seen;
    URL_Read(stored.c_str(), &kept);
    URL_Read(shown.c_str(), &seen);
    Check(kept.password == typed.password && HostOf(kept) == HostOf(typed));
    Check(!seen.HasPassword());
    size_t from = 0, to = 0;
    Check(!URL_FindPassword(shown.c_str(), &from, &to));
    if (kept.HasPassword() && !kept.password.empty()) {
        std::string elsewhere = stored;
        elsewhere.erase(kept.password_at.from - 1, kept.password_at.length() + 1);
        if (elsewhere.find(kept.password) == std::string::npos)
            Check(shown.find(kept.password) == std::string::npos);
    }
    // What is shown names no password when shown again.
    const std::string again = Take(URL_ShownForm(shown.c_str()));
    Check(!URL_FindPassword(again.c_str(), &from, &to));
    return 0;
}
