#include "runtime/url.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "include/api_ids.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

// A text being assembled, at any length: the caller cuts it.
struct Builder {
    std::string text;

    void Append(const char *s, size_t n) { text.append(s, n); }
    void Append(const char *s) { text += s; }
    bool EndsWith(char c) const { return !text.empty() && text.back() == c; }
    void Cut(size_t n) {
        if (n < text.size()) text.resize(n);
    }
};

bool SameText(const char *a, const char *b) { return strcmp(a, b) == 0; }

bool SameTextNoCase(const char *a, const char *b) { return STR_CaseCompare(a, b) == 0; }

char *CopyString(const char *s, size_t n) {
    char *copy = static_cast<char *>(MEM_Alloc(n + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

// Appends a host part as URL_HostPart keeps it.
void AppendHost(Builder &out, const char *host, const char *scheme) {
    std::string kept(strlen(host) + 1, '\0');
    out.Append(kept.c_str(), URL_HostPart(host, scheme, &kept[0]));
}

// The text without CR and LF: a URL must never carry a line break into a
// request line.
std::string WithoutLineBreaks(const char *src) {
    std::string out;
    for (const char *p = src != nullptr ? src : ""; *p != '\0'; p++)
        if (*p != '\r' && *p != '\n') out += *p;
    return out;
}

// Class bits of the bytes 32 to 127 for URL_EscapeByClass.
struct EscapeClasses {
    unsigned char bits[128] = {};
    EscapeClasses() {
        for (int c = 'A'; c <= 'Z'; c++) bits[c] = 7;
        for (int c = 'a'; c <= 'z'; c++) bits[c] = 7;
        for (int c = '0'; c <= '9'; c++) bits[c] = 7;
        for (const char *p = "*-.@_"; *p != '\0'; p++) bits[(unsigned char)*p] = 7;
        bits[(unsigned char)'+'] = 6;
        bits[(unsigned char)'/'] = 4;
    }
};

const EscapeClasses kClasses;

const char kHexDigits[] = "0123456789ABCDEF";

bool IsHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

UrlSpan Span(size_t from, size_t to) {
    UrlSpan span;
    span.from = from;
    span.to = to;
    span.present = true;
    return span;
}

// Reads an authority (text[from, to)) into user, password, host and port:
// the user part ends at its last '@', the user at the first ':' of that
// part, the host at the first ':' after it.
void ReadAuthority(const std::string &text, size_t from, size_t to, UrlRecord *r) {
    size_t host = from;
    const size_t at = text.rfind('@', to == 0 ? 0 : to - 1);
    if (at != std::string::npos && at >= from && at < to) {
        const size_t colon = text.find(':', from);
        if (colon != std::string::npos && colon < at) {
            r->user_at = Span(from, colon);
            r->password_at = Span(colon + 1, at);
        } else {
            r->user_at = Span(from, at);
        }
        host = at + 1;
    }
    const size_t colon = text.find(':', host);
    if (colon != std::string::npos && colon < to) {
        r->host_at = Span(host, colon);
        r->port_at = Span(colon + 1, to);
    } else {
        r->host_at = Span(host, to);
    }
}

std::string Piece(const std::string &text, const UrlSpan &span) {
    return span.present ? text.substr(span.from, span.length()) : std::string();
}

// Where the name lies in a host part "[user[:password]@]name[:port]", as
// URL_Read reads an authority.
struct HostPieces {
    size_t name;  // offset of the name
    size_t end;   // offset of the ':' before the port, or the part's length
};

HostPieces FindHostPieces(const char *part, size_t length) {
    UrlRecord r;
    r.text.assign(part, length);
    ReadAuthority(r.text, 0, length, &r);
    return {r.host_at.from, r.port_at.present ? r.port_at.from - 1 : length};
}

// Separators of the override list: blanks, control bytes and, since the
// comparison is signed, every byte from 0x80 up; and commas.
bool IsOverrideSeparator(char c) { return (signed char)c <= ' ' || c == ','; }

}  // namespace

void URL_Read(const char *url, UrlRecord *record) {
    UrlRecord &r = *record;
    r = UrlRecord();
    r.text = url != nullptr ? url : "";
    const std::string &text = r.text;
    const size_t end = text.size();

    size_t at = 0;
    const size_t scheme = URL_SchemeLength(text.c_str());
    if (scheme > 0) {
        r.scheme_at = Span(0, scheme);
        at = scheme + 1;
    }
    // The fragment starts at the first '#'; everything before it is read
    // without it.
    const size_t hash = text.find('#', at);
    const size_t body = hash != std::string::npos ? hash : end;
    if (hash != std::string::npos) r.fragment_at = Span(hash + 1, end);

    if (body - at >= 2 && text.compare(at, 2, "//") == 0) {
        const size_t from = at + 2;
        size_t to = text.find_first_of("/?", from);
        if (to == std::string::npos || to > body) to = body;
        r.authority_at = Span(from, to);
        ReadAuthority(text, from, to, &r);
        at = to;
    }
    const size_t query = text.find('?', at);
    if (query != std::string::npos && query < body) {
        r.path_at = Span(at, query);
        r.query_at = Span(query + 1, body);
    } else {
        r.path_at = Span(at, body);
    }

    r.scheme = Piece(text, r.scheme_at);
    r.user = Piece(text, r.user_at);
    r.password = Piece(text, r.password_at);
    r.host = Piece(text, r.host_at);
    r.port = Piece(text, r.port_at);
    r.path = Piece(text, r.path_at);
    r.query = Piece(text, r.query_at);
    r.fragment = Piece(text, r.fragment_at);
}

int URL_RecordPort(const UrlRecord &record) {
    if (record.port.empty()) return URL_DefaultPort(record.scheme.c_str());
    int value = 0;
    return URL_ReadPort(record.port.c_str(), record.port.size(), &value) ? value : -1;
}

int URL_RecordHost(const UrlRecord &record, char *out) {
    out[0] = '\0';
    if (record.host.empty()) return 1;
    return URL_CanonicalName(record.host.c_str(), record.host.size(), out);
}

int URL_CanonicalName(const char *name, size_t length, char *out) {
    out[0] = '\0';
    if (name == nullptr) return 0;
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c == '%' && i + 2 < length && IsHexDigit((unsigned char)name[i + 1]) &&
            IsHexDigit((unsigned char)name[i + 2])) {
            c = (char)(UTIL_HexValue((unsigned char)name[i + 1]) * 16 +
                       UTIL_HexValue((unsigned char)name[i + 2]));
            i += 2;
        }
        // Whatever a name may not hold is refused here, never cut at: a
        // decoded NUL once ended the name the connection used but not the
        // one the cookies matched.
        if (n == URL_HOST_MAX || (unsigned char)c <= ' ' || (unsigned char)c >= 0x7F ||
            strchr("%/\\@:", c) != nullptr) {
            out[0] = '\0';
            return 0;
        }
        out[n++] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    if (!URL_IsReadableHost(out, n)) {
        out[0] = '\0';
        return 0;
    }
    if (out[n - 1] == '.') n--;
    out[n] = '\0';
    return 1;
}

size_t URL_HostPart(const char *host, const char *scheme, char *out) {
    const size_t length = strlen(host);
    const HostPieces pieces = FindHostPieces(host, length);
    size_t n = 0;
    memcpy(out, host, pieces.name);  // the user information as written
    n += pieces.name;
    char name[URL_HOST_MAX + 1];
    if (pieces.end > pieces.name &&
        URL_CanonicalName(host + pieces.name, pieces.end - pieces.name, name)) {
        const size_t k = strlen(name);  // never longer than the text it came from
        memcpy(out + n, name, k);
        n += k;
    } else {
        memcpy(out + n, host + pieces.name, pieces.end - pieces.name);
        n += pieces.end - pieces.name;
    }
    const char *port = host + pieces.end;
    const UrlScheme *known = scheme != nullptr ? URL_FindScheme(scheme, strlen(scheme)) : nullptr;
    if (*port == ':' && known != nullptr && known->drops_port && SameText(scheme, known->name)) {
        char own[16];
        snprintf(own, sizeof own, ":%d", known->port);
        if (SameText(port, own)) port = "";
    }
    const size_t k = strlen(port);
    memcpy(out + n, port, k);
    n += k;
    out[n] = '\0';
    return n;
}

bool URL_SameHostPart(const char *a, const char *b, const char *scheme) {
    if (a == nullptr || b == nullptr) return a == b;
    std::string kept_a(strlen(a) + 1, '\0'), kept_b(strlen(b) + 1, '\0');
    kept_a.resize(URL_HostPart(a, scheme, &kept_a[0]));
    kept_b.resize(URL_HostPart(b, scheme, &kept_b[0]));
    return kept_a == kept_b;
}

int URL_GetHost(const char *url, char **host) { return URL_GetHost(Url(url), host); }

int URL_GetHost(const Url &url, char **host) {
    *host = nullptr;
    char name[URL_HOST_MAX + 1];
    if (!URL_RecordHost(url.Record(), name)) return RC_UNREADABLE_ADDRESS;
    *host = CopyString(name, strlen(name));
    return *host != nullptr ? 1 : RC_LOW_MEMORY;
}

bool Url::IsScheme(const char *name) const {
    return name != nullptr && HasScheme() && STR_CaseCompare(Scheme().c_str(), name) == 0;
}

bool URL_CopyWhole(char *dest, size_t size, const char *url) {
    if (dest == nullptr || size == 0) return false;
    const size_t length = url != nullptr ? strlen(url) : 0;
    if (length >= size) {
        dest[0] = '\0';
        return false;
    }
    if (length > 0) memcpy(dest, url, length);
    dest[length] = '\0';
    return true;
}

void URL_Split(char *url, UrlParts *parts) {
    if (parts == nullptr) return;
    parts->scheme = parts->host = parts->absolute = parts->relative = parts->anchor = nullptr;
    if (url == nullptr) return;
    UrlRecord r;
    URL_Read(url, &r);
    if (r.HasScheme()) {
        url[r.scheme_at.to] = '\0';
        parts->scheme = url;
    }
    if (r.HasFragment()) {
        // The fragment is all that follows its '#', a later '#' included.
        url[r.fragment_at.from - 1] = '\0';
        parts->anchor = url + r.fragment_at.from;
    }
    if (r.HasAuthority()) {
        const size_t from = r.authority_at.from, to = r.authority_at.to;
        parts->host = url + from;
        if (url[to] == '/') {
            url[to] = '\0';
            parts->absolute = url + to + 1;
        } else if (url[to] == '?') {
            // A query right after the host belongs to the root path: the
            // host moves one byte down over the second '/' to make room for
            // its end, and the path keeps the whole query.
            memmove(url + from - 1, url + from, to - from);
            parts->host = url + from - 1;
            url[to - 1] = '\0';
            parts->absolute = url + to;
        }
        return;
    }
    char *rest = url + r.path_at.from;
    if (rest[0] == '/') parts->absolute = rest + 1;
    else if (rest[0] != '\0') parts->relative = rest;
}

namespace {

// The wanted parts of the URL completed from the base, at any length: the
// copies are cut up in place.
std::string ParseParts(std::string url_copy, std::string base_copy, int mask) {
    UrlParts u, b;
    URL_Split(&url_copy[0], &u);
    URL_Split(&base_copy[0], &b);

    // A scheme and host without a path address the root.
    if (u.scheme != nullptr && u.host != nullptr && u.absolute == nullptr && u.relative == nullptr)
        u.absolute = &url_copy[0] + strlen(url_copy.c_str());  // an empty text

    const bool punct = (mask & URL_PART_PUNCTUATION) != 0;
    Builder built;
    Builder *out = &built;

    const char *scheme = u.scheme != nullptr ? u.scheme : b.scheme;
    if ((mask & URL_PART_SCHEME) && scheme != nullptr) {
        out->Append(scheme);
        if (punct) out->Append(":");
    }

    // Another scheme: only the scheme may come from the base.
    if (u.scheme != nullptr && b.scheme != nullptr && !SameText(u.scheme, b.scheme))
        b.host = b.absolute = b.relative = b.anchor = nullptr;

    bool host_present = false;
    if ((mask & URL_PART_HOST) && (u.host != nullptr || b.host != nullptr)) {
        if (punct) out->Append("//");
        AppendHost(*out, u.host != nullptr ? u.host : b.host, scheme);
        host_present = true;
    }

    // Another host: nothing of the base's path or anchor applies.
    if (u.host != nullptr && b.host != nullptr && !URL_SameHostPart(u.host, b.host, scheme))
        b.absolute = b.relative = b.anchor = nullptr;

    const size_t path_from = out->text.size();
    if (mask & URL_PART_PATH) {
        if (u.absolute != nullptr) {
            if (punct) out->Append("/");
            out->Append(u.absolute);
        } else if (b.absolute != nullptr) {
            out->Append("/");
            out->Append(b.absolute);
            if (u.relative != nullptr) {
                // Replace the base's last segment (its query aside) by the reference.
                const size_t query = out->text.find('?');
                size_t cut = query != std::string::npos ? query : out->text.size();
                while (cut > 0 && out->text[cut - 1] != '/') cut--;
                out->Cut(cut);
                out->Append(u.relative);
                // Under a host the whole text is collapsed, which keeps the
                // host; without one the path alone, so that no dot removed
                // next to the scheme's ':' joins slashes into a "//".
                const size_t from = host_present ? 0 : path_from;
                URL_CollapseDots(&out->text[from]);
                out->text.resize(from + strlen(out->text.c_str() + from));
            }
        } else if (u.relative != nullptr) {
            if ((mask & URL_PART_HOST) && host_present && punct && !out->EndsWith('/'))
                out->Append("/");
            out->Append(u.relative);
        } else {
            out->Append(b.relative != nullptr ? b.relative : "/");
        }
        // Dots collapsed out of a path ("/d/..//h/x") may leave it starting
        // with "//", which a later reading would take for a host the
        // reference never named: "/." keeps it a path.
        if (u.host == nullptr && b.host == nullptr && out->text.compare(path_from, 2, "//") == 0)
            out->text.insert(path_from, "/.");
    }

    if ((mask & URL_PART_ANCHOR) && (u.anchor != nullptr || b.anchor != nullptr)) {
        if (punct) out->Append("#");
        out->Append(u.anchor != nullptr ? u.anchor : b.anchor);
    }

    return built.text;
}

}  // namespace

char *URL_Parse(const char *url, const char *base, int mask) {
    try {
        const std::string parsed =
            ParseParts(WithoutLineBreaks(url), WithoutLineBreaks(base), mask);
        return CopyString(parsed.c_str(), parsed.size());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *URL_Resolve(const char *url, const char *base) {
    try {
        std::string copy = WithoutLineBreaks(url);
        return URL_Parse(URL_Trim(&copy[0]), base, URL_PART_ALL);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *URL_ResolveWhole(const char *url, const char *base) { return URL_Resolve(url, base); }

std::string URL_WithoutFragment(const char *url) { return URL_WithoutFragment(Url(url)); }

std::string URL_WithoutFragment(const Url &url) {
    const UrlRecord &r = url.Record();
    return r.HasFragment() ? r.text.substr(0, r.fragment_at.from - 1) : r.text;
}

std::string URL_PageTail(const Url &url) {
    const UrlRecord &r = url.Record();
    const size_t end = r.HasFragment() ? r.fragment_at.from - 1 : r.text.size();
    const size_t from = r.path_at.from;
    return from < end ? r.text.substr(from, end - from) : std::string();
}

const char *URL_LoadFragment(const char *url) {
    const char *hash = url != nullptr ? strchr(url, '#') : nullptr;
    return hash != nullptr ? hash + 1 : nullptr;
}

char *URL_Trim(char *text) {
    if (text == nullptr) return nullptr;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t n = strlen(text);
    while (n > 0 && blank(text[n - 1])) text[--n] = '\0';
    while (blank(*text)) text++;
    return text;
}

void URL_CollapseDots(char *path) {
    if (path == nullptr) return;
    char *p = path;
    // A leading run of '/' and '.' is never changed.
    while (*p == '/' || *p == '.') p++;
    while ((p = strchr(p, '/')) != nullptr) {
        if (p[1] == '.' && (p[2] == '/' || p[2] == '\0')) {
            memmove(p, p + 2, strlen(p + 2) + 1);  // "/." goes; look here again
            continue;
        }
        if (p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\0')) {
            char *prev = p;
            while (prev > path && *--prev != '/') {}
            if (prev == p || *prev != '/' || strncmp(prev, "/../", 4) == 0) {
                p++;  // nothing to climb out of: the ".." stays
                continue;
            }
            // At the host boundary (prev is the second '/' of the "//" that
            // follows the scheme) only "/.." goes; a '/' after an empty host
            // ("file:///a/..") is the path's own.
            if (prev > path && prev[-1] == '/' && (prev - 1 == path || prev[-2] == ':')) {
                memmove(p, p + 3, strlen(p + 3) + 1);
                continue;
            }
            memmove(prev, p + 3, strlen(p + 3) + 1);
            if (path[0] == '\0') {
                path[0] = '/';
                path[1] = '\0';
            }
            p = prev;
            continue;
        }
        p++;
    }
}

void STR_MoveDown(char *dest, const char *src) {
    if (dest == nullptr || src == nullptr) return;
    size_t n = strlen(src);
    char *copy = CopyString(src, n);
    if (copy == nullptr) return;
    memcpy(dest, copy, n + 1);
    MEM_Free(copy);
}

char *URL_EscapeByClass(const char *text, int mask, char keep) {
    if (text == nullptr) text = "";
    auto escaped = [&](unsigned char c) {
        if (c == (unsigned char)keep) return false;
        if (c < 32 || c > 127) return true;
        return (kClasses.bits[c] & mask) == 0;
    };
    size_t length = 0, count = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++, length++)
        if (escaped(*p)) count++;
    char *out = static_cast<char *>(MEM_Alloc(length + 2 * count + 1));
    if (out == nullptr) return nullptr;
    char *w = out;
    for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
        if (escaped(*p)) {
            *w++ = '%';
            *w++ = kHexDigits[*p >> 4];
            *w++ = kHexDigits[*p & 15];
        } else {
            *w++ = (char)*p;
        }
    }
    *w = '\0';
    return out;
}

char *URL_Unescape(char *text) {
    if (text == nullptr) return nullptr;
    char *w = text;
    for (const char *r = text; *r != '\0';) {
        if (r[0] == '%' && IsHexDigit((unsigned char)r[1]) && IsHexDigit((unsigned char)r[2])) {
            *w++ = (char)(UTIL_HexValue((unsigned char)r[1]) * 16 +
                          UTIL_HexValue((unsigned char)r[2]));
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    return text;
}

int URL_UnescapePath(char *path) {
    URL_Unescape(path);
    return 1;
}

char *URL_LocalPath(const char *url) {
    char *host = URL_Parse(url, nullptr, URL_PART_HOST);
    if (host == nullptr) return nullptr;
    bool local = host[0] == '\0' || SameTextNoCase(host, "localhost");
    MEM_Free(host);
    if (!local) return nullptr;
    char *path = URL_Parse(url, nullptr, URL_PART_PATH | URL_PART_PUNCTUATION);
    return URL_Unescape(path);
}

const char *URL_Extension(const char *name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    for (const char *p = name + strlen(name); p > name;) {
        --p;
        if (*p == '/' || *p == '\\') return nullptr;
        if (*p == '.') return p;
    }
    return nullptr;
}

int URL_IsProxyOverride(const char *scheme, const char *url, const char *overrides) {
    if (overrides == nullptr || overrides[0] == '\0' || url == nullptr) return 0;
    // The host as every other part of the browser reads it; one that cannot
    // be read matches nothing.
    char *host = nullptr;
    if (URL_GetHost(url, &host) != 1) return 0;
    if (host[0] == '\0') {
        MEM_Free(host);
        return 0;
    }
    char *part = URL_Parse(url, nullptr, URL_PART_HOST);
    const char *colon = part != nullptr ? part + FindHostPieces(part, strlen(part)).end : nullptr;
    long port = colon != nullptr && *colon == ':' ? strtol(colon + 1, nullptr, 10)
                                                  : URL_DefaultPort(scheme);
    MEM_Free(part);
    if (port == 0) port = URL_DefaultPort("http");
    size_t host_length = strlen(host);

    int match = 0;
    const char *p = overrides;
    while (!match) {
        while (*p != '\0' && IsOverrideSeparator(*p)) p++;
        if (*p == '\0') break;
        const char *start = p;
        while (*p != '\0' && !IsOverrideSeparator(*p)) p++;
        size_t entry = (size_t)(p - start);

        size_t domain = entry;
        long entry_port = 0;
        for (size_t i = entry; i > 0; i--) {
            if (start[i - 1] == ':') {
                domain = i - 1;
                char digits[32];
                size_t n = entry - i < sizeof digits - 1 ? entry - i : sizeof digits - 1;
                memcpy(digits, start + i, n);
                digits[n] = '\0';
                entry_port = strtol(digits, nullptr, 10);
                break;
            }
        }
        // The entry is read as the host is: any case, a final '.' left
        // out, so that "Intranet.Example.COM" or "h." from a preferences
        // file still names the hosts it always named.
        if (domain > 1 && start[domain - 1] == '.') domain--;
        bool port_ok = entry_port == 0 || entry_port == port;
        bool domain_ok =
            domain == 0 || (domain <= host_length &&
                            STR_CaseCompareN(host + host_length - domain, start, domain) == 0);
        if (port_ok && domain_ok) match = 1;
    }
    MEM_Free(host);
    return match;
}

int URL_BuildProxyUrl(std::string *dest, const char *url, int *flags, const char *proxy,
                      const char *overrides) {
    if (flags != nullptr && (*flags & URL_FLAG_PROXIED)) return 1;
    if (dest == nullptr || url == nullptr || flags == nullptr) return RC_FAIL;
    try {
        if (url[0] == '\0') {
            dest->clear();
            return 1;
        }
        if (proxy == nullptr || proxy[0] == '\0') return 1;

        if (strchr(url, ':') != nullptr) {
            char *scheme = URL_Parse(url, nullptr, URL_PART_SCHEME);
            if (scheme == nullptr) return RC_LOW_MEMORY;
            int bypass = URL_IsProxyOverride(scheme, url, overrides);
            MEM_Free(scheme);
            if (!bypass) {
                *dest = "http://" + WithoutLineBreaks(proxy) + "/" + WithoutLineBreaks(url);
                *flags |= URL_FLAG_PROXIED;
                return 1;
            }
        }
        *dest = WithoutLineBreaks(url);
        return 1;
    } catch (const std::bad_alloc &) {
        return RC_LOW_MEMORY;
    }
}

namespace {

bool IsUrlBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char *CopyOut(const std::string &text) {
    auto *copy = static_cast<char *>(MEM_Alloc(text.size() + 1));
    if (copy) memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

namespace {

// The schemes the browser knows, by name. A scheme missing here has no
// default port and is never loaded by a page or server by itself.
// Each default port is written here only: the handlers, authentication
// and the preferences ask URL_DefaultPort.
const UrlScheme kSchemes[] = {
    {"http", 80, URL_AUTOMATIC_ALWAYS, URL_PORT_DROPPED, URL_IN_CLEAR},
    {"https", 443, URL_AUTOMATIC_ALWAYS, URL_PORT_KEPT, URL_ENCRYPTED},
    // An ftp: URL naming a user logs in: see the conductor.
    {"ftp", 21, URL_AUTOMATIC_ALWAYS, URL_PORT_KEPT, URL_IN_CLEAR},
    {"gopher", 70, URL_AUTOMATIC_ALWAYS, URL_PORT_DROPPED, URL_IN_CLEAR},
    {"finger", 79, URL_AUTOMATIC_ALWAYS, URL_PORT_KEPT, URL_IN_CLEAR},
    {"file", 0, URL_AUTOMATIC_FROM_LOCAL, URL_PORT_KEPT, URL_IN_CLEAR},
    {"ostrel", 0, URL_AUTOMATIC_ALWAYS, URL_PORT_KEPT, URL_IN_CLEAR},
    {"dcache", 0, URL_AUTOMATIC_ALWAYS, URL_PORT_KEPT, URL_IN_CLEAR},
    {"mailto", 0, URL_AUTOMATIC_NEVER, URL_PORT_KEPT, URL_IN_CLEAR},
    {"smtp", 25, URL_AUTOMATIC_NEVER, URL_PORT_KEPT, URL_IN_CLEAR},
    {"error", 0, URL_AUTOMATIC_NEVER, URL_PORT_KEPT, URL_IN_CLEAR},
};
constexpr size_t kSchemeCount = sizeof kSchemes / sizeof kSchemes[0];

}  // namespace

const UrlScheme *URL_FindScheme(const char *name, size_t length) {
    if (name == nullptr) return nullptr;
    for (const UrlScheme &scheme : kSchemes)
        if (strlen(scheme.name) == length && STR_CaseCompareN(scheme.name, name, length) == 0)
            return &scheme;
    return nullptr;
}

int URL_DefaultPort(const char *scheme) {
    const UrlScheme *known = scheme != nullptr ? URL_FindScheme(scheme, strlen(scheme)) : nullptr;
    return known != nullptr ? known->port : 0;
}

const char *URL_DefaultPortText(const char *scheme) {
    // Written once, before the first caller reads it; option tables read it
    // while the program starts.
    static const struct Texts {
        char text[kSchemeCount][8];
        Texts() {
            for (size_t i = 0; i < kSchemeCount; i++) {
                if (kSchemes[i].port != 0)
                    snprintf(text[i], sizeof text[i], "%d", kSchemes[i].port);
                else text[i][0] = '\0';
            }
        }
    } texts;
    const UrlScheme *known = scheme != nullptr ? URL_FindScheme(scheme, strlen(scheme)) : nullptr;
    return known != nullptr ? texts.text[known - kSchemes] : "";
}

bool URL_IsSecure(const char *url) {
    const UrlScheme *known = url != nullptr ? URL_FindScheme(url, URL_SchemeLength(url)) : nullptr;
    return known != nullptr && known->secure;
}

bool URL_IsSecure(const Url &url) {
    const UrlScheme *known =
        url.HasScheme() ? URL_FindScheme(url.Scheme().c_str(), url.Scheme().size()) : nullptr;
    return known != nullptr && known->secure;
}

size_t URL_SchemeLength(const char *url) {
    if (!url) return 0;
    size_t n = 0;
    for (; url[n] && url[n] != ':'; ++n) {
        const unsigned char c = static_cast<unsigned char>(url[n]);
        if (!isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return url[n] == ':' ? n : 0;
}

const char *URL_AfterScheme(const char *url, const char *scheme) {
    if (!url || !scheme) return nullptr;
    const size_t length = URL_SchemeLength(url);
    if (length == 0 || length != strlen(scheme) || STR_CaseCompareN(url, scheme, length) != 0)
        return nullptr;
    return url + length + 1;
}

namespace {

// The widest reading of a user part any handler has taken: after the
// scheme of a known scheme with a port, every '/' skipped, and to the last
// '@' before the path (an ftp: URL reads past a '?'). Where the record
// names no user part, a secret is still looked for here, so that what is
// hidden or kept out is never less than a handler may send.
bool FindWidestUserPart(const char *url, size_t *from, size_t *to) {
    const char *p = url;
    while (IsUrlBlank(*p)) ++p;
    const size_t scheme = URL_SchemeLength(p);
    if (scheme == 0) return false;
    const UrlScheme *known = URL_FindScheme(p, scheme);
    const bool ftp = known != nullptr && strcmp(known->name, "ftp") == 0;
    const char *start = p + scheme + 1;
    if (known != nullptr && known->port != 0) {
        while (*start == '/') ++start;
    } else if (strncmp(start, "//", 2) == 0) {
        start += 2;
    } else {
        return false;
    }
    const size_t length = strcspn(start, ftp ? "/#" : "/?#");
    const char *at = nullptr;
    for (const char *q = start; q < start + length; ++q)
        if (*q == '@') at = q;
    if (at == nullptr) return false;
    *from = size_t(start - url);
    *to = size_t(at - url) + 1;
    return true;
}

// The password within a user part (from its first ':' to the '@').
bool PasswordOf(const char *url, size_t start, size_t end, size_t *from, size_t *to) {
    const char *colon = static_cast<const char *>(memchr(url + start, ':', end - 1 - start));
    if (colon == nullptr) return false;
    *from = size_t(colon - url);
    *to = end - 1;
    return true;
}

}  // namespace

bool URL_FindUserPart(const char *url, size_t *from, size_t *to) {
    if (url == nullptr) return false;
    UrlRecord r;
    URL_Read(url, &r);
    if (!r.HasUser()) return FindWidestUserPart(url, from, to);
    *from = r.user_at.from;
    *to = r.host_at.from;
    return true;
}

bool URL_FindPassword(const char *url, size_t *from, size_t *to) {
    size_t start = 0, end = 0;
    return URL_FindUserPart(url, &start, &end) && PasswordOf(url, start, end, from, to);
}

namespace {

// The record's text with its scheme in lower case and, under a scheme, its
// host part as URL_HostPart keeps it; without the password when asked.
// Every byte outside the scheme and the authority stays where it was.
std::string KeptForm(const UrlRecord &r, bool drop_password) {
    const std::string &text = r.text;
    if (!r.HasScheme()) {
        // A reference without a scheme keeps its host as written, never
        // its password when shown.
        if (!drop_password || !r.HasPassword()) return text;
        std::string out = text;
        out.erase(r.password_at.from - 1, r.password_at.length() + 1);
        return out;
    }
    std::string scheme = r.scheme;
    for (char &c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!r.HasAuthority()) return scheme + text.substr(r.scheme_at.to);
    std::string out = scheme + text.substr(r.scheme_at.to, r.authority_at.from - r.scheme_at.to);
    if (r.HasUser()) {
        out += r.user;
        if (r.HasPassword() && !drop_password) out += ":" + r.password;
        out += '@';
    }
    std::string part = text.substr(r.host_at.from, r.authority_at.to - r.host_at.from);
    std::string kept(part.size() + 1, '\0');
    kept.resize(URL_HostPart(part.c_str(), scheme.c_str(), &kept[0]));
    out += kept;
    out += text.substr(r.authority_at.to);
    return out;
}

// The URL with its scheme in lower case and its host part as URL_HostPart
// keeps it; without the password of its user part when asked.
char *RewriteHostPart(const char *url, bool drop_password) {
    if (url == nullptr) return nullptr;
    UrlRecord r;
    URL_Read(url, &r);
    std::string text = KeptForm(r, drop_password);
    size_t start = 0, end = 0, from = 0, to = 0;
    // Whatever a handler may still read as a password goes from what is
    // shown too.
    if (drop_password && FindWidestUserPart(text.c_str(), &start, &end) &&
        PasswordOf(text.c_str(), start, end, &from, &to))
        text.erase(from, to - from);
    return CopyOut(text);
}

}  // namespace

char *URL_StoredForm(const char *url) { return RewriteHostPart(url, false); }

char *URL_ShownForm(const char *url) { return RewriteHostPart(url, true); }

int URL_GetSchemeAtom(const char *url) { return URL_GetSchemeAtom(Url(url)); }

int URL_GetSchemeAtom(const Url &url) {
    return url.HasScheme() ? ATOM_FromString(url.Scheme().c_str()) : 0;
}

namespace {

// Whether typed text with no scheme of its own needs one guessed: no ':'
// at all, a '.' before the first ':' ("host.example:8080/x"), or a user
// part typed before a host ("alice:secret@host/x"), which would otherwise
// be read with the scheme "alice".
bool NeedsGuessedScheme(const std::string &text) {
    const size_t colon = text.find(':');
    const size_t dot = text.find('.');
    if (colon == std::string::npos || (dot != std::string::npos && dot < colon)) return true;
    UrlRecord r;
    URL_Read(text.c_str(), &r);
    if (!r.HasScheme() || URL_FindScheme(r.scheme.c_str(), r.scheme.size()) != nullptr ||
        r.HasAuthority())
        return false;
    // Schemes of links the browser has no handler for, whose text may hold
    // an '@' (an article's id): they stay theirs, for the Unknown URL page.
    for (const char *other : {"news", "nntp", "snews", "telnet", "tn3270", "rlogin", "wais"})
        if (STR_CaseCompare(r.scheme.c_str(), other) == 0) return false;
    // An unknown scheme whose rest reads as a user part and a host.
    UrlRecord typed;
    URL_Read(("//" + text).c_str(), &typed);
    char host[URL_HOST_MAX + 1];
    return typed.HasUser() && !typed.host.empty() && URL_RecordHost(typed, host);
}

}  // namespace

int URL_Canonicalize(char **url, char **fragment) {
    *fragment = nullptr;
    if (!url || !*url) return RC_BAD_ARGUMENT;
    std::string text(*url);
    size_t end = text.size();
    while (end > 0 && IsUrlBlank(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && IsUrlBlank(text[start])) ++start;
    text = text.substr(start, end - start);

    if (NeedsGuessedScheme(text)) {
        const char *prefix = text.find("ftp") != std::string::npos      ? "ftp://"
                             : text.find("gopher") != std::string::npos ? "gopher://"
                                                                        : "http://";
        text.insert(0, prefix);
    }
    // The fragment starts at the first '#', where the record reads it.
    std::string cut;
    const char *after = URL_LoadFragment(text.c_str());
    const bool hasFragment = after != nullptr;
    if (hasFragment) {
        cut = after;
        text.erase(size_t(after - text.c_str()) - 1);
    }

    UrlRecord r;
    URL_Read(text.c_str(), &r);
    // The host as every later reader takes it: decoded, lower-cased and
    // without its final dot (a name that cannot be read stays as written,
    // for the load to refuse); the scheme in lower case.
    text = KeptForm(r, false);
    // An http host with no path gets the root path, before any query.
    if (r.HasAuthority() && r.path.empty() && STR_CaseCompare(r.scheme.c_str(), "http") == 0) {
        URL_Read(text.c_str(), &r);
        text.insert(r.authority_at.to, 1, '/');
    }

    char *normal = CopyOut(text);
    char *piece = hasFragment ? CopyOut(cut) : nullptr;
    if (!normal || (hasFragment && !piece)) {
        MEM_Free(normal);
        MEM_Free(piece);
        return RC_LOW_MEMORY;
    }
    MEM_Free(*url);
    *url = normal;
    *fragment = piece;
    return 1;
}

namespace {

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

bool IsHostByte(char c) {
    return IsDecimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_' || c == '.';
}

// Four decimal parts 0-255, no leading zero (which some readers take as
// octal), no other byte.
bool IsStrictDottedQuad(const char *host, size_t length) {
    size_t at = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (at >= length || host[at] != '.') return false;
            at++;
        }
        size_t start = at;
        unsigned value = 0;
        while (at < length && IsDecimal(host[at]) && at - start < 3)
            value = value * 10 + unsigned(host[at++] - '0');
        const size_t digits = at - start;
        if (digits == 0 || value > 255 || (digits > 1 && host[start] == '0')) return false;
    }
    return at == length;
}

}  // namespace

int URL_IsReadableHost(const char *host, size_t length) {
    if (host == nullptr || length == 0 || length > 255) return 0;
    // One final '.' ends a name (and only a name).
    size_t name = host[length - 1] == '.' ? length - 1 : length;
    if (name == 0) return 0;
    size_t last = 0;  // start of the last label
    for (size_t i = 0; i < name; i++) {
        if (!IsHostByte(host[i])) return 0;
        if (host[i] == '.') {
            if (i == last) return 0;  // an empty label
            last = i + 1;
        }
    }
    if (last == name) return 0;
    // A name never ends in a number: such a host is an address, and only
    // the one unambiguous form of it is taken.
    if (IsDecimal(host[last])) return IsStrictDottedQuad(host, name) ? 1 : 0;
    return 1;
}

int URL_ReadPort(const char *text, size_t length, int *port) {
    if (text == nullptr || length == 0 || length > 5) return 0;
    long value = 0;
    for (size_t i = 0; i < length; i++) {
        if (!IsDecimal(text[i])) return 0;
        value = value * 10 + (text[i] - '0');
    }
    if (value < 1 || value > 65535) return 0;
    if (port != nullptr) *port = int(value);
    return 1;
}
