// Conductor utilities: titles, user errors, temporary files, colours, RECTs.
#include "conductor/cdutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "include/api_ids.h"
#include "include/window_services.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/url.h"

namespace {

// Holds the shared state behind several small services. Titles and error texts leave through a
// table of window functions, and colours get their pixel from a display table; both start as
// built-in fallbacks that the program can replace. Errors are shown at once, or wait in a
// four-slot queue while a batch is open and come out when it closes. Temporary paths collect in a
// registry until they are deleted together. The state is plain globals without locking, and title
// and URL texts are overwritten by the next call.
enum {
    MSG_ERROR_TO_STDERR = 104,  // "ERROR: %s\n"
    MSG_NO_DOCUMENT = 20046,
    MSG_UNTITLED = 20047,
    MSG_TWO_TEXTS = 20054,  // "%s%s"
    MSG_ONE_MORE_ERROR = 20057,
    MSG_MORE_ERRORS = 20058,  // "%ld additional errors occurred."
    MSG_CANNOT_SAVE = 20074,  // "Unable to save '%s'.  Disk may be full."
};

// Message 20074 with the system's reason in place of its guess.
const char kCannotSaveBecause[] = "Unable to save '%s'.  %s.";

enum { TITLE_MAX = 48, ERROR_AREA_SIZE = 4096, QUEUED_ERRORS = 4, QUEUED_TEXT = 256 };

// ---- services installed by the window code and the display services ----

void FallbackErrorMessage(Plan *, const char *text) {
    const char *format = MSG_GetString(MSG_ERROR_TO_STDERR);
    // The text goes through this format, so a message that lacks "%s" is replaced by the built-in
    // one, or the error itself would be lost.
    if (!format || !strstr(format, "%s")) format = "ERROR: %s\n";
    fprintf(stderr, format, text);
}

int FallbackSetTitle(Plan *, const char *) { return 0; }

uint32_t FallbackPixelForColor(uint16_t, uint16_t, uint16_t) { return 0; }

const WindowServices kFallbackWindow = {FallbackErrorMessage, FallbackSetTitle};
const DisplayServices kFallbackDisplay = {FallbackPixelForColor};
// Neither pointer is ever null, because the setters put the fallback back for a null table. That
// is why callers use them unchecked.
const WindowServices *g_window = &kFallbackWindow;
const DisplayServices *g_display = &kFallbackDisplay;

// ---- titles ----

char g_titleText[TITLE_MAX + 1];
// Separate from g_titleText because FitTitle copies a shortened URL from here into that area, and
// memcpy must not overlap.
char g_shortUrl[TITLE_MAX + 1];

// Cuts a text longer than 48 characters to 45 and "...".
const char *FitTitle(const char *text) {
    size_t length = strlen(text);
    if (length > TITLE_MAX) {
        // A text of 49 characters keeps its first 45 and gains three dots, 48 in all; the 4 copied
        // next include the terminator.
        memcpy(g_titleText, text, TITLE_MAX - 3);
        memcpy(g_titleText + TITLE_MAX - 3, "...", 4);
    } else {
        memcpy(g_titleText, text, length + 1);
    }
    return g_titleText;
}

// ---- user error queue ----

struct QueuedError {
    int number;
    char first[QUEUED_TEXT];
    char second[QUEUED_TEXT];
    int firstAbsent;
    int secondAbsent;
};

// g_errorCount counts every error reported during a batch, including those beyond the four slots,
// so that the flush can tell how many were left out.
int g_batchOpen;
long g_errorCount;
QueuedError g_queued[QUEUED_ERRORS];

// Keeps at most 255 characters and the terminator, so longer texts lose their end in the queue.
void CopyCut(char *dest, const char *text) { snprintf(dest, QUEUED_TEXT, "%s", text ? text : ""); }

// ---- temporary files ----

Dictionary *g_tempFiles;

// ---- colours ----

struct NamedColour {
    const char *name;
    const char *hex;
};

// Alphabetical: the lookup stops at the first name that sorts after.
const NamedColour kColours[] = {
    {"aqua", "#00ffff"},   {"black", "#000000"}, {"blue", "#0000ff"},   {"fuchsia", "#ff00ff"},
    {"gray", "#808080"},   {"green", "#008000"}, {"lime", "#00ff00"},   {"maroon", "#800000"},
    {"navy", "#000080"},   {"olive", "#808000"}, {"purple", "#800080"}, {"red", "#ff0000"},
    {"silver", "#c0c0c0"}, {"teal", "#008080"},  {"white", "#ffffff"},  {"yellow", "#ffff00"},
};

}  // namespace

