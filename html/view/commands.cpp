// Commands a window asks of the view by number: edit commands passed on to
// a focused embedded viewer, select all, find, load images, save as,
// going to a fragment and applying changed options; and the links between
// a document's composer and its view.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conductor/safefile.h"
#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/options.h"
#include "html/engine/plaintext.h"
#include "html/view/view.h"
#include "runtime/bytebuf.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"

namespace {

// Answers commands given by number on a view's handle: HVIEW_QueryCommand says whether one applies
// now, and HVIEW_DoCommand asks it first and goes on only at an answer of 1. Edit commands, and
// select all while the view itself lacks the focus, pass to the child viewer in the focused
// element's slot; the rest work on the view and its document. Select all and find both set the
// document's selection, and the next find starts from it. Going to a fragment takes two steps:
// HTML_SetGotoPosition keeps the name, and HTML_GotoPosition scrolls to it.
struct SaveFormat {
    const char *name;
    const char *pattern;
};
// A row's place here is the number a save request carries in chosen: 0 for the source, 1 for the
// document's text. HTML_SaveAs tests those two numbers itself, so a row added or moved needs a
// change there and in the count below.
const SaveFormat kSaveFormats[] = {{"HTML", "*.html"}, {"Plain Text", "*.txt"}};
constexpr int kSaveFormatCount = 2;

bool ViewHasFocus(const HTMLView *view) { return view->focusChild == view->handle; }

// The focused embedded viewer, through its element's slot.
HTMLObjectSlot *FocusedSlot(const HTMLView *view) {
    // A slot is given only when it has both a child and that child's function table, so callers
    // need test just the one function they want to call.
    const HTMLElement *element = view->focusElement;
    if (!element) return nullptr;
    HTMLObjectSlot *slot = element->type == HTMLElementType::Image   ? element->image.slot
                           : element->type == HTMLElementType::Frame ? element->frame.slot
                                                                     : nullptr;
    return slot && slot->child && slot->childView ? slot : nullptr;
}

int QueryFocused(const HTMLView *view, int command, void *argument) {
    HTMLObjectSlot *slot = FocusedSlot(view);
    // A child viewer without a QueryCommand function answers as if no child had the focus.
    if (!slot || !slot->childView->QueryCommand) return VIEW_CMD_LACKED_QUERY;
    return slot->childView->QueryCommand(slot->child, command, argument);
}

int DoFocused(const HTMLView *view, int command, void *argument) {
    HTMLObjectSlot *slot = FocusedSlot(view);
    if (!slot || !slot->childView->DoCommand) return VIEW_CMD_LACKED_DO;
    return slot->childView->DoCommand(slot->child, command, argument);
}

// Changes ASCII letters only, whatever the locale; an accented letter keeps its case and matches
// only itself.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Tests nothing: the position must stand on a text element, with its index below textLength.
char CharAt(HTMLDocument *document, const HTMLTextPosition &at) {
    return HTML_TextAt(document, at.element->textOffset)[at.index];
}

// The search begins after the element given, which must not be null, so that element is never the
// answer.
HTMLElement *NextText(HTMLElement *element) {
    for (element = element->next; element; element = element->next)
        if (element->type == HTMLElementType::Text) return element;
    return nullptr;
}

}  // namespace

