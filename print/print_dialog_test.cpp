// The Print Setup dialog on a private X server, worked with xdotool as a
// user would: it chooses the pages and copies a job prints, Cancel prints
// nothing, and a dialog that cannot be shown lets the job print anyway.
#include <gtest/gtest.h>

#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "media/view_test_support.h"
#include "print/print_job_test_support.h"

namespace {

using namespace print_job_test;

// Plays a user against a real dialog: each test gets its own screen, spool directory, client and
// four-row view. Open starts a job and runs the Xt loop until its dialog is up; Find and Toggle
// pick out widgets, and Click and Type work them through xdotool. Nothing in the program moves
// between those calls unless the loop runs, so the tests then call Run until the client is done.
// Only after that do they look at the client's results, the pages the view printed and the spool
// file.
class PrintSetupDialog : public ::testing::Test {
  protected:
    view_test::TestScreen *screen = nullptr;
    testsupport::TempDir dir{"ostrel-print-"};
    // Built from dir.path, so this member must stay declared below dir: members are initialised in
    // the order of declaration.
    std::string spooled = dir.path + "/out.ps";
    Client client;
    PageView view;
    PRINT_Job *job = nullptr;

    void SetUp() override {
        screen = view_test::OpenScreen(24);
        ASSERT_NE(screen, nullptr) << "no Xvfb";
        InitHandler(view_test::System());
        SpoolTo(spooled);
        // As a window gives it: a record whose first word is the widget.
        client.parent = &screen->area;
        client.parentResult = 1;
        view.client = &client;
        // Four rows make four pages: the test that prints everything expects "1,1" to "4,1", and a
        // range that runs past the end stops at page 4.
        view.rows = 4;
    }

    bool Run(const std::function<bool()> &until) {
        return RunUntil(until, screen->app, screen->display);
    }

    // Starts the job and waits for its dialog to be up; the dialog's shell.
    Widget Open() {
        void *started = nullptr;
        EXPECT_EQ(
            PRINT_Print(&client, Client::Table(), &view, PageView::Table(), nullptr, &started), 1);
        job = static_cast<PRINT_Job *>(started);
        // Both get the job before the loop runs below, as the job may reach them from its first
        // step on.
        view.job = client.job = job;
        // Also ends the wait when the job finishes without a dialog. The caller then gets null, as
        // it does when the wait itself fails.
        if (!Run([&] { return job->dialog != nullptr || client.done(); }) || !job->dialog)
            return nullptr;
        // The job holds its dialog as an untyped pointer to a record that begins with the shell
        // widget, so this cast depends on that first field.
        Widget shell = *static_cast<Widget *>(job->dialog);
        EXPECT_TRUE(screen->WaitViewable(XtWindow(shell)));
        return shell;
    }

    std::string Xdo(const std::string &arguments) {
        // xdotool talks to the server over a connection of its own. Requests still buffered in
        // this one must be carried out first, or the pointer would meet an older layout.
        XSync(screen->display, False);
        return testsupport::RunCommand("env DISPLAY=" + screen->name + " xdotool " + arguments, 10);
    }

    // Hits the middle of the widget, turned into root coordinates because mousemove gets no
    // window. A widget of 60 by 20 whose corner lies at 100,200 is clicked at 130,210.
    void Click(Widget widget) {
        Dimension width = 0, height = 0;
        XtVaGetValues(widget, XmNwidth, &width, XmNheight, &height, nullptr);
        Position x = 0, y = 0;
        XtTranslateCoords(widget, Position(width / 2), Position(height / 2), &x, &y);
        Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        screen->Settle();
    }

    // Clicks into a field, empties it and types the text.
    void Type(Widget field, const std::string &text) {
        Click(field);
        // From the end of the text, five BackSpaces empty the field, as it takes no more than five
        // characters.
        Xdo("key End BackSpace BackSpace BackSpace BackSpace BackSpace");
        // The text stands between single quotes in the command, so it must not contain one.
        if (!text.empty()) Xdo("type --delay 5 '" + text + "'");
        screen->Settle();
    }

    static Widget Find(Widget shell, const char *name) {
        // The leading asterisk matches at any depth, so the tests need only a widget's own name
        // and not the containers around it.
        return XtNameToWidget(shell, (std::string("*") + name).c_str());
    }

    // The radio box's toggles: All, Selection, Range.
    static Widget Toggle(Widget shell, int which) {
        WidgetList children = nullptr;
        Cardinal count = 0;
        XtVaGetValues(Find(shell, "pages_radioBox"), XmNchildren, &children, XmNnumChildren, &count,
                      nullptr);
        return int(count) > which ? children[which] : nullptr;
    }

