// Composer operations for lists, embedded images and objects, and the
// document-wide settings of BODY, BASE TARGET and ISINDEX.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "html/engine/composer.h"
#include "html/engine/form.h"
#include "html/engine/imagemap.h"
#include "html/engine/table.h"
#include "html/engine/dtd.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

namespace {

// Tells an attribute that carries text from one that is absent (NULL) or given as "". Sizes,
// margins and URLs use it so that an empty value falls back to the default.
bool Nonempty(const char *text) { return text && *text; }

// A missing attribute (NULL a) matches nothing, so a chain of these tests falls through to its
// default; b must not be NULL.
bool SameNoCase(const char *a, const char *b) { return a && strcasecmp(a, b) == 0; }

// Stores an ALT text as it is shown: each run of blanks and line breaks one
// space, none at either end, and no longer than an element's text can be.
// False when nothing is left to show (or no memory to store it).
bool StoreAltText(HTMLDocument *document, const char *text, HTMLElement *element) {
    if (!Nonempty(text)) return false;
    // textLength is a uint16_t, so the text is cut at 65535 bytes before anything is copied.
    const size_t length = std::min<size_t>(std::strlen(text), UINT16_MAX);
    char *shown = static_cast<char *>(MEM_Alloc(length + 1));
    if (!shown) return false;
    size_t n = 0;
    bool blank = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // A blank is only remembered here and written once a visible character follows.
            // Leading blanks find n at 0 and are forgotten, trailing ones are never written: "  a
            // \n b " becomes "a b". Each space written stands for at least one blank read, so n
            // never passes length.
            blank = n > 0;
            continue;
        }
        if (blank) shown[n++] = ' ';
        blank = false;
        shown[n++] = c;
    }
    // The pool's length before the store becomes the text's offset, so it has to be read before
    // HTML_StoreText adds to the pool.
    const int32_t offset = TBUF_Length(&document->text);
    const int32_t stored = n > 0 ? HTML_StoreText(document, shown, static_cast<int32_t>(n)) : 0;
    MEM_Free(shown);
    if (stored <= 0) return false;
    element->textOffset = offset;
    element->textLength = static_cast<uint16_t>(stored);
    return true;
}

// Chains steps while keeping the earliest failure: First(1, -3) gives -3, and First(-3, 1) stays
// -3. The second argument is evaluated before the call, so the later step runs even after an
// earlier one failed, which keeps the display list as complete as memory allows.
int First(int sofar, int result) { return sofar == 1 ? result : sofar; }

// A copy of a text for an object slot; true when there was nothing to copy
// or the copy was made.
bool CopyInto(char **field, const char *text) {
    if (!text) return true;
    size_t length = std::strlen(text);
    *field = static_cast<char *>(MEM_Alloc(length + 1));
    // NULL here means the allocation failed, whereas a NULL text left the field untouched and
    // counted as success. Callers therefore start with a zeroed field.
    if (!*field) return false;
    std::memcpy(*field, text, length + 1);
    return true;
}

// The innermost open list; lists nested past the 32nd share the 32nd's entry.
HTMLOpenList *InnermostList(HTMLComposer *composer) {
    if (composer->listDepth <= 0) return nullptr;
    int index = composer->listDepth < HTML_MAX_LISTS ? composer->listDepth : HTML_MAX_LISTS;
    return &composer->lists[index - 1];
}

// Closes the indent opened by HTML_DefinitionData, if there is one. The composer has a single flag
// for this rather than one per list, so whatever starts or ends a list must settle it first. The
// flag is cleared before the append, so a failed Outdent is not tried again.
int EndDefinitionIndent(HTMLComposer *composer) {
    if (!composer->dlIndented) return 1;
    composer->dlIndented = 0;
    return HTML_AddElement(composer, HTMLElementType::Outdent);
}

// Reads the leading digits only, so "50%" gives 50.
uint16_t Word(const char *text) { return static_cast<uint16_t>(HTML_Number(text)); }

}  // namespace

