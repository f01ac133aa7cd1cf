// Submitting a form: name=value pairs from the current state of its
// controls, encoded for a URL, loaded as the ACTION's query (GET) or
// posted as its body (POST); the ISINDEX query; and resetting a form to the
// document's values. URLs are built in strings that grow as they need.
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "html/engine/composer.h"
#include "html/view/forms.h"
#include "html/view/view.h"
#include "include/load_request.h"
#include "runtime/dict.h"
#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

// The longest password kept, without its terminator: ResetForm writes a zero at this index, so a
// passwordText buffer needs at least 257 bytes.
enum { PASSWORD_MAX = 256 };

// A space as '+', A-Z a-z 0-9 * - . @ _ as they are, every other byte as
// '%' and two upper-case hexadecimal digits.
void Encode(std::string *out, const char *bytes, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; i++) {
        // Unsigned, so that bytes above 127 index kHex correctly: 0xE9 splits into 14 and 9 and
        // becomes %E9. As a whole, "a b&c" becomes "a+b%26c".
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == ' ') {
            *out += '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '*' || c == '-' || c == '.' || c == '@' || c == '_') {
            *out += static_cast<char>(c);
        } else {
            *out += '%';
            *out += kHex[c >> 4];
            *out += kHex[c & 15];
        }
    }
}

void Encode(std::string *out, const std::string &text) { Encode(out, text.data(), text.size()); }

// A negative offset or a length of zero or less reads as empty text, so callers need not check
// whether an attribute was given.
std::string PoolText(const HTMLDocument *document, int32_t offset, int32_t length) {
    if (length <= 0 || offset < 0) return "";
    return std::string(HTML_TextAt(document, offset), static_cast<size_t>(length));
}

std::string NameOf(const HTMLDocument *d, const HTMLElement *e) {
    return PoolText(d, e->nameOffset, e->nameLength);
}
std::string TextOf(const HTMLDocument *d, const HTMLElement *e) {
    return PoolText(d, e->textOffset, e->textLength);
}

// Collects the encoded pairs in the order they are added. A "q" of "a b" followed by an "n" of "1"
// gives "q=a+b&n=1"; names and values are encoded, while the '=' and '&' between them are written
// raw. Whoever appends to text directly must also raise count, which decides the next '&'.
struct Pairs {
    std::string text;
    int count = 0;
    bool secret = false;  // a password went in

    void Add(const std::string &name, const std::string &value) {
        if (count > 0) text += '&';
        Encode(&text, name);
        text += '=';
        Encode(&text, value);
        count++;
    }
};

// Takes a text the toolkit gave (XtFree'd here); false when there is none.
bool Take(char *text, std::string *out) {
    if (!text) return false;
    *out = text;
    XtFree(text);
    return true;
}

std::string CRLF(const std::string &value) {
    // Sized for the worst case, where each character is a newline and doubles, plus the
    // terminator, then cut to what was written. "a\nb" gets 7 bytes and keeps 4.
    std::string crlf(value.size() * 2 + 1, '\0');
    crlf.resize(static_cast<size_t>(
        HTML_ToCRLF(&crlf[0], value.data(), static_cast<int32_t>(value.size()))));
    return crlf;
}

// A control without a widget (one the window's bound cut, or one whose
// widget went with its view) submits what it last held: the text and state
// its widget left, else the page's own value, check boxes and radio buttons
// as CHECKED said, the options marked chosen or else SELECTED.
void AddWithoutWidget(const HTMLDocument *document, HTMLElement *element, HTMLFormControl *control,
                      Pairs *pairs) {
    const std::string name = NameOf(document, element);
    switch (HTML_ControlKindOf(element->type)) {
    case HTMLControlKind::Edit:
        pairs->Add(name, control->savedText ? control->savedText : TextOf(document, element));
        break;
    case HTMLControlKind::TextArea:
        pairs->Add(name, CRLF(control->savedText ? control->savedText : TextOf(document, element)));
        break;
    case HTMLControlKind::Password:
        pairs->Add(name, control->passwordText ? control->passwordText : TextOf(document, element));
        // Set even for an empty password, so that SubmitForm marks a GET by the presence of the
        // field and not by its content.
        pairs->secret = true;
        break;
    case HTMLControlKind::CheckBox:
    case HTMLControlKind::Radio:
        if (control->savedSet) pairs->Add(name, TextOf(document, element));
        break;
    case HTMLControlKind::Combo:
    case HTMLControlKind::List:
    case HTMLControlKind::MultiList: {
        const int count = control->options ? DICT_Count(control->options) : 0;
        const bool multiple = element->type == HTMLElementType::FormMultiList;
        bool current = false;
        for (int i = 0; i < count && !current; i++) {
            uintptr_t bits = 0;
            DICT_ItemAt(control->options, i, nullptr, nullptr, &bits);
            // One option marked current is enough to set the page's defaults aside. If the second
            // option is the default and the third is current, only the third is sent.
            current = (bits & HTML_OPTION_CURRENT) != 0;
        }
        const uintptr_t mark = current ? HTML_OPTION_CURRENT : HTML_OPTION_DEFAULT;
        // A single choice is the last one marked; a drop-down without one
        // shows, and sends, its first option.
        int chosen = -1;
        for (int i = 0; i < count; i++) {
            const char *key = nullptr;
            uintptr_t bits = 0;
            if (DICT_ItemAt(control->options, i, &key, nullptr, &bits) != 0 || !(bits & mark))
                continue;
            // A multiple list sends a pair for each marked option under the same name; a single
            // one only remembers the index and sends its pair after the loop.
            if (multiple) pairs->Add(name, key ? key : "");
            else chosen = i;
        }
        // Only the drop-down falls back to its first option; a single-choice list with nothing
        // marked sends no pair.
        if (!multiple && chosen < 0 && element->type == HTMLElementType::FormCombo && count > 0)
            chosen = 0;
        const char *key = nullptr;
        if (chosen >= 0 && DICT_ItemAt(control->options, chosen, &key, nullptr, nullptr) == 0)
            pairs->Add(name, key ? key : "");
        break;
    }
    // Buttons add nothing during the walk. SubmitForm itself adds the one that was pressed.
    case HTMLControlKind::NoControl:
    case HTMLControlKind::Submit:
    case HTMLControlKind::Reset:
        break;
    }
}

