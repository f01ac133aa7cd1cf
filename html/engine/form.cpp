/*
 * Turns form tags into control elements of a document and later frees their records. INPUT, SELECT
 * and TEXTAREA all go through AddControl, which appends an element, gives it a zeroed
 * HTMLFormControl and links it into the document's control list; the caller then fills in sizes,
 * text and state. An INPUT is finished in one call, while a SELECT or TEXTAREA stays in the
 * building state, its text gathered in the composer, until the matching end call. Strings live in
 * the document's text pool and elements hold only an offset and a 16-bit length, with offset -1
 * for a text that was not given.
 */
#include "html/engine/form.h"

#include <climits>
#include <cstring>
#include <strings.h>

#include "html/engine/composer.h"
#include "html/engine/document.h"
#include "runtime/bytebuf.h"
#include "runtime/dict.h"
#include "runtime/mem.h"

namespace {

bool Nonempty(const char *text) { return text && *text; }

// The range covers codes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
// Comparing directly also keeps bytes above 127, which may be negative as char, out of the C
// library's character tables.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a signed decimal number held within 32 bits; `end` past it. No
// digits: 0 and `end` at the start.
int32_t ReadNumber(const char *text, const char **end) {
    const char *at = text;
    while (IsSpace(*at)) at++;
    bool negative = false;
    // The sign is consumed before the digit test, so "-" or "+x" counts as no number and `end`
    // goes back to the very start, not to the place after the sign.
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    if (*at < '0' || *at > '9') {
        *end = text;
        return 0;
    }
    int64_t value = 0;
    for (; *at >= '0' && *at <= '9'; at++) {
        value = value * 10 + (*at - '0');
        // Clamping at each digit keeps the next multiplication by ten inside 64 bits however long
        // the number is. "3000000000" gives 2147483647 and "-3000000000" gives -2147483647; the
        // remaining digits are still consumed, so `end` lies past them.
        if (value > INT32_MAX) value = INT32_MAX;
    }
    *end = at;
    return static_cast<int32_t>(negative ? -value : value);
}

// "columns,rows" as a button's or text field's SIZE: the second number is
// read only when a comma follows the first directly.
void ReadSizePair(const char *size, int32_t *columns, int32_t *rows) {
    const char *end = size;
    *columns = ReadNumber(size, &end);
    if (*end == ',') {
        const char *second = end + 1;
        int32_t value = ReadNumber(second, &end);
        // `end` moves only when digits were found, so "30,5" sets 30 and 5, while "30," and "30,x"
        // set 30 and leave the caller's default in `rows`. "30 ,5" also keeps the default, because
        // the first number ends at the blank.
        if (end != second) *rows = value;
    }
}

HTMLDocument *DocumentOf(HTMLComposer *composer) { return composer->document; }

// Appends a control element of the kind with its record, in the control
// list and in the current form. NULL when either cannot be made; a
// recordless element is turned into a Void so no one takes it for a control.
HTMLElement *AddControl(HTMLComposer *composer, HTMLElementType kind, const char *name,
                        int *result) {
    *result = HTML_AddElement(composer, kind);
    if (*result != 1) return nullptr;
    HTMLElement *element = composer->current;
    if (element->flags & HTML_FLAG_NAME) {
        // An image button took a pending anchor NAME; its name field holds
        // the control's NAME, so the anchor waits for the next element.
        size_t length = element->nameLength;
        if (length > static_cast<size_t>(HTML_PENDING_NAME_MAX)) length = HTML_PENDING_NAME_MAX;
        // The copy has to come before HTML_SetElementName below, which overwrites nameOffset and
        // nameLength with the control's own name.
        std::memcpy(composer->pendingName, HTML_TextAt(DocumentOf(composer), element->nameOffset),
                    length);
        composer->pendingName[length] = '\0';
        element->flags &= ~HTML_FLAG_NAME;
    }
    // Zeroed memory supplies what callers leave unset: unchecked, no options, no scroll flags,
    // HTML_WRAP_NONE and no next control.
    HTMLFormControl *control =
        static_cast<HTMLFormControl *>(MEM_Calloc(1, sizeof(HTMLFormControl)));
    if (!control) {
        element->type = HTMLElementType::Void;
        *result = RC_LOW_MEMORY;
        return nullptr;
    }
    // Installed before the element owns a record. Every control writes the same pointer, so the
    // repetition changes nothing.
    HTML_DocumentReleasers.freeFormControl = HTML_FreeFormControl;
    element->control = control;
    element->textOffset = -1;
    element->textLength = 0;
    // A name that cannot be stored does not stop the control: it is linked nameless and still
    // returned, and only `result` tells the caller. Callers therefore test the pointer to decide
    // whether to go on, and hand `result` back at the end.
    if (HTML_SetElementName(DocumentOf(composer), element, name) != 1) *result = RC_LOW_MEMORY;
    HTML_AppendControl(DocumentOf(composer), element);
    // NULL for a control that comes before any FORM, so readers of `form` must allow for that.
    control->form = composer->currentForm;
    control->widgetState = HTML_CONTROL_BUILDING;
    return element;
}

// Stores a text in the pool: its offset and a 16-bit length. Empty texts
// take no room. false when the pool cannot grow.
bool StorePoolText(HTMLDocument *document, const char *text, size_t length, int32_t *offset,
                   uint16_t *stored) {
    // The lengths kept in elements are 16 bits wide, so a text of 70000 bytes is cut to its first
    // 65535 rather than having its length wrap around to 4464.
    if (length > 0xFFFF) length = 0xFFFF;
    *offset = TBUF_Length(&document->text);
    *stored = 0;
    // The offset is already set here, to the present end of the pool. An empty text is thus told
    // apart from an absent one, whose offset is -1.
    if (length == 0) return true;
    if (HTML_StoreText(document, text, static_cast<int32_t>(length)) !=
        static_cast<int32_t>(length))
        return false;
    *stored = static_cast<uint16_t>(length);
    return true;
}

// A SIZE whose first number is missing, zero or negative keeps the default of 20 columns by 1 row.
// "30" changes the columns only, and "30,5" gives 30 columns and 5 rows.
void InitTextField(HTMLFormControl *control, const char *size, const char *maxLength) {
    control->columns = 20;
    control->rows = 1;
    if (Nonempty(size) && HTML_AttributeNumber(size) > 0) {
        if (std::strchr(size, ',')) ReadSizePair(size, &control->columns, &control->rows);
        else control->columns = HTML_AttributeNumber(size);
    }
    // 256 applies only when MAXLENGTH is absent or empty. One without digits, such as "abc", is
    // read as 0.
    control->maxLength = Nonempty(maxLength) ? HTML_AttributeNumber(maxLength) : 256;
}

// Unlike a text field, a password field is held to one row: of "12,3" only the 12 is used.
void InitPassword(HTMLFormControl *control, const char *size, const char *maxLength) {
    control->columns =
        Nonempty(size) && HTML_AttributeNumber(size) > 0 ? HTML_AttributeNumber(size) : 20;
    control->rows = 1;
    control->maxLength = Nonempty(maxLength) ? HTML_AttributeNumber(maxLength) : 256;
}

// -1 in a dimension means that SIZE did not set it. A single number serves for both, so "80" gives
// 80 by 80, "80,24" gives 80 by 24, and "80," gives a width of 80 with the height still -1.
void InitButton(HTMLFormControl *control, const char *size) {
    control->columns = -1;
    control->rows = -1;
    if (Nonempty(size) && HTML_AttributeNumber(size) > 0) {
        if (std::strchr(size, ',')) {
            ReadSizePair(size, &control->columns, &control->rows);
        } else {
            control->columns = HTML_AttributeNumber(size);
            control->rows = control->columns;
        }
    }
}

// Shortens the collected option text in place and terminates it again, so "red  " becomes "red"
// and a text of blanks alone becomes empty. The length is tested first, which keeps the index from
// going below zero.
void TrimTrailingSpace(HTMLComposer *composer) {
    while (composer->optionTextLength > 0 &&
           IsSpace(composer->optionText[composer->optionTextLength - 1]))
        composer->optionTextLength--;
    composer->optionText[composer->optionTextLength] = '\0';
}

}  // namespace

