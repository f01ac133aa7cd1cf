// Where loads with a target go: into a frame or object of the view, into
// the view's own place in its parent, or up to the window's host; and the
// refresh value of a document.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "conductor/loadurl.h"
#include "html/view/view.h"
#include "include/load_request.h"
#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

enum { REFRESH_MAX_SECONDS = 86400 };

// A null target matches nothing, so callers may pass an unset name or id; the second argument has
// to be a real string.
bool Is(const char *target, const char *name) { return target && strcasecmp(target, name) == 0; }

// The context arrives as a bare pointer, so the magic number is compared before any other field is
// used; a null or foreign context gives null.
HTMLView *ContextView(void *context) {
    auto *view = static_cast<HTMLView *>(context);
    return view && view->magic == HTML_VIEW_MAGIC ? view : nullptr;
}

// The request is tracked before the host sees it, so it is already on record if the host answers
// during the call. On failure it is freed or released here: the caller must not touch it
// afterwards, whatever the result.
int HostLoad(HTMLView *view, HTMLObjectRequest *request, LoadRequest *load, uint32_t flags,
             const char *target) {
    if (HVIEW_TrackRequest(request) != 1) {
        MEM_Free(request);
        return RC_LOW_MEMORY;
    }
    int result =
        view->host->LoadURL(view->hostContext, view->handle, request, load, flags, target, 0);
    // A load that never started gives nothing back.
    if (result < 0) HVIEW_ReleaseRequest(request);
    return result;
}

// With kind 0 the inner pointer is the slot itself, with kind 1 it is the request the child passed
// in. Fields not set here start as zero; null means no memory.
HTMLObjectRequest *NewRequest(HTMLView *view, int32_t kind, HTMLObjectSlot *slot, void *inner) {
    auto *request = static_cast<HTMLObjectRequest *>(MEM_Calloc(1, sizeof(HTMLObjectRequest)));
    if (request) {
        request->kind = kind;
        request->slot = slot;
        request->inner = inner;
        request->owner = view;
    }
    return request;
}

bool IsBlank(char c) { return c == ' '; }

// The leading number of a refresh delay, atoi-like, in a wide type and
// kept between a second and a day.
int32_t Seconds(const char *text, size_t length) {
    // The text goes on after the given length (a ';' and its items), so the part is copied to end
    // it there. Text without a number reads as 0 and becomes 1; a number too big for long long is
    // held at its limit by strtoll and then becomes 86400.
    std::string part(text, length);
    long long value = std::strtoll(part.c_str(), nullptr, 10);
    if (value < 1) return 1;
    return value > REFRESH_MAX_SECONDS ? REFRESH_MAX_SECONDS : static_cast<int32_t>(value);
}

}  // namespace

// Routes a load that a child of this view asks for. The reserved names are tested before the
// search by name, so a frame called "_top" cannot catch such a load. The child's own request
// travels on for "_subview" alone, wrapped in a new one; the other routes do not pass it.
int HVIEW_ChildLoad(void *context, void *child, void *request, LoadRequest *load, uint32_t flags,
                    const char *target, intptr_t) {
    HTMLView *view = ContextView(context);
    if (!view) return RC_BAD_ARGUMENT;
    if (!view->host || !view->host->LoadURL) return RC_FAIL;
    if (!target || !*target)
        return view->host->LoadURL(view->hostContext, view->handle, nullptr, load, flags, target,
                                   0);
    // Seen from the host, both names mean a place inside this view, so both go up as "_subview";
    // the wrapped request's slot tells which place.
    if (Is(target, "_subview") || Is(target, "_self")) {
        HTMLObjectSlot *slot = HVIEW_FindChildSlot(view, child);
        if (!slot) return RC_FAIL;
        const bool own = Is(target, "_self");
        HTMLObjectRequest *wrapped =
            own ? NewRequest(view, 0, slot, slot) : NewRequest(view, 1, slot, request);
        if (!wrapped) return RC_LOW_MEMORY;
        // The states are set before the host is called, because the host may already change the
        // slot during the call.
        if (own) {
            view->loadState = 3;
            HTML_SetObjectState(slot, HTML_OBJECT_REQUESTED);
            // What replaces the child fills the same place.
            flags |= HVIEW_ObjectLoadFlags(slot);
        }
        int result = HostLoad(view, wrapped, load, flags, "_subview");
        // Only a slot still waiting is marked failed; a state set during the call is kept.
        if (result < 0 && own && slot->state == HTML_OBJECT_REQUESTED)
            HTML_SetObjectState(slot, HTML_OBJECT_FAILED);
        return result;
    }
    // The child's parent is this view, so for the host it is a load into the view itself.
    if (Is(target, "_parent"))
        return view->host->LoadURL(view->hostContext, view->handle, nullptr, load, flags, "_self",
                                   0);
    if (Is(target, "_top") || Is(target, "_blank"))
        return view->host->LoadURL(view->hostContext, view->handle, nullptr, load, flags, target,
                                   0);
    // A named frame takes the load as its own "_self". Without a match, or when the match cannot
    // load, the host gets the name and may look further.
    HTMLFrameSearch search = {nullptr, nullptr, target};
    if (HVIEW_FindFrame(view->handle, &search) && search.api && search.api->LoadTarget)
        return search.api->LoadTarget(search.found, load, flags, "_self");
    return view->host->LoadURL(view->hostContext, view->handle, nullptr, load, flags, target, 0);
}

