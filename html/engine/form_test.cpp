// The form builder: control kinds, their defaults, options, the control
// list and the forms controls belong to.
#include "html/engine/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/engine/boxes.h"
#include "html/engine/build_test_support.h"
#include "html/engine/document.h"
#include "runtime/dict.h"

namespace {

// Follows the chain from `document->controls` through each control's `nextControl`, so every
// element on it must have a `control`. The vector holds borrowed pointers: they are good only
// while the built document lives, which is why the tests keep the build result in a local.
std::vector<HTMLElement *> Controls(HTMLDocument *document) {
    std::vector<HTMLElement *> controls;
    for (HTMLElement *e = document->controls; e; e = e->control->nextControl) controls.push_back(e);
    return controls;
}

// A negative offset means no text was stored. Returning "(none)" for it keeps that case apart from
// a stored empty text, which comes back as "". The stored length bounds the copy, not a
// terminating zero.
std::string TextOf(HTMLDocument *document, const HTMLElement *element) {
    if (element->textOffset < 0) return "(none)";
    return std::string(HTML_TextAt(document, element->textOffset), element->textLength);
}

// Reads the name range by the same rule as TextOf. Controls and named anchors share these fields;
// HTML_FLAG_NAME on the element tells an anchor's name from a control's.
std::string NameOf(HTMLDocument *document, const HTMLElement *element) {
    if (element->nameOffset < 0) return "(none)";
    return std::string(HTML_TextAt(document, element->nameOffset), element->nameLength);
}

// The options of a SELECT as "key=label:bits" items.
std::string Options(const HTMLElement *select) {
    std::string out;
    const Dictionary *options = select->control->options;
    // Items are read by index, so the string also records the dictionary's order. The tests below
    // therefore fail if options stop coming out in source order, not only if a key or label is
    // wrong.
    for (int i = 0; i < DICT_Count(options); i++) {
        const char *key = nullptr;
        const char *value = nullptr;
        // The number stored with each item; the expected strings have 3 for an option selected at
        // the start and 0 for the others.
        uintptr_t data = 0;
        DICT_ItemAt(options, i, &key, &value, &data);
        if (!out.empty()) out += " ";
        out += std::string(key) + "=" + value + ":" + std::to_string(data);
    }
    return out;
}

// Each row is built alone in a FORM and compared field by field. SIZE is read by kind: "30,5"
// gives a text field 30 columns and 5 rows, while a password field keeps 1 row; on a button a
// single 7 gives 7 and 7, and no SIZE gives -1 and -1. For an edit field 0, -3 and "wide" all fall
// back to 20 columns. An empty MAXLENGTH means the default 256, but "abc" is read as the number 0.
TEST(Forms, InputKindsAndTheirDefaults) {
    struct {
        const char *html;
        HTMLElementType kind;
        const char *text;
        int columns, rows, maxLength;
    } cases[] = {
        {"<input name=a>", HTMLElementType::FormEdit, "(none)", 20, 1, 256},
        {"<input type=bogus value=v>", HTMLElementType::FormEdit, "v", 20, 1, 256},
        {"<input type=text size=30,5 maxlength=8>", HTMLElementType::FormEdit, "(none)", 30, 5, 8},
        {"<input size=30>", HTMLElementType::FormEdit, "(none)", 30, 1, 256},
        {"<input size=0 maxlength=''>", HTMLElementType::FormEdit, "(none)", 20, 1, 256},
        {"<input size=-3 maxlength=abc>", HTMLElementType::FormEdit, "(none)", 20, 1, 0},
        {"<input size=wide>", HTMLElementType::FormEdit, "(none)", 20, 1, 256},
        {"<input type=PASSWORD size=30,5>", HTMLElementType::FormPassword, "(none)", 30, 1, 256},
        {"<input type=checkbox>", HTMLElementType::FormCheckBox, "on", 0, 0, 0},
        {"<input type=radio>", HTMLElementType::FormRadio, "(none)", 0, 0, 0},
        {"<input type=submit>", HTMLElementType::FormSubmit, "Submit", -1, -1, 0},
        {"<input type=reset size=40,3>", HTMLElementType::FormReset, "Reset", 40, 3, 0},
        {"<input type=submit value=Go size=7>", HTMLElementType::FormSubmit, "Go", 7, 7, 0},
        {"<input type=hidden name=h value=secret>", HTMLElementType::Hidden, "secret", 0, 0, 0},
        {"<input type=text size=99999999999>", HTMLElementType::FormEdit, "(none)", 2147483647, 1,
         256},
    };
    for (const auto &c : cases) {
        auto built = BuildHtml(std::string("<form>") + c.html + "</form>");
        auto controls = Controls(built->document());
        // ASSERT leaves the whole test, not just this row, because `controls[0]` below needs an
        // element. The streamed HTML names the row that failed.
        ASSERT_EQ(controls.size(), 1u) << c.html;
        HTMLElement *e = controls[0];
        EXPECT_EQ(e->type, c.kind) << c.html;
        EXPECT_EQ(TextOf(built->document(), e), c.text) << c.html;
        EXPECT_EQ(e->control->columns, c.columns) << c.html;
        EXPECT_EQ(e->control->rows, c.rows) << c.html;
        EXPECT_EQ(e->control->maxLength, c.maxLength) << c.html;
        // An INPUT has no end tag to wait for, so its control has to be complete as soon as it is
        // built.
        EXPECT_EQ(e->control->widgetState, HTML_CONTROL_COMPLETE) << c.html;
        // The rows with a NAME attribute matter here: a control's name is stored, but must not
        // mark the element as an anchor target.
        EXPECT_EQ(e->flags & HTML_FLAG_NAME, 0u) << c.html;
    }
}

// One CHECKED attribute has to set both fields: `defaultChecked` and `savedSet`. There is no FORM
// in this document, so it also shows that controls are listed without one.
TEST(Forms, CheckedStateIsTheDefaultAndTheCurrentState) {
    auto built = BuildHtml("<input type=checkbox name=c checked><input type=radio name=r value=1>");
    auto controls = Controls(built->document());
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->control->defaultChecked, 1);
    EXPECT_EQ(controls[0]->control->savedSet, 1);
    EXPECT_EQ(controls[1]->control->defaultChecked, 0);
    EXPECT_EQ(NameOf(built->document(), controls[0]), "c");
    EXPECT_EQ(TextOf(built->document(), controls[1]), "1");
}