// Absent, empty and non-numeric text all give 0, the same as "0". Callers that need a default for
// an absent attribute must test the pointer first.
int32_t HTML_AttributeNumber(const char *text) {
    if (!text) return 0;
    const char *end = text;
    return ReadNumber(text, &end);
}

HTMLElementType HTML_InputType(const char *type) {
    static const struct {
        const char *name;
        HTMLElementType kind;
    } kinds[] = {
        {"password", HTMLElementType::FormPassword}, {"checkbox", HTMLElementType::FormCheckBox},
        {"radio", HTMLElementType::FormRadio},       {"submit", HTMLElementType::FormSubmit},
        {"reset", HTMLElementType::FormReset},       {"hidden", HTMLElementType::Hidden},
        {"image", HTMLElementType::Image},
    };
    if (type) {
        // Only types that differ from a plain field are listed. "text", "file" and misspelt types
        // match nothing and fall through to FormEdit.
        for (const auto &k : kinds) {
            if (strcasecmp(type, k.name) == 0) return k.kind;
        }
    }
    return HTMLElementType::FormEdit;
}

// Only the list head is recognised as already linked, so any other element must be passed just
// once. An element without a record is refused, which lets walkers of the list follow
// `control->nextControl` without a test.
void HTML_AppendControl(HTMLDocument *document, HTMLElement *element) {
    if (!document || !element || !element->control) return;
    HTMLElement *head = document->controls;
    if (!head) {
        document->controls = element;
        element->control->lastControl = element;
        return;
    }
    if (head == element) return;
    // The head remembers the last control, so a page of many controls is
    // built in linear time.
    HTMLElement *last = head->control->lastControl ? head->control->lastControl : head;
    while (last->control->nextControl) last = last->control->nextControl;
    last->control->nextControl = element;
    head->control->lastControl = element;
}