// Only the pointer is kept, so the table must stay valid for as long as it is installed. Null
// restores the fallback.
void CD_SetWindowServices(const WindowServices *services) {
    g_window = services ? services : &kFallbackWindow;
}

void CD_SetDisplayServices(const DisplayServices *services) {
    g_display = services ? services : &kFallbackDisplay;
}

const WindowServices *CD_GetWindowServices(void) { return g_window; }
const DisplayServices *CD_GetDisplayServices(void) { return g_display; }

const char *PLAN_GetTitleText(Plan *window) {
    if (!window) return FitTitle(MSG_GetString(MSG_NO_DOCUMENT));
    if (window->title[0]) return FitTitle(window->title);
    if (window->url[0]) return FitTitle(PLAN_ShortenUrl(window->url));
    return FitTitle(MSG_GetString(MSG_UNTITLED));
}

void PLAN_UpdateTitle(Plan *window) {
    if (window) g_window->SetTitle(window, PLAN_GetTitleText(window));
}

const char *PLAN_ShortenUrl(const char *url) {
    memset(g_shortUrl, 0, sizeof g_shortUrl);
    if (!url) return g_shortUrl;
    size_t length = strlen(url);
    // A URL of exactly 48 characters is kept whole. The memset above supplies the terminator that
    // this copy leaves out.
    if (length <= TITLE_MAX) {
        memcpy(g_shortUrl, url, length);
        return g_shortUrl;
    }
    char *site = URL_Parse(url, nullptr, URL_PART_SCHEME | URL_PART_HOST | URL_PART_PUNCTUATION);
    char *path = URL_Parse(url, nullptr, URL_PART_PATH);
    bool done = false;
    if (site && path && *site && *path) {
        size_t siteLength = strlen(site);
        if (siteLength < TITLE_MAX) {
            // Tries the longest tail first and moves one slash to the right each time, so the
            // first that fits keeps the most segments. With a site of 20 characters and 4 for
            // "/...", the tail may have up to 24, its leading slash included.
            for (const char *slash = strchr(path, '/'); slash; slash = strchr(slash + 1, '/')) {
                size_t tail = strlen(slash);
                if (tail + siteLength + 4 <= TITLE_MAX) {
                    // site, "/..." and the tail: fits, as just measured.
                    memcpy(g_shortUrl, site, siteLength);
                    memcpy(g_shortUrl + siteLength, "/...", 4);
                    memcpy(g_shortUrl + siteLength + 4, slash, tail + 1);
                    done = true;
                    break;
                }
            }
        }
    }
    MEM_Free(site);
    MEM_Free(path);
    // Used when the site is missing or too long, or when even the last segment does not fit. For a
    // URL of 100 characters the copy starts at offset 55, which leaves 45 after the dots.
    if (!done) snprintf(g_shortUrl, sizeof g_shortUrl, "...%s", url + length - (TITLE_MAX - 3));
    return g_shortUrl;
}

void ERR_Show(Plan *window, int number, const char *first, const char *second) {
    // A message longer than 4095 characters is cut here.
    char area[ERROR_AREA_SIZE];
    const char *format = MSG_GetString(number);
    // The table's formats take at most two texts.
    snprintf(area, sizeof area, format ? format : "", first ? first : "", second ? second : "");
    g_window->ErrorMessage(window, area);
}

void ERR_ShowNow(Plan *window, int number, const char *first, const char *second) {
    ERR_Show(window, number, first, second);
}

