// URLs: splitting, parsing against a base, dot collapsing, escaping and
// unescaping, local paths, extensions and proxy rewriting.
//
// The parser is purely textual and lenient: it never fails on odd input,
// it only drops what it cannot place. Every function copes with NULL.
#ifndef OSTREL_RUNTIME_URL_H
#define OSTREL_RUNTIME_URL_H

#include <stddef.h>

#include <string>

// The parts of a URL, as URL_Split finds them in URL_Read's reading of it.
// Each field points into the caller's writable copy of the URL (cut up in
// place); NULL when absent.
struct UrlParts {
    char *scheme;    // the record's scheme (URL_SchemeLength)
    char *host;      // the record's authority: after "//", up to the first '/',
                     // '?' or '#'; user information and port kept
    char *absolute;  // path and query after the '/' that ends the host (or a
                     // leading '/'); a query right after the host ("?x=1"),
                     // whose path is "/"
    char *relative;  // path and query of a URL without a host, when they do
                     // not start with '/'
    char *anchor;    // text after the first '#'
};

// A URL read once into its parts by URL_Read, the one reading every part
// of the browser takes a URL's pieces from. Each part is kept as written
// (no decoding, no case change) with where it lies in the text read, so
// that a rewrite replaces exactly its bytes.
//
//   scheme ":" ["//" [user [":" password] "@"] host [":" port]] path ["?" query] ["#" fragment]
//
// The scheme is the letters, digits, '+', '-' and '.' before the first ':'
// (URL_SchemeLength). An authority follows only "//" (a URL without them
// names no host); it ends at the first '/', '?' or '#' after them. The user
// part ends at the last '@' of the authority, the user at the first ':' of
// it; the host ends at the first ':' after the user part. The fragment
// starts at the first '#', the query at the first '?' before it.
struct UrlSpan {
    size_t from = 0;       // offset of the part's first byte in the text read
    size_t to = 0;         // offset past its last byte
    bool present = false;  // false: the URL has no such part (an empty one is present)
    size_t length() const { return to - from; }
};

struct UrlRecord {
    std::string text;  // the URL as read
    // Where each part lies in text; the separators (":", "//", "@", "?",
    // "#") are outside every span.
    UrlSpan scheme_at, authority_at, user_at, password_at, host_at, port_at, path_at, query_at,
        fragment_at;
    // The same parts as copies, "" when absent (the spans tell absent from
    // empty).
    std::string scheme, user, password, host, port, path, query, fragment;

    bool HasScheme() const { return scheme_at.present; }
    bool HasAuthority() const { return authority_at.present; }
    bool HasUser() const { return user_at.present; }
    bool HasPassword() const { return password_at.present; }
    bool HasPort() const { return port_at.present; }
    bool HasQuery() const { return query_at.present; }
    bool HasFragment() const { return fragment_at.present; }
};

// Reads the URL (NULL taken as "") into the record, replacing what it held.
// Never fails: every text has one reading.
void URL_Read(const char *url, UrlRecord *record);

// A URL as the parts of the browser hand it to one another: its text read
// once by URL_Read, kept with the record. Its parts come from the record
// (Scheme(), Host(), ...). Its text comes out only through Text(), named
// so that a reader sees it, for where the text leaves the browser whole:
// sent to a server or to a handler's text interface, written to a file,
// shown through ShownUrl, compared or copied. Text taken out is never
// searched for a separator (runtime/url_sources_test.cpp finds that).
class Url {
  public:
    // The empty URL.
    Url() = default;
    // The URL of that text (NULL taken as ""), read now.
    explicit Url(const char *text) { URL_Read(text, &record_); }
    explicit Url(const std::string &text) { URL_Read(text.c_str(), &record_); }

    const UrlRecord &Record() const { return record_; }
    // The text as read, whole.
    const char *Text() const { return record_.text.c_str(); }
    bool Empty() const { return record_.text.empty(); }