// Adds what one element contributes, reading the live widget when there is one and the saved state
// otherwise. Elements with no control record, hidden fields aside, add nothing.
void AddControl(const HTMLDocument *document, HTMLElement *element, Pairs *pairs) {
    HTMLFormControl *control = HTML_ControlOf(element);
    // Only controls have a name here: the records of other kinds may end
    // before the name words.
    if (element->type == HTMLElementType::Hidden) {
        pairs->Add(NameOf(document, element), TextOf(document, element));
        return;
    }
    if (!control) return;
    if (!control->widget) {
        AddWithoutWidget(document, element, control, pairs);
        return;
    }
    const std::string name = NameOf(document, element);
    Widget widget = static_cast<Widget>(control->widget);
    std::string value;
    switch (HTML_ControlKindOf(element->type)) {
    case HTMLControlKind::Edit:
        if (Take(XmTextFieldGetString(widget), &value)) pairs->Add(name, value);
        break;
    case HTMLControlKind::Password:
        // The password comes from the control's own buffer, because the field itself displays
        // stars.
        pairs->Add(name, control->passwordText ? control->passwordText : "");
        pairs->secret = true;
        break;
    case HTMLControlKind::CheckBox:
    case HTMLControlKind::Radio:
        // A button that is off sends nothing, not an empty value.
        if (XmToggleButtonGetState(widget)) pairs->Add(name, TextOf(document, element));
        break;
    case HTMLControlKind::Combo:
        if (const char *key = HTML_ComboChoice(control)) pairs->Add(name, key);
        break;
    case HTMLControlKind::List:
    case HTMLControlKind::MultiList: {
        Widget list = static_cast<Widget>(control->innerWidget);
        int *positions = nullptr;
        int count = 0;
        // With no item selected the call returns False and allocates no array, so leaving here has
        // nothing to free.
        if (!list || !XmListGetSelectedPos(list, &positions, &count)) break;
        for (int i = 0; i < count; i++) {
            const char *key = nullptr;
            if (control->options &&
                DICT_ItemAt(control->options, positions[i] - 1, &key, nullptr, nullptr) == 0)
                pairs->Add(name, key ? key : "");
        }
        // The positions array was allocated by Motif for the caller, who must free it.
        XtFree(reinterpret_cast<char *>(positions));
        break;
    }
    case HTMLControlKind::TextArea: {
        Widget text = static_cast<Widget>(control->textWidget);
        if (text && Take(XmTextGetString(text), &value)) pairs->Add(name, CRLF(value));
        break;
    }
    case HTMLControlKind::NoControl:
    case HTMLControlKind::Submit:
    case HTMLControlKind::Reset:
        break;
    }
}

// The form's TARGET, else the document's BASE TARGET, else "_self".
std::string TargetOf(const HTMLDocument *document, const HTMLElement *form) {
    std::string target = PoolText(document, form->targetOffset, form->targetLength);
    if (target.empty())
        target = document->baseTarget && *document->baseTarget ? document->baseTarget : "_self";
    return target;
}

}  // namespace