// The page address passed to the build is the base for ACTION: "go.cgi" replaces "page.html" in
// it, and an empty ACTION gives the page itself.
TEST(Forms, FormsRecordActionMethodAndTarget) {
    auto built = BuildHtml(
        "<input name=before>"
        "<form method=POST action=go.cgi target=out><input name=a></form>"
        "<input name=after>"
        "<form action='' method=put><input name=b></form>",
        4096, "http://host/dir/page.html");
    HTMLDocument *document = built->document();
    std::vector<HTMLElement *> forms;
    // The control list holds no BeginForm elements, so the forms are collected from the element
    // list.
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
        if (e->type == HTMLElementType::BeginForm) forms.push_back(e);
    }
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(std::string(HTML_TextAt(document, forms[0]->hrefOffset), forms[0]->hrefLength),
              "http://host/dir/go.cgi");
    EXPECT_EQ(std::string(HTML_TextAt(document, forms[0]->targetOffset), forms[0]->targetLength),
              "out");
    // A BeginForm element keeps its method in `align`. The unknown method "put" of the second form
    // below ends up as GET.
    EXPECT_EQ(forms[0]->align, HTML_FORM_POST);
    EXPECT_EQ(std::string(HTML_TextAt(document, forms[1]->hrefOffset), forms[1]->hrefLength),
              "http://host/dir/page.html");
    EXPECT_EQ(forms[1]->targetLength, 0);
    EXPECT_EQ(forms[1]->align, HTML_FORM_GET);

    auto controls = Controls(document);
    ASSERT_EQ(controls.size(), 4u);
    // Only a control ahead of the first FORM has no form.
    EXPECT_EQ(controls[0]->control->form, nullptr);
    EXPECT_EQ(controls[1]->control->form, forms[0]);
    EXPECT_EQ(controls[2]->control->form, forms[0]);  // after the /FORM, still that form
    EXPECT_EQ(controls[3]->control->form, forms[1]);
}

