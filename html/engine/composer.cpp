/*
 * Builds an HTMLDocument from page text and markup calls. Text goes through HTML_PutChar to
 * StoreByte, which adds bytes to the document's text pool and lengthens the current Text element.
 * Markup calls append elements through HTML_AddElement or change composer state (style bits,
 * fonts, link, anchor name) that later elements copy. inRun says that a Text is open for more
 * bytes; clearing it makes later text start a new element with the new state. lineStart and
 * previousChar decide which white space is dropped. HTML_EndDocument or HTML_AbortDocument comes
 * last, closing open tables and framesets before the end marker.
 */
#include "html/engine/composer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "html/engine/form.h"
#include "html/engine/frames.h"
#include "html/engine/table.h"
#include "html/engine/tablelayout.h"
#include "html/engine/parser.h"
#include "include/api_request.h"
#include "runtime/bytebuf.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"

// Starts with no hooks set; the code here tests each pointer before it calls it, so a hook left
// null skips that step.
HTMLComposerHooks HTML_ComposerHooks = {};

namespace {

const char kPlaceholder[] = "String";

bool IsWhite(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool Nonempty(const char *text) { return text && *text; }

bool SameNoCase(const char *a, const char *b) { return a && strcasecmp(a, b) == 0; }

// Gives null both without a style sheet and for an empty class slot. Callers then use defaults:
// white space collapses, font 0, no style bits. The index is not checked here; HTML_SetStyleClass
// keeps composer->styleClass in range.
const HTMLFontClass *ClassOf(const HTMLComposer *composer, int styleClass) {
    const HTMLStyleSheet *sheet = composer->document->styleSheet;
    return sheet ? sheet->classes[styleClass] : nullptr;
}

// Content placed straight in a table, outside a cell, gets a data cell with no attributes to hold
// it.
void OpenImplicitCell(HTMLComposer *composer) {
    if (HTML_InTableOutsideCell(composer))
        HTML_BeginDataCell(composer, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Keeps the first failure of a sequence of appends.
int First(int sofar, int result) { return sofar == 1 ? result : sofar; }

int AddPlain(HTMLComposer *composer, HTMLElementType kind) {
    return HTML_AddElement(composer, kind);
}

// The piece of the open run that grows once layout has broken the run at
// the ends of its lines to show its words while it arrives: the copy at
// the end of the list. `full` is set when the run as a whole can take no
// more text.
HTMLElement *BrokenRunTail(const HTMLComposer *composer, bool *full) {
    // The pieces share one stretch of the pool, so the end of the last less the start of the first
    // is the length of the whole run. With the first at 1000 and the last at 1040 holding 5 bytes,
    // the run is 45 bytes long.
    HTMLElement *tail = HTML_LastElement(composer->document->elements);
    *full =
        tail->textOffset + tail->textLength - composer->current->textOffset >= HTML_MAX_TEXT_RUN;
    return tail;
}

// Stores one byte of text: in a new Text when no run is open, or when the
// open run holds as much as its 16-bit length can count. Every byte of a
// page passes here.
inline void StoreByte(HTMLComposer *composer, unsigned char c, bool newRun) {
    HTMLElement *tail = composer->current;
    // A successor to the current element means that layout has split the run, so the bytes must go
    // to the last piece. A full run comes back through newRun and makes a fresh Text below.
    if (!newRun && tail->next) tail = BrokenRunTail(composer, &newRun);
    bool haveRun = true;
    if (newRun || tail->textLength >= HTML_MAX_TEXT_RUN) {
        // The new Text takes the pool's present length as its offset, so it has to be made before
        // the byte is stored.
        haveRun = HTML_AddElement(composer, HTMLElementType::Text) == 1;
        tail = composer->current;
    }
    char byte = static_cast<char>(c);
    // The pool takes the byte before the run counts it, so a failed store leaves the run's length
    // matching what the pool holds.
    if (HTML_StoreText(composer->document, &byte, 1) != 1) return;
    if (haveRun && HTML_GrowTextRun(tail, 1) == 1) composer->inRun = 1;
}

// Appends the end element for the pending alignment but leaves pendingAlign set; the callers reset
// it afterwards.
int EndPendingAlign(HTMLComposer *composer) {
    int result = 1;
    if (composer->pendingAlign == HTML_PENDING_RIGHT) result = HTML_EndRight(composer);
    else if (composer->pendingAlign == HTML_PENDING_CENTER) result = HTML_EndCenter(composer);
    return result;
}

// pendingAlign holds one alignment, not a stack of them. A null, "left" or unknown value adds
// nothing, leaves pendingAlign as it was and still counts as success.
int BeginAlign(HTMLComposer *composer, const char *align) {
    if (SameNoCase(align, "center")) {
        composer->pendingAlign = HTML_PENDING_CENTER;
        return HTML_BeginCenter(composer);
    }
    if (SameNoCase(align, "right")) {
        composer->pendingAlign = HTML_PENDING_RIGHT;
        return HTML_BeginRight(composer);
    }
    return 1;
}

// A Text copies the style when it is made, so the open run has to end here; otherwise the
// following bytes would join it and show in the old style.
int SetStyleBit(HTMLComposer *composer, uint8_t bit, bool on) {
    if (on) composer->style |= bit;
    else composer->style &= static_cast<uint8_t>(~bit);
    composer->inRun = 0;
    return 1;
}

// Used for blink and highlight, which HTML_AddElement turns into element flags; ending the run
// keeps text already stored from sharing an element with text that follows the change.
int SetFlag(HTMLComposer *composer, int32_t *flag, int value) {
    *flag = value;
    composer->inRun = 0;
    return 1;
}

// Takes 64 bits because HTML_PushFont adds the base font to a number that may already be at the
// 32-bit limit.
int32_t ClampFontSize(int64_t size) {
    return size < 1 ? 1 : size > 7 ? 7 : static_cast<int32_t>(size);
}

// The offset is the pool's length before the store, which is where the text will begin. Empty text
// stores nothing and gives length 0. As this writes to the pool, an open run must not go on
// afterwards: its bytes would no longer be contiguous.
int32_t StoreInPool(HTMLComposer *composer, const char *text, int32_t *length) {
    int32_t offset = TBUF_Length(&composer->document->text);
    *length = *text ? HTML_StoreText(composer->document, text, 0) : 0;
    return offset;
}

// Asks the attached parser's host to set a property; 0 when no host can.
bool SetHostProperty(HTMLComposer *composer, const char *name, const char *value) {
    HTMLParser *parser = composer->parser;
    if (!parser || !parser->hostContext || !parser->host || !parser->host->SetProperty)
        return false;
    parser->host->SetProperty(parser->hostContext, composer->mediaObject, name, value);
    return true;
}

}  // namespace

// Pages write numbers of any length: out-of-range ones saturate.
int32_t HTML_Number(const char *text) {
    if (!text) return 0;
    // Parsing stops at the first byte that is not part of the number, so "50%" gives 50, and text
    // without a leading number gives 0. "99999999999" fits in 64 bits and is then held to
    // 2147483647.
    long long n = std::strtoll(text, nullptr, 10);
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
}

void HTML_ParseColor(HTMLColor *out, const char *text) {
    static const struct {
        const char *name;
        const char *hex;
    } kNames[] = {
        {"aqua", "#00ffff"},   {"black", "#000000"}, {"blue", "#0000ff"},   {"fuchsia", "#ff00ff"},
        {"gray", "#808080"},   {"green", "#008000"}, {"lime", "#00ff00"},   {"maroon", "#800000"},
        {"navy", "#000080"},   {"olive", "#808000"}, {"purple", "#800080"}, {"red", "#ff0000"},
        {"silver", "#c0c0c0"}, {"teal", "#008080"},  {"white", "#ffffff"},  {"yellow", "#ffff00"},
    };
    // The text is copied so that a colour name can be replaced by its hex form and then take the
    // same path as a written value. Null becomes empty text, which ends up as black.
    char value[80];
    std::snprintf(value, sizeof value, "%s", text ? text : "");
    for (const auto &entry : kNames) {
        if (strcasecmp(value, entry.name) == 0) {
            std::snprintf(value, sizeof value, "%s", entry.hex);
            break;
        }
    }
    unsigned int r = 0, g = 0, b = 0;
    // Four digits a channel are tried first, since the two-digit pattern would also match the
    // start of a twelve-digit value. "#ff0000" fails here: red takes "ff00", green "00", and
    // nothing is left for blue. The next patterns then read ff, 00, 00.
    if (std::sscanf(value, "#%04x%04x%04x", &r, &g, &b) != 3 &&
        std::sscanf(value, "%04x%04x%04x", &r, &g, &b) != 3) {
        if (std::sscanf(value, "#%02x%02x%02x", &r, &g, &b) == 3 ||
            std::sscanf(value, "%02x%02x%02x", &r, &g, &b) == 3) {
            // Two-digit channels move to the high byte of the 16-bit range, so ff becomes ff00.
            r = (r & 0xff) << 8;
            g = (g & 0xff) << 8;
            b = (b & 0xff) << 8;
        } else {
            // A failed scan may have filled some of the channels, so all three are reset.
            r = g = b = 0;
        }
    }
    std::memset(out, 0, sizeof *out);
    out->red = static_cast<uint16_t>(r);
    out->green = static_cast<uint16_t>(g);
    out->blue = static_cast<uint16_t>(b);
    out->flags = 7;  // red, green and blue are set
    if (HTML_ComposerHooks.pixelForColor)
        out->pixel = HTML_ComposerHooks.pixelForColor(out->red, out->green, out->blue);
}

// Returns null if any allocation fails, after freeing what was made so far. The zeroed block gives
// the other fields their start values: no open run, link, font or parser.
HTMLComposer *HTML_NewComposer(void) {
    auto *composer = static_cast<HTMLComposer *>(MEM_Calloc(1, sizeof(HTMLComposer)));
    if (!composer) return nullptr;
    HTML_InstallTableLayout();
    composer->document = HTML_NewDocument();
    if (!composer->document) {
        MEM_Free(composer);
        return nullptr;
    }
    // Starting at the beginning of a line makes white space ahead of the first text drop out.
    composer->lineStart = 1;
    composer->baseFont = 3;
    composer->placeholderOffset = TBUF_Length(&composer->document->text);
    composer->placeholderLength = HTML_StoreText(composer->document, kPlaceholder, 0);
    // kPlaceholder has six characters, so another count means that it was not stored in full.
    if (composer->placeholderLength != 6) {
        HTML_FreeDocumentContents(composer->document);
        MEM_Free(composer->document);
        MEM_Free(composer);
        return nullptr;
    }
    return composer;
}

// On success the list keeps the buffer until HTML_DropSource releases it, so the caller must not
// go on using the pointer: the bytes may have moved to a smaller copy. On RC_LOW_MEMORY the buffer
// has not been touched or released. A null buffer is allowed and makes an empty node.
int HTML_AddSourceBuffer(HTMLComposer *composer, Buffer *buffer) {
    auto *node = static_cast<HTMLSourceBuffer *>(MEM_Calloc(1, sizeof(HTMLSourceBuffer)));
    if (!node) return RC_LOW_MEMORY;
    // A few bytes in a large block (a small page, a slow server's pieces)
    // are kept in a block of their size.
    if (buffer && buffer->length >= 0 && buffer->length < buffer->capacity / 4) {
        // A block of 4096 bytes is copied when it holds fewer than 1024. If the copy cannot be
        // made, the large block is simply kept.
        if (Buffer *copy = BUF_Copy(buffer)) {
            buffer->Release(buffer);
            buffer = copy;
        }
    }
    node->buffer = buffer;
    if (composer->sourceTail) composer->sourceTail->next = node;
    else composer->sourceBuffers = node;
    composer->sourceTail = node;
    return 1;
}

void HTML_DropSource(HTMLComposer *composer) {
    // Newest first: a pool finds its most recently taken blocks soonest.
    HTMLSourceBuffer *reversed = nullptr;
    for (HTMLSourceBuffer *node = composer->sourceBuffers; node;) {
        HTMLSourceBuffer *next = node->next;
        node->next = reversed;
        reversed = node;
        node = next;
    }
    for (HTMLSourceBuffer *node = reversed; node;) {
        HTMLSourceBuffer *next = node->next;
        // The capacity is read before Release, after which the buffer may be gone.
        if (node->buffer) MEM_NoteFreed(size_t(node->buffer->capacity) + sizeof(Buffer));
        if (node->buffer && node->buffer->Release) node->buffer->Release(node->buffer);
        MEM_Free(node);
        node = next;
    }
    // With both ends cleared, a second call finds nothing to release and new buffers can start a
    // fresh list.
    composer->sourceBuffers = nullptr;
    composer->sourceTail = nullptr;
}

// Frees the source, headers and textarea text but neither the document nor the composer itself.
// Pointers are cleared, so calling it twice does no harm.
void HTML_FreeComposerRecords(HTMLComposer *composer) {
    HTML_DropSource(composer);
    HDR_Free(composer->headers);
    composer->headers = nullptr;
    if (composer->textareaText) {
        BBUF_Free(composer->textareaText);
        composer->textareaText = nullptr;
    }
}

int HTML_CollapsesWhiteSpace(const HTMLComposer *composer) {
    const HTMLFontClass *fontClass = ClassOf(composer, composer->styleClass);
    return fontClass ? fontClass->wrap : 1;
}

// Makes the element and copies the composer's present state into it, so state must be set before
// the call. On success composer->current is the new element, which callers then fill in; on
// RC_LOW_MEMORY it is still the earlier one, so they must check the result first.
int HTML_AddElement(HTMLComposer *composer, HTMLElementType kind) {
    // An open textarea or select ends before anything is appended, so that the new element comes
    // after it.
    if (composer->textareaOpen) HTML_EndTextArea(composer);
    if (kind == HTMLElementType::EndOfDocument && composer->selectOpen) HTML_EndSelect(composer);
    if (HTML_KindIs(kind, HTMLKind::CellOnly)) OpenImplicitCell(composer);

    // Any new element ends the open run. HTML_PutChar and StoreByte set this again once a byte has
    // gone into a Text.
    composer->inRun = 0;
    HTMLDocument *document = composer->document;
    // A run is made with room for a colour only under a FONT that gave one.
    const bool colored = kind == HTMLElementType::Text && composer->fontDepth > 0 &&
                         (composer->fonts[composer->fontDepth - 1].bits & HTML_FONT_HAS_COLOR);
    // Only an element inside a link has the link words, and only a run
    // starting an anchor the name's.
    const int linked =
        (composer->inLink ? HTML_WITH_LINK : 0) |
        (composer->pendingName[0] && kind == HTMLElementType::Text ? HTML_WITH_NAME : 0);
    HTMLElement *element =
        kind == HTMLElementType::Text
            ? HTML_AppendText(document->elements, colored, linked)
            : HTML_AppendKind(document->elements, kind, composer->inLink ? HTML_WITH_LINK : 0);
    if (!element) return RC_LOW_MEMORY;
    composer->previous = composer->current;
    if (kind == HTMLElementType::Text) element->text.fontIndex = -1;
    if (composer->blink) element->flags |= HTML_FLAG_BLINK;
    if (composer->inLink) {
        element->flags |= HTML_FLAG_LINK;
        // The element holds offsets into the pool, so the link text is stored once however many
        // elements the link covers.
        element->hrefOffset = composer->hrefOffset;
        element->hrefLength = static_cast<uint16_t>(composer->hrefLength);
        element->targetOffset = composer->targetOffset;
        element->targetLength = static_cast<uint16_t>(composer->targetLength);
    }
    if (composer->highlight) element->flags |= HTML_FLAG_HIGHLIGHT;
    if (composer->pendingName[0] &&
        (kind == HTMLElementType::Text || kind == HTMLElementType::Image)) {
        int32_t length = 0;
        // The name enters the pool here, before textOffset is read below; the other way round, the
        // run would begin with the bytes of the name.
        element->nameOffset = StoreInPool(composer, composer->pendingName, &length);
        element->nameLength = static_cast<uint16_t>(length);
        element->flags |= HTML_FLAG_NAME;
        // Cleared so that only the first Text or Image after the anchor carries the name.
        composer->pendingName[0] = '\0';
    }
    if (kind == HTMLElementType::Text) {
        const HTMLFontClass *fontClass = ClassOf(composer, composer->styleClass);
        element->text.font = fontClass ? fontClass->font : 0;
        element->textOffset = TBUF_Length(&document->text);
        element->textLength = 0;
        if (composer->fontDepth > 0) {
            // Only the top entry is consulted, because HTML_PushFont copies down what a FONT
            // leaves unsaid. A size given there replaces the font of the style class.
            const HTMLFontEntry &top = composer->fonts[composer->fontDepth - 1];
            if (top.bits & HTML_FONT_HAS_SIZE) element->text.font = top.size;
            if (top.bits & HTML_FONT_HAS_COLOR) {
                element->flags |= HTML_FLAG_COLOR;
                element->textColor = top.color;
            }
        }
        element->text.style = composer->style;
    }
    element->styleClass = composer->styleClass;
    composer->current = element;
    return 1;
}

int HTML_PutChar(HTMLComposer *composer, int c) {
    auto byte = static_cast<unsigned char>(c);
    // Text of an option or a textarea goes to its own buffer and returns early, so it leaves the
    // run, lineStart and previousChar of the page untouched.
    if (composer->optionPending) {
        if (composer->optionTextLength >= HTML_OPTION_TEXT_MAX || byte == '\r' || byte == '\n')
            return 1;
        // Leading spaces of an option are dropped; bytes beyond the limit are ignored without an
        // error.
        if (byte == ' ' && composer->optionTextLength == 0) return 1;
        composer->optionText[composer->optionTextLength++] = static_cast<char>(byte);
        composer->optionText[composer->optionTextLength] = '\0';
        return 1;
    }
    if (composer->textareaOpen) {
        if (composer->textareaText)
            BBUF_AppendByte(composer->textareaText, byte == '\r' ? '\n' : byte);
        return 1;
    }

    if (HTML_CollapsesWhiteSpace(composer)) {
        if (IsWhite(byte)) byte = ' ';
        if (byte == ' ') {
            // With "a", space, newline, space, "b", the first space is stored and the next two
            // white bytes are dropped, giving "a b". When no run is open, as after a style change,
            // a space is kept unless the line is just starting.
            bool drop = composer->lineStart || (composer->inRun && composer->previousChar == ' ');
            if (!drop) StoreByte(composer, byte, !composer->inRun);
        } else {
            // Only a byte that is not white space opens a cell, so the blanks and line ends
            // between table tags do not make empty cells.
            if (!composer->inRun) OpenImplicitCell(composer);
            StoreByte(composer, byte, !composer->inRun);
            composer->lineStart = 0;
            composer->afterBullet = 0;
        }
    } else if (byte == '\t') {
        HTML_AddElement(composer, HTMLElementType::Tab);
    } else if (byte == '\n' || byte == '\f' || byte == '\r') {
        // CR LF counts as one line end: CR makes the NewLine and the LF after it is skipped. CR LF
        // LF makes two, since previousChar is LF by the time the last one arrives.
        if (!(byte == '\n' && composer->previousChar == '\r')) HTML_NewLine(composer);
    } else {
        StoreByte(composer, byte, !composer->inRun);
    }
    composer->previousChar = byte;
    return 1;
}

int HTML_PutString(HTMLComposer *composer, const char *text) {
    if (!text) return 1;
    // The string starts in a Text of its own. If it has visible text, the cell is opened before
    // the first byte, so that leading spaces land in that cell too.
    composer->inRun = 0;
    for (const char *p = text; *p; p++) {
        if (!IsWhite(static_cast<unsigned char>(*p))) {
            OpenImplicitCell(composer);
            break;
        }
    }
    for (const char *p = text; *p; p++) HTML_PutChar(composer, static_cast<unsigned char>(*p));
    return 1;
}

int HTML_NewLine(HTMLComposer *composer) {
    int result = AddPlain(composer, HTMLElementType::NewLine);
    composer->lineStart = 1;
    return result;
}

int HTML_AddVerticalSpace(HTMLComposer *composer, int n) {
    if (n == 0) return 1;
    // Paragraph ends and starts give runs of like spaces: one record holds
    // them. Only the last element may take more, as layout has not placed
    // it yet (it waits for what follows); a space after the first of the
    // run of like ones adds no height, so the run lays out as its first.
    HTMLElement *last = HTML_LastElement(composer->document->elements);
    // The conditions hold when a new element would equal the last one, so merging loses nothing.
    // Three calls in a row with n of 1 leave one VerticalTab with repeats raised twice. An open
    // textarea rules it out, because only HTML_AddElement would close it.
    if (last && last == composer->current && last->type == HTMLElementType::VerticalTab &&
        last->count == n && last->repeats < UINT16_MAX && !composer->textareaOpen &&
        !composer->inLink && !(last->flags & HTML_FLAG_LINK) &&
        last->styleClass == composer->styleClass &&
        !(last->flags & HTML_FLAG_BLINK) == !composer->blink &&
        !(last->flags & HTML_FLAG_HIGHLIGHT) == !composer->highlight) {
        last->repeats++;
        composer->inRun = 0;
        return 1;
    }
    int result = AddPlain(composer, HTMLElementType::VerticalTab);
    if (result == 1) composer->current->count = static_cast<uint8_t>(n);
    return result;
}

// Leaves the old class and enters the new: new line, the old class's space and outdents, then the
// new one's indents and space. From indent 1 to indent 2 this adds one Outdent and two Indents. An
// index out of range means class 0. After a failed append the rest are still tried, and the first
// failure is returned.
int HTML_SetStyleClass(HTMLComposer *composer, int styleClass) {
    if (styleClass < 0 || styleClass >= HTML_FONT_CLASS_COUNT) styleClass = 0;
    int result = 1;
    if (composer->afterBullet) {
        // Straight after a bullet the line change and spacing are skipped, so the text stays
        // beside its bullet.
        composer->afterBullet = 0;
    } else {
        const HTMLFontClass *old = ClassOf(composer, composer->styleClass);
        const HTMLFontClass *next = ClassOf(composer, styleClass);
        result = HTML_NewLine(composer);
        if (old) {
            result = First(result, HTML_AddVerticalSpace(composer, old->spaceAfter));
            for (int i = 0; i < old->indent; i++)
                result = First(result, AddPlain(composer, HTMLElementType::Outdent));
        }
        if (next) {
            for (int i = 0; i < next->indent; i++)
                result = First(result, AddPlain(composer, HTMLElementType::Indent));
            result = First(result, HTML_AddVerticalSpace(composer, next->spaceBefore));
        }
    }
    // Set after the spacing elements are appended, so those carry the old class.
    composer->styleClass = static_cast<uint8_t>(styleClass);
    const HTMLFontClass *now = ClassOf(composer, styleClass);
    // The style is replaced, not merged: bold or italic begun under the old class does not carry
    // over.
    composer->style = now ? now->style : 0;
    composer->inRun = 0;
    return result;
}

int HTML_BeginBold(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_BOLD, true); }
int HTML_EndBold(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_BOLD, false); }
int HTML_BeginItalic(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_ITALIC, true); }
int HTML_EndItalic(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_ITALIC, false); }
int HTML_BeginUnderline(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_UNDERLINE, true); }
int HTML_EndUnderline(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_UNDERLINE, false); }
int HTML_BeginFixed(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_FIXED, true); }
int HTML_EndFixed(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_FIXED, false); }
int HTML_BeginStrike(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_STRIKE, true); }
int HTML_EndStrike(HTMLComposer *c) { return SetStyleBit(c, HTML_STYLE_STRIKE, false); }
int HTML_BeginBlink(HTMLComposer *c) { return SetFlag(c, &c->blink, 1); }
int HTML_EndBlink(HTMLComposer *c) { return SetFlag(c, &c->blink, 0); }
int HTML_BeginHighlight(HTMLComposer *c) { return SetFlag(c, &c->highlight, 1); }
int HTML_EndHighlight(HTMLComposer *c) { return SetFlag(c, &c->highlight, 0); }