// The destination must be a separate buffer with room for 2 * length + 1 bytes, since writing runs
// ahead of reading with each newline. The result counts the bytes written without the terminator.
int32_t HTML_ToCRLF(char *destination, const char *source, int32_t length) {
    int32_t written = 0;
    for (int32_t i = 0; i < length; i++) {
        if (source[i] == '\n') destination[written++] = '\r';
        destination[written++] = source[i];
    }
    destination[written] = '\0';
    return written;
}

namespace {

// Gathers the pairs from the form's elements in document order, then makes one load request from
// them. The element is the control that triggered the submission, and click may be null, as it
// matters only for an image input.
void SubmitForm(HTMLView *view, HTMLElement *element, const HTMLClickPoint *click) {
    HTMLDocument *document = HVIEW_Document(view);
    HTMLFormControl *control = element ? element->control : nullptr;
    HTMLElement *form = control ? control->form : nullptr;
    if (!document || !form) return;
    const std::string target = TargetOf(document, form);
    const bool post = form->align == HTML_FORM_POST;
    std::string action = PoolText(document, form->hrefOffset, form->hrefLength);

    Pairs pairs;
    // Starts at the form element itself and stops after the end element, or at the end of the
    // document if the form was never closed.
    for (HTMLElement *e = form; e; e = e->next) {
        AddControl(document, e, &pairs);
        if (e->type == HTMLElementType::EndForm) break;
    }
    // Only the button that was pressed is sent, and only if it has both a name and a label.
    if (element->type == HTMLElementType::FormSubmit) {
        const std::string name = NameOf(document, element), label = TextOf(document, element);
        if (!name.empty() && !label.empty()) pairs.Add(name, label);
    }
    if (click && element->type == HTMLElementType::Image &&
        element->image.state == HTML_IMAGE_INPUT) {
        const std::string name = NameOf(document, element);
        char number[32];
        // An image input sends where it was clicked, as two pairs. A click at 12, 7 on one named
        // "map" adds "map.x=12&map.y=7"; without a name it is "x=12&y=7".
        for (int axis = 0; axis < 2; axis++) {
            // The y pair needs its '&' in any case, because the x pair has just been written
            // before it.
            if (axis == 1 || pairs.count > 0) pairs.text += '&';
            Encode(&pairs.text, name);
            if (!name.empty()) pairs.text += '.';
            pairs.text += axis == 0 ? "x=" : "y=";
            std::snprintf(number, sizeof number, "%ld",
                          static_cast<long>(axis == 0 ? click->x : click->y));
            Encode(&pairs.text, number, std::strlen(number));
            pairs.count++;
        }
    }

    // The request holds plain pointers into url, pairs, target and data, which are locals here, so
    // they must stay alive and unchanged until HVIEW_LoadURL returns.
    LoadRequest load = {};
    std::string url;
    PostData data = {};
    uint32_t flags = 4;
    if (post) {
        url = action;
        // Taken only after the last pair is in, as a further append could move the string's
        // storage.
        data.data = pairs.text.c_str();
        data.length = static_cast<uint32_t>(pairs.text.size());
        data.content_type = "application/x-www-form-urlencoded";
        load.method = "POST";
        load.post_flag = 1;
        load.post = &data;
    } else {
        // An empty ACTION means the document's own address. An action of "find" with the pair
        // "q=a+b" loads "find?q=a+b".
        url = (action.empty() && document->url ? std::string(document->url) : action) + "?" +
              pairs.text;
        load.method = "GET";
        // A password in the URL stays out of the history and off the screen.
        if (pairs.secret) flags |= VIEW_LOAD_SECRET_QUERY;
    }
    load.url = url.c_str();
    HVIEW_LoadURL(view, nullptr, &load, flags, target.c_str(), 0);
}

}  // namespace

// Building the strings can throw when memory runs out; the exception ends here so that it does not
// travel on through the caller.
void HTML_SubmitForm(HTMLView *view, HTMLElement *element, const HTMLClickPoint *click) {
    try {
        SubmitForm(view, element, click);
    } catch (const std::bad_alloc &) {
        // No room for the form's text: nothing is sent or set.
    }
}

namespace {

// Sends the typed text as the whole query, encoded but without a name or '=', which is why it does
// not go through Pairs.
void SubmitIsindex(HTMLView *view, HTMLElement *element) {
    HTMLDocument *document = HVIEW_Document(view);
    HTMLFormControl *control = element ? element->control : nullptr;
    HTMLElement *form = control ? control->form : nullptr;
    if (!document || !form) return;
    const std::string target = TargetOf(document, form);
    std::string base = PoolText(document, form->hrefOffset, form->hrefLength);
    if (base.empty() && document->url) base = document->url;
    // The query and fragment of the base give way to the typed text.
    UrlRecord record;
    URL_Read(base.c_str(), &record);
    // Keeps the base up to the end of its path. With a base ending in "find?old#top" and "two
    // words" typed, the address ends in "find?two+words". The offset must not exceed the base's
    // length, or substr throws.
    std::string url = base.substr(0, record.path_at.to) + "?";
    std::string text;
    // Without a widget, or without text from it, the request still goes out with an empty query
    // after the '?'.
    if (control->widget && Take(XmTextFieldGetString(static_cast<Widget>(control->widget)), &text))
        Encode(&url, text);
    LoadRequest load = {};
    load.url = url.c_str();
    HVIEW_LoadURL(view, nullptr, &load, 4, target.c_str(), 0);
}

}  // namespace

