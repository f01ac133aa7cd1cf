#include "runtime/str.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "include/api_ids.h"
#include "runtime/mem.h"

namespace {

// A-Z only: the browser compares protocol texts, not user language.
inline int Fold(char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline int FoldSigned(char c) { return static_cast<signed char>(Fold(c)); }

// Character classes of the "C" locale, whatever locale Xt has set.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char *const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kMonthKeys[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};

uint32_t g_message_counter = 1000;

}  // namespace

char *STR_End(const char *s) { return const_cast<char *>(s + std::strlen(s)); }

char *STR_Dup(const char *s) {
    size_t n = std::strlen(s) + 1;
    char *copy = static_cast<char *>(MEM_Alloc(n));
    if (copy) std::memcpy(copy, s, n);
    return copy;
}

char *STR_DupN(const char *s, size_t n) {
    char *copy = static_cast<char *>(MEM_Alloc(n + 1));
    if (!copy) return nullptr;
    std::strncpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

char *STR_CopyN(char *dst, const char *src, size_t n) { return std::strncpy(dst, src, n); }

char *STR_AppendN(char *dst, const char *src, size_t n) {
    std::strncpy(STR_End(dst), src, n);
    return dst;
}

char *STR_AppendBounded(char *buffer, const char *src, size_t size) {
    size_t used = std::strlen(buffer);
    if (used + 1 >= size) return buffer;
    // Keep one byte for the terminator so the result never leaves the buffer.
    size_t room = size - used - 1;
    size_t n = std::strlen(src);
    if (n > room) n = room;
    std::memcpy(buffer + used, src, n);
    buffer[used + n] = '\0';
    return buffer;
}

char *STR_ToLower(char *s) {
    for (char *p = s; *p; ++p) *p = static_cast<char>(Fold(*p));
    return s;
}

char *STR_TrimTrailingBlanks(char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = '\0';
    return s;
}

int STR_CaseCompare(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        int ca = FoldSigned(*a), cb = FoldSigned(*b);
        if (ca != cb) return ca > cb ? 1 : -1;
    }
    if (!*a && !*b) return 0;
    return *a ? 1 : -1;
}

int STR_CaseCompareN(const char *a, const char *b, size_t n) {
    for (; n > 0 && *a && *b; ++a, ++b, --n) {
        int ca = FoldSigned(*a), cb = FoldSigned(*b);
        if (ca != cb) return ca > cb ? 1 : -1;
    }
    if (n == 0 || (!*a && !*b)) return 0;
    return *a ? 1 : -1;
}

int STR_CaseDiff(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        int d = Fold(*a) - Fold(*b);
        if (d) return d;
    }
    if (*a) return 1;
    if (*b) return -1;
    return 0;
}

int STR_CaseDiffN(const char *a, const char *b, size_t n) {
    for (; n > 0; ++a, ++b, --n) {
        if (!*a || !*b) return *a - *b;
        int d = Fold(*a) - Fold(*b);
        if (d) return d;
    }
    return 0;
}

int STR_IsYes(const char *s) {
    return s && (STR_CaseCompare(s, "yes") == 0 || STR_CaseCompare(s, "true") == 0);
}

char *STR_NextToken(char **cursor) {
    char *p = *cursor;
    while (*p && static_cast<unsigned char>(*p) < '!') ++p;
    if (!*p) {
        *cursor = p;
        return nullptr;
    }
    char *start;
    if (*p == '"') {
        start = ++p;
        while (*p && *p != '"') {
            if (*p == '\\' && p[1]) ++p;
            ++p;
        }
    } else {
        start = p;
        while (*p && static_cast<unsigned char>(*p) >= '!') ++p;
    }
    if (*p) *p++ = '\0';
    *cursor = p;
    return start;
}

int64_t STR_NowMilliseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

char *STR_FormatHttpDate(const time_t *t, int gmt) {
    char *out = static_cast<char *>(MEM_Alloc(101));
    if (!out) return nullptr;
    time_t when = t ? *t : time(nullptr);
    struct tm tm;
    bool ok = gmt ? gmtime_r(&when, &tm) != nullptr : localtime_r(&when, &tm) != nullptr;
    if (!ok) {
        out[0] = '\0';
        return out;
    }
    // The names are formatted by hand: strftime would follow the locale.
    std::snprintf(out, 101, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[tm.tm_wday % 7], tm.tm_mday,
                  kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  gmt ? "GMT" : "+0000 (Local Time Zone Unknown)");
    return out;
}

int STR_MonthIndex(const char *text) {
    for (int i = 0; i < 12; ++i)
        if (STR_CaseCompareN(text, kMonthKeys[i], 3) == 0) return i;
    return 0;
}