// NULL and "" have different results: NULL gives offset -1, while "" gives a valid offset with
// length 0. After a failed store the element is left as if no text had been given, never with half
// a text.
int HTML_SetElementText(HTMLDocument *document, HTMLElement *element, const char *text) {
    if (!text) {
        element->textOffset = -1;
        element->textLength = 0;
        return 1;
    }
    int32_t offset = 0;
    uint16_t length = 0;
    if (!StorePoolText(document, text, std::strlen(text), &offset, &length)) {
        element->textOffset = -1;
        element->textLength = 0;
        return RC_LOW_MEMORY;
    }
    element->textOffset = offset;
    element->textLength = length;
    return 1;
}

int HTML_SetElementName(HTMLDocument *document, HTMLElement *element, const char *text) {
    if (!text) {
        element->nameOffset = -1;
        element->nameLength = 0;
        return 1;
    }
    int32_t offset = 0;
    uint16_t length = 0;
    if (!StorePoolText(document, text, std::strlen(text), &offset, &length)) {
        element->nameOffset = -1;
        element->nameLength = 0;
        return RC_LOW_MEMORY;
    }
    element->nameOffset = offset;
    element->nameLength = length;
    return 1;
}

int HTML_BeginForm(HTMLComposer *composer, const char *action, const char *method,
                   const char *target) {
    // A SELECT left open is complete before its form is replaced.
    if (composer->selectOpen) HTML_EndSelect(composer);
    int result = HTML_AddElement(composer, HTMLElementType::BeginForm);
    if (result != 1) return result;
    HTMLDocument *document = DocumentOf(composer);
    HTMLElement *form = composer->current;
    // An absent or empty ACTION falls back to the document's URL, and to an empty text when the
    // document has none.
    if (!Nonempty(action)) action = document->url ? document->url : "";
    uint16_t length = 0;
    // On failure `length` is 0, so the form stays in the page with an empty action and the error
    // is carried in `result` while the target and method are still set.
    if (!StorePoolText(document, action, std::strlen(action), &form->hrefOffset, &length))
        result = RC_LOW_MEMORY;
    form->hrefLength = length;
    if (Nonempty(target)) {
        if (!StorePoolText(document, target, std::strlen(target), &form->targetOffset, &length))
            result = RC_LOW_MEMORY;
        form->targetLength = length;
    }
    // Only "post", in any case, selects POST; an absent or unknown method counts as GET.
    form->align = method && strcasecmp(method, "post") == 0 ? HTML_FORM_POST : HTML_FORM_GET;
    composer->currentForm = form;
    composer->selectOpen = 0;
    composer->openSelect = nullptr;
    return result;
}