    static std::string Text(Widget field) {
        // Motif hands out an allocated copy, which the caller must give back with XtFree once the
        // string is taken over.
        char *text = XmTextFieldGetString(field);
        std::string value = text ? text : "";
        XtFree(text);
        return value;
    }
};

TEST_F(PrintSetupDialog, ChoosesThePagesAndCopiesOfTheJob) {
    // The first three members are typed into the fields and pages is what the view must then
    // print, in order. Range 2 to 3 with two copies gives 2, 3, 2, 3: a whole set is finished
    // before the next begins. Zeros and a copy count of "x" come out as one copy of page 1.
    struct Case {
        const char *from, *to, *copies;
        std::vector<std::string> pages;
    } cases[] = {
        {"2", "3", "2", {"2,1", "3,1", "2,1", "3,1"}},
        {"0", "0", "x", {"1,1"}},
        {"3", "3000000", "1", {"3,1", "4,1"}},  // the fields take five characters
    };
    for (const Case &c : cases) {
        // The three jobs share one client and one view, so what the last round recorded has to go
        // before the next job starts.
        client.results.clear();
        view.pages.clear();
        Widget shell = Open();
        ASSERT_NE(shell, nullptr);
        char *title = nullptr;
        XtVaGetValues(shell, XmNtitle, &title, nullptr);
        EXPECT_STREQ(title, "Print Setup");
        Widget from = Find(shell, "pages_from"), to = Find(shell, "pages_to");
        Widget copies = Find(shell, "num_copies");
        ASSERT_TRUE(from && to && copies);
        EXPECT_EQ(Text(from), "1");
        EXPECT_EQ(Text(copies), "1");
        EXPECT_EQ(job->pageSelection, PRINT_PAGES_ALL);
        Click(Toggle(shell, 2));
        EXPECT_EQ(job->pageSelection, PRINT_PAGES_RANGE);
        Type(from, c.from);
        Type(to, c.to);
        Type(copies, c.copies);
        // "3000000" stays in the field as "30000", still far beyond the four pages.
        EXPECT_EQ(Text(to), std::string(c.to).substr(0, 5));
        screen->Shot(screen->info.root);  // kept with VIEW_TEST_SHOTS
        Click(Find(shell, "pushButton"));
        ASSERT_TRUE(Run([&] { return client.done(); }));
        EXPECT_EQ(client.results.back(), 1);
        EXPECT_EQ(view.pages, c.pages) << c.from << "-" << c.to << " x " << c.copies;
        const std::string tail = "%%Pages: " + std::to_string(c.pages.size()) + "\n";
        const std::string ps = testsupport::ReadFile(spooled);
        // The min keeps the start within the string: with a spool file shorter than the tail, the
        // comparison fails instead of substr throwing. The count includes copies, so the first
        // case ends in "%%Pages: 4".
        EXPECT_EQ(ps.substr(ps.size() - std::min(ps.size(), tail.size())), tail);
    }
}

TEST_F(PrintSetupDialog, SelectionAsksTheViewForItsSelectionOnly) {
    Widget shell = Open();
    ASSERT_NE(shell, nullptr);
    Click(Toggle(shell, 1));
    EXPECT_EQ(job->pageSelection, PRINT_PAGES_SELECTION);
    Click(Find(shell, "pushButton"));
    ASSERT_TRUE(Run([&] { return client.done(); }));
    EXPECT_EQ(client.results.back(), 1);
    // The whole flag word is compared, so a missing bit and an extra one both fail.
    EXPECT_EQ(view.beginFlags, 0x102u);
}

TEST_F(PrintSetupDialog, CancelPrintsNothing) {
    Widget shell = Open();
    ASSERT_NE(shell, nullptr);
    Click(Find(shell, "pushButton1"));
    ASSERT_TRUE(Run([&] { return client.done(); }));
    // A cancelled dialog reports 1, just as a printed job does. That nothing was printed shows
    // only in the empty page list, the untouched flags and the absent spool file.
    EXPECT_EQ(client.results.back(), 1);
    EXPECT_TRUE(view.pages.empty());
    EXPECT_EQ(view.beginFlags, 0u);
    EXPECT_NE(access(spooled.c_str(), F_OK), 0) << "the spooler was started";
}

TEST_F(PrintSetupDialog, AJobWhoseDialogCannotBeShownPrintsAllPagesOnce) {
    client.parent = nullptr;  // nothing to show the dialog over
    // PRINT_DialogStart fails here, drops the request and unblocks the job with its defaults.
    // Comparing the exact list would also catch pages printed twice.
    EXPECT_EQ(PrintAndWait(&client, &view, PageView::Table()), 1);
    EXPECT_EQ(view.pages, (std::vector<std::string>{"1,1", "2,1", "3,1", "4,1"}));
}

TEST_F(PrintSetupDialog, ClosingTheWindowUnderTheDialogCancelsTheJob) {
    Widget shell = Open();
    ASSERT_NE(shell, nullptr);
    XtDestroyWidget(shell);
    ASSERT_TRUE(Run([&] { return client.done(); }));
    // Losing the shell counts as the user's Cancel and gives 1, unlike PRINT_Cancel, which ends
    // the job with RC_ABORTED.
    EXPECT_EQ(client.results.back(), 1);
    EXPECT_TRUE(view.pages.empty());
}

TEST_F(PrintSetupDialog, CancellingTheJobTakesItsOpenDialogDown) {
    Widget shell = Open();
    ASSERT_NE(shell, nullptr);
    bool destroyed = false;
    XtAddCallback(
        shell, XmNdestroyCallback,
        [](Widget, XtPointer flag, XtPointer) { *static_cast<bool *>(flag) = true; }, &destroyed);
    // The window cancels before it drops the view it printed.
    EXPECT_EQ(PRINT_Cancel(&client, job), 1);
    // Xt may put off the destruction until the event is dispatched, so the wait covers both the
    // job's end and the shell's. The callback writes to a local variable, which must still exist
    // when it runs.
    ASSERT_TRUE(Run([&] { return client.done() && destroyed; }));
    EXPECT_EQ(client.results.back(), RC_ABORTED);
    EXPECT_TRUE(view.pages.empty());
    EXPECT_EQ(view.beginFlags, 0u);
    EXPECT_NE(access(spooled.c_str(), F_OK), 0) << "the spooler was started";
}

}  // namespace
