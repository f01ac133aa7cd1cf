// Content-type decision and the built-in sniffers.
#include "conductor/sniff.h"

#include <cstdlib>
#include <cstring>

#include "conductor/mime.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

// Shared by all type buffers here. Callers of SNIFF_SuffixType must pass at least this much room,
// because the function writes to the last byte of it.
enum { TYPE_CAPACITY = 100 };

// Lies between the header weights for text/plain (0.4) and text/html (0.7): a suffix overrides a
// text/plain header but not a text/html one.
const float kSuffixWeight = 0.6f;

struct SuffixType {
    const char *suffix;
    const char *type;
};

// Searched from the top and compared as whole strings with the dot, so .htm and .html each need an
// entry. An entry here hides one for the same suffix in the MIME registry.
const SuffixType kSuffixes[] = {
    {".html", "text/html"},
    {".htm", "text/html"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".xbm", "image/x-xbitmap"},
    {".mov", "video/quicktime"},
    {".qt", "video/quicktime"},
    {".aif", "audio/x-aiff"},
    {".avi", "video/x-msvideo"},
    {".aiff", "audio/x-aiff"},
    {".txt", "text/plain"},
    {".c", "text/plain"},
    {".h", "text/plain"},
    {".hqx", "application/mac-binhex40"},
    {".exe", "application/octet-stream"},
    {".tar", "application/x-tar"},
    {".bin", "application/octet-stream"},
    {".au", "audio/basic"},
    {".snd", "audio/basic"},
    {".pdf", "application/pdf"},
    {".ps", "application/postscript"},
    {".eps", "application/postscript"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".wav", "audio/x-wav"},
};

PtrVector *g_sniffers;

// The whole value is compared, so "text/html; charset=utf-8" is not text/html here and weighs 0.9.
// Only a sniffer above 0.9 can displace such a header.
float HeaderWeight(const char *value) {
    if (!value) return 0.0f;
    if (STR_CaseCompare(value, "text/plain") == 0) return 0.4f;
    if (STR_CaseCompare(value, "text/html") == 0) return 0.7f;
    if (STR_CaseCompare(value, "application/octet-stream") == 0) return 0.2f;
    return 0.9f;
}

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `data` need not end in a NUL, so the caller must make sure that `n` bytes are readable on both
// sides. Only ASCII letters are folded, independent of the locale.
bool CaseEqualBytes(const unsigned char *data, const char *text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = data[i], b = static_cast<unsigned char>(text[i]);
        if (a >= 'A' && a <= 'Z') a = a - 'A' + 'a';
        if (b >= 'A' && b <= 'Z') b = b - 'A' + 'a';
        if (a != b) return false;
    }
    return true;
}

// Nodes without a name are skipped, so a list holding nothing but such a node counts as empty.
int CountNodes(const HeaderList *list) {
    int n = 0;
    for (; list; list = list->next)
        if (list->name) ++n;
    return n;
}

}  // namespace

float SNIFF_Gif(const unsigned char *data, int length, const char **type) {
    *type = nullptr;
    // The test for more than 3 bytes guards the memcmp, which reads four.
    if (length <= 3 || memcmp(data, "GIF8", 4) != 0) return 0.0f;
    *type = "image/gif";
    return 1.0f;
}

float SNIFF_Jpeg(const unsigned char *data, int length, const char **type) {
    *type = nullptr;
    // Byte 9 is the last one read, by the JFIF comparison below, so ten bytes are required even
    // for the two-byte check.
    if (length <= 9 || data[0] != 0xFF || data[1] != 0xD8) return 0.0f;
    *type = "image/jpeg";
    if (data[2] == 0xFF && data[3] == 0xE0 && memcmp(data + 6, "JFIF", 4) == 0) return 1.0f;
    // The start marker alone is only half sure: it beats text/plain (0.4) and loses to a .gif
    // suffix (0.6) or a specific header (0.9).
    return 0.5f;
}

float SNIFF_Aiff(const unsigned char *data, int length, const char **type) {
    *type = nullptr;
    // Bytes 4 to 7 lie between the two marks and are not looked at; the second mark ends at byte
    // 11, so twelve bytes are needed.
    if (length <= 11 || memcmp(data, "FORM", 4) != 0 || memcmp(data + 8, "AIFF", 4) != 0)
        return 0.0f;
    *type = "audio/x-aiff";
    return 1.0f;
}

float SNIFF_Aifc(const unsigned char *data, int length, const char **type) {
    *type = nullptr;
    if (length <= 11 || memcmp(data, "FORM", 4) != 0 || memcmp(data + 8, "AIFC", 4) != 0)
        return 0.0f;
    *type = "audio/x-aiff";
    return 1.0f;
}