int HTML_BeginSuperscript(HTMLComposer *c) {
    return AddPlain(c, HTMLElementType::BeginSuperscript);
}
int HTML_EndSuperscript(HTMLComposer *c) { return AddPlain(c, HTMLElementType::EndSuperscript); }
int HTML_BeginSubscript(HTMLComposer *c) { return AddPlain(c, HTMLElementType::BeginSubscript); }
int HTML_EndSubscript(HTMLComposer *c) { return AddPlain(c, HTMLElementType::EndSubscript); }
int HTML_BeginCenter(HTMLComposer *c) { return AddPlain(c, HTMLElementType::BeginCenter); }
int HTML_BeginRight(HTMLComposer *c) { return AddPlain(c, HTMLElementType::BeginRight); }

int HTML_EndCenter(HTMLComposer *composer) {
    int result = AddPlain(composer, HTMLElementType::EndCenter);
    composer->lineStart = 1;
    return result;
}

int HTML_EndRight(HTMLComposer *composer) {
    int result = AddPlain(composer, HTMLElementType::EndRight);
    composer->lineStart = 1;
    return result;
}

int HTML_BeginParagraph(HTMLComposer *composer, const char *align) {
    int result = 1;
    if (composer->afterBullet) composer->afterBullet = 0;
    else result = HTML_AddVerticalSpace(composer, 1);
    composer->lineStart = 1;
    // Ends an alignment left pending by an earlier paragraph before a new one begins, so that the
    // begin and end elements pair up. With none pending, its vertical space can merge with the one
    // just added.
    result = First(result, HTML_EndParagraph(composer));
    return First(result, BeginAlign(composer, align));
}