namespace {

// Reads a decimal number at p (which is on a digit) and moves past it;
// huge numbers are clamped so that nothing overflows.
int ReadNumber(const char **p) {
    long v = 0;
    const char *s = *p;
    for (; IsDigit(*s); ++s)
        if (v < 100000000) v = v * 10 + (*s - '0');
    *p = s;
    return static_cast<int>(v);
}

bool SkipTo(const char **p, bool (*test)(char)) {
    const char *s = *p;
    while (*s && !test(*s)) ++s;
    *p = s;
    return *s != '\0';
}

bool IsColon(char c) { return c == ':'; }

int YearField(int year) {
    if (year > 99) return year - 1900;
    return year < 70 ? year + 100 : year;  // two digits below 70 are 20xx
}

}  // namespace

time_t STR_ParseDate(const char *text) {
    if (!text) return 0;
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_isdst = -1;

    const char *p = text;
    if (!SkipTo(&p, IsDigit)) return 0;
    tm.tm_mday = ReadNumber(&p);
    if (SkipTo(&p, IsAlpha)) {
        // RFC 1123 and RFC 850: day, month name, year, hh:mm:ss.
        tm.tm_mon = STR_MonthIndex(p);
        if (!SkipTo(&p, IsDigit)) return 0;
        tm.tm_year = YearField(ReadNumber(&p));
        if (!SkipTo(&p, IsSpace) || !SkipTo(&p, IsDigit)) return 0;
        tm.tm_hour = ReadNumber(&p);
        if (!SkipTo(&p, IsColon) || !SkipTo(&p, IsDigit)) return 0;
        tm.tm_min = ReadNumber(&p);
        if (!SkipTo(&p, IsColon) || !SkipTo(&p, IsDigit)) return 0;
        tm.tm_sec = ReadNumber(&p);
    } else {
        // asctime: weekday, month name, day, hh:mm:ss, year.
        p = text;
        if (!SkipTo(&p, IsSpace) || !SkipTo(&p, IsAlpha)) return 0;
        tm.tm_mon = STR_MonthIndex(p);
        if (!SkipTo(&p, IsDigit)) return 0;
        tm.tm_mday = ReadNumber(&p);
        if (!SkipTo(&p, IsSpace) || !SkipTo(&p, IsDigit)) return 0;
        tm.tm_hour = ReadNumber(&p);
        if (!SkipTo(&p, IsColon) || !SkipTo(&p, IsDigit)) return 0;
        tm.tm_min = ReadNumber(&p);
        if (!SkipTo(&p, IsColon) || !SkipTo(&p, IsDigit)) return 0;
        tm.tm_sec = ReadNumber(&p);
        if (!SkipTo(&p, IsSpace) || !SkipTo(&p, IsDigit)) return 0;
        tm.tm_year = YearField(ReadNumber(&p));
    }
    // HTTP dates are GMT: no zone shift.
    time_t t = timegm(&tm);
    return t == static_cast<time_t>(-1) ? 0 : t;
}

char *STR_MakeMessageId(const char *host) {
    if (!host) host = "";
    size_t size = std::strlen(host) + 64;
    char *id = static_cast<char *>(MEM_Alloc(size));
    if (!id) return nullptr;
    std::snprintf(id, size, "<%lu.%lu@%s>", static_cast<unsigned long>(g_message_counter),
                  static_cast<unsigned long>(rand()), host);
    ++g_message_counter;
    return id;
}

int UTIL_TextSizeToFontSize(int text_size) {
    switch (text_size) {
    case 0:
        return 6;
    case 1:
        return 8;
    case 3:
        return 14;
    case 4:
        return 18;
    default:
        return 9;
    }
}

char *UTIL_StrLower(char *text) {
    if (!text) return text;
    for (char *p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

char *UTIL_StrEnd(char *text) { return STR_End(text); }

void *UTIL_MemDup(const void *bytes, size_t n) {
    void *copy = MEM_Alloc(n ? n : 1);
    if (copy && n) memcpy(copy, bytes, n);
    return copy;
}

int UTIL_IsTrueText(const char *text) {
    return text && (text[0] == 'T' || text[0] == 't' || text[0] == '1');
}

int UTIL_BoolText(char *buffer, size_t size, int flag) {
    const char *text = flag == 1 ? "TRUE" : "FALSE";
    if (!buffer || size < (flag == 1 ? 5u : 7u)) return RC_BAD_ARGUMENT;
    snprintf(buffer, size, "%s", text);
    return 1;
}

int UTIL_HexDigit(int value) {
    if (value >= 0 && value <= 9) return '0' + value;
    if (value >= 10 && value <= 15) return 'A' + value - 10;
    return '0';
}

int UTIL_HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

void *UTIL_MemMove(void *dst, const void *src, size_t n) { return n ? memmove(dst, src, n) : dst; }
