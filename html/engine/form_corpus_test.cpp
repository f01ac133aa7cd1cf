// Form controls of the installed HTML pages and of a generated page of every
// kind, built by the form builder, against a second reading of their kinds
// and defaults made with python3's html.parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "html/engine/build_test_support.h"
#include "html/engine/corpus_test_support.h"
#include "html/engine/document.h"
#include "html/engine/form.h"
#include "runtime/dict.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Prints, per page, each control as kind:name:default, where the default is
// the value text of an INPUT (with checked state) or the number of distinct
// options of a SELECT.
const char kControlReader[] = R"PY(
import re, sys
from html.parser import HTMLParser

INPUTS = {'password': 'password', 'checkbox': 'checkbox', 'radio': 'radio', 'submit': 'submit',
          'reset': 'reset', 'hidden': 'hidden', 'image': 'image'}

def number(text):
    m = re.match(r'\s*([+-]?\d+)', text or '')
    return int(m.group(1)) if m else 0

class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.controls = []
        self.select = None
        self.option = None

    def flush(self):
        if self.select is not None and self.option is not None:
            value, text = self.option
            key = value if value is not None else text.strip(' \t\r\n\f\v')
            self.select['keys'].setdefault(key[:512], True)
        self.option = None

    def end_select(self):
        if self.select is not None:
            self.flush()
            s = self.select
            self.controls.append('%s:%s:%d' % (s['kind'], s['name'], len(s['keys'])))
        self.select = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        name = a.get('name') or '-'
        if tag == 'input':
            kind = INPUTS.get((a.get('type') or '').lower(), 'edit')
            value = a.get('value')
            if value is None:
                value = {'checkbox': 'on', 'submit': 'Submit', 'reset': 'Reset'}.get(kind)
            if kind == 'image':
                value = '-'
            checked = '+' if 'checked' in a and kind in ('checkbox', 'radio') else ''
            self.controls.append('%s:%s:%s%s' % (kind, name, value if value is not None else '(none)', checked))
        elif tag == 'select':
            self.end_select()
            size = number(a.get('size')) if 'size' in a else 1
            kind = 'multilist' if 'multiple' in a else ('list' if size > 1 else 'combo')
            self.select = {'kind': kind, 'name': name, 'keys': {}}
        elif tag == 'option':
            self.flush()
            if self.select is not None:
                self.option = (a.get('value'), '')
        elif tag == 'textarea':
            self.controls.append('textarea:%s' % name)

    def handle_endtag(self, tag):
        if tag == 'select':
            self.end_select()

    def handle_data(self, data):
        if self.option is not None:
            value, text = self.option
            text += ''.join(ch for ch in data if ch not in '\r\n')
            self.option = (value, text.lstrip(' ') if not text.strip(' ') else text)

for path in sys.stdin.read().splitlines():
    with open(path, 'rb') as f:
        text = f.read().decode('latin-1')
    r = Reader()
    r.feed(text)
    r.close()
    r.end_select()
    print(path + '\t' + '|'.join(r.controls))
)PY";

using testsupport::ReadFile;

using corpus_test::Lower;

// The substring test only picks candidates. A match inside a comment or script does no harm,
// because both readings see the same page and an empty control list is a valid answer.
std::vector<std::string> PagesWithControls() {
    return corpus_test::PagesWhere(300 * 1024, [](const std::string &text) {
        return text.find("<input") != std::string::npos ||
               text.find("<select") != std::string::npos ||
               text.find("<textarea") != std::string::npos;
    });
}