// Opens a list on a fresh line. An indent left by an enclosing definition list is closed first,
// since the flag cannot describe two levels at once; the next definition in the outer list then
// indents again.
int HTML_BeginList(HTMLComposer *composer, int tag) {
    int result = EndDefinitionIndent(composer);
    result = First(result, HTML_NewLine(composer));
    int appended = HTML_AddElement(composer, HTMLElementType::BeginList);
    // Without its BeginList element the list does not count as open: the depth stays as it was,
    // and no later EndList is appended for it.
    if (appended != 1) return First(result, appended);
    if (composer->listDepth < HTML_MAX_LISTS)
        composer->lists[composer->listDepth] = HTMLOpenList{tag, 0};
    // The depth goes on counting past the array, so that each HTML_EndList still pairs with its
    // HTML_BeginList. At depth 33 nothing new is stored, and InnermostList answers lists[31].
    composer->listDepth++;
    return result;
}

// Items are closed lazily: the next item closes the one before it, so the last one is still open
// here and is closed now, ahead of the EndList element. An end without an open list is ignored and
// answers 1.
int HTML_EndList(HTMLComposer *composer) {
    HTMLOpenList *list = InnermostList(composer);
    if (!list) return 1;
    int result = 1;
    if (list->items > 0) {
        result = HTML_AddElement(composer, HTMLElementType::CloseListItem);
        // If the last item was empty, its bullet would otherwise go on suppressing the paragraph
        // spacing of what follows the list.
        composer->afterBullet = 0;
    }
    result = First(result, HTML_NewLine(composer));
    result = First(result, HTML_AddElement(composer, HTMLElementType::EndList));
    composer->listDepth--;
    return result;
}

// Appends the marker and opens the item. Two items and the end of the list give OpenListItem,
// CloseListItem, OpenListItem, CloseListItem, with the last one coming from HTML_EndList.
int HTML_AddListItem(HTMLComposer *composer) {
    // An item outside any list gets an implied UL. This also guarantees that InnermostList below
    // finds an entry.
    if (composer->listDepth == 0 && HTML_BeginList(composer, HTML_TAG_UL) != 1)
        return RC_LOW_MEMORY;
    HTMLOpenList *list = InnermostList(composer);
    int result = HTML_NewLine(composer);
    if (list->items > 0)
        result = First(result, HTML_AddElement(composer, HTMLElementType::CloseListItem));
    // Counted before the marker is made, so the first OL item is numbered 1.
    list->items++;
    switch (list->tag) {
    case HTML_TAG_OL: {
        char number[16];
        // Pads to four columns: item 7 gives "   7.". The longest int32_t needs 11 characters,
        // which with the dot and the terminator still fits in 16.
        std::snprintf(number, sizeof number, "%4d.", list->items);
        HTML_PutString(composer, number);
        composer->afterBullet = 1;
        break;
    }
    case HTML_TAG_DIR:
    // Unlike the other kinds, DIR and MENU leave afterBullet alone, so the bullet does not hold
    // back paragraph spacing in their items.
    case HTML_TAG_MENU:
        result = First(result, HTML_AddElement(composer, HTMLElementType::Bullet));
        break;
    default:  // UL, DL
        result = First(result, HTML_AddElement(composer, HTMLElementType::Bullet));
        composer->afterBullet = 1;
        break;
    }
    result = First(result, HTML_AddElement(composer, HTMLElementType::OpenListItem));
    // Set last, because the marker has just been put on this line: blanks between the item tag and
    // its text are then dropped as at a real line start.
    composer->lineStart = 1;
    return result;
}

int HTML_BeginDefinitionList(HTMLComposer *composer) {
    int result = HTML_BeginList(composer, HTML_TAG_DL);
    composer->dlIndented = 0;
    return result;
}

// The Outdent has to come before the EndList element, so that the indent opens and closes inside
// the list.
int HTML_EndDefinitionList(HTMLComposer *composer) {
    int result = EndDefinitionIndent(composer);
    return First(result, HTML_EndList(composer));
}

