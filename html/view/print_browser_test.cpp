// The browser program printing a served page into a file, as a user sets it
// up: the custom print command `cat > FILE`, the paper and the text size
// in the preferences, the toolbar's Print button and the Print Setup
// dialog's OK. The PostScript is read back by ghostscript.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "print/print_sheets_test_support.h"
#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/xserver.h"

namespace {

using browsertest::WaitFor;
using print_sheets::DrawnText;

class BrowserPrint : public browsertest::BrowserScreenTest {
  protected:
    void SetUp() override {
        if (access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "ghostscript is needed";
        ASSERT_NO_FATAL_FAILURE(BrowserScreenTest::SetUp());
        ASSERT_TRUE(pages_.Start());
    }

    // Shows `url` in a browser whose preferences print into `file` on
    // `paper` (0 Letter, 4 A4) at text size `size`, prints the page once
    // its `pictures` failed pictures were asked for, and answers the
    // PostScript ("" when none came).
    // With `asSetUp` false the preferences name no spooler: the one they
    // show from the start, an "lpr" found first on the PATH, prints.
    std::string PrintPage(const std::string &url, const std::string &title, int pictures,
                          const std::string &paper, int size, const std::string &file,
                          bool asSetUp = true) {
        std::string spooler;
        std::vector<std::pair<std::string, std::string>> path;
        if (asSetUp) {
            spooler =
                "[Velmarch;Ostrel] Print_Spooler=2 \n"
                "[Velmarch;Ostrel] Custom_Print_Command=cat > '" +
                file + "' \n";
        } else {
            const std::string bin = home_.dir.File("bin");
            mkdir(bin.c_str(), 0700);
            testsupport::WriteFile(bin + "/lpr", "#!/bin/sh\ncat > '" + file + "'\n");
            chmod((bin + "/lpr").c_str(), 0700);
            const char *was = std::getenv("PATH");
            path.push_back({"PATH", bin + ":" + (was ? was : "/usr/bin:/bin")});
        }
        testsupport::WriteFile(home_.Home() + "/prefs",
                               spooler + "[Velmarch;Ostrel] Paper_Size=" + paper +
                                   " \n"
                                   "[Velmarch;Ostrel] User_Text_Size=" +
                                   std::to_string(size) + " \n");
        browsertest::Program browser(home_, server_.name(), {"-url", url}, {}, path);
        const std::string window = browsertest::BrowserWindow(server_.name());
        EXPECT_FALSE(window.empty()) << browser.Err();
        if (window.empty()) return "";
        EXPECT_TRUE(browsertest::WaitForTitle(server_.name(), window, title)) << browser.Err();
        EXPECT_TRUE(WaitFor([&] { return pages_.RequestCount() >= 1 + pictures; }));
        browsertest::SettleWindow(server_.name(), window);
        // The toolbar's Print button, then OK in the dialog it brings.
        Xdo("mousemove --window " + window + " 320 53 click 1");
        const std::string dialog = Xdo("search --sync --onlyvisible --name '^Print Setup$'");
        EXPECT_FALSE(dialog.empty());
        if (dialog.empty()) return "";
        // OK stands at the dialog's lower left; a click the dialog did not
        // take in yet (a busy machine) is made again while it shows.
        const std::string id = dialog.substr(0, dialog.find('\n'));
        EXPECT_TRUE(WaitFor([&] {
            Xdo("mousemove --window " + id + " 98 271 click 1");
            return WaitFor(
                [&] { return Xdo("search --onlyvisible --name '^Print Setup$'").empty(); }, 5000);
        }));
        std::string postscript;
        EXPECT_TRUE(WaitFor([&] {
            postscript = testsupport::ReadFile(file);
            const size_t trailer = postscript.find("%%Trailer\n");
            return trailer != std::string::npos &&
                   postscript.find("%%Pages: ", trailer) != std::string::npos &&
                   postscript.back() == '\n';
        })) << browser.Err();
        return postscript;
    }

    testpeers::LoggingHttpServer pages_;
};

// Pictures that fail print their ALT texts whole in their boxes, and
// buttons and an option menu their labels whole in theirs, at the larger
// text sizes on Letter and A4 paper: every box is at least as wide as the
// text set in its print font, its ALT text, and no letter of an ALT text
// reaches out of its box when the sheet is drawn without clipping.
TEST_F(BrowserPrint, AltTextsAndButtonLabelsPrintWholeInTheirBoxes) {
    const std::vector<std::string> alts = {
        "Hi",          "WWWW MMMM",   "AVAVAVAV WAVY TOYOTA", "\xc9\xc5\xc7 \xc5gjpqy",
        "Linked WAVE", "Cell To WAVE"};
    const std::vector<std::string> labels = {"WWWWWWWWWW", "AVAVAVAVAV", "WWWWWWWWWWWW"};
    // The form comes first and stands apart, so that the band of each ALT
    // text's line holds no letters but those of ALT texts.
    std::string html =
        "<title>Printed pictures</title><form><input type=submit value=\"WWWWWWWWWW\"> <input "
        "type=reset value=\"AVAVAVAVAV\"> <select><option>WWWWWWWWWWWW<option>b</select></form>"
        "<p><br><br>";
    for (size_t i = 0; i < 4; ++i)
        html += "<p><img src=\"missing" + std::to_string(i) + ".gif\" alt=\"" + alts[i] + "\">";
    html +=
        "<p><a href=\"x.html\"><img src=\"missing4.gif\" alt=\"Linked WAVE\"></a>"
        "<table border=1><tr><td><img src=\"missing5.gif\" alt=\"Cell To WAVE\"></table>";
    testsupport::WriteFile(pages_.dir.path + "/page.html", html);
    testpeers::Own(pages_.dir.path);

    const struct {
        const char *paper;
        print_sheets::Paper sheet;
        int size;
    } cases[] = {{"0", print_sheets::kLetter, 3}, {"4", print_sheets::kA4, 4}};
    const int kScale = 4;  // dots of the picture a point
    for (const auto &c : cases) {
        SCOPED_TRACE("paper " + std::string(c.paper) + ", text size " + std::to_string(c.size));
        unlink((pages_.dir.path + "/requests").c_str());
        const std::string file = home_.dir.File("printed.ps");
        unlink(file.c_str());
        const std::string postscript = PrintPage(pages_.Url("page.html"), "Printed pictures",
                                                 int(alts.size()), c.paper, c.size, file);
        ASSERT_FALSE(postscript.empty());
        if (const char *keep = std::getenv("PRINT_TEST_KEEP"))
            testsupport::WriteFile(std::string(keep) + "/browser-" + c.paper + ".ps", postscript);

        std::vector<std::string> texts = alts;
        texts.insert(texts.end(), labels.begin(), labels.end());
        const std::vector<DrawnText> drawn = print_sheets::DrawnTexts(postscript, texts);
        ASSERT_EQ(drawn.size(), texts.size());
        const std::vector<double> widths = print_sheets::InterpreterWidths(texts, drawn);
        ASSERT_EQ(widths.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            const RECT &box = drawn[i].clip;
            EXPECT_GE(box.right - box.left, widths[i]);
            EXPECT_GE(drawn[i].Left(widths[i]), box.left - 0.01);
            EXPECT_LE(drawn[i].Left(widths[i]) + widths[i], box.right + 0.01);
        }

        const std::string path = home_.dir.File("unclipped.ps");
        testsupport::WriteFile(path, print_sheets::Unclipped(postscript));
        const std::vector<view_test::Rgb> sheets =
            print_sheets::RenderSheets(path, c.sheet, 72 * kScale);
        ASSERT_GE(sheets.size(), 1u);
        const view_test::Rgb &sheet = sheets[0];
        auto within = [&](const RECT &r, int x, int y) {
            return x >= r.left * kScale - 1 && x <= r.right * kScale && y >= r.top * kScale - 1 &&
                   y <= r.bottom * kScale;
        };
        for (size_t i = 0; i < alts.size(); ++i) {
            if (alts[i] == "Linked WAVE") continue;  // blue, as the link's border
            SCOPED_TRACE(alts[i]);
            const RECT &box = drawn[i].clip;
            // The letters' ink (black, not the box's greys) in the band of the
            // box's line, half a size above and below it, and in no ALT box.
            const int top = std::max(0, (box.top - drawn[i].size / 2) * kScale);
            const int bottom = std::min(sheet.height, (box.bottom + drawn[i].size / 2) * kScale);
            int inside = 0, outside = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < sheet.width; ++x) {
                    if (sheet.at(x, y) != 0) continue;
                    if (within(box, x, y)) ++inside;
                    else if (std::none_of(drawn.begin(), drawn.begin() + long(alts.size()),
                                          [&](const DrawnText &d) { return within(d.clip, x, y); }))
                        ++outside;
                }
            EXPECT_GT(inside, 20);
            EXPECT_EQ(outside, 0) << "letters reach out of the box";
        }
    }
}

// Preferences that name no spooler print through "lpr", the spooler and
// command they show: the sheet arrives whole.
TEST_F(BrowserPrint, TheSpoolerThePreferencesShowPrints) {
    testsupport::WriteFile(pages_.dir.path + "/plain.html",
                           "<title>Plain page</title><p>Printed by the spooler shown.");
    testpeers::Own(pages_.dir.path);
    const std::string file = home_.dir.File("spooled.ps");
    const std::string postscript =
        PrintPage(pages_.Url("plain.html"), "Plain page", 0, "0", 2, file, false);
    EXPECT_NE(postscript.find("%!PS-Adobe"), std::string::npos);
    EXPECT_NE(postscript.find("Printed"), std::string::npos) << postscript.substr(0, 2000);
}

}  // namespace