int HVIEW_QueryCommand(void *handle, int command, void *argument) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    const bool hasDocument = HTML_HasDocument(view) == 1;
    switch (command) {
    case VIEW_CMD_CUT:
    case VIEW_CMD_COPY:
    case VIEW_CMD_PASTE:
    case VIEW_CMD_CLEAR:
    case VIEW_CMD_UNDO:
        // With the focus on the view itself these commands are lacking, so HVIEW_DoCommand reaches
        // its DoFocused call for them only when a child viewer has answered 1.
        return ViewHasFocus(view) ? VIEW_CMD_LACKED_QUERY : QueryFocused(view, command, argument);
    case VIEW_CMD_SELECT_ALL:
        if (ViewHasFocus(view)) return hasDocument ? 1 : VIEW_CMD_LACKED_QUERY;
        return QueryFocused(view, command, argument);
    case VIEW_CMD_FIND:
        if (!argument) return RC_BAD_ARGUMENT;
        return hasDocument ? 1 : VIEW_CMD_LACKED_QUERY;
    case VIEW_CMD_LOAD_IMAGES:
        return HVIEW_ObjectsPending(view);
    case VIEW_CMD_SAVE:
        // This query also writes the format list into the request. As HVIEW_DoCommand queries
        // first, a save fills that list again before it writes the file.
        return HTML_GetSaveFormats(view, static_cast<ViewSaveRequest *>(argument));
    case VIEW_CMD_GOTO_FRAGMENT:
    case VIEW_CMD_OPTIONS_CHANGED:
        return 1;
    case VIEW_CMD_VISITS_CHANGED:
        return hasDocument ? 1 : VIEW_CMD_LACKED_QUERY;
    case VIEW_CMD_LOAD_FINISHED:
        // Can be asked but not done: HVIEW_DoCommand has no case for it and answers
        // VIEW_CMD_LACKED_DO.
        return HVIEW_IsLoadFinished(view);
    case VIEW_CMD_STOP_REFRESH:
        return HVIEW_RefreshPending(view);
    case VIEW_CMD_SCROLL:
        return hasDocument ? 1 : VIEW_CMD_LACKED_QUERY;
    default:
        return VIEW_CMD_LACKED_QUERY;
    }
}

int HVIEW_DoCommand(void *handle, int command, void *argument) {
    HTMLView *view = HVIEW_FromHandle(handle);
    if (!view) return RC_BAD_ARGUMENT;
    // Any answer but 1, an error code included, becomes VIEW_CMD_LACKED_DO. A find with a null
    // argument therefore ends here and does not return the query's RC_BAD_ARGUMENT.
    if (HVIEW_QueryCommand(handle, command, argument) != 1) return VIEW_CMD_LACKED_DO;
    switch (command) {
    case VIEW_CMD_CUT:
    case VIEW_CMD_COPY:
    case VIEW_CMD_PASTE:
    case VIEW_CMD_CLEAR:
    case VIEW_CMD_UNDO:
        return DoFocused(view, command, argument);
    case VIEW_CMD_SELECT_ALL:
        if (ViewHasFocus(view)) {
            HTML_SelectAll(view);
            return 0;
        }
        return DoFocused(view, command, argument);
    case VIEW_CMD_FIND:
        return HTML_FindText(view, static_cast<const FindRequest *>(argument));
    case VIEW_CMD_LOAD_IMAGES:
        return HVIEW_LoadImages(view, static_cast<HTMLElement *>(argument));
    case VIEW_CMD_SAVE:
        return HTML_SaveAs(view, static_cast<ViewSaveRequest *>(argument));
    case VIEW_CMD_GOTO_FRAGMENT:
        return HTML_SetGotoPosition(view, static_cast<const char *>(argument));
    case VIEW_CMD_OPTIONS_CHANGED:
        return HVIEW_ApplyOptions(view);
    case VIEW_CMD_STOP_REFRESH:
        HVIEW_StopRefresh(view);
        return 1;
    case VIEW_CMD_VISITS_CHANGED:
        return HVIEW_MarkVisits(view, static_cast<const char *>(argument));
    case VIEW_CMD_SCROLL: {
        // The argument is the scroll kind itself carried in the pointer, not the address of one,
        // so it must not be followed.
        const auto kind = reinterpret_cast<intptr_t>(argument);
        if (kind != VIEW_SCROLL_PAGE_UP && kind != VIEW_SCROLL_PAGE_DOWN) return RC_BAD_ARGUMENT;
        HVIEW_ScrollVertically(view, static_cast<int>(kind));
        return 1;
    }
    default:
        return VIEW_CMD_LACKED_DO;
    }
}

