// Resolving attribute URLs against the document's base with no limit on
// length: a long query or path in a link must reach the request whole.
// The rules are those of the runtime's URL parser.
#include "html/engine/urlresolve.h"

#include <cstring>
#include <new>
#include <string>

#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

// A writable copy with CR and LF dropped: a URL never carries a line break
// into a request line.
std::string Clean(const char *text) {
    std::string out;
    for (const char *p = text ? text : ""; *p; p++)
        if (*p != '\r' && *p != '\n') out += *p;
    return out;
}

bool Same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The host as the runtime's resolver keeps it (its name read once for
// every later user, its default port left out).
void AppendHost(std::string &out, const char *host, const char *scheme) {
    std::string kept(std::strlen(host) + 1, '\0');
    kept.resize(URL_HostPart(host, scheme, &kept[0]));
    out += kept;
}

std::string Resolve(const char *url, const char *base) {
    std::string urlCopy = Clean(url);
    std::string trimmedSource = urlCopy;
    // Trim blanks around the reference as the runtime resolver does.
    std::string work(URL_Trim(&trimmedSource[0]));
    std::string baseCopy = Clean(base);
    UrlParts u, b;
    URL_Split(&work[0], &u);
    URL_Split(&baseCopy[0], &b);

    if (u.scheme && u.host && !u.absolute && !u.relative)
        u.absolute = &work[0] + std::strlen(work.c_str());

    std::string out;
    const char *scheme = u.scheme ? u.scheme : b.scheme;
    if (scheme) {
        out += scheme;
        out += ':';
    }
    if (u.scheme && b.scheme && !Same(u.scheme, b.scheme))
        b.host = b.absolute = b.relative = b.anchor = nullptr;
    bool hostPresent = false;
    if (u.host || b.host) {
        out += "//";
        AppendHost(out, u.host ? u.host : b.host, scheme);
        hostPresent = true;
    }
    if (u.host && b.host && !URL_SameHostPart(u.host, b.host, scheme))
        b.absolute = b.relative = b.anchor = nullptr;

    if (u.absolute) {
        out += '/';
        out += u.absolute;
    } else if (b.absolute) {
        out += '/';
        out += b.absolute;
        if (u.relative) {
            // The reference replaces the base's last segment (its query aside).
            size_t query = out.find('?');
            size_t cut = query != std::string::npos ? query : out.size();
            while (cut > 0 && out[cut - 1] != '/') cut--;
            out.resize(cut);
            out += u.relative;
            std::string collapsed = out;
            URL_CollapseDots(&collapsed[0]);
            out = collapsed.c_str();
        }
    } else if (u.relative) {
        if (hostPresent && (out.empty() || out.back() != '/')) out += '/';
        out += u.relative;
    } else {
        out += b.relative ? b.relative : "/";
    }

    if (u.anchor || b.anchor) {
        out += '#';
        out += u.anchor ? u.anchor : b.anchor;
    }
    return out;
}

}  // namespace

char *HTML_ResolveURL(const char *url, const char *base) {
    try {
        std::string resolved = Resolve(url, base);
        auto *copy = static_cast<char *>(MEM_Alloc(resolved.size() + 1));
        if (copy) std::memcpy(copy, resolved.c_str(), resolved.size() + 1);
        return copy;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