int HTML_EndForm(HTMLComposer *composer) {
    return HTML_AddElement(composer, HTMLElementType::EndForm);
}

int HTML_AddInput(HTMLComposer *composer, int checked, int disabled, const char *max,
                  const char *min, const char *name, const char *size, const char *type,
                  const char *value, const char *maxLength, const char *align, const char *src,
                  const char *alt) {
    (void)disabled;
    (void)max;
    (void)min;
    HTMLElementType kind = HTML_InputType(type);
    int result = 1;
    HTMLElement *element = AddControl(composer, kind, name, &result);
    // Without an element there is nothing to fill in, and `result` already holds the reason. A
    // non-NULL element may still come with an error in `result` that must survive to the return.
    if (!element) return result;
    HTMLDocument *document = DocumentOf(composer);
    HTMLFormControl *control = element->control;
    const char *text = value;
    if (kind == HTMLElementType::Image) {
        // Without its picture the button reads as its ALT text, else as its
        // value, else as a submit button without a VALUE does.
        if (Nonempty(alt)) text = alt;
        else if (!Nonempty(text)) text = "Submit";
        return HTML_AddImageSubmit(composer, align, src, text) == 1 ? result : RC_LOW_MEMORY;
    }
    switch (HTML_ControlKindOf(kind)) {
    case HTMLControlKind::Edit:
        InitTextField(control, size, maxLength);
        break;
    case HTMLControlKind::Password:
        InitPassword(control, size, maxLength);
        break;
    case HTMLControlKind::CheckBox:
        // Only an absent VALUE becomes "on"; VALUE="" stays empty. A radio button gets no such
        // substitute and keeps offset -1.
        if (!text) text = "on";
        // The default and the current state start out equal. `defaultChecked` keeps the document's
        // choice for a reset, while `savedSet` follows the user.
        control->defaultChecked = control->savedSet = checked ? 1 : 0;
        break;
    case HTMLControlKind::Radio:
        control->defaultChecked = control->savedSet = checked ? 1 : 0;
        break;
    case HTMLControlKind::Submit:
    case HTMLControlKind::Reset:
        if (!text) text = kind == HTMLElementType::FormSubmit ? "Submit" : "Reset";
        InitButton(control, size);
        break;
    // A kind listed here needs no sizes or substitute text, but its VALUE is still stored below.
    case HTMLControlKind::NoControl:
    case HTMLControlKind::Combo:
    case HTMLControlKind::List:
    case HTMLControlKind::TextArea:
    case HTMLControlKind::MultiList:
        break;
    }
    if (HTML_SetElementText(document, element, text) != 1) result = RC_LOW_MEMORY;
    control->widgetState = HTML_CONTROL_COMPLETE;
    return result;
}