int HTML_EndParagraph(HTMLComposer *composer) {
    int result = EndPendingAlign(composer);
    result = First(result, HTML_AddVerticalSpace(composer, 1));
    composer->pendingAlign = HTML_PENDING_NONE;
    composer->inRun = 0;
    composer->lineStart = 1;
    return result;
}

int HTML_BeginBlockAlign(HTMLComposer *composer, const char *align) {
    return BeginAlign(composer, align);
}

int HTML_EndBlockAlign(HTMLComposer *composer) {
    int result = EndPendingAlign(composer);
    composer->pendingAlign = HTML_PENDING_NONE;
    return result;
}

// Differs from HTML_EndBlockAlign in that it also ends the run and drops white space that follows,
// even when no alignment was pending.
int HTML_EndAlignment(HTMLComposer *composer) {
    int result = HTML_EndBlockAlign(composer);
    composer->inRun = 0;
    composer->lineStart = 1;
    return result;
}

int HTML_LineBreak(HTMLComposer *composer, const char *clear) {
    int result = AddPlain(composer, HTMLElementType::LineBreak);
    composer->lineStart = 1;
    if (!clear) return result;
    // A clear value other than "left" or "right" gives BrClearAll; only a null one gives the bare
    // break.
    HTMLElementType kind = HTMLElementType::BrClearAll;
    if (SameNoCase(clear, "left")) kind = HTMLElementType::BrClearLeft;
    else if (SameNoCase(clear, "right")) kind = HTMLElementType::BrClearRight;
    return First(result, AddPlain(composer, kind));
}