// Copies the texts when it queues, so the caller may free them at once. The window is not queued:
// whatever window closes the batch gets the messages.
void ERR_Report(Plan *window, int number, const char *first, const char *second) {
    if (number == MSG_TWO_TEXTS) {
        if (!first) first = "";
        if (!second) second = "";
    }
    if (!g_batchOpen) {
        ERR_ShowNow(window, number, first, second);
        return;
    }
    if (g_errorCount < QUEUED_ERRORS) {
        QueuedError &slot = g_queued[g_errorCount];
        slot.number = number;
        CopyCut(slot.first, first);
        CopyCut(slot.second, second);
        // Remembers null apart from an empty text, since the copied buffer is empty for both.
        slot.firstAbsent = first == nullptr;
        slot.secondAbsent = second == nullptr;
    }
    // Goes on counting when the queue is full. The slot index above stays in range because it is
    // used only below four.
    ++g_errorCount;
}

void ERR_Flush(Plan *window) {
    long shown = g_errorCount < QUEUED_ERRORS ? g_errorCount : static_cast<long>(QUEUED_ERRORS);
    for (long i = 0; i < shown; ++i) {
        const QueuedError &slot = g_queued[i];
        ERR_Show(window, slot.number, slot.firstAbsent ? nullptr : slot.first,
                 slot.secondAbsent ? nullptr : slot.second);
    }
    // Six errors give 2 here, reported as one summary after the first four. Four or fewer give
    // zero or less and no summary.
    long extra = g_errorCount - QUEUED_ERRORS;
    if (extra == 1) {
        // Ready-made text goes out as an argument of the "%s%s" message, so a percent sign in it
        // is not read as a format.
        ERR_Show(window, MSG_TWO_TEXTS, MSG_GetString(MSG_ONE_MORE_ERROR), "");
    } else if (extra > 1) {
        char text[QUEUED_TEXT];
        snprintf(text, sizeof text, MSG_GetString(MSG_MORE_ERRORS), extra);
        ERR_Show(window, MSG_TWO_TEXTS, text, "");
    }
    // Reset only after showing, since the count drives both the loop and the summary.
    g_errorCount = 0;
}

void ERR_SetBatch(Plan *window, int flag) {
    // The batch is closed before the flush, so an error reported while the queue is being shown is
    // displayed directly.
    g_batchOpen = flag != 0;
    if (!flag) ERR_Flush(window);
}

// A null or zero-sized buffer is left alone, and a null path is shown as an empty name.
void ERR_SaveFailureText(char *out, size_t size, const char *path, int errnum) {
    if (!out || size == 0) return;
    if (!path) path = "";
    if (errnum == 0) snprintf(out, size, MSG_GetString(MSG_CANNOT_SAVE), path);
    else snprintf(out, size, kCannotSaveBecause, path, strerror(errnum));
}

void ERR_ReportSaveFailure(Plan *window, const char *path, int errnum) {
    if (errnum == 0) {
        ERR_Report(window, MSG_CANNOT_SAVE, path, nullptr);
        return;
    }
    char text[ERROR_AREA_SIZE];
    ERR_SaveFailureText(text, sizeof text, path, errnum);
    // The finished text is passed as data, not as a format, because a path may contain percent
    // signs.
    ERR_Report(window, MSG_TWO_TEXTS, text, "");
}

int TEMP_MakeName(char *dest, size_t size, const char *prefix, const char *suffix) {
    if (!dest || size == 0) return RC_FAIL;
    dest[0] = '\0';
    if (!prefix) prefix = "";
    if (!suffix) suffix = "";
    // No separator may sneak a directory into the name.
    if (strchr(prefix, '/') || strchr(suffix, '/')) return RC_FAIL;
    // Prefix "os" and suffix ".html" make 5 + 2 + 6 + 5 = 18 characters, so size must be at least
    // 19. A shorter buffer would cut the name, hence the refusal below.
    int needed = snprintf(dest, size, "/tmp/%sXXXXXX%s", prefix, suffix);
    if (needed < 0 || static_cast<size_t>(needed) >= size) {
        dest[0] = '\0';
        return RC_FAIL;
    }
    // mkstemps creates the file with O_EXCL and mode 0600, so nobody can
    // plant a link or a file of theirs under the name between choice and use.
    int fd = mkstemps(dest, static_cast<int>(strlen(suffix)));
    if (fd < 0) {
        dest[0] = '\0';
        return RC_FAIL;
    }
    // Only the descriptor is closed. The empty file stays on disk and keeps the name reserved for
    // the caller to open.
    close(fd);
    return 1;
}