uint8_t HTML_ImageSubmitAlign(const char *align) {
    if (align && strcasecmp(align, "top") == 0) return 1;
    if (align && strcasecmp(align, "middle") == 0) return 2;
    return 3;
}

// Needs `current` to be an Image element that already has a control record, as it is right after
// AddControl; anything else is refused before the element is touched.
int HTML_AddImageSubmit(HTMLComposer *composer, const char *align, const char *src,
                        const char *label) {
    HTMLElement *element = composer->current;
    if (!element || element->type != HTMLElementType::Image || !element->control)
        return RC_BAD_ARGUMENT;
    HTMLDocument *document = DocumentOf(composer);
    element->align = HTML_ImageSubmitAlign(align);
    element->image.state |= HTML_IMAGE_INPUT;
    // Shown like any IMG: its viewer draws into the page, which takes the
    // clicks; any other word would give the picture a window of its own.
    element->image.scrolling = 3;
    // The shared placeholder text is the fallback and needs no new room in the pool; a label that
    // is not empty replaces it just below.
    element->textOffset = composer->placeholderOffset;
    element->textLength = static_cast<uint16_t>(composer->placeholderLength);
    int result = 1;
    if (Nonempty(label) && !StorePoolText(document, label, std::strlen(label), &element->textOffset,
                                          &element->textLength))
        result = RC_LOW_MEMORY;
    if (Nonempty(src)) {
        HTMLObjectSlot *slot = static_cast<HTMLObjectSlot *>(MEM_Calloc(1, sizeof(HTMLObjectSlot)));
        size_t length = std::strlen(src);
        // The slot and its URL copy are made as a pair. The slot joins the document only once both
        // exist, so a failure can release it here without unlinking anything, and the button
        // remains without a picture.
        char *url = slot ? static_cast<char *>(MEM_Alloc(length + 1)) : nullptr;
        if (url) {
            std::memcpy(url, src, length + 1);
            slot->document = document;
            slot->element = element;
            slot->url = url;
            HTML_AddObjectSlot(document, slot);
            element->image.slot = slot;
        } else {
            MEM_Free(slot);
            result = RC_LOW_MEMORY;
        }
    }
    element->flags |= HTML_FLAG_LINK | HTML_FLAG_ISMAP;
    static const char kSubmit[] = "Submit form";
    uint16_t length = 0;
    if (!StorePoolText(document, kSubmit, sizeof kSubmit - 1, &element->hrefOffset, &length))
        result = RC_LOW_MEMORY;
    element->hrefLength = length;
    element->control->widgetState = HTML_CONTROL_COMPLETE;
    return result;
}

int HTML_BeginSelect(HTMLComposer *composer, const char *name, int multiple, const char *size) {
    // A SELECT inside an unended SELECT ends the first, which stays complete.
    if (composer->selectOpen) HTML_EndSelect(composer);
    // An absent SIZE counts as 1, but one that is present without a number counts as 0. MULTIPLE
    // decides the kind before SIZE does; otherwise a number above 1 makes a list and the rest a
    // combo.
    int32_t n = size ? HTML_AttributeNumber(size) : 1;
    HTMLElementType kind = HTMLElementType::FormCombo;
    if (multiple) kind = HTMLElementType::FormMultiList;
    else if (n > 1) kind = HTMLElementType::FormList;
    int result = 1;
    HTMLElement *element = AddControl(composer, kind, name, &result);
    if (!element) return result;
    HTMLFormControl *control = element->control;
    composer->selectSingleList = kind == HTMLElementType::FormList ? 1 : 0;
    composer->selectMultiple = kind == HTMLElementType::FormMultiList ? 1 : 0;
    // A multiple list with SIZE absent or 1 shows 4 rows; SIZE=6 gives 6. A combo keeps the 0 rows
    // of its zeroed record.
    if (kind == HTMLElementType::FormMultiList) control->rows = n == 1 ? 4 : n;
    else if (kind == HTMLElementType::FormList) control->rows = n;
    control->options = DICT_NewSmall();
    // The SELECT is opened even without a dictionary, so that its OPTIONs and end tag are still
    // matched to it; HTML_FlushOption then adds nothing.
    if (!control->options) result = RC_LOW_MEMORY;
    composer->selectOpen = 1;
    composer->openSelect = element;
    composer->optionPending = 0;
    composer->optionSelected = 0;
    composer->optionText[0] = '\0';
    composer->optionTextLength = 0;
    return result;
}