    const std::string &Scheme() const { return record_.scheme; }
    const std::string &User() const { return record_.user; }
    const std::string &Password() const { return record_.password; }
    const std::string &Host() const { return record_.host; }
    const std::string &Path() const { return record_.path; }
    const std::string &Query() const { return record_.query; }
    const std::string &Fragment() const { return record_.fragment; }
    bool HasScheme() const { return record_.HasScheme(); }
    bool HasAuthority() const { return record_.HasAuthority(); }
    bool HasUser() const { return record_.HasUser(); }
    bool HasPassword() const { return record_.HasPassword(); }
    bool HasFragment() const { return record_.HasFragment(); }
    // Whether the scheme is that one (any case).
    bool IsScheme(const char *name) const;

  private:
    UrlRecord record_;
};

// The port the record names as a number: its port text read by URL_ReadPort,
// else the scheme's default (URL_DefaultPort; 0 for none); -1 when the port
// text cannot be read (an empty port text counts as none).
int URL_RecordPort(const UrlRecord &record);

// The record's host as URL_CanonicalName reads it, written to out
// (URL_HOST_MAX + 1 bytes): 1 readable, 0 not (out then empty). A record
// without a host (no authority, or an empty host) answers 1 with out empty.
int URL_RecordHost(const UrlRecord &record, char *out);

// The same readings of a Url, from its record.
int URL_GetHost(const Url &url, char **host);
bool URL_IsSecure(const Url &url);
int URL_GetSchemeAtom(const Url &url);
std::string URL_WithoutFragment(const Url &url);
// The path and query as written, without the fragment: the part that every
// spelling of the same page's host part leaves as it is ("" when the URL has
// neither).
std::string URL_PageTail(const Url &url);

// Part mask bits of URL_Parse.
enum {
    URL_PART_PUNCTUATION = 1,  // ":", "//", the leading "/" and "#"
    URL_PART_ANCHOR = 2,
    URL_PART_PATH = 4,
    URL_PART_HOST = 8,  // host with its port
    URL_PART_SCHEME = 16,
    URL_PART_ALL = 31
};

// Longest URL the browser loads, in bytes: a longer one is refused with
// "URL is longer than 1023 bytes", never cut (a cut URL may name another
// host than the one written).
enum { URL_MAX_LENGTH = 1023 };

// Copies the URL into dest (size bytes) only when it fits whole: true;
// false with dest empty when it would have to be cut, for the caller to
// refuse the URL.
[[nodiscard]] bool URL_CopyWhole(char *dest, size_t size, const char *url);
template <size_t N>
[[nodiscard]] bool URL_CopyWhole(char (&dest)[N], const char *url) {
    return URL_CopyWhole(dest, N, url);
}

// Flag of a request's flags word: the URL already addresses an HTTP proxy.
enum { URL_FLAG_PROXIED = 0x008 };

// Cuts a writable copy of a URL into its parts (in place).
void URL_Split(char *url, UrlParts *parts);

// A new string holding the wanted parts (mask above) of the URL, completed
// from the base (either may be NULL), at any length: nothing is cut. CR and
// LF inside are dropped. A result without a host never reads as naming one:
// a path that comes out starting with "//" is written "/.//". NULL only
// when out of memory; the caller frees the result with MEM_Free.
char *URL_Parse(const char *url, const char *base, int mask);

// Longest host name, in bytes.
enum { URL_HOST_MAX = 255 };

// The one reading of a host name, which every part of the browser that
// uses a host (the URL as loaded, kept and shown, the connection, cookies,
// authentication, proxy exceptions) takes from here. The length bytes,
// %-decoded, must make a readable host (URL_IsReadableHost: so no NUL,
// control byte, blank, '%', '/', '\', '@' or ':'); it is written to out
// (URL_HOST_MAX + 1 bytes) lower-cased and without its final '.'. 1 when
// readable; 0 when not (or empty), out then empty.
int URL_CanonicalName(const char *name, size_t length, char *out);

// What a resolved URL keeps of a host part ("[user[:password]@]name[:port]",
// as URL_Split gives it, read as URL_Read reads an authority: the user
// information ends at its last '@', the name at the next ':') under the
// scheme (may be NULL), written to out, which has room for strlen(host) + 1
// bytes (the result is never longer):
// the user information as written, the name as URL_CanonicalName makes it
// (kept as written when it cannot be read, for the load to refuse), and the
// port text from its ':' unless it is exactly ':' and the scheme's default
// port, under a scheme (spelt in lower case) whose row says resolution
// leaves that port out (http and gopher). Answers the length written.
size_t URL_HostPart(const char *host, const char *scheme, char *out);