// May be called repeatedly; an existing registry is kept along with its paths.
int TEMP_Init(void) {
    if (!g_tempFiles) g_tempFiles = DICT_New();
    return g_tempFiles ? 1 : RC_LOW_MEMORY;
}

// Creates the registry on first use, so calling TEMP_Init beforehand is optional.
int TEMP_Register(const char *path) {
    if (!path || !*path) return RC_BAD_ARGUMENT;
    if (!g_tempFiles && TEMP_Init() != 1) return RC_LOW_MEMORY;
    return DICT_FindOrAdd(g_tempFiles, path, nullptr, 0) < 0 ? -3 : 1;
}

void TEMP_DeleteAll(void) {
    if (!g_tempFiles) return;
    // With the preference off the files stay on disk, but the registry is still freed below. A
    // later TEMP_Register starts a new one.
    if (PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Delete_Temp_Files_On_Exit")) {
        int count = DICT_Count(g_tempFiles);
        for (int i = 0; i < count; ++i) {
            const char *path = nullptr;
            if (DICT_ItemAt(g_tempFiles, i, &path, nullptr, nullptr) == 0 && path) unlink(path);
        }
    }
    DICT_Free(g_tempFiles);
    g_tempFiles = nullptr;
}

const char *COLOUR_LookupName(const char *name) {
    if (!name) return nullptr;
    for (const NamedColour &colour : kColours) {
        int order = strcasecmp(name, colour.name);
        if (order == 0) return colour.hex;
        // The name sorts before this entry, so no later one can match: "tan" stops at "teal". A
        // new colour must be added in its alphabetical place.
        if (order < 0) break;
    }
    return nullptr;
}

void COLOUR_FromRGB(ColourRecord *out, unsigned short red, unsigned short green,
                    unsigned short blue) {
    if (!out) return;
    // The pixel comes from whichever display table is installed at this moment; records filled
    // earlier are not updated when the table changes.
    out->pixel = g_display->PixelForColor(red, green, blue);
    out->red = red;
    out->green = green;
    out->blue = blue;
}

void COLOUR_Parse(ColourRecord *out, const char *text) {
    char value[80];
    snprintf(value, sizeof value, "%s", text ? text : "");
    // The hex text lives in the constant table and not in value, so writing over value is fine.
    // From here a name is parsed like any other hex form.
    if (const char *hex = COLOUR_LookupName(value)) snprintf(value, sizeof value, "%s", hex);
    unsigned int r = 0, g = 0, b = 0;
    // The four-digit forms must be tried first: "#ffff80000000" would also satisfy the two-digit
    // form and be read as ff, ff, 80. A short "#ff8000" fails here, since ff80 and 00 leave
    // nothing for the third field, and goes on to the two-digit forms.
    if (sscanf(value, "#%04x%04x%04x", &r, &g, &b) != 3 &&
        sscanf(value, "%04x%04x%04x", &r, &g, &b) != 3) {
        if (sscanf(value, "#%02x%02x%02x", &r, &g, &b) == 3 ||
            sscanf(value, "%02x%02x%02x", &r, &g, &b) == 3) {
            // Moves the 8-bit value into the upper byte, so ff becomes ff00. COLOUR_ToText shifts
            // it back down, and "#ff8000" survives the round trip.
            r = (r & 0xff) << 8;
            g = (g & 0xff) << 8;
            b = (b & 0xff) << 8;
        } else {
            // Also clears components that a failed scan has partly filled. "#fff" ends here,
            // because it yields only two fields, and turns black.
            r = g = b = 0;
        }
    }
    COLOUR_FromRGB(out, static_cast<unsigned short>(r), static_cast<unsigned short>(g),
                   static_cast<unsigned short>(b));
}