// Terms stand at the list's own margin, so an indent left by the definition before is undone once
// the line is ended.
int HTML_DefinitionTerm(HTMLComposer *composer) {
    int result = HTML_NewLine(composer);
    return First(result, EndDefinitionIndent(composer));
}

int HTML_DefinitionData(HTMLComposer *composer) {
    int result = HTML_NewLine(composer);
    // Several definitions in a row share one Indent; only the first after a term or a list start
    // appends it.
    if (!composer->dlIndented) {
        result = First(result, HTML_AddElement(composer, HTMLElementType::Indent));
        composer->dlIndented = 1;
    }
    return result;
}

void HTML_AddObjectSlot(HTMLDocument *document, HTMLObjectSlot *slot) {
    slot->next = nullptr;
    // Walking the address of each link lets an empty list and a filled one be handled by the same
    // store. The cost grows with the number of slots.
    HTMLObjectSlot **link = &document->objects;
    while (*link) link = &(*link)->next;
    *link = slot;
}

void HTML_AppendObjectSlot(HTMLComposer *composer, HTMLObjectSlot *slot) {
    HTMLObjectSlot *last = composer->lastObject;
    // The remembered slot is used only while it is still the tail and belongs to this document. If
    // HTML_AddObjectSlot put another slot behind it, its next is set and the full walk finds the
    // true end. The test reads the slot's document field, so callers set that before appending.
    if (last && !last->next && last->document == composer->document) {
        slot->next = nullptr;
        last->next = slot;
    } else {
        HTML_AddObjectSlot(composer->document, slot);
    }
    composer->lastObject = slot;
}

int HTML_SetObjectParam(HTMLElement *element, const char *name, const char *value) {
    if (!element || !name) return RC_BAD_ARGUMENT;
    // The dictionary is made with the first parameter, so elements without any carry none.
    if (!element->image.params) {
        element->image.params = DICT_NewSized(128, 7, 7);
        if (!element->image.params) return RC_LOW_MEMORY;
    }
    // The first value given for a name is the one kept.
    if (DICT_Find(element->image.params, name, nullptr, nullptr) >= 0) return 1;
    return DICT_Insert(element->image.params, name, value ? value : "", 0) == 0 ? 1 : RC_LOW_MEMORY;
}

