/*
 * Supplies the spacings and font class defaults that layout reads, and copies, rescales and frees
 * them. The shared sheet is built on first request and kept in gDefaultSheet until it is
 * explicitly freed. A caller needing another resolution copies a sheet first and scales the copy,
 * since scaling changes its argument in place. Each sheet owns its class records, so freeing a
 * sheet releases the classes before the record.
 */
#include "html/engine/stylesheet.h"

#include "html/engine/element.h"
#include "runtime/mem.h"

namespace {

HTMLStyleSheet *gDefaultSheet = nullptr;

struct ClassDefaults {
    int32_t breakAtBlanks, wrap, spaceBefore, spaceAfter, indent;
    uint8_t font, style;
};

constexpr uint8_t kHeading = HTML_STYLE_HEADING | HTML_STYLE_BOLD;

// Indexed by HTMLStyleClass, so the rows must keep that order; the values in a row follow the
// field order of ClassDefaults.
const ClassDefaults kClasses[HTML_FONT_CLASS_COUNT] = {
    {1, 1, 0, 0, 0, 3, 0},                  // body text
    {1, 1, 1, 1, 0, 8, kHeading},           // H1
    {1, 1, 1, 1, 0, 9, kHeading},           // H2
    {1, 1, 1, 1, 0, 10, kHeading},          // H3
    {1, 1, 1, 1, 0, 11, kHeading},          // H4
    {1, 1, 1, 1, 0, 12, kHeading},          // H5
    {1, 1, 1, 1, 0, 13, kHeading},          // H6
    {0, 0, 0, 0, 0, 3, HTML_STYLE_FIXED},   // LISTING
    {1, 0, 0, 0, 0, 3, HTML_STYLE_FIXED},   // XMP
    {1, 0, 0, 0, 0, 3, HTML_STYLE_FIXED},   // PLAINTEXT
    {0, 0, 0, 0, 0, 3, HTML_STYLE_FIXED},   // PRE
    {1, 1, 0, 0, 0, 3, HTML_STYLE_ITALIC},  // ADDRESS
    {1, 1, 0, 0, 1, 3, HTML_STYLE_ITALIC},  // BLOCKQUOTE
};

// value x to / from, multiplying first and truncating; 64 bits so that no
// resolution can overflow the product.
int32_t Rescale(int32_t value, int32_t to, int32_t from) {
    // An unset resolution leaves the value as it is instead of dividing by zero.
    if (from == 0) return value;
    return static_cast<int32_t>(static_cast<int64_t>(value) * to / from);
}

}  // namespace

HTMLFontClass *HTML_NewFontClass(void) {
    return static_cast<HTMLFontClass *>(MEM_Calloc(1, sizeof(HTMLFontClass)));
}

void HTML_FreeFontClass(HTMLFontClass *fontClass) { MEM_Free(fontClass); }

void HTML_InitStyleSheet(HTMLStyleSheet *sheet) {
    sheet->scrollExtraX = 20;
    sheet->scrollExtraY = 20;
    sheet->controlGap = 4;
    sheet->lineSpace = 16;
    sheet->indentStep = 20;
    sheet->tabStep = 20;
    sheet->xResolution = 72;
    sheet->yResolution = 72;
    for (int i = 0; i < HTML_FONT_CLASS_COUNT; i++) {
        HTMLFontClass *c = sheet->classes[i];
        if (!c) continue;
        const ClassDefaults &d = kClasses[i];
        c->breakAtBlanks = d.breakAtBlanks;
        c->wrap = d.wrap;
        c->spaceBefore = d.spaceBefore;
        c->spaceAfter = d.spaceAfter;
        c->indent = d.indent;
        c->font = d.font;
        c->style = d.style;
    }
}

HTMLStyleSheet *HTML_GetDefaultStyleSheet(void) {
    if (gDefaultSheet) return gDefaultSheet;
    HTMLStyleSheet *sheet = static_cast<HTMLStyleSheet *>(MEM_Calloc(1, sizeof(HTMLStyleSheet)));
    if (!sheet) return nullptr;
    for (int i = 0; i < HTML_FONT_CLASS_COUNT; i++) {
        sheet->classes[i] = HTML_NewFontClass();
        if (!sheet->classes[i]) {
            // The calloc left the classes not yet made at NULL, so the partly built sheet goes
            // through the ordinary free.
            HTML_FreeStyleSheet(sheet);
            return nullptr;
        }
    }
    HTML_InitStyleSheet(sheet);
    // Published only when complete: after a failure gDefaultSheet is still NULL and the next call
    // tries again.
    gDefaultSheet = sheet;
    return sheet;
}

void HTML_FreeDefaultStyleSheet(void) {
    HTML_FreeStyleSheet(gDefaultSheet);
    gDefaultSheet = nullptr;
}

HTMLStyleSheet *HTML_CopyStyleSheet(const HTMLStyleSheet *sheet) {
    HTMLStyleSheet *copy = static_cast<HTMLStyleSheet *>(MEM_Alloc(sizeof(HTMLStyleSheet)));
    if (!copy) return nullptr;
    *copy = *sheet;
    // The struct copy also took over the source's class pointers. They are cleared before the
    // first allocation, or the failure path below would free classes that belong to the source.
    for (int i = 0; i < HTML_FONT_CLASS_COUNT; i++) copy->classes[i] = nullptr;
    for (int i = 0; i < HTML_FONT_CLASS_COUNT; i++) {
        if (!sheet->classes[i]) continue;
        copy->classes[i] = HTML_NewFontClass();
        if (!copy->classes[i]) {
            HTML_FreeStyleSheet(copy);
            return nullptr;
        }
        *copy->classes[i] = *sheet->classes[i];
    }
    return copy;
}

HTMLStyleSheet *HTML_ScaleStyleSheet(HTMLStyleSheet *sheet, int32_t xResolution,
                                     int32_t yResolution) {
    int32_t oldX = sheet->xResolution, oldY = sheet->yResolution;
    // Going from 72 to 600 dots turns an indentStep of 20 into 20 * 600 / 72 = 166.
    sheet->scrollExtraX = Rescale(sheet->scrollExtraX, xResolution, oldX);
    sheet->controlGap = Rescale(sheet->controlGap, xResolution, oldX);
    sheet->indentStep = Rescale(sheet->indentStep, xResolution, oldX);
    sheet->tabStep = Rescale(sheet->tabStep, xResolution, oldX);
    sheet->scrollExtraY = Rescale(sheet->scrollExtraY, yResolution, oldY);
    sheet->lineSpace = Rescale(sheet->lineSpace, yResolution, oldY);
    // The new resolutions become the base of the next scaling.
    sheet->xResolution = xResolution;
    sheet->yResolution = yResolution;
    return sheet;
}

void HTML_FreeFontClasses(HTMLStyleSheet *sheet) {
    for (int i = 0; i < HTML_FONT_CLASS_COUNT; i++) {
        HTML_FreeFontClass(sheet->classes[i]);
        // Cleared so that a second call, or HTML_InitStyleSheet, finds no dangling class.
        sheet->classes[i] = nullptr;
    }
}

void HTML_FreeStyleSheet(HTMLStyleSheet *sheet) {
    if (!sheet) return;
    HTML_FreeFontClasses(sheet);
    MEM_Free(sheet);
}