// SIZE and MULTIPLE choose the kind: without MULTIPLE, no SIZE or 0 makes a combo with 0 rows and
// 2 makes a list; with MULTIPLE it is a multiple list, where SIZE 1 gives 4 rows and 6 stays 6. An
// option without VALUE uses its label as key. If no option is marked selected, the first one gets
// the bits 3.
TEST(Forms, SelectKindsAndOptions) {
    struct {
        const char *html;
        HTMLElementType kind;
        int rows;
        const char *options;
        // Only a combo with an explicitly selected option has a text, namely that option's label.
        // In the equal-key row this is "second", although the item kept under `k` is labelled
        // "first".
        const char *text;
    } cases[] = {
        {"<select name=s><option>One<option>Two</select>", HTMLElementType::FormCombo, 0,
         "One=One:3 Two=Two:0", "(none)"},
        {"<select size=0><option value=1>One<option value=2 selected>Two</select>",
         HTMLElementType::FormCombo, 0, "1=One:0 2=Two:3", "Two"},
        {"<select size=2><option>a<option>b<option>c</select>", HTMLElementType::FormList, 2,
         "a=a:3 b=b:0 c=c:0", "(none)"},
        {"<select size=1 multiple><option selected>a<option selected>b</select>",
         HTMLElementType::FormMultiList, 4, "a=a:3 b=b:3", "(none)"},
        {"<select multiple size=6><option>a</select>", HTMLElementType::FormMultiList, 6, "a=a:3",
         "(none)"},
        // Equal keys keep the first; labels lose their surrounding blanks.
        {"<select><option value=k>first<option value=k selected>second<option>  x y \n</select>",
         HTMLElementType::FormCombo, 0, "k=first:3 x y=x y:0", "second"},
        {"<select><option>same<option>same</select>", HTMLElementType::FormCombo, 0, "same=same:3",
         "(none)"},
        {"<select></select>", HTMLElementType::FormCombo, 0, "", "(none)"},
    };
    for (const auto &c : cases) {
        auto built = BuildHtml(std::string("<form>") + c.html + "</form>");
        auto controls = Controls(built->document());
        ASSERT_EQ(controls.size(), 1u) << c.html;
        HTMLElement *e = controls[0];
        EXPECT_EQ(e->type, c.kind) << c.html;
        EXPECT_EQ(e->control->rows, c.rows) << c.html;
        EXPECT_EQ(Options(e), c.options) << c.html;
        EXPECT_EQ(TextOf(built->document(), e), c.text) << c.html;
        EXPECT_EQ(e->control->widgetState, HTML_CONTROL_COMPLETE) << c.html;
    }
}

// Key and label are each cut to 512 characters on their own, and the item keeps its selected bits.
// Different letters are used so that a mix-up of the two would show.
TEST(Forms, LongOptionTextsAreCut) {
    std::string label(2000, 'l');
    std::string value(2000, 'v');
    auto built = BuildHtml("<select><option value=" + value + ">" + label + "</select>");
    std::string options = Options(Controls(built->document())[0]);
    EXPECT_EQ(options, std::string(512, 'v') + "=" + std::string(512, 'l') + ":3");
}

TEST(Forms, UnendedSelectsAndTextAreasAreCompleted) {
    // A SELECT open at the end of the document ends with it.
    auto select = BuildHtml("<form><select><option>a<option selected>b");
    auto controls = Controls(select->document());
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0]->control->widgetState, HTML_CONTROL_COMPLETE);
    // The last option has no end tag either, yet its label and its SELECTED mark must reach the
    // list; being marked, it also keeps the first option from becoming the default.
    EXPECT_EQ(Options(controls[0]), "a=a:0 b=b:3");

    // A SELECT in a SELECT ends the first.
    auto nested = BuildHtml("<select><option>a<select><option>b</select>");
    controls = Controls(nested->document());
    // The inner SELECT is a control of its own, next in the list. The exact match on "a=a:3" below
    // shows that its option `b` did not land in the first one.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0]->control->widgetState, HTML_CONTROL_COMPLETE);
    EXPECT_EQ(Options(controls[0]), "a=a:3");

    auto area = BuildHtml(
        "<form><textarea name=t cols=50 rows=7 wrap=PHYSICAL nohscroll>line 1\n  line 2</textarea>"
        "<textarea>default</textarea></form>");
    controls = Controls(area->document());
    ASSERT_EQ(controls.size(), 2u);
    HTMLFormControl *t = controls[0]->control;
    // The line break and the blanks that start the second line are kept as written, unlike option
    // labels, which are trimmed.
    EXPECT_EQ(TextOf(area->document(), controls[0]), "line 1\n  line 2");
    EXPECT_EQ(t->columns, 50);
    EXPECT_EQ(t->rows, 7);
    EXPECT_EQ(t->wrap, HTML_WRAP_PHYSICAL);
    EXPECT_EQ(t->scrollFlags, HTML_TEXTAREA_NOHSCROLL);
    EXPECT_EQ(t->widgetState, HTML_CONTROL_COMPLETE);
    // Without COLS and ROWS a text area is 40 by 4.
    EXPECT_EQ(controls[1]->control->columns, 40);
    EXPECT_EQ(controls[1]->control->rows, 4);
    EXPECT_EQ(TextOf(area->document(), controls[1]), "default");
}