int HTML_AddRule(HTMLComposer *composer, const char *size, const char *align, const char *width,
                 int noshade) {
    int result = AddPlain(composer, HTMLElementType::HorizontalRule);
    composer->lineStart = 1;
    if (result != 1) return result;
    HTMLElement *rule = composer->current;
    // A missing or empty size gives 2. For the width, "50%" stores 50 with the percent flag and
    // "50" stores 50 with the pixels flag; without a width neither flag is set.
    rule->rule.size = static_cast<uint16_t>(Nonempty(size) ? HTML_Number(size) : 2);
    if (Nonempty(width)) {
        rule->rule.width = static_cast<uint16_t>(HTML_Number(width));
        rule->flags |= std::strchr(width, '%') ? HTML_FLAG_RULE_PERCENT : HTML_FLAG_RULE_PIXELS;
    }
    rule->align = SameNoCase(align, "left")    ? HTML_ALIGN_LEFT
                  : SameNoCase(align, "right") ? HTML_ALIGN_RIGHT
                                               : HTML_ALIGN_CENTER;
    if (noshade) rule->flags |= HTML_FLAG_RULE_NOSHADE;
    return 1;
}

// Affects only relative sizes pushed later, as HTML_PushFont works out the final size at once. A
// null size changes nothing.
int HTML_SetBaseFont(HTMLComposer *composer, const char *size) {
    if (!size) return 1;
    composer->baseFont = ClampFontSize(HTML_Number(size));
    composer->inRun = 0;
    return 1;
}

