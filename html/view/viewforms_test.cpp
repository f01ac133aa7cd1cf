// Forms on a private X server: the widgets of every control, typing into
// them with xdotool, the exact requests of GET and POST submissions, image
// submits and ISINDEX, Return in a form's only field, values kept while the
// view is hidden and shown, reset, and the controls printed with their
// values.
#include <gtest/gtest.h>

#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <string>
#include <vector>

#include "html/engine/options.h"
#include "html/engine/print.h"
#include "html/view/options.h"
#include "html/view/forms.h"
#include "html/view/viewscreen_test_support.h"
#include "print/fonts.h"
#include "print/print_test_support.h"
#include "print/ps_device.h"

namespace {

using viewtest::HtmlViewScreen;

// The one %s takes the form's method in Form(), so any other percent sign added here would have to
// be doubled. The set covers the cases a submission must tell apart: a value with a space and an
// ampersand, a check box without a value, options with and without one, two submit buttons of the
// same name, and a field after the form's end that must not be sent.
const char kForm[] =
    "<form action=\"http://example.org/cgi\" method=%s>"
    "<input name=q value=\"a b&amp;c\"> <input type=password name=pw>"
    "<input type=checkbox name=c1 checked><input type=checkbox name=c2 value=yes>"
    "<input type=radio name=r value=1 checked><input type=radio name=r value=2>"
    "<select name=s><option>one<option value=2>two<option>three</select>"
    "<select name=m multiple size=3><option selected>a<option>b<option selected>c</select>"
    "<textarea name=t rows=2 cols=10>x</textarea><input type=hidden name=h value=\"h i\">"
    "<input type=submit name=go value=Go><input type=submit name=go value=Stop>"
    "<input type=reset><input type=image name=map src=i.gif>"
    "</form><input name=after value=no>";

// Fixture that finds controls by type and position, works their widgets with real X input or
// direct Motif calls, and reads the outcome from the loads that host_ recorded.
class HtmlViewForms : public HtmlViewScreen {
  protected:
    // snprintf cuts the text off silently at the buffer's size, so kForm with its method must stay
    // below 2048 bytes.
    std::string Form(const char *method) {
        char html[2048];
        std::snprintf(html, sizeof html, kForm, method);
        return html;
    }

    // The control elements of the document in order.
    std::vector<HTMLElement *> Controls() {
        std::vector<HTMLElement *> controls;
        // The chain belongs to the document, not to one form, so it also yields hidden and image
        // inputs and fields outside any form.
        for (HTMLElement *e = page_->document()->controls; e; e = e->control->nextControl)
            controls.push_back(e);
        return controls;
    }
    // nth counts from zero among controls of that type only, because the decrement is reached only
    // when the type matches. With kForm, FormSubmit and 1 pass over Go, leaving nth at 0, and
    // return Stop. The result is null when there are too few, and WidgetOf must not be given that.
    HTMLElement *Control(HTMLElementType type, int nth = 0) {
        for (HTMLElement *e : Controls())
            if (e->type == type && nth-- == 0) return e;
        return nullptr;
    }
    // The widget is null while the view is hidden and is made anew when it shows, so ask again
    // after each Activate instead of keeping the result.
    Widget WidgetOf(HTMLElement *element) { return static_cast<Widget>(element->control->widget); }

    // Clicks into a widget and types the text there; a last line feed
    // presses Return.
    void Type(Widget widget, std::string text) {
        // The line feed is taken off because Return goes out as a key of its own after the text.
        // The rest is put between single quotes for xdotool, so it must not contain one.
        const bool enter = !text.empty() && text.back() == '\n';
        if (enter) text.pop_back();
        int x, y;
        Window child;
        // xdotool moves the pointer in root window coordinates. The point 4,4 lies at the widget's
        // left edge, which puts the cursor before the existing text: typing "zz" into "a b&c"
        // gives "zza b&c".
        XTranslateCoordinates(app_.display, XtWindow(widget), DefaultRootWindow(app_.display), 4, 4,
                              &x, &y, &child);
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        // The click has to be handled and the focus moved before the keys arrive, or they would go
        // elsewhere.
        Settle(150);
        Xdotool("type --delay 20 '" + text + "'");
        if (enter) Xdotool("key Return");
        Settle(300);
    }