// Does nothing unless an OPTION is waiting in an open SELECT. It leaves `optionPending` set, and
// HTML_AddOption and HTML_EndSelect settle that flag themselves right afterwards.
void HTML_FlushOption(HTMLComposer *composer) {
    if (!composer->optionPending || !composer->openSelect) return;
    TrimTrailingSpace(composer);
    HTMLElement *select = composer->openSelect;
    Dictionary *options = select->control ? select->control->options : nullptr;
    // Trimming comes first because the text may serve as the key: an OPTION without VALUE submits
    // its label, so "red " has to become "red" by now. VALUE="" counts as given and makes an empty
    // key.
    const char *key = composer->optionHasValue ? composer->optionValue : composer->optionText;
    if (options)
        DICT_Add(options, key, composer->optionText,
                 composer->optionSelected ? uintptr_t{HTML_OPTION_DEFAULT} : uintptr_t{0});
    // Where one choice is possible, the SELECT's own text is the label of the selected option.
    // Each later selected option overwrites it, so the last one wins; a multiple list gets no such
    // text.
    if ((composer->selectSingleList || !composer->selectMultiple) && composer->optionSelected)
        HTML_SetElementText(DocumentOf(composer), select, composer->optionText);
    composer->optionText[0] = '\0';
    composer->optionTextLength = 0;
}

int HTML_AddOption(HTMLComposer *composer, int selected, const char *value) {
    // The previous OPTION must be added first, since its value and selected flag sit in the same
    // composer fields that are overwritten below.
    HTML_FlushOption(composer);
    if (composer->selectOpen) composer->optionPending = 1;
    composer->optionSelected = selected ? 1 : 0;
    if (value) {
        // At most 512 bytes are kept, and the terminator may land at index 512, so `optionValue`
        // needs room for 513.
        size_t length = strnlen(value, HTML_MAX_OPTION_TEXT);
        std::memcpy(composer->optionValue, value, length);
        composer->optionValue[length] = '\0';
        composer->optionHasValue = 1;
    } else {
        composer->optionValue[0] = '\0';
        composer->optionHasValue = 0;
    }
    return 1;
}

int HTML_EndSelect(HTMLComposer *composer) {
    HTMLElement *select = composer->openSelect;
    if (composer->selectOpen && select) {
        // The last OPTION has no successor to flush it. This must run before the count is taken
        // and before `openSelect` and `optionPending` are cleared, or that option would be lost.
        HTML_FlushOption(composer);
        Dictionary *options = select->control ? select->control->options : nullptr;
        int count = options ? DICT_Count(options) : 0;
        bool anyDefault = false;
        for (int i = 0; i < count; i++)
            anyDefault = anyDefault || (options->items[i].data & HTML_OPTION_DEFAULT);
        // When nothing was marked SELECTED the first option becomes the default, for multiple
        // lists as well.
        if (count > 0 && !anyDefault) DICT_SetData(options, 0, HTML_OPTION_DEFAULT);
        for (int i = 0; i < count; i++) {
            uintptr_t data = options->items[i].data;
            // The current state starts as a copy of the defaults. Data words 0, 1, 0 become 0, 3,
            // 0; with none selected, 0, 0 first becomes 1, 0 and then 3, 0.
            if (data & HTML_OPTION_DEFAULT) data |= HTML_OPTION_CURRENT;
            else data &= ~static_cast<uintptr_t>(HTML_OPTION_CURRENT);
            DICT_SetData(options, i, data);
        }
    }
    if (select && select->control) select->control->widgetState = HTML_CONTROL_COMPLETE;
    composer->optionSelected = 0;
    composer->selectOpen = 0;
    composer->optionPending = 0;
    composer->openSelect = nullptr;
    composer->inRun = 0;
    return 1;
}