void HTML_SubmitIsindex(HTMLView *view, HTMLElement *element) {
    try {
        SubmitIsindex(view, element);
    } catch (const std::bad_alloc &) {
        // No room for the form's text: nothing is sent or set.
    }
}

namespace {

// Walks the same stretch of elements as SubmitForm and puts the page's own values back into the
// widgets.
void ResetForm(HTMLDocument *document, HTMLElement *element) {
    HTMLFormControl *start = element ? element->control : nullptr;
    HTMLElement *form = start ? start->form : nullptr;
    if (!document || !form) return;
    for (HTMLElement *e = form; e; e = e->next) {
        HTMLFormControl *control = HTML_ControlOf(e);
        if (control && control->widget) {
            Widget widget = static_cast<Widget>(control->widget);
            std::string text = TextOf(document, e);
            switch (HTML_ControlKindOf(e->type)) {
            case HTMLControlKind::Edit:
                XmTextFieldSetString(widget, const_cast<char *>(text.c_str()));
                break;
            case HTMLControlKind::TextArea:
                if (control->textWidget)
                    XmTextSetString(static_cast<Widget>(control->textWidget),
                                    const_cast<char *>(text.c_str()));
                break;
            case HTMLControlKind::Password:
                if (control->passwordText) {
                    // strncpy writes no terminator when the value fills the limit, so the next
                    // line sets one. A value of 300 characters is cut to 256, and as many stars
                    // are shown.
                    std::strncpy(control->passwordText, text.c_str(), PASSWORD_MAX);
                    control->passwordText[PASSWORD_MAX] = '\0';
                    // The field shows as many stars; the text it reports
                    // through the callback is the real one already set.
                    std::string stars(std::strlen(control->passwordText), '*');
                    // XmTextFieldSetString runs the field's callbacks, so the real text is put out
                    // of their reach for the length of the call and restored right after. The
                    // stars are allocated before this, so a failed allocation cannot leave the
                    // pointer null.
                    char *saved = control->passwordText;
                    control->passwordText = nullptr;
                    XmTextFieldSetString(widget, const_cast<char *>(stars.c_str()));
                    control->passwordText = saved;
                }
                break;
            case HTMLControlKind::CheckBox:
            case HTMLControlKind::Radio:
                // The last argument keeps the toggle's value-changed callbacks from running for a
                // change the user did not make.
                XmToggleButtonSetState(widget, control->defaultChecked ? True : False, False);
                break;
            case HTMLControlKind::Combo:
                HTML_ResetCombo(control);
                break;
            case HTMLControlKind::List:
            case HTMLControlKind::MultiList: {
                Widget list = static_cast<Widget>(control->innerWidget);
                if (!list) break;
                const bool multiple = e->type == HTMLElementType::FormMultiList;
                // Under the extended policy XmListSelectPos replaces the earlier selection, while
                // under the multiple policy it adds to it. The list is switched for the loop, so
                // that several defaults can be selected together, and switched back afterwards.
                if (multiple) XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
                // In the multiple policy old choices would remain beside the defaults, so they are
                // cleared first.
                if (multiple) XmListDeselectAllItems(list);
                const int count = control->options ? DICT_Count(control->options) : 0;
                for (int i = 0; i < count; i++) {
                    uintptr_t bits = 0;
                    DICT_ItemAt(control->options, i, nullptr, nullptr, &bits);
                    if (bits & HTML_OPTION_DEFAULT) {
                        // Positions count from 1, so option 0 is position 1; False keeps the
                        // selection callbacks from running.
                        XmListSelectPos(list, i + 1, False);
                        if (!multiple) break;
                    }
                }
                if (multiple) XtVaSetValues(list, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
                break;
            }
            case HTMLControlKind::NoControl:
            case HTMLControlKind::Submit:
            case HTMLControlKind::Reset:
                break;
            }
        }
        // Checked after the element has been handled, so that controls of a following form are
        // left alone.
        if (e->type == HTMLElementType::EndForm) break;
    }
}

}  // namespace

void HTML_ResetForm(HTMLDocument *document, HTMLElement *element) {
    try {
        ResetForm(document, element);
    } catch (const std::bad_alloc &) {
        // No room for the form's text: nothing is sent or set.
    }
}