int HTML_PushFont(HTMLComposer *composer, const char *color, const char *face, const char *size) {
    if (composer->fontDepth >= HTML_MAX_FONTS) return 1;
    HTMLFontEntry entry = {};
    // Colour and size are each inherited from the entry below when not given, so every entry is
    // complete and popping it restores the former look.
    const HTMLFontEntry *below =
        composer->fontDepth > 0 ? &composer->fonts[composer->fontDepth - 1] : nullptr;
    if (color) {
        HTML_ParseColor(&entry.color, color);
        entry.bits |= HTML_FONT_HAS_COLOR;
    } else if (below && (below->bits & HTML_FONT_HAS_COLOR)) {
        entry.color = below->color;
        entry.bits |= HTML_FONT_HAS_COLOR;
    }
    if (size) {
        int64_t value = HTML_Number(size);
        // A sign makes the size relative to the base font: with base 3, "+2" gives 5, and "-4"
        // gives -1, which is raised to 1.
        if (std::strchr(size, '+') || std::strchr(size, '-')) value += composer->baseFont;
        entry.size = static_cast<uint8_t>(ClampFontSize(value));
        entry.bits |= HTML_FONT_HAS_SIZE;
    } else if (below && (below->bits & HTML_FONT_HAS_SIZE)) {
        entry.size = below->size;
        entry.bits |= HTML_FONT_HAS_SIZE;
    }
    composer->fonts[composer->fontDepth++] = entry;
    composer->inRun = 0;
    return 1;
}