float SNIFF_Snd(const unsigned char *data, int length, const char **type) {
    *type = nullptr;
    if (length <= 3 || memcmp(data, ".snd", 4) != 0) return 0.0f;
    *type = "audio/basic";
    return 0.5f;
}

// Fills a place in the vector and can never win. It leaves the type alone, which is fine because
// SNIFF_DecideType clears its variable before each call.
float SNIFF_Reserved(const unsigned char *, int, const char **) { return 0.0f; }

// The text after the first whitespace must open with "<HTML>"; only text
// lying wholly within the data is compared.
float SNIFF_Html(const unsigned char *data, int length, const char **type) {
    *type = nullptr;
    if (length <= 5) return 0.0f;
    // The bound keeps the six bytes after position i inside the data: with 10 bytes and the space
    // at 4, 4 + 6 < 10 fails and nothing is compared.
    for (int i = 0; i + 6 < length; ++i) {
        if (!IsSpace(data[i])) continue;
        // The first whitespace decides; a tag after a later one is not searched for.
        if (!CaseEqualBytes(data + i + 1, "<HTML>", 6)) return 0.0f;
        *type = "text/html";
        return 1.0f;
    }
    return 0.0f;
}

float SNIFF_BinHex(const unsigned char *data, int length, const char **type) {
    static const char kMark[] = "(This file must be converted with BinHex 4.0)";
    *type = nullptr;
    // The mark is 45 characters long, so data of 44 bytes or fewer cannot hold it.
    if (length <= 44 || !CaseEqualBytes(data, kMark, sizeof kMark - 1)) return 0.0f;
    *type = "application/mac-binhex40";
    return 1.0f;
}

// Unlike most sniffers it leaves `type` untouched when it answers 0.
float SNIFF_Statistics(const unsigned char *data, int length, const char **type) {
    if (length <= 0) return 0.0f;
    int counts[256] = {0};
    for (int i = 0; i < length; ++i) ++counts[data[i]];
    const float n = static_cast<float>(length);
    float binary = static_cast<float>(counts[0]) / n;
    // NUL and bytes from 127 up count as binary; other control codes do not. Text written largely
    // in multi-byte UTF-8 therefore reaches the 0.3 limit and gets no answer.
    for (int v = 127; v < 256; ++v) binary += static_cast<float>(counts[v]) / n;
    if (binary >= 0.3f) return 0.0f;
    const float open = static_cast<float>(counts[static_cast<unsigned char>('<')]) / n;
    const float close = static_cast<float>(counts[static_cast<unsigned char>('>')]) / n;
    const float sum = open + close;
    // Markup has about as many "<" as ">". In 100 bytes one pair gives a sum of 0.02 and a
    // difference of 0, so HTML; a single unmatched bracket gives 0.01 for both and means plain
    // text.
    const float difference = open > close ? open - close : close - open;
    *type = sum >= 0.015f && difference < 0.005f ? "text/html" : "text/plain";
    // Low enough that a text/plain header or a known suffix outweighs it.
    return 0.2f;
}

int SNIFF_Initialize(void) {
    // Statistics comes last: a sniffer that is fully sure ends the search in SNIFF_DecideType
    // before every byte has to be counted.
    static const SnifferFn kOrder[] = {
        SNIFF_Gif,      SNIFF_Jpeg,     SNIFF_Aiff, SNIFF_Aifc,   SNIFF_Snd,        SNIFF_Reserved,
        SNIFF_Reserved, SNIFF_Reserved, SNIFF_Html, SNIFF_BinHex, SNIFF_Statistics,
    };
    // Makes a repeated call harmless: the old vector is freed first. If building the new one
    // fails, none is left and SNIFF_Response answers 0.
    SNIFF_Terminate();
    auto *vector = static_cast<PtrVector *>(MEM_Calloc(1, sizeof(PtrVector)));
    if (!vector) return RC_LOW_MEMORY;
    for (SnifferFn fn : kOrder) {
        // The function pointers are stored as `void *` and cast back to SnifferFn when used, so
        // nothing with another signature may go into this vector.
        if (VEC_Push(vector, reinterpret_cast<void *>(fn)) != 1) {
            VEC_Free(vector);
            return RC_LOW_MEMORY;
        }
    }
    g_sniffers = vector;
    return 1;
}

int SNIFF_Terminate(void) {
    if (g_sniffers) VEC_Free(g_sniffers);
    g_sniffers = nullptr;
    return 1;
}

