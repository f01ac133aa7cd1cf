// The print job without a dialog: pages, columns, ranges and copies as the
// view reports them, headers and footers, lp and lpr run without a shell
// and the user's own command through one, and every way a job can fail, with the spooled PostScript read back by
// ghostscript.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>

#include "print/print_job_test_support.h"
#include "print/print_sheets_test_support.h"

namespace {

using namespace print_job_test;

// Runs whole print jobs through the handler and checks three things: what the view was asked to
// print, the one result the client gets, and the PostScript a spooler command left in a temporary
// file. The fixture resets the handler, points the custom command at that file and starts each job
// without a dialog, since its client answers 0 for a parent window. The job moves on only while
// RunUntil drives the scheduler, so a test can change or cancel it between starting and running.
// The remaining tests call the command splitter, the header templates and the paper sizes directly
// on bare records.
class PrintJob : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so dir has to stay above spooled,
    // which is built from its path.
    testsupport::TempDir dir{"ostrel-print-"};
    std::string spooled = dir.path + "/out.ps";
    Client client;
    PageView view;

    // InitHandler puts the options at their defaults, so SpoolTo has to come after it. The view
    // needs the client's address because its page callback cancels the job in that client's name
    // when cancelAfter is reached.
    void SetUp() override {
        InitHandler();
        SpoolTo(spooled);
        view.client = &client;
    }

    // Starts the job, lets `adjust` change it as a dialog would, runs it.
    int Print(const std::function<void(PRINT_Job *)> &adjust = nullptr) {
        // PRINT_Print only starts the job. No step runs before the first scheduler pass, which is
        // why adjust can still set the page range and copies here.
        void *job = nullptr;
        EXPECT_EQ(PRINT_Print(&client, Client::Table(), &view, PageView::Table(), nullptr, &job),
                  1);
        // Both addresses are stored before the job runs, because a view with cancelAfter set
        // passes its job to PRINT_Cancel from inside a page.
        view.job = client.job = job;
        if (adjust) adjust(static_cast<PRINT_Job *>(job));
        // RunUntil tests its condition before the first pass. A result left over from an earlier
        // print would end the wait at once and be returned as this job's, so a test that prints
        // more than once clears client.results first.
        EXPECT_TRUE(RunUntil([&] { return client.done(); }));
        EXPECT_EQ(client.results.size(), 1u);
        // 0 stands for a job that did not end in time; the tests expect 1 or a negative number, so
        // it matches none of them.
        return client.done() ? client.results.back() : 0;
    }

    std::string Spooled() { return testsupport::ReadFile(spooled); }
};

TEST_F(PrintJob, PagesRenderInGhostscriptWithHeadersFootersAndColumnLetters) {
    if (!HaveGhostscript()) GTEST_SKIP() << "ghostscript is needed";
    SetOption("Print_Left_Header_String", "&w");
    SetOption("Print_Left_Footer_String", "From &u");
    view.rows = 2;
    view.columns = 2;
    ASSERT_EQ(Print(), 1);
    // 0x101 is PRINT_BEGIN_ALL (1) with PRINT_BEGIN_COLUMNS (0x100).
    EXPECT_EQ(view.beginFlags, 0x101u);
    EXPECT_EQ(view.ends, 1);
    // The columns of a row come before the next row. Page 1,1 answers 3 (more columns and more
    // rows), 1,2 answers 1 (rows only), 2,1 answers 2 (columns only) and 2,2 answers 0, which ends
    // the document.
    EXPECT_EQ(view.pages, (std::vector<std::string>{"1,1", "1,2", "2,1", "2,2"}));

    const std::string ps = Spooled();
    // rfind with position 0 can match only at the start, so this checks that the document begins
    // with these lines.
    EXPECT_EQ(ps.rfind("%!PS-Adobe-1.0\n%%Pages: (atend)\n%%EndComments\nsave\n", 0), 0u);
    EXPECT_NE(
        ps.find(
            "%%EndProlog\n%%\n%% Prepare the coordinate system.\n792 setupcoords\n%%Page: 1 1\n"),
        std::string::npos);
    EXPECT_NE(ps.find("%%EndPage: 4 4\n%%Trailer\nrestore\n%%Pages: 4\n"), std::string::npos);

    std::string errors;
    const std::vector<std::string> pages = PagesAsText(ps, &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(pages.size(), 4u);
    const char *numbers[] = {"Page 1", "Page 1a", "Page 2", "Page 2a"};
    const char *bodies[] = {"row 1 column 1", "row 1 column 2", "row 2 column 1", "row 2 column 2"};
    for (int i = 0; i < 4; ++i) {
        // The number must be followed by white space, or "Page 1" would also be found in "Page
        // 1a".
        const std::string &page = pages[size_t(i)];
        // Right header and right footer both give the number.
        const std::regex number(std::string(numbers[i]) + "\\s");
        EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), number),
                                std::sregex_iterator()),
                  2)
            << page;
        EXPECT_NE(page.find(bodies[i]), std::string::npos) << page;
        EXPECT_NE(page.find("A Paper"), std::string::npos) << page;
        EXPECT_NE(page.find("From http://example.org/paper.txt"), std::string::npos) << page;
    }
}