int HTML_PopFont(HTMLComposer *composer) {
    if (composer->fontDepth > 0) composer->fontDepth--;
    composer->inRun = 0;
    return 1;
}

// The three arguments work independently; a null one leaves its state alone. A link needs only a
// non-null href, even an empty one. The name is not stored yet but waits in pendingName for the
// next Text or Image, cut to fit, with its leading # signs removed.
int HTML_BeginAnchor(HTMLComposer *composer, const char *href, const char *name,
                     const char *target) {
    if (href) {
        composer->hrefOffset = StoreInPool(composer, href, &composer->hrefLength);
        composer->inLink = 1;
        composer->inRun = 0;
    }
    if (name) {
        while (*name == '#') name++;
        if (*name) {
            std::snprintf(composer->pendingName, sizeof composer->pendingName, "%s", name);
            composer->inRun = 0;
        }
    }
    if (target) {
        composer->targetOffset = StoreInPool(composer, target, &composer->targetLength);
        composer->inRun = 0;
    }
    return 1;
}

// Elements already made keep their own offsets to the link text. A pending name is not cleared, so
// an anchor with nothing inside still names the text or image that follows it.
int HTML_EndAnchor(HTMLComposer *composer) {
    if (composer->inLink) {
        composer->inLink = 0;
        composer->hrefOffset = composer->hrefLength = 0;
        composer->targetOffset = composer->targetLength = 0;
    }
    composer->inRun = 0;
    return 1;
}