// A page of every kind of control with the attribute forms pages use.
std::string GeneratedPage() {
    // NULL leaves the attribute out, which differs from the empty value in the next table. "text",
    // "bogus" and "file" should all end up as plain fields, and the mixed case tests that case is
    // ignored. The draws below, next(12) and next(5), must match the lengths of these tables.
    const char *types[] = {nullptr,  "text",  "TEXT",   "Password", "checkbox", "radio",
                           "submit", "RESET", "hidden", "image",    "bogus",    "file"};
    const char *values[] = {nullptr, "", "plain", "a &amp; b", "with space "};
    std::string html = "<html><body><form action=go method=post>\n";
    // The fixed seed makes every call return the same page. The test depends on this: it writes
    // one call's result to disk for the Python reader and builds the document from another.
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        // Unsigned arithmetic wraps by definition, and the upper 16 bits are used for the draw.
        // From seed 7 the first step gives 3429651764, whose upper half is 52332; modulo 4 that is
        // 0, so the page begins with an INPUT.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 400; i++) {
        switch (next(4)) {
        // Two of the four draws lead here, so about half of the 400 items are INPUTs and a quarter
        // each are SELECTs and TEXTAREAs.
        case 0:
        case 1: {
            html += "<input name=n" + std::to_string(i);
            if (const char *type = types[next(12)]) html += std::string(" type=") + type;
            if (const char *value = values[next(5)])
                html += std::string(" value=\"") + value + "\"";
            if (next(3) == 0) html += " checked";
            html += ">\n";
            break;
        }
        case 2: {
            // No size, 0 and 1 should give a combo, 2 and 5 a list, and MULTIPLE overrides them
            // all.
            static const char *sizes[] = {"", " size=0", " size=1", " size=2", " size=5"};
            html += std::string("<select name=s") + std::to_string(i) + sizes[next(5)] +
                    (next(3) == 0 ? " multiple" : "") + ">";
            // Up to four options draw from three values and three labels, so keys often repeat
            // within one SELECT and the count of distinct options is put to the test. Zero options
            // also occurs.
            unsigned options = next(5);
            for (unsigned o = 0; o < options; o++) {
                html += "<option";
                if (next(2)) html += " value=v" + std::to_string(next(3));
                if (next(4) == 0) html += " selected";
                // Blanks around the label and the line end after it must not reach the key: an
                // option without VALUE should count as "label 1", for example. No end tag is
                // written, so the next OPTION or the end of the SELECT has to close it.
                html += ">  label " + std::to_string(next(3)) + " \n";
            }
            html += "</select>\n";
            break;
        }
        default:
            // The comparison covers only a TEXTAREA's kind and name; its rows and its text are
            // there to be parsed, not checked.
            html += "<textarea name=t" + std::to_string(i) + " rows=3>text " + std::to_string(i) +
                    "</textarea>\n";
            break;
        }
    }
    return html + "</form></body></html>\n";
}