// Whether two host parts (as URL_Split gives them) name the same host and
// port once URL_HostPart has read both under the scheme (may be NULL).
bool URL_SameHostPart(const char *a, const char *b, const char *scheme);

// The host name of a URL: its host as URL_Read reads the text as it is
// (a CR or LF in it is kept, and makes the name unreadable), read by
// URL_CanonicalName, as a new string ("" when the URL names none). 1;
// RC_UNREADABLE_ADDRESS with *host NULL when the name cannot be read;
// RC_LOW_MEMORY.
int URL_GetHost(const char *url, char **host);

// The URL (NULL taken as "") trimmed of surrounding blanks and made absolute
// against the base (URL_Parse with every part): a new string, never cut,
// NULL when out of memory. Resolution never makes an authority the reference
// and the base did not have.
char *URL_Resolve(const char *url, const char *base);

// The same as URL_Resolve.
char *URL_ResolveWhole(const char *url, const char *base);

// The URL up to the '#' that starts its fragment as URL_Read reads it (the
// whole URL when it has none).
std::string URL_WithoutFragment(const char *url);

// The fragment of a URL as a load shows it: the text after its first '#',
// as URL_Read and URL_Canonicalize read it (a later '#' belongs to the
// fragment); NULL when the URL has no '#'.
const char *URL_LoadFragment(const char *url);

// Cuts trailing blanks, tabs, CR and LF in place; returns a pointer past the
// leading ones.
char *URL_Trim(char *text);

// Removes "." and ".." segments of a path or URL in place.
void URL_CollapseDots(char *path);

// Copies src over dest, both inside one string, through a temporary copy so
// that the two may overlap. Nothing when either is NULL or memory runs out.
void STR_MoveDown(char *dest, const char *src);

// Escape classes of URL_EscapeByClass.
enum {
    URL_CLASS_1 = 1,    // letters, digits and * - . @ _
    URL_CLASS_2 = 2,    // class 1 and +
    URL_CLASS_PATH = 4  // class 2 and /
};

// A new string with every byte outside the class (mask 1, 2 or 4) written as
// "%" and two upper-case hex digits; the kept character is never escaped.
// NULL when out of memory.
char *URL_EscapeByClass(const char *text, int mask, char keep);

// Decodes "%" followed by two hexadecimal digits, in place. A "%" not
// followed by two hex digits is kept as it is. Returns the text.
char *URL_Unescape(char *text);

// URL_Unescape for a file path; returns 1.
int URL_UnescapePath(char *path);

// The local path of a file: URL, %-decoded, as a new string; NULL when the
// URL names a host other than "" or "localhost" (or memory runs out).
char *URL_LocalPath(const char *url);

// Points at the '.' that starts the extension of the last path component
// ('/' and '\\' separate components); NULL when there is none.
const char *URL_Extension(const char *name);

// 1 when the URL's host and port match an entry of the override list
// (entries separated by blanks and commas; "domain", "domain:port" or
// ":port"; a domain matches any host that ends with it, in any case and
// without its final '.'), else 0.
int URL_IsProxyOverride(const char *scheme, const char *url, const char *overrides);

// Writes into *dest the URL to request, whole (the caller refuses one too
// long for where it goes):
// - URL_FLAG_PROXIED already in *flags, or no proxy: dest is left alone;
// - an empty URL: dest becomes empty;
// - a URL with a scheme that the override list does not match:
//   "http://" proxy ("host:port") "/" URL, and *flags gets URL_FLAG_PROXIED;
// - otherwise the URL itself.
// CR and LF are left out. 1, -1 for bad arguments, -3 out of memory.
int URL_BuildProxyUrl(std::string *dest, const char *url, int *flags, const char *proxy,
                      const char *overrides);

// What a page or server may load by itself (a redirect, a client pull, a
// frame, a picture) under a scheme.
enum {
    URL_AUTOMATIC_NEVER = 0,
    URL_AUTOMATIC_ALWAYS = 1,
    URL_AUTOMATIC_FROM_LOCAL = 2  // only from a local document (or none)
};