int HTML_SetTitle(HTMLComposer *composer, const char *text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    // The copy is made before the old title is freed, so low memory leaves the old title in place,
    // and text may even point at it.
    auto *copy = static_cast<char *>(MEM_Alloc(length + 1));
    if (!copy) return RC_LOW_MEMORY;
    std::memcpy(copy, text, length + 1);
    MEM_Free(composer->document->title);
    composer->document->title = copy;
    composer->titleSeen = 1;
    SetHostProperty(composer, "title", copy);
    return 1;
}

// Meta values go to the parser's host as properties, except "refresh", which goes to the view
// through a hook. One tag may set both an httpEquiv and a name property. The result is 1 even when
// nobody takes the value.
int HTML_Meta(HTMLComposer *composer, const char *content, const char *httpEquiv,
              const char *name) {
    HTMLParser *parser = composer->parser;
    if (!parser || !parser->hostContext || !parser->host || !parser->host->SetProperty) return 1;
    if (Nonempty(httpEquiv)) {
        if (strcasecmp(httpEquiv, "refresh") == 0) {
            if (composer->view && HTML_ComposerHooks.parseRefresh)
                HTML_ComposerHooks.parseRefresh(composer->view, content);
        } else {
            SetHostProperty(composer, httpEquiv, content);
        }
    }
    if (Nonempty(name)) SetHostProperty(composer, name, content);
    return 1;
}