TEST(Forms, ImageSubmitButtons) {
    auto built = BuildHtml(
        "<form><input type=image name=map src=btn.gif align=MIDDLE>"
        "<input type=IMAGE></form>",
        4096, "http://host/dir/page.html");
    HTMLDocument *document = built->document();
    auto controls = Controls(document);
    ASSERT_EQ(controls.size(), 2u);
    HTMLElement *button = controls[0];
    // The element is an Image that also carries a control, so code walking the control list meets
    // this type as well as the Form kinds.
    EXPECT_EQ(button->type, HTMLElementType::Image);
    EXPECT_EQ(button->image.state, HTML_IMAGE_INPUT);
    EXPECT_EQ(button->image.scrolling, 3);  // drawn in the page like an IMG
    EXPECT_EQ(button->align, 2);
    EXPECT_EQ(button->flags & (HTML_FLAG_LINK | HTML_FLAG_ISMAP), HTML_FLAG_LINK | HTML_FLAG_ISMAP);
    // `hrefOffset` holds this fixed label here, not an address, even though the link flag is set.
    EXPECT_EQ(std::string(HTML_TextAt(document, button->hrefOffset), button->hrefLength),
              "Submit form");
    EXPECT_EQ(TextOf(document, button), "Submit");  // what it reads without its picture
    // The slot is dereferenced next, so a missing one must stop the test. It holds the address
    // resolved against the page and points back to its element.
    ASSERT_NE(button->image.slot, nullptr);
    EXPECT_STREQ(button->image.slot->url, "http://host/dir/btn.gif");
    EXPECT_EQ(button->image.slot->element, button);
    EXPECT_NE(button->control->form, nullptr);

    EXPECT_EQ(controls[1]->image.slot, nullptr);  // nothing to fetch, still submits
    EXPECT_EQ(controls[1]->control->widgetState, HTML_CONTROL_COMPLETE);

    // Without ALIGN the value is 3, where MIDDLE above gave 2.
    EXPECT_EQ(controls[1]->align, 3);

    // An anchor NAME pending before an image button goes to the next text.
    auto anchored = BuildHtml("<a name=top></a><input type=image name=go src=b.gif>here");
    controls = Controls(anchored->document());
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0]->flags & HTML_FLAG_NAME, 0u);
    EXPECT_EQ(NameOf(anchored->document(), controls[0]), "go");
    // Other elements may stand between the button and the text, so the search goes on to the first
    // Text or the end of the list.
    HTMLElement *text = controls[0]->next;
    while (text && text->type != HTMLElementType::Text) text = text->next;
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->flags & HTML_FLAG_NAME);
    EXPECT_EQ(NameOf(anchored->document(), text), "top");
}

// Without its picture an image submit reads as an IMG does: its ALT text,
// else its value, else as a submit button without a VALUE; and it shows so.
TEST(Forms, AnImageSubmitReadsAsItsAltTextOrValue) {
    // The rows step down the order of choice: ALT wins over VALUE, an empty ALT counts as none and
    // gives "go", and with neither the text is "Submit". The last row has no SRC and still reads
    // as its ALT.
    struct {
        const char *html;
        const char *text;
    } cases[] = {
        {"<input type=image src=b.gif alt=\"Search now\" value=go>", "Search now"},
        {"<input type=image src=b.gif ALT=Find>", "Find"},
        {"<input type=image src=b.gif alt=\"\" value=go>", "go"},
        {"<input type=image name=map src=b.gif>", "Submit"},
        {"<input type=image alt=Send>", "Send"},
    };
    for (const auto &c : cases) {
        auto built = BuildHtml(std::string("<form>") + c.html + "</form>");
        auto controls = Controls(built->document());
        ASSERT_EQ(controls.size(), 1u) << c.html;
        EXPECT_EQ(TextOf(built->document(), controls[0]), c.text) << c.html;
        // This holds for every row, including the two whose text does not come from ALT.
        EXPECT_TRUE(HTML_ImageHasAltText(controls[0])) << c.html;
    }
}

// The names count up from f0, so finding f19999 in the last of 20000 places shows that new
// controls go to the end of the list and none is lost.
TEST(Forms, ManyControlsListInDocumentOrder) {
    std::string html = "<form>";
    for (int i = 0; i < 20000; i++) html += "<input name=f" + std::to_string(i) + ">";
    auto built = BuildHtml(html);
    auto controls = Controls(built->document());
    ASSERT_EQ(controls.size(), 20000u);
    EXPECT_EQ(NameOf(built->document(), controls[19999]), "f19999");
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so "30,5"
// gives 30. Null, empty and non-numeric texts all give 0, so a caller that must tell them apart
// has to look at the text itself. Large values saturate evenly at plus and minus 2147483647, so
// the result can be negated without overflow.
TEST(Forms, AttributeNumbers) {
    struct {
        const char *text;
        int32_t value;
    } cases[] = {{nullptr, 0},
                 {"", 0},
                 {"42", 42},
                 {"  -7x", -7},
                 {"+3", 3},
                 {"abc", 0},
                 {"30,5", 30},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647}};
    for (const auto &c : cases)
        EXPECT_EQ(HTML_AttributeNumber(c.text), c.value) << (c.text ? c.text : "(null)");
}

}  // namespace
