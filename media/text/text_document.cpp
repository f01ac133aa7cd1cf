// The text document: the bytes of one plain-text load and the index of its
// lines, brought up to date after every buffer the data sink appends.
#include <cstdio>
#include <cstring>

#include "media/text/text_view.h"
#include "runtime/handlerinfo.h"
#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

int QueryDocument(void *, ApiList **out) {
    return HINFO_NewApiList(API_ID_DOCUMENT, &TVIEW_DocumentTable, out);
}

// Appends an entry to the line index; NULL when it cannot grow.
TVIEW_Line *NewLine(TVIEW_LineArray *lines, int offset) {
    if (lines->last + 1 >= lines->capacity) {
        const int capacity = lines->capacity + TVIEW_LINE_GROWTH;
        auto *grown = static_cast<TVIEW_Line *>(
            MEM_Realloc(lines->entries, size_t(capacity) * sizeof(TVIEW_Line)));
        if (!grown) return nullptr;
        std::memset(grown + lines->capacity, 0, size_t(TVIEW_LINE_GROWTH) * sizeof(TVIEW_Line));
        lines->entries = grown;
        lines->capacity = capacity;
    }
    TVIEW_Line *line = &lines->entries[++lines->last];
    *line = TVIEW_Line{offset, 0, 0};
    return line;
}

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

TVIEWDocObject *TVIEW_NewDocument(const char *url) {
    auto *doc = static_cast<TVIEWDocument *>(MEM_Calloc(1, sizeof(TVIEWDocument)));
    auto *object = static_cast<TVIEWDocObject *>(MEM_Calloc(1, sizeof(TVIEWDocObject)));
    auto *entries = static_cast<TVIEW_Line *>(MEM_Calloc(TVIEW_LINE_GROWTH, sizeof(TVIEW_Line)));
    if (!doc || !object || !entries || TBUF_Init(&doc->text, nullptr) != 0) {
        MEM_Free(doc);
        MEM_Free(object);
        MEM_Free(entries);
        return nullptr;
    }
    // Never cut: a URL too long for the field leaves it empty.
    if (!URL_CopyWhole(doc->url, url)) doc->url[0] = '\0';
    doc->lines.entries = entries;
    doc->lines.capacity = TVIEW_LINE_GROWTH;
    doc->lines.last = -1;
    doc->object = object;
    object->Query = QueryDocument;
    object->FreeList = HINFO_FreeApiList;
    object->document = doc;
    return object;
}

TVIEWDocument *TVIEW_DocumentOf(void *object) {
    return object ? static_cast<TVIEWDocObject *>(object)->document : nullptr;
}

int TVIEW_AppendText(TVIEWDocument *doc, const char *bytes, int count) {
    if (!doc || count <= 0) return 1;
    return doc->text.ops->Append(&doc->text, bytes, count) == count ? 1 : RC_LOW_MEMORY;
}

int TVIEW_AttachView(TVIEWDocument *doc, TVIEWView *view) {
    if (!doc || !view || doc->view) return RC_FAIL;
    doc->view = view;
    return 0;
}

void TVIEW_DetachView(TVIEWDocument *doc, TVIEWView *view) {
    if (doc && doc->view == view) doc->view = nullptr;
}

TVIEW_Line *TVIEW_LineAt(TVIEWDocument *doc, int index) {
    if (!doc || index < 0 || index > doc->lines.last) return nullptr;
    return &doc->lines.entries[index];
}

const char *TVIEW_LineText(TVIEWDocument *doc, const TVIEW_Line *line) {
    return doc->text.text + line->offset;
}

void TVIEW_IndexLines(TVIEWDocument *doc) {
    TVIEWView *view = doc ? doc->view : nullptr;
    // The widths come from the view's font: nothing is indexed before the
    // view has its widgets.
    if (!view || !TVIEW_HasWidgets(view)) return;
    const char *text = doc->text.text;
    const int length = doc->text.length;
    int i = doc->indexed;

    // A CR at the end of the last buffer and an LF at the start of this one
    // end one line.
    if (doc->open_break && i < length && IsBreak(text[i]) && text[i] != doc->open_break) ++i;
    doc->open_break = 0;

    // The last line goes on when no break finished it.
    TVIEW_Line *line = nullptr;
    if (doc->lines.last >= 0 && doc->indexed > 0 && !IsBreak(text[doc->indexed - 1]))
        line = &doc->lines.entries[doc->lines.last];
    const int first_changed = line ? doc->lines.last : doc->lines.last + 1;

    for (; i < length; ++i) {
        const char c = text[i];
        if (!line) {
            line = NewLine(&doc->lines, i);
            if (!line) break;
            ++doc->line_count;
        }
        if (IsBreak(c)) {
            if (line->width > view->widest) view->widest = line->width;
            line = nullptr;
            if (i + 1 < length) {
                if (IsBreak(text[i + 1]) && text[i + 1] != c) ++i;
            } else {
                doc->open_break = c;
            }
            continue;
        }
        line->width += TVIEW_CharWidth(view, static_cast<unsigned char>(c));
        ++line->length;
    }
    doc->indexed = length;
    TVIEW_AfterIndex(view, first_changed);
}

int TVIEW_DocSetState(TVIEWDocument *doc, int status) {
    if (!doc) return RC_BAD_ARGUMENT;
    doc->state = status == RC_ABORTED ? TVIEW_STATE_STOPPED
                 : status == 1        ? TVIEW_STATE_COMPLETE
                                      : TVIEW_STATE_FAILED;
    TVIEWView *view = doc->view;
    if (view && view->host && view->host->ChildLoadState)
        return view->host->ChildLoadState(view->host_context, view->object, doc->state);
    return 1;
}

// ---- API_Document

int TVIEW_DocGetURL(void *object, const char **url) {
    TVIEWDocument *doc = TVIEW_DocumentOf(object);
    if (!doc) return RC_BAD_ARGUMENT;
    if (url) *url = doc->url;
    return 1;
}

int TVIEW_DocGetField(void *object, const char **) { return TVIEW_DocumentOf(object) ? -1 : -2; }

int TVIEW_DocCheck(void *object) { return TVIEW_DocumentOf(object) ? 1 : -2; }

int TVIEW_DocDestroy(void *object) {
    TVIEWDocument *doc = TVIEW_DocumentOf(object);
    if (!doc) return RC_BAD_ARGUMENT;
    // A view still attached must not reach the freed text.
    if (doc->view) {
        doc->view->document = nullptr;
        doc->view->document_object = nullptr;
    }
    // The heap is trimmed once enough went (a frameset of text files).
    MEM_NoteFreed(static_cast<size_t>(doc->text.capacity > 0 ? doc->text.capacity : 0) +
                  static_cast<size_t>(doc->lines.capacity > 0 ? doc->lines.capacity : 0) *
                      sizeof(TVIEW_Line));
    TBUF_Destroy(&doc->text);
    MEM_Free(doc->lines.entries);
    MEM_Free(doc);
    MEM_Free(object);
    return 1;
}

const API_Document TVIEW_DocumentTable = {TVIEW_DocGetURL, TVIEW_DocGetField, TVIEW_DocCheck,
                                          TVIEW_DocDestroy};
