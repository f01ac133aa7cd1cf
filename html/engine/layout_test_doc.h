// Display lists made by hand for the layout and plain-text tests: elements
// appended the way the composer appends them, without the tokenizer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "html/engine/document.h"
#include "html/engine/element.h"
#include "html/engine/layout.h"
#include "runtime/mem.h"

namespace layout_test {

// Builds an HTML document element by element, so that a test chooses exact types, styles and
// sizes, then lays it out through a view. The constructor makes the document and a view that
// points to it; Text, Image and the other adders append through Add, so call order is document
// order, and return the element for further changes. Finish adds the end marker and belongs after
// the last adder, before Layout. Image slots belong to this struct.
struct TestDocument {
    HTMLDocument *document;
    HTMLLayoutView view;
    std::vector<HTMLObjectSlot *> slots;

    explicit TestDocument(int32_t width = 400, int32_t height = 300) {
        document = HTML_NewDocument();
        // Stored before other text because Image refers to these six characters by offset 0 and
        // length 6.
        HTML_StoreText(document, "String", 6);
        view = HTMLLayoutView{};
        view.document = document;
        // The horizontal pair comes before the vertical one: the defaults give 0 to 400 across and
        // 0 to 300 down.
        view.contentRect = RECT{0, width, 0, height};
        view.viewRect = view.contentRect;
        view.reformatMode = 2;
    }
    // Elements point into the slots, so the slots are freed after the document's contents.
    ~TestDocument() {
        HTML_FreeDocumentContents(document);
        MEM_Free(document);
        for (HTMLObjectSlot *slot : slots) MEM_Free(slot);
    }
    // A copy would share the raw pointers, and both destructors would free them.
    TestDocument(const TestDocument &) = delete;
    TestDocument &operator=(const TestDocument &) = delete;

    HTMLElement *Add(HTMLElementType type, uint8_t styleClass = HTML_CLASS_BODY) {
        HTMLElement *element = HTML_AppendElement(document->elements);
        element->type = type;
        element->styleClass = styleClass;
        return element;
    }

    HTMLElement *Text(const std::string &text, uint8_t styleClass = HTML_CLASS_BODY,
                      uint8_t font = 0) {
        // Read before the text is stored, so it marks where the new run begins.
        int32_t offset = TBUF_Length(&document->text);
        HTML_StoreText(document, text.data(), static_cast<int32_t>(text.size()));
        HTMLElement *element = Add(HTMLElementType::Text, styleClass);
        const HTMLFontClass *fontClass = document->styleSheet->classes[styleClass];
        // Font 0 means the style class's own font; the style comes from the class either way.
        element->text.font = font ? font : fontClass->font;
        element->text.style = fontClass->style;
        element->text.fontIndex = -1;
        element->textOffset = offset;
        // The length is kept in 16 bits, so a run must stay below 65536 characters.
        element->textLength = static_cast<uint16_t>(text.size());
        return element;
    }

    HTMLElement *VerticalTab(uint8_t count) {
        HTMLElement *element = Add(HTMLElementType::VerticalTab);
        element->count = count;
        return element;
    }

    HTMLElement *Rule(uint16_t size = 2, uint16_t width = 0, uint32_t widthFlag = 0,
                      uint8_t align = HTML_ALIGN_CENTER) {
        HTMLElement *element = Add(HTMLElementType::HorizontalRule);
        element->rule.size = size;
        element->rule.width = width;
        element->flags |= widthFlag;
        element->align = align;
        return element;
    }

    // An image whose picture is `state` with a natural size.
    HTMLElement *Image(int32_t state, int32_t width, int32_t height,
                       uint8_t align = HTML_ALIGN_BOTTOM) {
        auto *slot = static_cast<HTMLObjectSlot *>(MEM_Calloc(1, sizeof(HTMLObjectSlot)));
        slots.push_back(slot);
        HTMLElement *element = Add(HTMLElementType::Image);
        slot->element = element;
        slot->state = state;
        slot->width = width;
        slot->height = height;
        element->image.slot = slot;
        element->image.scrolling = 3;
        element->align = align;
        element->textOffset = 0;
        element->textLength = 6;
        return element;
    }

    void Finish() {
        Add(HTMLElementType::EndOfDocument);
        document->complete = 1;
    }

    int Layout() { return HTML_Reformat(&view); }
};

}  // namespace layout_test