// With the Large header text the Preferences offer, a long title on the
// left and the address on the right share their line: an address that
// needs no more than half of it is kept whole and the title is cut with
// "..." to end before it begins; a longer address and a long title each
// keep half of the line, both cut. Nothing runs off the sheet. Footers
// alike.
TEST_F(PrintJob, LongHeadersAndFootersAreCutToShareTheirLine) {
    if (!HaveGhostscript()) GTEST_SKIP() << "ghostscript is needed";
    SetOption("Print_Header_Font", "New Century");
    SetOption("Print_Header_Font_Size", "3");  // Large: 14 points
    // 0.75 inch is 54 points, the figure the edges below are worked out from.
    for (const char *side : {"Left", "Right", "Top", "Bottom"})
        SetOption((std::string("Print_") + side + "_Margin").c_str(), "0.75");
    SetOption("Print_Left_Header_String", "&w");
    SetOption("Print_Right_Header_String", "&u");
    SetOption("Print_Left_Footer_String", "&w, &u");
    SetOption("Print_Right_Footer_String", "Page &p");
    // The sheet is 612 by 792 points with y counted downwards, so the header lies near 54 and the
    // footer near 738. The line between the side margins is 558 - 54 = 504 points long, which
    // makes fair 504 / 2 - 30 = 222.
    const double left = 54, right = 612 - 54, top = 54, bottom = 792 - 54;
    // Each text of a shared line keeps at least this much of it, in points
    // (half the line less the gap between them, and a letter's slack).
    const double fair = (right - left) / 2 - 30;
    // Two sheets show that the cut is made on each page and that the right footer still counts,
    // "Page 1" and then "Page 2".
    view.rows = 2;
    const struct {
        const char *name;
        std::string title, url;
        bool urlWhole;
    } cases[] = {
        {"an address within half the line",
         "Chapter 1. Tutorials: a title long enough to need most of a line",
         "http://example.org/ch01.html", true},
        {"an address wider than the line",
         "Chapter 1. Tutorials: a title long enough to need most of a line",
         "http://example.org/" + std::string(100, 'w'), false},
        {"a sixty-character title and a long address", "Chapter 1. " + std::string(49, 'T'),
         "http://example.org/" + std::string(299, 'a'), false},
        {"a sixty-character title and a 68-character address", "Chapter 1. " + std::string(49, 'T'),
         "http://example.org/" + std::string(49, 'a'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        client.results.clear();
        view.pages.clear();
        view.title = c.title;
        view.url = c.url;
        ASSERT_EQ(Print(), 1);
        const auto sheets = print_sheets::RunsOfSheets(spooled);
        ASSERT_EQ(sheets.size(), 2u);
        for (size_t i = 0; i < sheets.size(); ++i) {
            SCOPED_TRACE("sheet " + std::to_string(i + 1));
            std::vector<print_sheets::TextRun> header, footer;
            for (const print_sheets::TextRun &run : sheets[i]) {
                // Runs with a baseline above 74 points are the header and those below 728 the
                // footer. What lies between, such as the view's own body line, belongs to neither.
                if (run.baseline < top + 20) header.push_back(run);
                if (run.baseline > bottom - 10) footer.push_back(run);
            }
            ASSERT_EQ(header.size(), 2u) << "overprinted runs merge into one";
            ASSERT_EQ(footer.size(), 2u) << "overprinted runs merge into one";
            for (auto *line : {&header, &footer}) {
                // Runs are ordered by the x of their first letter, so the front one is the left
                // text and the back one the right text, whatever order the PostScript drew them
                // in.
                std::sort(line->begin(), line->end(), [](const auto &a, const auto &b) {
                    return a.chars.front().second < b.chars.front().second;
                });
                EXPECT_GE(line->front().chars.front().second, left - 0.5) << line->front().text();
                EXPECT_LE(line->back().right, right + 0.5) << line->back().text();
                const print_sheets::TextRun &l = (*line)[0], &r = (*line)[1];
                EXPECT_LT(l.right, r.chars.front().second) << l.text() << " | " << r.text();
                EXPECT_EQ(l.text().rfind("Chapter 1.", 0), 0u) << l.text();
                // The left text is cut in every case, in the footer too: there the address follows
                // the title, so the text is too long even beside the short "Page 1".
                EXPECT_EQ(l.text().substr(l.text().size() - 3), "...") << l.text();
                EXPECT_GE(l.right - l.chars.front().second, fair) << l.text();
            }
            const print_sheets::TextRun &address = header.back();
            if (c.urlWhole) {
                EXPECT_EQ(address.text(), c.url);
            } else {
                EXPECT_EQ(address.text().rfind("http://example.org/", 0), 0u) << address.text();
                EXPECT_EQ(address.text().substr(address.text().size() - 3), "...")
                    << address.text();
                EXPECT_GE(address.right - address.chars.front().second, fair) << address.text();
            }
            // The right footer is short enough to be kept whole in every case.
            EXPECT_EQ(footer.back().text(), "Page " + std::to_string(i + 1));
        }
    }
}

TEST_F(PrintJob, RangesSelectionAndCopiesChooseWhatIsPrinted) {
    struct Case {
        int selection, first, last, copies, rows;
        std::vector<std::string> pages;
        // 0x101 asks the view for everything, 0x102 for the selection, both with columns. A page
        // range also begins with 0x101: the view is not told of the range, the job picks the
        // pages.
        uint32_t flags;
    } cases[] = {
        {PRINT_PAGES_RANGE, 3, 4, 2, 10, {"3,1", "4,1", "3,1", "4,1"}, 0x101},
        {PRINT_PAGES_ALL, 3, 4, 1, 3, {"1,1", "2,1", "3,1"}, 0x101},
        {PRINT_PAGES_SELECTION, 0, 0, 0, 2, {"1,1", "2,1"}, 0x102},
        {PRINT_PAGES_RANGE, 0, 0, -4, 4, {"1,1"}, 0x101},
    };
    for (const Case &c : cases) {
        client.results.clear();
        view.pages.clear();
        view.rows = c.rows;
        // These are the fields the Print Setup dialog would fill in. The cases show how odd values
        // are taken: a range of 0 to 0 prints page 1, copies of 0 or -4 print one copy, and first
        // and last are ignored when all pages are chosen. Two copies of pages 3 to 4 come out as
        // 3, 4, 3, 4, a whole copy at a time.
        EXPECT_EQ(Print([&](PRINT_Job *job) {
                      job->pageSelection = c.selection;
                      job->firstPage = c.first;
                      job->lastPage = c.last;
                      job->copies = c.copies;
                  }),
                  1);
        EXPECT_EQ(view.pages, c.pages) << c.selection << " " << c.first << "-" << c.last;
        EXPECT_EQ(view.beginFlags, c.flags);
        // The total counts every page put out, copies included: two copies of two pages give 4.
        const std::string tail = "%%Pages: " + std::to_string(c.pages.size()) + "\n";
        EXPECT_EQ(Spooled().substr(Spooled().size() - tail.size()), tail);
    }
}

TEST_F(PrintJob, CopiesAreClamped) {
    view.rows = 1;
    ASSERT_EQ(Print([](PRINT_Job *job) { job->copies = 2000000000; }), 1);
    // With one page to a copy, the number of pages is the number of copies: 2000000000 is brought
    // down to 999.
    EXPECT_EQ(view.pages.size(), size_t(PRINT_MAX_COPIES));
}

TEST_F(PrintJob, ACancelledJobEndsItsDocumentAfterThePagesItWrote) {
    view.rows = 5;
    // The cancel comes from inside the second page's callback, which then goes on to draw its
    // text. That page is therefore finished and counted, and no third one is asked for.
    view.cancelAfter = 2;
    int other = 0;
    // A cancel from a client that did not start the job is refused and leaves it running, so the
    // job still reaches its second page.
    ASSERT_EQ(Print([&](PRINT_Job *job) { EXPECT_EQ(PRINT_Cancel(&other, job), RC_BAD_ARGUMENT); }),
              RC_ABORTED);
    EXPECT_EQ(view.pages.size(), 2u);
    EXPECT_EQ(view.ends, 1);
    // Unlike a failed job, a cancelled one still closes its document properly and hands it to the
    // spooler.
    const std::string ps = Spooled();
    EXPECT_NE(ps.find("%%Trailer\nrestore\n%%Pages: 2\n"), std::string::npos);
    if (HaveGhostscript()) {
        std::string errors;
        EXPECT_EQ(PagesAsText(ps, &errors).size(), 2u);
        EXPECT_EQ(errors, "");
    }
    // The job is gone: cancelling it again is refused.
    EXPECT_EQ(PRINT_Cancel(&client, view.job), RC_BAD_ARGUMENT);
}

// The window cancels a job before it destroys the view: from then on the
// job must not touch the view, whatever state it is in.
TEST_F(PrintJob, ACancelledJobLetsGoOfItsViewAtOnce) {
    struct Case {
        const char *when;
        int parentResult;          // 1: the job asks for its dialog
        size_t pagesBeforeCancel;  // 0: cancelled before any page
        int passesBeforeCancel;    // scheduler passes when no page is awaited
    } cases[] = {
        {"before the job's first step", 0, 0, 0},
        {"while its dialog waits in the queue", 1, 0, 1},
        {"between two pages", 0, 2, 0},
    };
    for (const Case &c : cases) {
        // The custom command creates this file as soon as its shell runs, so once the old one is
        // removed, a missing file proves that no spooler was started.
        unlink(spooled.c_str());
        client.results.clear();
        client.parentResult = c.parentResult;
        // The view lives on the heap so that it can be destroyed while its job is still running.
        auto doomed = std::make_unique<PageView>();
        doomed->rows = 5;
        void *job = nullptr;
        ASSERT_EQ(
            PRINT_Print(&client, Client::Table(), doomed.get(), PageView::Table(), nullptr, &job),
            1);
        client.job = job;
        // Only the scheduler runs here, not CD_DialogQueueStep as in RunUntil, so the dialog
        // request is queued but not started.
        for (int i = 0; i < c.passesBeforeCancel; ++i) THR_Schedule();
        if (c.pagesBeforeCancel) {
            // RunUntil looks after each pass and stops at two of the five pages, so the job is
            // caught with pages still to print.
            ASSERT_TRUE(RunUntil([&] { return doomed->pages.size() >= c.pagesBeforeCancel; }))
                << c.when;
        }
        ASSERT_FALSE(client.done()) << c.when;

        EXPECT_EQ(PRINT_Cancel(&client, job), 1) << c.when;
        // A view that began printing has been ended by the cancel itself.
        EXPECT_EQ(doomed->ends, c.pagesBeforeCancel ? 1 : 0) << c.when;
        // The list is copied because the next line destroys the view that holds it.
        const std::vector<std::string> printed = doomed->pages;
        doomed.reset();  // the window destroys the view

        ASSERT_TRUE(RunUntil([&] { return client.done(); })) << c.when;
        EXPECT_EQ(client.results, std::vector<int>{-5}) << c.when;
        EXPECT_EQ(printed.size(), c.pagesBeforeCancel) << c.when;
        if (!c.pagesBeforeCancel) {
            EXPECT_NE(access(spooled.c_str(), F_OK), 0) << c.when << ": a spooler ran";
            continue;
        }
        const std::string ps = Spooled();
        EXPECT_NE(ps.find("%%Trailer\nrestore\n%%Pages: 2\n"), std::string::npos) << c.when;
        if (HaveGhostscript()) {
            std::string errors;
            EXPECT_EQ(PagesAsText(ps, &errors).size(), 2u) << c.when;
            EXPECT_EQ(errors, "") << c.when;
        }
    }
    // The request of the dialog went with its job: the queue starts nothing.
    EXPECT_EQ(CD_DialogQueueStep(), 0);
}

TEST_F(PrintJob, FailuresReachTheClientAndAreReported) {
    struct Case {
        const char *what;
        std::function<void()> setUp;
        int result;
        const char *reported;  // NULL: nothing
    } cases[] = {
        {"a spooler that fails", [] { SetOption("Custom_Print_Command", "false"); }, -1,
         "Print: unable to spool printfile. The command \"false\" failed."},
        {"an empty custom command", [] { SetOption("Custom_Print_Command", ""); }, -1,
         "Print: unable to spool printfile."},
        {"no such spooler", [] { SetOption("Custom_Print_Command", "/nonexistent/lpr -x"); }, -1,
         "Print: unable to spool printfile. The command \"/nonexistent/lpr -x\" could not be run."},
        {"a spooler that cannot be run",
         [this] { SetOption("Custom_Print_Command", "'" + spooled + "' -x"); }, -1,
         "Print: unable to spool printfile. The command \"'*/out.ps' -x\" could not be run."},
        {"a missing lpr",
         [] { SetOption("Print_Spooler", "1"), setenv("PATH", "/nonexistent", 1); }, -1,
         "Print: unable to spool printfile. The command \"lpr\" could not be run."},
        {"an unknown spooler kind", [] { SetOption("Print_Spooler", "7"); }, -1,
         "Print: unable to spool printfile."},
        {"a quote left open", [] { SetOption("Custom_Print_Command", "lpr 'x"); }, -1,
         "Print: unable to spool printfile. The command \"lpr 'x\" failed."},
        {"a view that cannot begin", [this] { view.beginResult = -3; }, -3,
         "Print: unable to spool printfile."},
        {"a page that fails", [this] { view.failOnPage = 2; }, -7,
         "Print: unable to spool printfile."},
        {"a view that never finishes a page", [this] { view.neverDone = true; }, -1,
         "Print: unable to spool printfile."},
        {"margins that cross",
         [] { SetOption("Print_Left_Margin", "5"), SetOption("Print_Right_Margin", "4"); }, -1,
         "Print: Left and Right Margins cross. Please fix them and then print again."},
        {"top and bottom margins that leave no room",
         [] { SetOption("Print_Top_Margin", "5"), SetOption("Print_Bottom_Margin", "5.5"); }, -1,
         "Print: Top and Bottom Margins cross. Please fix them and then print again."},
    };
    // PATH is kept as a string of its own, because setenv may invalidate the pointer getenv
    // returned. One case replaces PATH, and it is put back right after each print.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    for (const Case &c : cases) {
        // Options outlive a case, so each starts from the defaults, then the spool file, and only
        // then its own setUp, which may override either.
        PRINT_SetDefaults();
        SpoolTo(spooled);
        // Known text in the file shows afterwards whether a spooler wrote to it. The file is also
        // what the case of a spooler that cannot be run names as its command.
        testsupport::WriteFile(spooled, "untouched");
        view.pages.clear();
        view.beginResult = 1;
        view.failOnPage = 0;
        view.neverDone = false;
        // Begin stores its flags even when it then refuses, so nonzero flags mean only that
        // PrintBegin was called. PrintEnd is expected just when beginResult was positive as well;
        // the case answering -3 must not be ended.
        view.beginFlags = 0;
        view.ends = 0;
        view.rows = 3;
        client.results.clear();
        c.setUp();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Print(), c.result) << c.what;
        setenv("PATH", path.c_str(), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        std::string reported = c.reported;
        // A '*' in the expected message stands for the temporary directory, whose path is not
        // known when the table is written.
        const size_t star = reported.find('*');
        if (star != std::string::npos) reported.replace(star, 1, dir.path);
        EXPECT_NE(said.find("ERROR: " + reported + "\n"), std::string::npos)
            << c.what << ": " << said;
        // A view that began is always ended.
        EXPECT_EQ(view.ends, view.beginFlags && view.beginResult > 0 ? 1 : 0) << c.what;
        // A job that fails sends the printer nothing, not even what it made
        // before it failed.
        EXPECT_EQ(Spooled(), "untouched") << c.what;
    }
    // SIGPIPE is the program's again.
    struct sigaction now;
    // With a null new action, sigaction changes nothing and only reports the current one.
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(PrintJob, ASpoolerThatStopsReadingBreaksThePipeWithoutEndingTheProgram) {
    // dd takes one byte and exits with success, closing its end of the pipe while most of the
    // document is still to be written. The job must answer -1 because of the broken pipe, even
    // though the command itself did not fail.
    SetOption("Custom_Print_Command", "dd bs=1 count=1 of=/dev/null status=none");
    view.rows = 800;  // far more than a pipe holds
    testing::internal::CaptureStderr();
    EXPECT_EQ(Print(), -1);
    testing::internal::GetCapturedStderr();
    // The document is whole before the spooler reads any of it.
    EXPECT_EQ(view.pages.size(), 800u);
}

TEST_F(PrintJob, LpAndLprRunWithoutAShellTheCustomCommandThroughOne) {
    // Stand-ins for lp and lpr record their arguments and what they read.
    const std::string bin = dir.path + "/bin";
    mkdir(bin.c_str(), 0700);
    for (const char *name : {"lp", "lpr"}) {
        // The script prints each word of its command line followed by a bar, its own path first,
        // then saves its standard input next to it.
        const std::string script = bin + "/" + name;
        testsupport::WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + dir.path +
                                           "/" + name + ".args'\ncat > '" + dir.path + "/" + name +
                                           ".ps'\n");
        chmod(script.c_str(), 0700);
    }
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    for (const char *kind : {"0", "1"}) {
        client.results.clear();
        SetOption("Print_Spooler", kind);
        EXPECT_EQ(Print(), 1) << kind;
    }
    setenv("PATH", path.c_str(), 1);
    // Nothing after the first bar means that the spooler was run without arguments.
    EXPECT_EQ(testsupport::ReadFile(dir.path + "/lp.args"), bin + "/lp|");
    EXPECT_EQ(testsupport::ReadFile(dir.path + "/lpr.args"), bin + "/lpr|");
    EXPECT_NE(testsupport::ReadFile(dir.path + "/lpr.ps").find("%%Pages: 1\n"), std::string::npos);

    // The user's own command runs as written: redirections, pipes, the
    // home directory.
    SetOption("Print_Spooler", "2");
    // The last command names this variable, so it works only if a shell expands it and the
    // environment reaches that shell.
    setenv("OSTREL_SPOOL_DIR", dir.path.c_str(), 1);
    // The third command succeeds only if the file is not empty once both cats are done, so the job
    // has to wait for the whole line and take its exit status.
    const char *commands[] = {
        "cat > {}",
        "sed s/x/x/ > {}",
        "cat | cat >{} && test -s {}",
        "cat > \"$OSTREL_SPOOL_DIR\"/out.ps",
    };
    for (const char *written : commands) {
        std::string command = written;
        // A command may hold {} more than once, as the third does. The path put in must not
        // contain {} itself, or the search would never end.
        for (size_t at; (at = command.find("{}")) != std::string::npos;)
            command.replace(at, 2, spooled);
        // The file is emptied so that output of the previous command cannot pass for this one's.
        testsupport::WriteFile(spooled, "");
        client.results.clear();
        SetOption("Custom_Print_Command", command);
        EXPECT_EQ(Print(), 1) << command;
        const std::string postscript = Spooled();
        EXPECT_EQ(postscript.rfind("%!PS-Adobe-1.0\n", 0), 0u) << command;
        EXPECT_NE(postscript.find("%%Pages: 1\n"), std::string::npos) << command;
    }
    unsetenv("OSTREL_SPOOL_DIR");
}

TEST(PrintCommand, SplitsIntoWordsWithoutExpansion) {
    struct Case {
        const char *command;
        std::vector<std::string> words;  // empty with count -1: refused
        // An empty command gives 0 and a refused one -1; both list no words, so only the count
        // tells them apart.
        int count;
    } cases[] = {
        {"lpr", {"lpr"}, 1},
        {"  lpr   -P  laser\t-#2 ", {"lpr", "-P", "laser", "-#2"}, 4},
        {"lp -d 'Big Printer' -t \"A \\\"title\\\"\"",
         {"lp", "-d", "Big Printer", "-t", "A \"title\""},
         5},
        {"lpr $HOME *.ps ~/x;rm", {"lpr", "$HOME", "*.ps", "~/x;rm"}, 4},
        {"a\\ b c''d \"\"", {"a b", "cd", ""}, 3},
        {"", {}, 0},
        {"lpr 'open", {}, -1},
    };
    for (const Case &c : cases) {
        // The words point into storage, so it has to outlive argv; they are copied into strings
        // before it goes out of scope.
        char storage[PRINT_COMMAND_SIZE];
        char *argv[16];
        const int count = PRINT_SplitCommand(c.command, storage, argv, 16);
        EXPECT_EQ(count, c.count) << c.command;
        // After a refusal the contents of argv are not looked at.
        if (count < 0) continue;
        std::vector<std::string> words(argv, argv + count);
        EXPECT_EQ(words, c.words) << c.command;
        EXPECT_EQ(argv[count], nullptr);
    }
}

TEST(PrintHeaders, TemplatesExpandTheirCodes) {
    PageView view;
    // The expander is called on a bare record, without a running job: the view, its table and the
    // page numbers are all that these templates need.
    PRINT_Job job{};
    job.view = &view;
    job.viewApi = PageView::Table();
    job.pageRow = 12;
    // Column 1 has no letter, 2 is a and 3 is b, so row 12 gives "12b".
    job.pageColumn = 3;
    struct Case {
        const char *templ;
        const char *expanded;
    } cases[] = {
        {"Page &p", "Page 12b"},
        {"&&p", "&p"},
        {"&", "&"},
        {"&x and &", "&x and &"},
        {"&u|&U", "http://example.org/paper.txt|http://example.org/paper.txt"},
        {"&w", "A Paper"},
        {"plain", "plain"},
    };
    char buffer[128];
    for (const Case &c : cases) {
        EXPECT_EQ(PRINT_ExpandHeaderString(buffer, sizeof buffer, c.templ, &job),
                  int(strlen(c.expanded)));
        EXPECT_STREQ(buffer, c.expanded) << c.templ;
    }
    job.pageColumn = 1;
    PRINT_ExpandHeaderString(buffer, sizeof buffer, "&p", &job);
    EXPECT_STREQ(buffer, "12");
    // Cut to the buffer.
    const std::string long_text(200, 'x');
    // 128 bytes hold 127 characters and the closing zero, and the length returned is that of the
    // cut text, not 200.
    EXPECT_EQ(PRINT_ExpandHeaderString(buffer, sizeof buffer, long_text.c_str(), &job), 127);
    EXPECT_EQ(std::string(buffer), std::string(127, 'x'));
    // The date and time codes.
    PRINT_ExpandHeaderString(buffer, sizeof buffer, "&d|&D|&t|&T", &job);
    // The capital letter codes put the day before the month and use a clock without AM or PM. A
    // day below 10 may be padded with a blank, as in " 5".
    EXPECT_TRUE(std::regex_match(
        buffer, std::regex("[A-Z][a-z]{2} [ 0-9]\\d \\d{4}\\|[ 0-9]\\d [A-Z][a-z]{2} "
                           "\\d{4}\\|\\d\\d:\\d\\d [AP]M\\|\\d\\d:\\d\\d")))
        << buffer;
    // Without a document the URL and title give nothing.
    view.url.clear();
    // Without a view table the job cannot ask for a document. Both codes then vanish and only the
    // brackets around them are left.
    job.viewApi = nullptr;
    PRINT_ExpandHeaderString(buffer, sizeof buffer, "[&u&w]", &job);
    EXPECT_STREQ(buffer, "[]");
}

TEST(PrintPaper, SizesFollowThePaperOption) {
    // This test does not use the fixture, so it has to set the handler up before any option can be
    // set.
    InitHandler();
    // The index is the value of Paper_Size; 6 gives the same sheet as 0.
    const int32_t sizes[][2] = {{612, 792}, {612, 1008}, {504, 720}, {792, 1224},
                                {595, 841}, {515, 728},  {612, 792}};
    for (int paper = 0; paper <= 6; ++paper) {
        SetOption("Paper_Size", std::to_string(paper));
        PRINT_Job job{};
        // At 72 units to the inch a device unit is a point, so the results compare directly with
        // the table.
        job.xResolution = job.yResolution = 72;
        int32_t width = 0, height = 0;
        PRINT_PageSize(&job, &width, &height);
        EXPECT_EQ(width, sizes[paper][0]) << paper;
        EXPECT_EQ(height, sizes[paper][1]) << paper;
    }
}

}  // namespace