PtrVector *SNIFF_Vector(void) { return g_sniffers; }

int SNIFF_Response(Buffer *first, const char *url, HeaderList **headers) {
    if (!first || !headers) return RC_BAD_ARGUMENT;
    if (!g_sniffers) return 0;
    return SNIFF_DecideType(g_sniffers, reinterpret_cast<const unsigned char *>(BUF_ReadPtr(first)),
                            BUF_Length(first), url, headers);
}

int SNIFF_SuffixType(const char *url, char *type) {
    // Cleared before any lookup, so that the caller finds an empty string whenever the answer is
    // 0.
    if (type) type[0] = '\0';
    const char *extension = URL_Extension(url);
    if (!extension || !type) return 0;
    for (const SuffixType &entry : kSuffixes) {
        if (STR_CaseCompare(entry.suffix, extension) == 0) {
            STR_CopyN(type, entry.type, TYPE_CAPACITY);
            type[TYPE_CAPACITY - 1] = '\0';
            return 1;
        }
    }
    const char *registered = MIME_TypeForSuffix(extension);
    if (!registered) return 0;
    STR_CopyN(type, registered, TYPE_CAPACITY);
    type[TYPE_CAPACITY - 1] = '\0';
    return 1;
}

int SNIFF_ReplaceContentType(const char *type, HeaderList **headers) {
    if (!type || !headers) return RC_BAD_ARGUMENT;
    HeaderList *copy = nullptr;
    if (HDR_Copy(*headers, &copy) != 1) return RC_LOW_MEMORY;
    int first = -1;
    // The index is taken before the removal. As it is the first match, the headers in front of it
    // stay and the index remains right afterwards.
    HDR_Get(copy, 0, "Content-Type", &first);
    if (first >= 0) HDR_RemoveAll(&copy, "Content-Type");
    // With Date, Content-Type, Server the index is 1 and two nodes remain, so the new header goes
    // in at 1. If Content-Type was last or alone, the index equals the count and -1 appends
    // instead.
    int position = first >= 0 && first < CountNodes(copy) ? first : -1;
    int result = HDR_Add(&copy, "Content-Type", type, position);
    if (result != 1) {
        if (copy) HDR_Free(copy);
        return result;
    }
    // The old list goes only once the new one is complete, which is what keeps it intact on
    // failure. Pointers into it, such as a value from HDR_Get, are dead from here on.
    if (*headers) HDR_Free(*headers);
    *headers = copy;
    return 1;
}

int SNIFF_DecideType(PtrVector *sniffers, const unsigned char *data, int length, const char *url,
                     HeaderList **headers) {
    if (!headers) return 0;
    struct Candidate {
        float weight;
        const char *type;
    } sniffed = {0.0f, nullptr}, header = {0.0f, nullptr}, suffix = {0.0f, nullptr};

    header.type = HDR_Get(*headers, 0, "Content-Type", nullptr);
    header.weight = HeaderWeight(header.type);

    char suffixType[TYPE_CAPACITY];
    if (SNIFF_SuffixType(url, suffixType) == 1) {
        suffix.weight = kSuffixWeight;
        suffix.type = suffixType;
    }

    if (sniffers && data && length > 0) {
        for (int i = 0; i < sniffers->count; ++i) {
            auto fn = reinterpret_cast<SnifferFn>(sniffers->items[i]);
            const char *type = nullptr;
            float confidence = fn(data, length, &type);
            // Strictly greater, so on a tie the earlier sniffer keeps its place.
            if (confidence > sniffed.weight) {
                sniffed.weight = confidence;
                sniffed.type = type;
            }
            // Nothing can exceed full confidence, so the remaining sniffers are not asked.
            if (confidence >= 1.0f) break;
        }
    }

    // Ties go to the earlier candidate, since each comparison needs more weight: statistics at 0.2
    // against application/octet-stream at 0.2 leaves the sniffer as winner.
    const Candidate *winner = &sniffed;
    if (header.weight > winner->weight) winner = &header;
    if (suffix.weight > winner->weight) winner = &suffix;
    // A winning header needs no rewrite, even when another candidate named the same type.
    if (winner->weight <= 0.0f || !winner->type || !winner->type[0] || winner == &header) return 0;
    // The header's value points into the list that is about to be replaced.
    char decided[TYPE_CAPACITY];
    STR_CopyN(decided, winner->type, sizeof decided);
    decided[sizeof decided - 1] = '\0';
    return SNIFF_ReplaceContentType(decided, headers) == 1 ? 1 : 0;
}