int HVIEW_ApplyOptions(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return RC_BAD_ARGUMENT;
    // A set flag keeps the margin the document already has; the option fills in only a margin
    // whose flag is clear.
    if (!(document->colorFlags & HTML_BODY_LEFTMARGIN))
        view->layout.marginWidth = HTML_Options.marginRight;
    if (!(document->colorFlags & HTML_BODY_TOPMARGIN))
        view->layout.marginHeight = HTML_Options.marginTop;
    // The font index each text holds was picked under the old options, so it is reset before the
    // layout below is made again.
    for (HTMLElement *element = HTML_FirstElement(document->elements); element;
         element = element->next)
        if (element->type == HTMLElementType::Text) element->text.fontIndex = -1;
    view->layout.scrollbarSize = HTML_Options.scrollbarSize;
    // Only a real change of mode gets here; applying the same options twice does not end the
    // load's reformatting again.
    if (view->layout.reformatMode != HTML_Options.reformatHandling) {
        view->layout.reformatMode = HTML_Options.reformatHandling;
        HVIEW_EndLoadReformat(view);
    }
    // A control's box is its widget's size: the widgets that follow the
    // text size are sized again before the layout measures them.
    HVIEW_FitFormWidgets(view);
    if (HVIEW_CanLayout(view)) {
        HTML_ReformatAll(&view->layout);
        HVIEW_Repaint(view, &view->layout.contentRect);
    }
    // Child viewers are told even when this view could not be laid out. Their answers are dropped,
    // so one that lacks the command does not keep it from the next.
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        if (slot->child && slot->childView && slot->childView->DoCommand)
            slot->childView->DoCommand(slot->child, VIEW_CMD_OPTIONS_CHANGED, nullptr);
    return 1;
}

int HVIEW_MarkVisits(HTMLView *view, const char *visited) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document) return RC_BAD_ARGUMENT;
    // A view without widgets marks its links when it is shown again.
    if (view->window && HTML_MarkVisitedLinks(&view->layout, visited) > 0 && HVIEW_CanLayout(view))
        HVIEW_Repaint(view, &view->layout.contentRect);
    // The children are told even when this view has no window or had no link to mark. The cast is
    // there only because DoCommand takes a plain void pointer.
    for (HTMLObjectSlot *slot = document->objects; slot; slot = slot->next)
        if (slot->child && slot->childView && slot->childView->DoCommand)
            slot->childView->DoCommand(slot->child, VIEW_CMD_VISITS_CHANGED,
                                       const_cast<char *>(visited));
    return 1;
}

// Has three answers: 1, 0, and RC_BAD_ARGUMENT for a null view. Callers compare with 1 rather than
// test for non-zero.
int HTML_HasDocument(const HTMLView *view) {
    if (!view) return RC_BAD_ARGUMENT;
    return view->composer && view->composer->document ? 1 : 0;
}

int HTML_SelectAll(HTMLView *view) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!document || HTML_ElementCount(document->elements) < 1) return RC_FAIL;
    HTMLElement *first = HTML_FirstElement(document->elements);
    HTMLElement *last = first;
    while (last->next) last = last->next;
    document->selectionStart = HTMLTextPosition{first, 0};
    // The end is one past the last character: a last text of 12 characters gives index 12. An
    // element of another type has no characters to select and gets 0.
    document->selectionEnd =
        HTMLTextPosition{last, last->type == HTMLElementType::Text ? last->textLength : 0};
    HVIEW_Repaint(view, &view->layout.viewRect);
    return 0;
}

// Moves to the next character and tells whether it directly follows the old one. With "ab", an
// image and "cd", a step from b lands on c but returns 0, because the image stands between. The
// position has moved in that case too; its element is null once no text is left.
int HTML_NextCharacter(HTMLTextPosition *position) {
    HTMLElement *element = position->element;
    if (!element) return 0;
    position->index++;
    if (position->index < element->textLength) return 1;
    position->index = 0;
    position->element = NextText(element);
    return position->element && position->element == element->next ? 1 : 0;
}