int COLOUR_IsHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int COLOUR_ToText(char *buffer, size_t size, const ColourRecord *colour) {
    // Eight bytes hold "#rrggbb" and its terminator.
    if (!buffer || !colour || size < 8) return RC_BAD_ARGUMENT;
    snprintf(buffer, size, "#%02x%02x%02x", colour->red >> 8, colour->green >> 8,
             colour->blue >> 8);
    return 1;
}

int RECT_Set(RECT *rect, int left, int top, int right, int bottom) {
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return 1;
}

// Takes left, right, top, bottom, unlike RECT_Set, which takes left, top, right, bottom. Swapping
// one call for the other compiles but mixes up the edges.
RECT *RECT_SetFields(RECT *rect, int left, int right, int top, int bottom) {
    rect->left = left;
    rect->right = right;
    rect->top = top;
    rect->bottom = bottom;
    return rect;
}

RECT *RECT_SetFields2(RECT *rect, int left, int right, int top, int bottom) {
    return RECT_SetFields(rect, left, right, top, bottom);
}

int RECT_Overlaps(const RECT *a, const RECT *b) {
    // The strict comparisons make right and bottom exclusive: spans 0 to 10 and 10 to 20 share
    // nothing.
    return a->left < b->right && b->left < a->right && a->top < b->bottom && b->top < a->bottom;
}

int RECT_Clip(const RECT *a, const RECT *b, RECT *out) {
    if (!RECT_Overlaps(a, b)) {
        *out = RECT{};
        return 0;
    }
    // Takes the larger left and top and the smaller right and bottom: 0 to 10 with 5 to 20 gives 5
    // to 10. Each field depends only on the same field of the inputs, so out may be a or b itself.
    out->left = a->left > b->left ? a->left : b->left;
    out->top = a->top > b->top ? a->top : b->top;
    out->right = a->right < b->right ? a->right : b->right;
    out->bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    return 1;
}

// Changes the text in place and touches only ASCII letters, whatever the locale; bytes of accented
// characters stay as they are.
char *UTIL_StrLower(char *text) {
    if (!text) return text;
    for (char *p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return text;
}

char *UTIL_StrEnd(char *text) { return text + strlen(text); }

void *UTIL_MemDup(const void *bytes, size_t n) {
    // Asks for at least one byte, so a null result means lack of memory and not an empty input.
    void *copy = MEM_Alloc(n ? n : 1);
    if (copy && n) memcpy(copy, bytes, n);
    return copy;
}

// Looks at the first character only, so "true" and "1" count while "yes" and "on" do not.
int UTIL_IsTrueText(const char *text) {
    return text && (text[0] == 'T' || text[0] == 't' || text[0] == '1');
}

int UTIL_BoolText(char *buffer, size_t size, int flag) {
    // Only the value 1 gives "TRUE"; a flag of 2 gives "FALSE". The size must be at least 5 for
    // the first and 7 for the second.
    const char *text = flag == 1 ? "TRUE" : "FALSE";
    if (!buffer || size < (flag == 1 ? 5u : 7u)) return RC_BAD_ARGUMENT;
    snprintf(buffer, size, "%s", text);
    return 1;
}

size_t CD_DocumentLimit(void) {
    // The environment is read once, at the first call, so changing the variable later has no
    // effect.
    static const size_t limit = [] {
        const char *text = getenv("OSTREL_DOCUMENT_LIMIT");
        char *end = nullptr;
        const unsigned long long value = text && *text ? strtoull(text, &end, 10) : 0;
        // The whole text must be a number above zero: "1000" is taken, while "0", "10MB" or an
        // empty value give the default of 256 << 20, that is 268435456 bytes.
        return value > 0 && end && *end == '\0' ? static_cast<size_t>(value) : size_t(256) << 20;
    }();
    return limit;
}

// The extern declaration in the header is what makes this array visible elsewhere, since a const
// at this level is otherwise private to its file.
const char CD_DocumentCutText[] =
    "\n\nError: Document Too Large. The rest of this document was not loaded.\n";
const char CD_DocumentCutHtml[] =
    "\n<hr>\n<h1>Error: Document Too Large</h1>\n<p>The rest of this document was not loaded.\n";