// Appends the Image element first and then fills it in through composer->current. A later memory
// failure therefore leaves the element in the display list with the fields set up to that point.
int HTML_AddImage(HTMLComposer *composer, const HTMLImageAttributes *a) {
    if (!a) return RC_BAD_ARGUMENT;
    if (HTML_AddElement(composer, HTMLElementType::Image) != 1) return RC_LOW_MEMORY;
    HTMLDocument *document = composer->document;
    HTMLElement *element = composer->current;
    HTMLImageData &image = element->image;

    if (a->kind == HTML_TAG_OBJECT && composer->objectDepth < HTML_MAX_OPEN_OBJECTS) {
        // Kept on a stack so that following PARAMs and the end tag can find the object they belong
        // to.
        composer->openObjects[composer->objectDepth++] = element;
        image.state |= HTML_IMAGE_OPEN_OBJECT;
    }
    if (a->kind == HTML_TAG_IMG) image.state |= HTML_IMAGE_PICTURE;
    image.endObject = nullptr;
    image.scrolling = 3;
    // An explicit BORDER wins, even "0"; without one, an image inside a link gets 2 and others 0.
    element->border = static_cast<uint8_t>(Nonempty(a->border) ? HTML_Number(a->border)
                                           : composer->inLink  ? 2
                                                               : 0);
    image.hspace = Nonempty(a->hspace) ? Word(a->hspace) : 0;
    image.vspace = Nonempty(a->vspace) ? Word(a->vspace) : 0;

    // With no ALT text to show, the element points at the composer's shared placeholder text, so
    // its text range is always set.
    if (!StoreAltText(document, a->text, element)) {
        element->textOffset = composer->placeholderOffset;
        element->textLength = static_cast<uint16_t>(composer->placeholderLength);
    }
    if (a->ismap) element->flags |= HTML_FLAG_ISMAP;

    // A missing or unknown ALIGN ends up as bottom.
    element->align = SameNoCase(a->align, "top")      ? HTML_ALIGN_TOP
                     : SameNoCase(a->align, "middle") ? HTML_ALIGN_MIDDLE
                     : SameNoCase(a->align, "left")   ? HTML_ALIGN_LEFT
                     : SameNoCase(a->align, "right")  ? HTML_ALIGN_RIGHT
                                                      : HTML_ALIGN_BOTTOM;
    // Left and right images also go on the document's float list. Nodes are added at the head, so
    // the list runs from the latest image to the earliest.
    if (element->align == HTML_ALIGN_LEFT || element->align == HTML_ALIGN_RIGHT) {
        auto *node = static_cast<HTMLFloat *>(MEM_Alloc(sizeof(HTMLFloat)));
        if (!node) return RC_LOW_MEMORY;
        node->element = element;
        node->next = document->floats;
        document->floats = node;
    }

    if (Nonempty(a->usemap)) {
        element->flags |= HTML_FLAG_USEMAP;
        image.map = HTML_ReferenceMap(a->usemap);
    }

    if (a->width) {
        // "50%" sets widthPercent to 50 and "200" sets width to 200; the other field is not
        // touched. Height below works the same way.
        if (std::strchr(a->width, '%')) image.widthPercent = Word(a->width);
        else image.width = Word(a->width);
    }
    if (a->height) {
        if (std::strchr(a->height, '%')) image.heightPercent = Word(a->height);
        else image.height = Word(a->height);
    }

    auto *slot = static_cast<HTMLObjectSlot *>(MEM_Calloc(1, sizeof(HTMLObjectSlot)));
    if (slot) {
        slot->document = document;
        slot->element = element;
        // The zeroed slot keeps NULL for each attribute that was absent, and an empty ID counts as
        // absent. The slot is linked to the element and the document only after every copy
        // succeeded, so a slot freed here is not reachable from either.
        if (!CopyInto(&slot->url, a->source) || !CopyInto(&slot->classId, a->classId) ||
            !CopyInto(&slot->codeBase, a->codeBase) || !CopyInto(&slot->codeType, a->codeType) ||
            !CopyInto(&slot->type, a->type) ||
            !CopyInto(&slot->id, Nonempty(a->id) ? a->id : nullptr)) {
            HTML_FreeObjectSlot(slot);
            return RC_LOW_MEMORY;
        }
        image.slot = slot;
        HTML_AppendObjectSlot(composer, slot);
    }

    if (a->kind == HTML_TAG_EMBED) {
        // These three are entered before the unknown attributes. As the first value for a name is
        // kept, a later one of the same name cannot replace them.
        int result = HTML_SetObjectParam(element, "width", a->width);
        result = First(result, HTML_SetObjectParam(element, "height", a->height));
        result = First(result, HTML_SetObjectParam(element, "src", a->source));
        for (int i = 0; i < a->paramCount; i++)
            result =
                First(result, HTML_SetObjectParam(element, a->paramNames[i], a->paramValues[i]));
        if (result == RC_LOW_MEMORY) return RC_LOW_MEMORY;
    }
    return 1;
}

// Pops the innermost open OBJECT and links it to its end element. The object is popped even when
// that element could not be appended; endObject then stays NULL. A stray end tag answers 1 and
// changes nothing.
int HTML_EndObject(HTMLComposer *composer) {
    if (composer->objectDepth == 0) return 1;
    int result = HTML_AddElement(composer, HTMLElementType::EndObject);
    HTMLElement *object = composer->openObjects[--composer->objectDepth];
    object->image.state &= ~HTML_IMAGE_OPEN_OBJECT;
    if (result == 1) object->image.endObject = composer->current;
    return result;
}

int HTML_AddParam(HTMLComposer *composer, const char *name, const char *type, const char *value) {
    // A PARAM outside an open OBJECT, or one without a name, is ignored and is not an error.
    if (composer->objectDepth == 0 || !name) return 1;
    return HTML_SetObjectParam(composer->openObjects[composer->objectDepth - 1], name, value);
}