// Runs the Python reader over all pages at once and maps each path to its control string. The
// reader echoes the path exactly as it was given, so the caller can look pages up by the same
// string.
std::map<std::string, std::string> ReferenceControls(const std::vector<std::string> &pages) {
    std::map<std::string, std::string> controls;
    std::string out = testsupport::RunPython(kControlReader, testsupport::Lines(pages));
    // Only whole lines count: a reading cut short loses its last page.
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = out.substr(start, end - start);
        size_t tab = line.find('\t');
        // The split is at the first tab, and a line without one is dropped. A page without
        // controls still has its tab and gets an empty entry, so it counts towards the total that
        // the test checks.
        if (tab != std::string::npos) controls[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return controls;
}

// The words have to equal those the Python reader prints. Hidden and Image are settled by element
// type first, as a hidden input has no control kind of its own; "?" matches none of the reader's
// words and so shows up as a mismatch.
const char *KindName(HTMLElementType type) {
    if (type == HTMLElementType::Hidden) return "hidden";
    if (type == HTMLElementType::Image) return "image";
    switch (HTML_ControlKindOf(type)) {
    case HTMLControlKind::Edit:
        return "edit";
    case HTMLControlKind::Password:
        return "password";
    case HTMLControlKind::CheckBox:
        return "checkbox";
    case HTMLControlKind::Radio:
        return "radio";
    case HTMLControlKind::Submit:
        return "submit";
    case HTMLControlKind::Reset:
        return "reset";
    case HTMLControlKind::Combo:
        return "combo";
    case HTMLControlKind::List:
        return "list";
    case HTMLControlKind::MultiList:
        return "multilist";
    case HTMLControlKind::TextArea:
        return "textarea";
    case HTMLControlKind::NoControl:
        break;
    }
    return "?";
}

// Writes the built controls in the reader's format, joined by "|" in list order, such as
// "checkbox:n7:on+|combo:s8:3". Order matters as much as content, so a control linked in the wrong
// place fails the comparison too.
std::string OurControls(const std::string &html) {
    auto built = BuildHtml(html);
    HTMLDocument *document = built->document();
    std::string out;
    // Elements enter this list only with a record, so `control` can be followed without a test.
    for (HTMLElement *e = document->controls; e; e = e->control->nextControl) {
        if (!out.empty()) out += "|";
        std::string name = e->nameOffset >= 0
                               ? std::string(HTML_TextAt(document, e->nameOffset), e->nameLength)
                               : "";
        // An empty name and an absent one both print as "-", as they do in the reader.
        out += std::string(KindName(e->type)) + ":" + (name.empty() ? "-" : name);
        if (e->type == HTMLElementType::Image) {
            // The text of an image button may come from ALT, VALUE or a fallback, which the reader
            // does not work out; both sides print "-" instead.
            out += ":-";
            continue;
        }
        switch (HTML_ControlKindOf(e->type)) {
        case HTMLControlKind::TextArea:
            break;
        case HTMLControlKind::Combo:
        case HTMLControlKind::List:
        case HTMLControlKind::MultiList:
            // The dictionary's count is compared with the number of different keys the reader
            // found, so repeated values must not be counted twice.
            out += ":" + std::to_string(DICT_Count(e->control->options));
            break;
        case HTMLControlKind::NoControl:  // a hidden input
        case HTMLControlKind::Edit:
        case HTMLControlKind::Password:
        case HTMLControlKind::CheckBox:
        case HTMLControlKind::Radio:
        case HTMLControlKind::Submit:
        case HTMLControlKind::Reset:
            // The offset, not the length, tells an absent value from an empty one: VALUE="" on
            // field n5 prints "edit:n5:" and no VALUE prints "edit:n5:(none)".
            out += ":" + (e->textOffset >= 0
                              ? std::string(HTML_TextAt(document, e->textOffset), e->textLength)
                              : std::string("(none)"));
            if (e->control->defaultChecked) out += "+";
            break;
        }
    }
    return out;
}

// Compares both readings page by page as whole strings, then makes sure that the comparison has
// really met each kind of control.
TEST(FormCorpus, ControlKindsAndDefaultsAgreeWithASecondReading) {
    std::vector<std::string> pages = PagesWithControls();
    std::string directory = testsupport::MakeTempDir("ostrel-forms");
    ASSERT_FALSE(directory.empty());
    std::string generated = directory + "/controls.html";
    {
        // The inner block closes the stream, so the page is completely on disk before Python opens
        // it.
        std::ofstream out(generated, std::ios::binary);
        out << GeneratedPage();
    }
    pages.push_back(generated);

    std::map<std::string, std::string> reference = ReferenceControls(pages);
    // Removed before the assertion below, which would leave the directory behind if it ended the
    // test. From here on `generated` is only a key, and the page itself is made again in memory.
    testsupport::RemoveTree(directory);
    // Without this stop, a Python run that failed or was cut short would show up as a false
    // mismatch on every page it missed.
    ASSERT_EQ(reference.size(), pages.size()) << "the second reading did not run";
    std::map<std::string, int> kinds;
    for (const std::string &page : pages) {
        std::string ours = OurControls(page == generated ? GeneratedPage() : ReadFile(page));
        // The mismatch is reported with its page and the loop goes on, so one run lists all the
        // pages that differ.
        EXPECT_EQ(ours, reference[page]) << page;
        std::stringstream items(ours);
        std::string item;
        while (std::getline(items, item, '|')) kinds[item.substr(0, item.find(':'))]++;
    }
    // The generated page holds every kind.
    for (const char *kind : {"edit", "password", "checkbox", "radio", "submit", "reset", "hidden",
                             "image", "combo", "list", "multilist", "textarea"})
        EXPECT_GT(kinds[kind], 0) << kind;
}

}  // namespace