// Loads for the view itself, such as a followed link. A named frame is tried before the host is
// checked, so that route needs no host here; request and extra reach the host only.
int HVIEW_LoadURL(HTMLView *view, void *request, LoadRequest *load, uint32_t flags,
                  const char *target, intptr_t extra) {
    if (!view) return RC_BAD_ARGUMENT;
    if (target && *target) {
        HTMLFrameSearch search = {nullptr, nullptr, target};
        if (HVIEW_FindFrame(view->handle, &search) && search.api && search.api->LoadTarget)
            return search.api->LoadTarget(search.found, load, flags, "_self");
    } else {
        // With no target given, the document's base target is used, and "_self" when it has none.
        HTMLDocument *document = HVIEW_Document(view);
        target = document && document->baseTarget ? document->baseTarget : "_self";
    }
    if (!view->host || !view->host->LoadURL) return RC_FAIL;
    return view->host->LoadURL(view->hostContext, view->handle, request, load, flags, target,
                               extra);
}

// Old results are cleared first, so one search structure can serve again. Returns 1 when a child
// was found, else 0.
int HVIEW_FindFrame(void *handle, HTMLFrameSearch *search) {
    if (!search || !search->name) return 0;
    search->found = nullptr;
    search->api = nullptr;
    HVIEW_EnumerateChildren(handle, HVIEW_MatchTarget, search);
    return search->found != nullptr;
}

// Tests an entry by name and then by id before going down into its children, so an outer frame
// wins over one nested in it. Returns 0 once something is found, 1 to go on.
int HVIEW_MatchTarget(void *user, ViewChildEntry *entry) {
    auto *search = static_cast<HTMLFrameSearch *>(user);
    if (Is(entry->name, search->name) || Is(entry->id, search->name)) {
        search->found = entry->child;
        search->api = entry->api;
        return 0;
    }
    // The nested walk shares the same search, so its outcome is read from found and passed up as 0
    // through each level.
    if (entry->api && entry->api->EnumerateChildren && entry->child) {
        entry->api->EnumerateChildren(entry->child, HVIEW_MatchTarget, search);
        if (search->found) return 0;
    }
    return 1;
}

namespace {

// Reads a delay and its optional items into locals and changes the view's URL and target only at
// the end. A plain "5" keeps the document's own URL, which makes a reload after 5 seconds;
// "5;URL=b.html TARGET=side" gives b.html, resolved against the document, in side.
void ParseRefresh(HTMLView *view, HTMLDocument *document, const char *value) {
    const char *base = document->url ? document->url : "";
    std::string url = base;
    std::string target;
    int32_t loop = 0;
    int32_t seconds;

    const char *semicolon = std::strchr(value, ';');
    if (!semicolon) {
        seconds = Seconds(value, std::strlen(value));
    } else {
        // At most four characters may stand before the ';': "9999;" is read, while "10000;"
        // returns and leaves the view's refresh as it was.
        if (semicolon - value > 4) return;
        seconds = Seconds(value, static_cast<size_t>(semicolon - value));
        const char *p = semicolon;
        for (;;) {
            while (*p == ';' || *p == ' ' || *p == '\n') p++;
            if (!*p) break;
            int kind = strncasecmp(p, "URL", 3) == 0      ? 1
                       : strncasecmp(p, "TARGET", 6) == 0 ? 2
                       : strncasecmp(p, "LOOP", 4) == 0   ? 3
                                                          : 0;
            // An unknown item ends the reading, but what was read before it still counts.
            if (!kind) break;
            const char *equals = std::strchr(p, '=');
            if (equals) {
                p = equals + 1;
                while (IsBlank(*p)) p++;
            }
            if (!equals || !*p) {
                // An item without its value: no refresh.
                view->refreshSeconds = 0;
                return;
            }
            if (kind == 3) {
                // Any number but 0 turns the loop on. The sign and digits are then stepped over by
                // hand, since atoi does not tell where it stopped.
                if (std::atoi(p) != 0) loop = 1;
                if (*p == '+' || *p == '-') p++;
                while (isdigit(static_cast<unsigned char>(*p))) p++;
                continue;
            }
            const char *start = p;
            // A URL is read whole, as a link or a Location is: a ';' is part
            // of it ("http://a;@b/" names the host b), only a blank ends it.
            while (*p && *p != ' ' && *p != '\n' && (kind == 1 || *p != ';')) p++;
            (kind == 1 ? url : target).assign(start, static_cast<size_t>(p - start));
        }
    }

    char *absolute = URL_ResolveWhole(url.c_str(), base);
    char *targetCopy = target.empty() ? nullptr : static_cast<char *>(MEM_Alloc(target.size() + 1));
    // A null copy is a failure only when there was a target to copy. Both strings are made before
    // the old ones are freed, so the view never holds a freed pointer.
    if (!absolute || (!target.empty() && !targetCopy)) {
        MEM_Free(absolute);
        MEM_Free(targetCopy);
        view->refreshSeconds = 0;
        return;
    }
    if (targetCopy) std::memcpy(targetCopy, target.c_str(), target.size() + 1);
    MEM_Free(view->refreshURL);
    MEM_Free(view->refreshTarget);
    view->refreshURL = absolute;
    view->refreshTarget = targetCopy;
    view->refreshLoop = loop;
    // Seconds gives at least 1, which leaves 0 free to mean that there is no refresh.
    view->refreshSeconds = seconds;
    // A page may not send the browser to mail or to local files by itself:
    // when its time comes, the status line says so instead.
    view->refreshRefused = CD_AutomaticLoadAllowed(base, absolute) ? 0 : 1;
}

}  // namespace

void HVIEW_ParseRefresh(HTMLView *view, const char *value) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!view || !document || !value) return;
    // The strings built while parsing can throw; the exception is stopped here so that it does not
    // pass through the engine's hook or HVIEW_Create.
    try {
        ParseRefresh(view, document, value);
    } catch (const std::bad_alloc &) {
        // No memory for the refresh's URL: none is made.
        view->refreshSeconds = 0;
    }
}