int HTML_SetBody(HTMLComposer *composer, const char *alink, const char *background,
                 const char *bgcolor, const char *link, const char *leftMargin,
                 const char *topMargin, const char *text, const char *vlink) {
    HTMLDocument *document = composer->document;
    // Only the first background is taken; a later BODY cannot replace it.
    if (Nonempty(background) && !document->background) {
        auto *holder =
            static_cast<HTMLBackgroundHolder *>(MEM_Calloc(1, sizeof(HTMLBackgroundHolder)));
        auto *slot = static_cast<HTMLObjectSlot *>(MEM_Calloc(1, sizeof(HTMLObjectSlot)));
        if (!holder || !slot || !CopyInto(&slot->url, background)) {
            MEM_Free(holder);
            HTML_FreeObjectSlot(slot);
            return RC_LOW_MEMORY;
        }
        slot->document = document;
        // The same slot is reached through the background holder and through the document's object
        // list.
        holder->slot = slot;
        document->background = holder;
        HTML_AppendObjectSlot(composer, slot);
    }

    const struct {
        const char *value;
        HTMLColor *field;
        uint32_t flag;
    } colours[] = {
        {alink, &document->alinkColor, HTML_BODY_ALINK},
        {bgcolor, &document->bgColor, HTML_BODY_BGCOLOR},
        {link, &document->linkColor, HTML_BODY_LINK},
        {text, &document->textColor, HTML_BODY_TEXT},
        {vlink, &document->vlinkColor, HTML_BODY_VLINK},
    };
    for (const auto &colour : colours) {
        // Absent attributes keep the colour already in the document, and the flag bits record
        // which ones the page has set. Only NULL is skipped, so an empty value is parsed like any
        // other text.
        if (!colour.value) continue;
        HTML_ParseColor(colour.field, colour.value);
        document->colorFlags |= colour.flag;
    }

    // Done after the loop so that a BGCOLOR from this call is already in place; the derived
    // colours follow from this pixel.
    document->bgPixel = document->bgColor.pixel;
    if (HTML_ComposerHooks.deriveColors)
        HTML_ComposerHooks.deriveColors(document->bgPixel, &document->fgPixel, &document->topShadow,
                                        &document->bottomShadow, &document->selectColor);

    if (composer->view && HTML_ComposerHooks.setViewMargins) {
        if (Nonempty(leftMargin)) {
            // Each margin is sent by itself with -1 for the other, which leaves that one as the
            // view has it.
            HTML_ComposerHooks.setViewMargins(composer->view, HTML_Number(leftMargin), -1);
            document->colorFlags |= HTML_BODY_LEFTMARGIN;
        }
        if (Nonempty(topMargin)) {
            HTML_ComposerHooks.setViewMargins(composer->view, -1, HTML_Number(topMargin));
            document->colorFlags |= HTML_BODY_TOPMARGIN;
        }
    }
    return 1;
}

int HTML_SetBaseTarget(HTMLComposer *composer, const char *target) {
    char *copy = nullptr;
    // The copy is made before the old target is freed, so a memory failure leaves the old one in
    // force. A NULL target is stored as "".
    if (!CopyInto(&copy, target ? target : "")) return RC_LOW_MEMORY;
    MEM_Free(composer->document->baseTarget);
    composer->document->baseTarget = copy;
    return 1;
}

// Builds the query prompt from ordinary composer calls: a rule, the prompt text, a GET form
// holding one text input named "isindex", and a closing rule.
int HTML_IsIndex(HTMLComposer *composer, const char *action, const char *prompt) {
    int result = HTML_AddRule(composer, nullptr, nullptr, nullptr, 0);
    HTML_PutString(composer, prompt ? prompt : "String");
    HTML_BeginForm(composer, action, "GET", nullptr);
    HTML_AddInput(composer, 0, 0, nullptr, nullptr, "isindex", nullptr, "text", nullptr, nullptr,
                  nullptr, nullptr);
    HTML_EndForm(composer);
    HTML_AddRule(composer, nullptr, nullptr, nullptr, 0);
    return result;
}