// Tries one start after another, comparing character by character and running on into the next
// element when that is a text too. A start without an element means the document's first text. On
// failure the position in out has a null element.
int HTML_MatchText(HTMLDocument *document, const FindRequest *request, HTMLTextPosition start,
                   HTMLTextPosition *out) {
    const char *text = request->text;
    const size_t length = std::strlen(text);
    // Bit 2 of the flags asks for matching case; without it both sides are lowered before they are
    // compared.
    const bool exact = (request->flags & 2) != 0;
    HTMLTextPosition s = start;
    if (!s.element) {
        s.element = HTML_FirstElement(document->elements);
        while (s.element && s.element->type != HTMLElementType::Text) s.element = s.element->next;
        s.index = 0;
    }
    // Positions that stand on an empty text move on to the next character.
    while (s.element && s.index >= s.element->textLength) HTML_NextCharacter(&s);
    while (s.element) {
        HTMLTextPosition c = s;
        size_t matched = 0;
        HTMLTextPosition restart = {nullptr, -1};
        bool gap = false;
        while (matched < length) {
            char a = CharAt(document, c), b = text[matched];
            if (!exact) {
                a = Lower(a);
                b = Lower(b);
            }
            if (a != b) break;
            if (++matched == length) break;
            // The run of adjoining text ended before the whole request was matched. A later start
            // in the same run would have even fewer characters left, so the search resumes past
            // the break. Looking for "abc" in "xab", an image, "abc", it goes from the first a
            // straight to the second one.
            if (!HTML_NextCharacter(&c)) {
                gap = true;
                restart = c;
                break;
            }
        }
        if (matched == length) break;
        if (gap) {
            s = restart;
            while (s.element && s.index >= s.element->textLength) HTML_NextCharacter(&s);
        } else {
            // After a plain mismatch the start moves by one character. The result is ignored,
            // since a new start may lie past a break although a match may not span one.
            HTML_NextCharacter(&s);
        }
    }
    if (out) *out = s;
    return s.element ? 1 : 0;
}

int HTML_FindText(HTMLView *view, const FindRequest *request) {
    HTMLDocument *document = HVIEW_Document(view);
    if (!request || !document || !request->text || !*request->text) return RC_BAD_ARGUMENT;
    // Bit 1 drops the old selection, which makes the search begin at the top. The selection stays
    // dropped if nothing is found; without this bit a failed find leaves it as it was.
    if (request->flags & 1) {
        document->selectionStart = HTMLTextPosition{nullptr, -1};
        document->selectionEnd = HTMLTextPosition{nullptr, -1};
    }
    HTMLTextPosition start = document->selectionStart;
    // The search goes on one character after the last hit's start, not after its end, so
    // overlapping hits are found: "aa" in "aaa" is hit at 0 and then at 1.
    if (start.element) HTML_NextCharacter(&start);
    HTMLTextPosition match;
    if (!HTML_MatchText(document, request, start, &match)) return 0;
    document->selectionStart = match;
    // The end is the place after the match's last character.
    HTMLTextPosition end = {match.element,
                            match.index + static_cast<int32_t>(std::strlen(request->text))};
    // Carries an end that runs past its text into the following ones. A hit of 4 characters at
    // index 3 of a 5 character text ends at 7, which becomes index 2 of the next text. An end of
    // exactly 5 stays, being the place after the last character.
    while (end.element && end.index > end.element->textLength) {
        end.index -= end.element->textLength;
        end.element = NextText(end.element);
    }
    document->selectionEnd = end;
    HVIEW_ScrollToFindHit(view, match.element);
    return 1;
}

int HTML_GetSaveFormats(HTMLView *view, ViewSaveRequest *list) {
    if (!view || !view->composer || !view->composer->sourceBuffers || !list) return 0;
    // Fills no more entries than the caller has room for. The full count is set in either case, so
    // a request without an array learns how many formats there are.
    for (int i = 0; i < kSaveFormatCount && i < list->capacity && list->formats; i++) {
        std::snprintf(list->formats[i].name, sizeof list->formats[i].name, "%s",
                      kSaveFormats[i].name);
        std::snprintf(list->formats[i].pattern, sizeof list->formats[i].pattern, "%s",
                      kSaveFormats[i].pattern);
    }
    list->format_count = kSaveFormatCount;
    return 1;
}