// One scheme the browser knows: its default port (0 none), what a page
// may load of it by itself, and whether a resolved URL leaves that port out
// of its host part (URL_HostPart).
struct UrlScheme {
    const char *name;
    int port;
    int automatic;
    int drops_port;  // URL_PORT_DROPPED or URL_PORT_KEPT
    int secure;      // URL_ENCRYPTED (never in the clear) or URL_IN_CLEAR
};
enum { URL_PORT_KEPT = 0, URL_PORT_DROPPED = 1 };
enum { URL_IN_CLEAR = 0, URL_ENCRYPTED = 1 };

// The scheme of that name (length bytes, any case); NULL for one the
// browser does not know, which has no default port and is never loaded
// automatically. A new URL handler adds its scheme's row in url.cpp.
const UrlScheme *URL_FindScheme(const char *name, size_t length);

// The port a handler connects to when a URL of the scheme (any case) names
// none; 0 for a scheme without one, an unknown scheme or NULL. A proxy is
// spoken to in http, so its default is URL_DefaultPort("http").
int URL_DefaultPort(const char *scheme);
// The same port as decimal text (for option defaults), "" when it is 0.
// The text is static and lives as long as the program.
const char *URL_DefaultPortText(const char *scheme);

// Whether the URL's scheme (any case) is one whose documents travel
// encrypted: such a document never goes in the clear, is never pooled and
// alone receives secure cookies.
bool URL_IsSecure(const char *url);

// The length of the URL's scheme: the letters, digits, '+', '-' and '.'
// before its first ':'; 0 when there is none (no ':', or another character
// before it). The one scheme parser of the browser.
size_t URL_SchemeLength(const char *url);

// What follows "scheme:" when the URL's scheme (as URL_SchemeLength reads
// it) is `scheme`, in any case; NULL for another scheme, none or NULL. A
// handler reads its own URLs through this, never by comparing bytes.
const char *URL_AfterScheme(const char *url, const char *scheme);

// Normalises the URL in place (trimmed, scheme guessed and lower-cased,
// the host part as URL_HostPart keeps it, "/" after a bare http host) and
// cuts off the fragment at the first '#', as URL_Read reads it.
// *url is a MEM_ string, replaced by a new one. 1 with *fragment a new
// string or NULL; -2 without a URL; -3 out of memory (*fragment NULL, *url
// as it was).
int URL_Canonicalize(char **url, char **fragment);
// The form in which a URL is kept and compared (history, hotlist and cache
// entries, whichever run wrote them): its scheme in lower case and its host
// part as URL_HostPart keeps it. A new string; NULL without a URL or memory.
char *URL_StoredForm(const char *url);
// The form in which a URL is shown or written where others may read it
// (titles, the URL field, the history, the hotlist, error pages, printed
// headers): URL_StoredForm without the password of its user part
// ("ftp://user:pw@h/" shows as "ftp://user@h/"). A new string; NULL
// without a URL or memory.
char *URL_ShownForm(const char *url);
// Where the URL's user part lies, its '@' included (offsets into url,
// from up to to): the record's (URL_Read). Where the record names none, the
// widest reading a handler has taken (every '/' after the scheme of a
// scheme with a port skipped, to the last '@' before the path), so that
// what is hidden or kept out is never less than a handler may send. False
// when the URL has none.
bool URL_FindUserPart(const char *url, size_t *from, size_t *to);
// Where the password of that user part lies, from its ':' up to the '@'.
// False when the URL has none (a user without ':', or no user part).
bool URL_FindPassword(const char *url, size_t *from, size_t *to);
// The atom of the URL's scheme as URL_Read reads it (as it is spelt); 0
// when it has none.
int URL_GetSchemeAtom(const char *url);

// The strict reading of a URL's host and port, which the handlers apply to
// what their lenient split gives before anything is looked up or connected
// to. A host is readable when it is 1-255 bytes of letters, digits, '-',
// '_' and '.', with no empty label (one final '.' aside); a host whose last
// label starts with a digit must be a dotted quad of four decimal numbers
// 0-255 without leading zeros (no "127.1", "0x7f.1" or "2130706433", which
// the system's resolver would read as some address). 1 readable, 0 not.
int URL_IsReadableHost(const char *host, size_t length);
// A port text of 1-5 decimal digits (no sign, no blank) whose value lies in
// 1-65535: 1 with *port set; else 0 with *port untouched.
int URL_ReadPort(const char *text, size_t length, int *port);

#endif