    // Fills the controls the way a user does, without the text field.
    void Change() {
        // Typed with real keys, since the field shows asterisks and the true text has to be
        // gathered while it is entered.
        Type(WidgetOf(Control(HTMLElementType::FormPassword)), "abc");
        XmToggleButtonSetState(WidgetOf(Control(HTMLElementType::FormCheckBox, 1)), True, False);
        // The last argument True runs the value-changed callbacks, as a click would; the check box
        // above is set without them. Afterwards only the second button may count, which the tests
        // see as r=2.
        XmToggleButtonSetState(WidgetOf(Control(HTMLElementType::FormRadio, 1)), True, True);
        HTMLFormControl *combo = Control(HTMLElementType::FormCombo)->control;
        // XmNchildren hands out the menu's own array, which must not be freed. Index 2 is the
        // third option, "three", and making it the menu history makes it the chosen one.
        WidgetList buttons = nullptr;
        XtVaGetValues(static_cast<Widget>(combo->innerWidget), XmNchildren, &buttons, nullptr);
        XtVaSetValues(static_cast<Widget>(combo->widget), XmNmenuHistory, buttons[2], nullptr);
        Widget list =
            static_cast<Widget>(Control(HTMLElementType::FormMultiList)->control->innerWidget);
        // Under the multiple policy, selecting a position adds it to what is already selected.
        // List positions count from 1, so 2 is "b", which joins "a" and "c" from the markup. The
        // extended policy is put back afterwards.
        XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
        XmListSelectPos(list, 2, False);
        XtVaSetValues(list, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
    }

    // The loads the page asked for besides its objects.
    std::vector<viewtest::Load> Submissions() {
        // The list is built anew from all loads since the test began, so a second submission is
        // found at index 1 and the first stays at 0.
        std::vector<viewtest::Load> loads;
        for (const viewtest::Load &l : host_.loads)
            if (l.target != "_subview") loads.push_back(l);
        return loads;
    }

    void Press(HTMLElement *button) {
        // Calls the activate callbacks directly with null call data, so the button need not be
        // under the pointer or even in the visible part of the page.
        XtCallCallbacks(WidgetOf(button), XmNactivateCallback, nullptr);
        Settle(100);
    }
};

TEST_F(HtmlViewForms, GetSubmissionsCarryEveryControlInOrder) {
    Show(Form("get"));
    ASSERT_NE(Control(HTMLElementType::FormEdit), nullptr);
    for (HTMLElement *e : Controls()) {
        // Hidden and image inputs are in the control list but are not required to have a widget.
        if (e->type != HTMLElementType::Hidden && e->type != HTMLElementType::Image) {
            EXPECT_NE(e->control->widget, nullptr) << static_cast<int>(e->type);
        }
    }
    Change();
    // The widget holds only asterisks, while the query below carries "abc": the typed password
    // must be kept apart from the widget's text.
    EXPECT_EQ(std::string(XmTextFieldGetString(WidgetOf(Control(HTMLElementType::FormPassword)))),
              "***");
    Press(Control(HTMLElementType::FormSubmit, 1));
    ASSERT_EQ(Submissions().size(), 1u);
    // The pairs follow the order of the markup. "a b&c" becomes a+b%26c, c1 without a value sends
    // "on", option "three" sends its text, and the list sends one pair for each selected row. Of
    // the two submit buttons only the pressed one appears, and the field after the form is absent.
    EXPECT_EQ(Submissions()[0].url,
              "http://example.org/"
              "cgi?q=a+b%26c&pw=abc&c1=on&c2=yes&r=2&s=three&m=a&m=b&m=c&t=x&h=h+i&go=Stop");
    EXPECT_EQ(Submissions()[0].target, "_self");
    // A password in a GET query is marked so that it stays private.
    EXPECT_EQ(Submissions()[0].flags, 4u | VIEW_LOAD_SECRET_QUERY);
}

TEST_F(HtmlViewForms, PostSubmissionsSendTheirPairsAsTheBody) {
    // Stands in for Host::LoadURL, which does not record a request's body. Here method, URL,
    // content type, body, flags and target are joined into one text in calls.
    struct Posted {
        static int Load(void *c, void *, void *, LoadRequest *load, uint32_t flags,
                        const char *target, intptr_t) {
            viewtest::Host *host = viewtest::Host::Of(c);
            // Loads without a body are accepted but not recorded.
            if (!load->post) return 1;
            host->calls.push_back(std::string(load->method) + " " + load->url + " " +
                                  load->post->content_type + " [" +
                                  std::string(load->post->data, load->post->length) + "] " +
                                  std::to_string(flags) + " " + target);
            return 1;
        }
    };
    // A copy with one entry replaced leaves the shared table as it is for the other tests. It is
    // static because page_ belongs to the fixture and its view outlives this function.
    static ViewHost table = *viewtest::Host::Table();
    table.LoadURL = Posted::Load;
    // With a null host, the page skips its own SetHost, which would install the standard table.
    // ShowIn has to come before Begin, since the parent is read when the view is made.
    page_ = std::make_unique<viewtest::Page>(nullptr, "http://example.org/dir/page.html",
                                             RECT{0, 600, 0, 400});
    page_->ShowIn(&form_);
    page_->Begin();
    // The view exists once Begin returns, and no bytes have been written yet, so every load of the
    // page goes through the replaced entry. The later Load finds the stream open and does not
    // begin again.
    HVIEW_Interface.SetHost(page_->handle(), &host_, &table);
    HVIEW_Interface.Activate(page_->handle(), 1);
    page_->Load(Form("post"));
    ASSERT_TRUE(Pump([&] { return Viewable(page_->view()->area); }));
    Settle();
    Type(WidgetOf(Control(HTMLElementType::FormTextArea)), "y");
    Press(Control(HTMLElementType::FormSubmit, 0));
    ASSERT_FALSE(host_.calls.empty());
    // The last call is compared because status and size texts share the list. "y" typed before "x"
    // gives t=yx, the untouched password is sent empty, the unchecked c2 is left out, and the
    // flags are a plain 4 without the secret query mark that the GET form gets.
    EXPECT_EQ(host_.calls.back(),
              "POST http://example.org/cgi application/x-www-form-urlencoded "
              "[q=a+b%26c&pw=&c1=on&r=1&s=one&m=a&m=c&t=yx&h=h+i&go=Go] 4 _self");
}

TEST_F(HtmlViewForms, ImageSubmitsAddTheirClickAndReturnSubmitsAnOnlyField) {
    Show(
        "<form action=http://example.org/find><input name=q value=w><input type=hidden name=k "
        "value=v>"
        "<input type=image name=map src=i.gif></form>"
        "<form action=http://example.org/two><input name=a><input type=submit></form>"
        "<input name=loose>");
    HTMLElement *image = Control(HTMLElementType::Image);
    ASSERT_NE(image, nullptr);
    const HTMLClickPoint click = {10, 20};
    // Hands the click point over directly instead of clicking; 10 and 20 must come back as map.x
    // and map.y after the form's other pairs.
    HTML_SubmitForm(page_->view(), image, &click);
    ASSERT_EQ(Submissions().size(), 1u);
    EXPECT_EQ(Submissions()[0].url, "http://example.org/find?q=w&k=v&map.x=10&map.y=20");

    // Return in the only field of the first form submits it, without x and y.
    Type(WidgetOf(Control(HTMLElementType::FormEdit, 0)), "x\n");
    ASSERT_EQ(Submissions().size(), 2u);
    // "x" typed before "w" gives xw. The hidden input does not keep q from being the form's only
    // field, and without a click the image adds nothing.
    EXPECT_EQ(Submissions()[1].url, "http://example.org/find?q=xw&k=v");
    // A field next to a submit button, or before any form, does nothing.
    Type(WidgetOf(Control(HTMLElementType::FormEdit, 1)), "z\n");
    Type(WidgetOf(Control(HTMLElementType::FormEdit, 2)), "z\n");
    EXPECT_EQ(Submissions().size(), 2u);
}

// Whether a check box or a radio button is checked shows over an area a
// user sees at once: the indicator is as tall as the page's text.
TEST_F(HtmlViewForms, CheckBoxesAndRadioButtonsShowTheirStateAsTallAsTheText) {
    Show(
        "<body bgcolor=\"#ffffff\"><form><p>Text <input type=checkbox name=c> and "
        "<input type=radio name=r value=1> more text</form>");
    const SystemFont *font = HTML_DefaultFont(page_->document());
    ASSERT_NE(font, nullptr);
    // The widget's pixels, none before it shows.
    auto pixels = [&](Widget widget) {
        std::vector<unsigned long> all;
        // XGetImage on a window that is not viewable is an X error, so an empty result stands for
        // "not yet" and lets the Pump below try again.
        if (!Viewable(widget)) return all;
        Dimension width = 0, height = 0;
        XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, nullptr);
        XImage *image =
            XGetImage(app_.display, XtWindow(widget), 0, 0, width, height, AllPlanes, ZPixmap);
        // A failed XGetImage returns null and leaves the result empty. The mask keeps the low 24
        // bits, so unused high bits cannot make two equal pixels differ.
        for (int y = 0; image && y < image->height; y++)
            for (int x = 0; x < image->width; x++) all.push_back(XGetPixel(image, x, y) & 0xffffff);
        if (image) XDestroyImage(image);
        return all;
    };
    for (HTMLElementType type : {HTMLElementType::FormCheckBox, HTMLElementType::FormRadio}) {
        SCOPED_TRACE(static_cast<int>(type));
        HTMLElement *element = Control(type);
        ASSERT_NE(element, nullptr);
        Widget widget = WidgetOf(element);
        ASSERT_TRUE(Pump([&] { return !pixels(widget).empty(); }));
        Dimension indicator = 0, height = 0;
        XtVaGetValues(widget, XmNindicatorSize, &indicator, XmNheight, &height, nullptr);
        EXPECT_EQ(indicator, font->height);
        EXPECT_GE(height, indicator);
        // The layout must have reserved exactly the height the widget took, or the line and the
        // control would not fit each other.
        EXPECT_EQ(element->rect.bottom - element->rect.top, height);

        // Unchecked and checked differ over at least 40 pixels.
        const std::vector<unsigned long> off = pixels(widget);
        XmToggleButtonSetState(widget, True, False);
        Settle(200);
        const std::vector<unsigned long> on = pixels(widget);
        // The loop below indexes both captures with one counter, so a widget that changed size has
        // to stop the test here.
        ASSERT_EQ(on.size(), off.size());
        int differing = 0;
        for (size_t i = 0; i < on.size(); i++) differing += on[i] != off[i];
        EXPECT_GE(differing, 40);
    }
}

// A text size chosen while the page is shown sizes the indicators to the
// new text, and the controls lie where a fresh load at that size puts them
// (the indicators kept their first size, and every control after them on
// the line moved).
TEST_F(HtmlViewForms, ATextSizeChangeFitsTheIndicatorsAsAFreshLoadDoes) {
    const std::string html =
        "<body bgcolor=\"#ffffff\"><form><p><input type=checkbox name=c> Text "
        "<input type=radio name=r value=1> more <input name=q> text</form>";
    auto boxes = [&] {
        // One row for each control: the element's left, top, right and bottom, then the widget's
        // width, height and indicator size. Index 6 is therefore the indicator, which stays 0 for
        // the text field.
        std::vector<std::vector<int32_t>> all;
        for (HTMLElement *e : Controls()) {
            Dimension width = 0, height = 0, indicator = 0;
            XtVaGetValues(WidgetOf(e), XmNwidth, &width, XmNheight, &height, nullptr);
            if (e->type == HTMLElementType::FormCheckBox || e->type == HTMLElementType::FormRadio)
                XtVaGetValues(WidgetOf(e), XmNindicatorSize, &indicator, nullptr);
            all.push_back({e->rect.left, e->rect.top, e->rect.right, e->rect.bottom, width, height,
                           indicator});
        }
        return all;
    };
    Show(html);
    const auto before = boxes();
    ASSERT_EQ(HTML_OptionsInterface.SetOption("iUserTextSize", "4"), 1);
    // Setting the option alone does not tell the shown page; this command does. The boxes are read
    // straight afterwards without pumping events, so the controls must have been fitted by the
    // time it returns.
    ASSERT_EQ(page_->Command(VIEW_CMD_OPTIONS_CHANGED, nullptr), 1);
    const auto changed = boxes();
    const SystemFont *font = HTML_DefaultFont(page_->document());
    ASSERT_NE(font, nullptr);
    // Loads the same markup again while the larger size is still set, as the reference for the
    // changed page.
    Show(html);
    const auto fresh = boxes();
    // The option outlives the page, so it is set back before the checks below, where a failed
    // ASSERT would leave the function.
    HTML_OptionsInterface.SetOption("iUserTextSize", "2");

    ASSERT_EQ(changed.size(), 3u);
    // Guards against an empty success: if the size had no effect, the changed and fresh boxes
    // would agree anyway.
    EXPECT_NE(before[0][6], fresh[0][6]) << "the larger size made no taller indicator";
    EXPECT_EQ(changed[0][6], font->height);
    for (size_t i = 0; i < changed.size() && i < fresh.size(); i++)
        EXPECT_EQ(changed[i], fresh[i]) << "control " << i;
}

// The handler ended and started again on another display makes its
// controls there, in fonts of that display.
TEST_F(HtmlViewForms, AHandlerStartedAgainOnAnotherDisplayMakesItsControlsThere) {
#if !defined(__SANITIZE_ADDRESS__)
    // The toolkit keeps caches per display keyed by the Display's address,
    // which a plain build's allocator hands the next display again: only the
    // sanitizer's allocator, which never reuses it at once, shows the
    // handler's own part.
    GTEST_SKIP() << "a second display in one process needs the sanitizer build";
#endif
    Show(Form("get"));
    // Ends the fixture by hand so that SetUp can run a second time in one test; gtest's own
    // TearDown at the end then serves the second display. form_ is cleared because it belonged to
    // the first one.
    TearDown();
    form_ = nullptr;
    app_ = viewtest::ScreenStart{};  // the first display closes
    SetUp();
    Show(Form("get"));
    // Waits until the server has handled every request, so that an X error caused by a resource of
    // the old display turns up here.
    XSync(app_.display, False);
    for (HTMLElement *e : Controls()) {
        if (e->type != HTMLElementType::Hidden && e->type != HTMLElementType::Image) {
            EXPECT_NE(e->control->widget, nullptr) << static_cast<int>(e->type);
        }
    }
    // Motif returns a newly allocated copy, which the caller releases with XtFree.
    char *text = XmTextFieldGetString(WidgetOf(Control(HTMLElementType::FormEdit)));
    EXPECT_STREQ(text, "a b&c");
    XtFree(text);
}

TEST_F(HtmlViewForms, IsindexQueriesTheDocumentWithoutItsQuery) {
    // Made by hand so that the page's URL already has a query, which the submission has to
    // replace.
    page_ = std::make_unique<viewtest::Page>(&host_, "http://example.org/search?old=1",
                                             RECT{0, 600, 0, 400});
    page_->ShowIn(&form_);
    page_->Load("<isindex prompt=\"Search:\">");
    ASSERT_TRUE(Pump([&] { return Viewable(page_->view()->area); }));
    Settle();
    HTMLElement *field = Control(HTMLElementType::FormEdit);
    ASSERT_NE(field, nullptr);
    Type(WidgetOf(field), "two words\n");
    ASSERT_EQ(Submissions().size(), 1u);
    // The old query is dropped and the words follow the question mark without a field name, the
    // space as a plus sign.
    EXPECT_EQ(Submissions()[0].url, "http://example.org/search?two+words");
}

TEST_F(HtmlViewForms, ValuesSurviveHidingAndResetBringsTheDefaultsBack) {
    Show(Form("get"));
    Type(WidgetOf(Control(HTMLElementType::FormEdit)), "zz");
    Change();
    // State 2 hides the view and takes the widgets away, as the next check shows, so the values
    // have to be kept outside them until state 1 makes new ones.
    HVIEW_Interface.Activate(page_->handle(), 2);
    EXPECT_EQ(Control(HTMLElementType::FormEdit)->control->widget, nullptr);
    HVIEW_Interface.Activate(page_->handle(), 1);
    ASSERT_TRUE(Pump([&] { return Viewable(page_->view()->area); }));
    Settle();
    // The elements stay the same through hiding and showing; Press looks up their current widgets
    // itself.
    HTMLElement *reset = Control(HTMLElementType::FormReset);
    HTMLElement *go = Control(HTMLElementType::FormSubmit, 0);
    Press(go);
    ASSERT_EQ(Submissions().size(), 1u);
    const std::string url = Submissions()[0].url;
    // Covers the text put before the old value, the masked password, and each kind of choice made
    // in Change().
    EXPECT_NE(url.find("q=zza+b%26c&pw=abc&c1=on&c2=yes&r=2&s=three&m=a&m=b&m=c"),
              std::string::npos)
        << url;
    Press(reset);
    Press(go);
    ASSERT_EQ(Submissions().size(), 2u);
    // Reset itself sends nothing, so this is only the second submission. It carries the values of
    // the markup, not those the widgets were remade with.
    EXPECT_EQ(Submissions()[1].url,
              "http://example.org/cgi?q=a+b%26c&pw=&c1=on&r=1&s=one&m=a&m=c&t=x&h=h+i&go=Go");
}

// The printed form shows what its controls hold now.
TEST_F(HtmlViewForms, PrintedControlsShowTheirValues) {
    Show(Form("get"));
    Type(WidgetOf(Control(HTMLElementType::FormEdit)), "typed ");
    Change();
    // Passed to PrintPage as the device's context, so each drawing function below gets it back as
    // its first argument.
    struct Recorder {
        std::vector<std::string> texts;
        int crosses = 0;
        static Recorder *Of(void *d) { return static_cast<Recorder *>(d); }
    } recorder;
    // Entries not set below stay null, so a device function that printing newly comes to use needs
    // a stub here as well.
    PrintDevice device = {};
    device.GetResolution = [](void *, PS_Size *out) {
        *out = PS_Size{72, 72};
        return 1;
    };
    device.Translate = [](void *, int32_t, int32_t) { return 1; };
    device.PushClipRectangle = [](void *, const RECT *) { return 1; };
    device.PopClipRectangle = [](void *) { return 1; };
    // The font is only the size dressed up as a pointer. The other stubs ignore it, and it must
    // never be dereferenced.
    device.GetFont = [](void *, uint32_t, const char *, int32_t size, PS_Font **font) {
        *font = reinterpret_cast<PS_Font *>(static_cast<intptr_t>(size));
        return 1;
    };
    // Every character is 6 wide and 12 high, so "***" measures 18 by 12 and the layout does not
    // depend on installed fonts.
    device.TextExtent = [](void *, PS_Font *, const char *, int32_t n, PS_Size *out) {
        *out = PS_Size{6 * n, 12};
        return 1;
    };
    device.GetFontMetrics = [](void *, PS_Font *, PS_Metrics *out) {
        *out = PS_Metrics{10, 2, 12, 0};
        return 1;
    };
    // The text comes with a length, so exactly n bytes are stored. Each call makes one entry, and
    // since printed() compares whole entries, a value must be drawn in a single call to be found.
    device.DrawText = [](void *d, uint32_t, PS_Font *, const PS_Color *, const void *,
                         const char *text, int32_t n, const PS_Point *, const RECT *) {
        Recorder::Of(d)->texts.emplace_back(text, n);
        return 1;
    };
    // Counts polylines, not whole crosses: the 4 expected below are two for each of the two
    // checked boxes.
    device.DrawPolyline = [](void *d, const PS_Color *, const PS_Point *, int32_t) {
        Recorder::Of(d)->crosses++;
        return 1;
    };
    device.DrawRectangle = [](void *, uint32_t, const PS_Color *, const RECT *, const PS_Point *) {
        return 1;
    };
    device.FillPolygon = [](void *, const PS_Color *, const PS_Point *, int32_t) { return 1; };
    device.DrawEllipse = [](void *, const PS_Color *, const RECT *, const PS_Point *,
                            const PS_Point *) { return 1; };
    device.FillEllipse = [](void *, const PS_Color *, const RECT *, const PS_Point *,
                            const PS_Point *) { return 1; };

    void *print = nullptr;
    ASSERT_EQ(HVIEW_Interface.PrintBegin(page_->handle(), 1, &print), 1);
    // The area is 2000 high so that the whole form fits in one PrintPage call.
    const int32_t rect[4] = {0, 0, 540, 2000}, size[2] = {540, 2000};
    int result = -1;
    ASSERT_EQ(
        HVIEW_Interface.PrintPage(page_->handle(), print, &device, &recorder, rect, size, &result),
        1);
    HVIEW_Interface.PrintEnd(page_->handle(), print);
    auto printed = [&](const std::string &text) {
        for (const std::string &t : recorder.texts)
            if (t == text) return true;
        return false;
    };
    EXPECT_TRUE(printed("typed a b&c")) << recorder.texts.size();
    EXPECT_TRUE(printed("***"));
    EXPECT_TRUE(printed("three"));
    EXPECT_TRUE(printed("Stop"));
    EXPECT_TRUE(printed("x"));
    EXPECT_EQ(recorder.crosses, 4);  // both check boxes set
}

// The same form through the PostScript device, read back by ghostscript.
TEST_F(HtmlViewForms, PostScriptOfAFormHoldsItsValues) {
    if (access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "ghostscript is needed";
    Show(Form("get"));
    Type(WidgetOf(Control(HTMLElementType::FormEdit)), "typed ");
    Change();

    print_test::MemoryJob job;
    PS_Device &device = job.device;
    // PrintPage supplies only the page's contents, so the test writes the page's frame. The save
    // and mark opened here are undone by cleartomark and restore after printing, whatever the page
    // left on the stack.
    std::fputs("%%Page: 1 1\n/saveobj save def mark\n", job.out);
    PS_DeviceTable.Translate(&device, 36, 36);
    void *print = nullptr;
    ASSERT_EQ(HVIEW_Interface.PrintBegin(page_->handle(), 1, &print), 1);
    const int32_t rect[4] = {0, 0, 540, 720}, size[2] = {540, 720};
    int result = -1;
    // The real device table with the job's device takes the place of the stubs and recorder used
    // in the test above.
    ASSERT_EQ(HVIEW_Interface.PrintPage(page_->handle(), print, &PS_DeviceTable, &device, rect,
                                        size, &result),
              1);
    HVIEW_Interface.PrintEnd(page_->handle(), print);
    std::fputs("cleartomark showpage saveobj restore\n%%Trailer\nrestore\n%%Pages: 1\n", job.out);
    // Taken only after the trailer is written, so that ghostscript gets a complete document.
    const std::string postscript = job.Finish();
    int status = -1;
    std::string text = print_test::GhostscriptText(postscript, &status);
    EXPECT_EQ(status, 0) << text;
    // Ghostscript returns the text of the whole page, so the values are looked for as parts of it
    // and not as exact entries.
    for (const char *value : {"typed a b&c", "***", "three", "Stop", "Go"})
        EXPECT_NE(text.find(value), std::string::npos) << value << " missing from:\n" << text;
}

}  // namespace