void HTML_EndChunk(HTMLComposer *composer) {
    if (HTML_ComposerHooks.requestPendingObjects)
        HTML_ComposerHooks.requestPendingObjects(composer);
}

namespace {

// Every table still open is closed, innermost first, so that what it holds
// and what followed it is laid out rather than lost inside it.
void CloseOpenTables(HTMLComposer *composer) {
    for (;;) {
        HTMLElementType kind = HTMLElementType::Void;
        if (!HTML_InnermostTableItem(composer, &kind)) break;
        int before = composer->document->tableStack.count;
        HTML_EndTable(composer);
        // Stops when a call has not made the stack shorter, as the loop would otherwise never end.
        if (composer->document->tableStack.count >= before) break;
    }
}

}  // namespace

// The end marker comes after tables and framesets are closed, so it lies outside them. The result
// is that of the marker alone.
int HTML_EndDocument(HTMLComposer *composer) {
    CloseOpenTables(composer);
    // Framesets left open would keep the document from being laid out.
    HTML_CloseFramesets(composer);
    int result = AddPlain(composer, HTMLElementType::EndOfDocument);
    // Set before the last chunk hook runs, so the hook already sees a complete document.
    composer->document->complete = 1;
    HTML_EndChunk(composer);
    return result;
}

// Closes the document as HTML_EndDocument does but leaves complete unset, which tells a document
// cut short from one that ended.
int HTML_AbortDocument(HTMLComposer *composer) {
    CloseOpenTables(composer);
    HTML_CloseFramesets(composer);
    int result = AddPlain(composer, HTMLElementType::EndOfDocument);
    HTML_EndChunk(composer);
    return result;
}

// The composer only borrows the parser and does not free it here. Passing null detaches it, after
// which title and meta values no longer reach a host.
void HTML_AttachParser(HTMLComposer *composer, HTMLParser *parser) {
    if (composer) composer->parser = parser;
}

void HTML_SetLoadResult(HTMLComposer *composer, int status) {
    if (!composer) return;
    // A status of 1 is success, as elsewhere here; any value other than that and RC_ABORTED counts
    // as a failed load.
    composer->loadResult = status == RC_ABORTED ? HTML_LOAD_ABORTED
                           : status == 1        ? HTML_LOAD_DONE
                                                : HTML_LOAD_FAILED;
}