int HTML_SaveAs(HTMLView *view, ViewSaveRequest *list) {
    if (!view || !view->composer || !view->composer->sourceBuffers || !list || !list->path)
        return RC_BAD_ARGUMENT;
    if (list->chosen != 0 && list->chosen != 1) return RC_FAIL;
    ByteBuffer *text = nullptr;
    if (list->chosen == 1) {
        // The text is made before the target is opened, so running out of it here leaves the file
        // system untouched.
        text = HTML_DocumentToText(HVIEW_Document(view));
        if (!text) return RC_FAIL;
    }
    // Written beside the target and renamed over it once whole: a failed
    // save leaves the old file, and the new one keeps its mode.
    SafeFile file;
    bool ok = SAFEFILE_OpenDocument(&file, list->path) == 1;
    if (ok && text) {
        ok = SAFEFILE_Write(&file, BBUF_Data(text), static_cast<size_t>(BBUF_Length(text))) == 1;
    } else if (ok) {
        // The source goes out buffer by buffer in list order, skipping empty ones, and stops at
        // the first write that fails.
        for (HTMLSourceBuffer *node = view->composer->sourceBuffers; node && ok;
             node = node->next) {
            const Buffer *buffer = node->buffer;
            if (buffer && buffer->length > 0)
                ok = SAFEFILE_Write(&file, buffer->read_pos, static_cast<size_t>(buffer->length)) ==
                     1;
        }
    }
    BBUF_Free(text);
    if (!ok) {
        SAFEFILE_Abort(&file);
        return RC_FAIL;
    }
    // The save counts as done only when the commit succeeds; good writes alone are not enough.
    return SAFEFILE_Commit(&file) == 1 ? 1 : RC_FAIL;
}

int HTML_SetGotoPosition(HTMLView *view, const char *position) {
    if (!view || !position || HTML_HasDocument(view) != 1) return RC_BAD_ARGUMENT;
    size_t n = std::strlen(position);
    // The copy is made before the old name is freed. If memory runs out the old name stays, and
    // the caller may even pass view->gotoPosition itself.
    auto *copy = static_cast<char *>(MEM_Alloc(n + 1));
    if (!copy) return RC_LOW_MEMORY;
    std::memcpy(copy, position, n + 1);
    MEM_Free(view->gotoPosition);
    view->gotoPosition = copy;
    return 1;
}

// Names are compared by length and then byte for byte, so case counts. When several elements bear
// the name, the first in document order wins.
HTMLElement *HTML_FindAnchor(HTMLDocument *document, const char *name) {
    if (!document || !name) return nullptr;
    const size_t n = std::strlen(name);
    for (HTMLElement *element = HTML_FirstElement(document->elements); element;
         element = element->next)
        if ((element->flags & HTML_FLAG_NAME) && element->nameLength == n &&
            std::memcmp(HTML_TextAt(document, element->nameOffset), name, n) == 0)
            return element;
    return nullptr;
}

int HTML_GotoPosition(HTMLView *view) {
    if (!view || !view->gotoPosition) return RC_BAD_ARGUMENT;
    HTMLDocument *document = HVIEW_Document(view);
    if (strcasecmp(view->gotoPosition, "pct=") != 0) {
        if (HTMLElement *anchor = HTML_FindAnchor(document, view->gotoPosition))
            HVIEW_ScrollToElement(view, anchor);
    }
    // While the document is still arriving the name is kept, because its anchor may yet come and a
    // later call can find it. Once the document is complete the name is dropped, found or not.
    if (document && document->complete) {
        MEM_Free(view->gotoPosition);
        view->gotoPosition = nullptr;
    }
    return 1;
}

// A composer has one view at a time: a second is refused until HTML_DetachView has cleared the
// first. Success is 0 here, not 1.
int HTML_AttachView(HTMLComposer *composer, HTMLView *view) {
    if (!composer || !view || composer->view) return RC_FAIL;
    composer->view = view;
    return 0;
}

int HTML_DetachView(HTMLComposer *composer, HTMLView *view) {
    if (!composer || !view) return RC_FAIL;
    composer->view = nullptr;
    return 0;
}

// Does nothing for a null composer or while no view is attached, so it may be called after
// HTML_DetachView.
void HTML_RequestPendingObjects(HTMLComposer *composer) {
    HTMLView *view = composer ? composer->view : nullptr;
    if (!view) return;
    HVIEW_RequestObjects(view, 0);
    if (HTML_Options.reformatHandling > 0) HVIEW_ShowFormWidgets(view, view->layout.active);
    // The last block of a page: a blink timer with nothing to blink stops
    // now rather than at its next tick.
    if (composer->document && composer->document->complete) HVIEW_SettleBlinkTimer(view);
}