int HTML_BeginTextArea(HTMLComposer *composer, const char *cols, const char *name, const char *rows,
                       const char *nohscroll, const char *novscroll, const char *wrap) {
    int32_t columns = cols ? HTML_AttributeNumber(cols) : 40;
    int32_t lines = rows ? HTML_AttributeNumber(rows) : 4;
    int result = 1;
    HTMLElement *element = AddControl(composer, HTMLElementType::FormTextArea, name, &result);
    if (!element) return result;
    HTMLFormControl *control = element->control;
    composer->textareaText = BBUF_New();
    // Without a buffer `textareaOpen` stays 0, so HTML_EndTextArea would return early and never
    // complete the control. It is completed here instead, with 0 rows and columns.
    if (!composer->textareaText) {
        control->widgetState = HTML_CONTROL_COMPLETE;
        return RC_LOW_MEMORY;
    }
    composer->textareaOpen = 1;
    control->rows = lines;
    control->columns = columns;
    // Presence alone counts for these two attributes, so an empty value also sets the bit.
    if (nohscroll) control->scrollFlags |= HTML_TEXTAREA_NOHSCROLL;
    if (novscroll) control->scrollFlags |= HTML_TEXTAREA_NOVSCROLL;
    if (wrap && strcasecmp(wrap, "virtual") == 0) control->wrap = HTML_WRAP_VIRTUAL;
    else if (wrap && strcasecmp(wrap, "physical") == 0) control->wrap = HTML_WRAP_PHYSICAL;
    return result;
}

int HTML_EndTextArea(HTMLComposer *composer) {
    if (!composer->textareaOpen) return 1;
    composer->textareaOpen = 0;
    HTMLElement *element = composer->current;
    ByteBuffer *text = composer->textareaText;
    // The buffer is taken out of the composer first, so it has one owner here and is freed below
    // whether or not the text can be stored.
    composer->textareaText = nullptr;
    int result = 1;
    // The text goes to `current`, which must still be the TEXTAREA begun earlier. If another
    // element has been appended since, the collected text is dropped.
    if (element && element->type == HTMLElementType::FormTextArea && element->control) {
        int32_t offset = 0;
        uint16_t length = 0;
        size_t collected = text ? static_cast<size_t>(BBUF_Length(text)) : 0;
        if (StorePoolText(DocumentOf(composer), text ? BBUF_Data(text) : "", collected, &offset,
                          &length)) {
            element->textOffset = offset;
            element->textLength = length;
        } else {
            result = RC_LOW_MEMORY;
        }
        element->control->widgetState = HTML_CONTROL_COMPLETE;
    }
    if (text) BBUF_Free(text);
    composer->inRun = 0;
    return result;
}

// Frees the record with what it owns. The element pointers and the widget handles are left alone,
// and the option count is read for the note before the dictionary goes.
void HTML_FreeFormControl(HTMLFormControl *control) {
    if (!control) return;
    // A page of many controls, or a SELECT of many options, leaves a heap
    // worth trimming: about what a control and an option hold.
    MEM_NoteFreed(sizeof *control + 128 +
                  (control->options ? static_cast<size_t>(DICT_Count(control->options)) * 64 : 0));
    DICT_Free(control->options);
    MEM_Free(control->passwordText);
    MEM_Free(control->radioGroup);
    MEM_Free(control->savedChoice);
    MEM_Free(control->widgetName);
    MEM_Free(control->savedText);
    MEM_Free(control);
}
