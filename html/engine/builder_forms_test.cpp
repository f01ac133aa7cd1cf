// The builder's dispatch to forms and tables, and the end of a document
// that leaves tables open.
#include <gtest/gtest.h>

#include <string>

#include "html/engine/build_test_support.h"
#include "html/engine/form.h"

namespace {

// Runs small pages through BuildHtml and checks what forms, ISINDEX and tables leave in the
// element list. Body gives that list as one string of element names, with texts in quotes, while
// the action test walks the elements themselves. The table test builds each page twice, once
// normally and once with a failing status, and expects the same elements.
struct SequenceCase {
    const char *html;
    const char *body;
};

TEST(BuilderForms, ControlsAndIsIndex) {
    // Option labels and the TEXTAREA's content belong to their controls, so they don't show up as
    // Text. ISINDEX alone makes a whole form between two rules.
    const SequenceCase cases[] = {
        {"<FORM ACTION=s.cgi METHOD=post><INPUT NAME=q VALUE=x><INPUT TYPE=submit></FORM>after",
         "BeginForm FormEdit FormSubmit EndForm \"after\""},
        {"<FORM><SELECT NAME=s><OPTION VALUE=1>One<OPTION SELECTED>Two</SELECT>"
         "<TEXTAREA NAME=t>a\r\nb</TEXTAREA></FORM>",
         "BeginForm FormCombo FormTextArea EndForm"},
        {"<ISINDEX ACTION=find>",
         "HorizontalRule \"String\" BeginForm FormEdit EndForm HorizontalRule"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(BuildHtml(c.html)->Body(), c.body);
    }
}

TEST(BuilderForms, ActionsResolveAgainstTheBase) {
    const struct {
        const char *html;
        const char *action;
    } cases[] = {
        {"<FORM ACTION=\"s.cgi\"><INPUT NAME=q></FORM>", "http://host/dir/s.cgi"},
        {"<FORM><INPUT NAME=q></FORM>", "http://host/dir/page.html"},
        {"<BASE HREF=\"http://b/x/\"><FORM ACTION=\"../s\"><INPUT NAME=q></FORM>", "http://b/s"},
        {"<ISINDEX ACTION=find>", "http://host/dir/find"},
        {"<ISINDEX>", "http://host/dir/page.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        auto built = BuildHtml(c.html);
        // BeginForm need not come first: ISINDEX puts a rule and a text before it.
        const HTMLElement *form = HTML_FirstElement(built->document()->elements);
        while (form && form->type != HTMLElementType::BeginForm) form = form->next;
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(std::string(HTML_TextAt(built->document(), form->hrefOffset), form->hrefLength),
                  c.action);
        const HTMLElement *edit = form->next;
        ASSERT_EQ(edit->type, HTMLElementType::FormEdit);
        ASSERT_NE(edit->control, nullptr);
        // The control points back to the BeginForm element itself, not to a copy.
        EXPECT_EQ(edit->control->form, form);
    }
}

// Whatever tables a document leaves open are closed at its end, innermost
// first, so nothing after them is lost; also when loading was stopped.
TEST(BuilderTables, OpenTablesCloseAtTheEnd) {
    // A </TABLE> also ends the open cell, but a row without a cell gets no EndCell.
    const SequenceCase cases[] = {
        {"<TABLE><TR><TD>a<TABLE><TR><TD>b",
         "BeginTable BeginCell \"a\" BeginTable BeginCell \"b\" EndCell EndTable EndCell EndTable"},
        {"<TABLE><TR><TD>a</TABLE>after", "BeginTable BeginCell \"a\" EndCell EndTable \"after\""},
        {"<TABLE><TR>", "BeginTable EndTable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        auto built = BuildHtml(c.html);
        EXPECT_EQ(built->Body(), c.body);
        EXPECT_EQ(built->document()->tableStack.count, 0);
        auto stopped = BuildHtml(c.html, 4096, "http://host/", -5);
        EXPECT_EQ(stopped->Body(), c.body);
        EXPECT_EQ(stopped->document()->complete, 0);
    }
}

}  // namespace
