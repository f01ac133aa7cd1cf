/*
 * Tests the handler's option calls, the load of a URL, the mail headers and a live compose form by
 * driving the public tables directly. The load tests go through Open, which plays the caller of
 * StartRequest and runs the scheduler until the fake request services in Load record completion;
 * the document is then read from load.ready. The form tests add a private X server and a widget
 * shell, and Show takes a loaded document through Create, SetHost, SetParent and Activate in that
 * order. From there Pump alternates X events with scheduler turns, so that typing, clicks and the
 * sending of mail advance in one thread. The handler's options are shared state, set up and ended
 * around the tests that use them.
 */
#include <gtest/gtest.h>

#include "protocols/mailto.h"

#include <X11/Intrinsic.h>
#include <Xm/Form.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "include/api_request.h"
#include "protocols/mailto_view.h"
#include "protocols/smtp.h"
#include "protocols/smtppeer.h"
#include "protocols/tcp.h"
#include "runtime/bytebuf.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/stream.h"
#include "runtime/thread.h"
#include "testing/fake_request.h"
#include "testing/process.h"
#include "testing/xserver.h"

namespace {

// Reads an option as text. A return code other than 1 comes back as "rc N", so one comparison
// checks both the code and the value.
std::string Value(const char *name) {
    char buffer[300] = "?";
    int rc = MAILTO_OptionsApi.GetOption(name, buffer, sizeof buffer);
    return rc == 1 ? buffer : "rc " + std::to_string(rc);
}

TEST(MailtoOptions, ExactNamesSetAndReadAnyCaseMeasures) {
    // The second argument must be non-null; here a pointer to a plain int is enough.
    ASSERT_EQ(MAILTO_HandlerEntry.InitializeHandler(10, nullptr, nullptr, 0), RC_BAD_ARGUMENT);
    int argument = 0;
    ASSERT_EQ(MAILTO_HandlerEntry.InitializeHandler(10, &argument, nullptr, 0), 1);
    EXPECT_EQ(MAILTO_OptionsApi.SetOption("Email_Address", "me@here.example"), 1);
    // The wrong case changes nothing but still answers 1.
    EXPECT_EQ(MAILTO_OptionsApi.SetOption("email_address", "other@x"), 1);
    EXPECT_EQ(Value("Email_Address"), "me@here.example");
    EXPECT_EQ(MAILTO_OptionsApi.GetOptionLength("email_address"), 16);
    EXPECT_EQ(MAILTO_OptionsApi.GetOptionLength("Email_Server"), 1);  // "" is stored
    EXPECT_EQ(MAILTO_OptionsApi.GetOptionLength("Home_URL"), RC_BAD_ARGUMENT);
    EXPECT_EQ(Value("email_address"), "rc 0");
    // Four bytes cannot hold the 16 that the value needs, and that gives -1; a null buffer is a
    // bad argument instead.
    char small[4];
    EXPECT_EQ(MAILTO_OptionsApi.GetOption("Email_Address", small, sizeof small), -1);
    EXPECT_EQ(MAILTO_OptionsApi.GetOption("Email_Address", nullptr, 10), RC_BAD_ARGUMENT);
    OptionList *list = nullptr;
    ASSERT_EQ(MAILTO_OptionsApi.GetOptionList(&list), 1);
    ASSERT_EQ(list->count, 2);
    EXPECT_STREQ(list->entries[0].value, "me@here.example");
    EXPECT_STREQ(list->entries[1].description, "Email Server");
    // The list belongs to the caller until it is handed back to the handler's own FreeOptionList.
    MAILTO_OptionsApi.FreeOptionList(list);
    EXPECT_EQ(MAILTO_OptionsApi.SetDefaults(), 1);
    EXPECT_EQ(Value("Email_Address"), "");
    EXPECT_EQ(MAILTO_HandlerEntry.TerminateHandler(10, 0), 1);
}

// ---- The load of a mailto: URL --------------------------------------------------------------

// The conductor's part: the recording request services, answering FindHandler
// for "smtp" while the handler is installed.
struct Load : testsupport::FakeRequest {
    // Set to false before Open to play a program without the smtp handler.
    bool haveSmtp = true;
    // The findHandler lambda captures this, so a copy would go on consulting the object it was
    // copied from.
    Load(const Load &) = delete;
    Load() {
        // The tables are static because the caller receives a pointer to them and the document
        // keeps the smtp interface after this call returns.
        findHandler = [this](int type, const void *key, HandlerInfo **out) -> int {
            static ApiEntry apis[] = {{API_ID_URL, &SMTP_UrlApi}};
            static HandlerInfo smtp = [] {
                HandlerInfo info{};
                info.interface_count = 1;
                info.interfaces = apis;
                return info;
            }();
            // strcmp gives non-zero for a different name, so any other handler type or name ends
            // in RC_FAIL.
            if (!haveSmtp || type != HANDLER_URL || strcmp(static_cast<const char *>(key), "smtp"))
                return RC_FAIL;
            *out = &smtp;
            return 1;
        };
    }
};

// Starts the load and runs it; the document announced, or NULL.
int Open(Load &load, const char *url, const char *post = nullptr, NetInstance *net = nullptr) {
    THR_Init();
    UrlRequest request{};
    STR_CopyN(request.url, url, sizeof request.url);
    ByteBuffer bytes;
    BBUF_Init(&bytes);
    void *stream = nullptr;
    // The cast to FakeRequest comes before the conversion to void*, so the stored pointer is that
    // of the base object and not of Load.
    std::vector<ParmEntry> parms = {{API_ID_NET, net ? net->api : nullptr, net},
                                    {API_ID_REQUEST, testsupport::FakeRequestTable(),
                                     static_cast<testsupport::FakeRequest *>(&load)}};
    // Posted form data travels as an extra upload parameter, a memory stream over the bytes.
    if (post) {
        BBUF_AppendBytes(&bytes, post, int(strlen(post)));
        STREAM_GetMemoryOps()->Open(&stream, &bytes);
        parms.push_back({API_ID_UPLOAD, STREAM_GetMemoryOps(), stream});
    }
    // Taken only after the last push_back, since growing the vector can move its storage.
    request.parms = parms.data();
    request.parm_count = int(parms.size());
    void *handle = nullptr;
    // Open returns this code; the document itself arrives through load.ready, which the caller
    // must destroy.
    int rc = MAILTO_UrlApi.StartRequest(&request, 0, &handle);
    // The handle is freed only when the start succeeded. The limit of 100 turns lets a load that
    // never completes fail in the caller's checks and not hang the test.
    if (rc == 1) {
        for (int i = 0; i < 100 && !load.complete_calls; i++) THR_Schedule();
        MAILTO_UrlApi.FreeRequest(handle);
    }
    // The stream goes after the request that may read it, and before the bytes it reads from.
    if (stream) STREAM_GetMemoryOps()->Free(stream);
    BBUF_Destroy(&bytes);
    return rc;
}

const MailtoMessageData *DocOf(const Load &l) {
    return l.ready ? static_cast<MailtoMessage *>(l.ready)->data : nullptr;
}

TEST(MailtoLoad, AnnouncesAComposeDocumentAndCompletes) {
    Load load;
    // An upper-case scheme is accepted. The address is stored decoded, with %20 as a space, while
    // GetURL gives the URL back as it was written.
    ASSERT_EQ(Open(load, "MAILTO:Jo%20Doe@x.example"), 1);
    EXPECT_EQ(load.ready_calls, 1);
    EXPECT_EQ(load.complete_status, 1);
    ASSERT_NE(DocOf(load), nullptr);
    EXPECT_STREQ(DocOf(load)->address, "Jo Doe@x.example");
    EXPECT_EQ(DocOf(load)->smtp, &SMTP_UrlApi);
    const char *url = nullptr;
    EXPECT_EQ(MAILTO_DocumentApi.GetURL(load.ready, &url), 1);
    EXPECT_STREQ(url, "MAILTO:Jo%20Doe@x.example");
    const char *title = nullptr;
    EXPECT_EQ(MAILTO_DocumentApi.GetField(load.ready, &title), -1);  // the window shows the URL
    // 0 while no view has been activated; Show expects 1 once the form exists.
    EXPECT_EQ(MAILTO_DocumentApi.Check(load.ready), 0);
    MAILTO_DocumentApi.Destroy(load.ready);

    // A form sent to a mailto: ACTION shows its pairs in the message.
    Load get;
    // The query is split at "&" before the escapes are decoded: "q=a%26b" stays one pair and
    // becomes "q=a&b". "+" turns into a space, and each pair ends with a newline.
    ASSERT_EQ(Open(get, "mailto:desk@x.example?name=Jo+Doe&q=a%26b"), 1);
    EXPECT_STREQ(DocOf(get)->address, "desk@x.example");
    EXPECT_STREQ(DocOf(get)->text, "name=Jo Doe\nq=a&b\n");
    MAILTO_DocumentApi.Destroy(get.ready);
    Load post;
    ASSERT_EQ(Open(post, "mailto:desk@x.example", "vote=yes&why=because+so"), 1);
    EXPECT_STREQ(DocOf(post)->text, "vote=yes\nwhy=because so\n");
    MAILTO_DocumentApi.Destroy(post.ready);

    Load refused;
    // Decoded, %0d%0a would be a line break inside the address and would start a Bcc header of its
    // own, so the load is refused. No document is announced, which leaves nothing to destroy.
    EXPECT_EQ(Open(refused, "mailto:a@x%0d%0aBcc:%20b@y"), RC_INVALID_URL);
    EXPECT_EQ(Open(refused, "http://x/"), -1);
    Load noSmtp;
    noSmtp.haveSmtp = false;
    EXPECT_EQ(Open(noSmtp, "mailto:a@x"), -1);
    THR_Init();
}

TEST(MailSubmission, HeadersIdentifiersAndDates) {
    int argument = 0;
    ASSERT_EQ(MAILTO_HandlerEntry.InitializeHandler(10, &argument, nullptr, 0), 1);
    // A zeroed view without widgets is enough, since MAILTO_BuildHeaders takes the field texts as
    // arguments.
    MailtoViewData view{};
    HeaderList *headers = nullptr;
    // Without a sender address the result is -1, yet a list is still handed out, with an empty
    // From, and must be freed.
    EXPECT_EQ(MAILTO_BuildHeaders(&view, nullptr, nullptr, nullptr, nullptr, 0, &headers), -1);
    EXPECT_STREQ(HDR_Get(headers, 0, "From", nullptr), "");
    HDR_Free(headers);

    MAILTO_OptionsApi.SetOption("Email_Address", "me@here.example");
    ASSERT_EQ(MAILTO_BuildHeaders(&view, nullptr, nullptr, nullptr, nullptr, 0, &headers), 1);
    // Null To, CC and Subject leave no header at all, so the list holds just the names below, in
    // this order.
    std::vector<std::string> names;
    for (HeaderList *h = headers; h; h = h->next) names.push_back(h->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Message-ID", "Mime-Version", "Date", "From",
                                               "Content-Type"}));
    std::string first = HDR_Get(headers, 0, "Message-ID", nullptr);
    std::string date = HDR_Get(headers, 0, "Date", nullptr);
    HDR_Free(headers);
    // The same view serves a second message, this time with a body of 4 bytes.
    ASSERT_EQ(MAILTO_BuildHeaders(&view, "a@x", "b@x", "Hi", "text", 4, &headers), 1);
    std::string second = HDR_Get(headers, 0, "Message-ID", nullptr);
    HDR_Free(headers);
    // The body hangs on the view and not on the header list, so HDR_Free alone does not release
    // it.
    MAILTO_DropBody(&view);

    // Consecutive counters, a random part that differs, the domain.
    std::smatch a, b;
    // Group 1 is the counter, group 2 the random part.
    std::regex id("<([0-9]+)\\.([0-9]+)@mail\\.ostrel\\.invalid>");
    ASSERT_TRUE(std::regex_match(first, a, id)) << first;
    ASSERT_TRUE(std::regex_match(second, b, id)) << second;
    EXPECT_EQ(std::stoul(b[1]), std::stoul(a[1]) + 1);
    EXPECT_NE(a[2], b[2]);
    // A run of its own starts the counter at 1000 and picks another random part.
    testsupport::ChildResult child = testsupport::RunChild([] {
        // The caller owns the returned string and frees it with MEM_Free.
        char *id = MAILTO_MakeMessageId("d");
        printf("%s", id);
        MEM_Free(id);
        // Flushed by hand so that the output reaches the parent however the child ends.
        fflush(stdout);
    });
    EXPECT_NE(child.out, first);

    // The zone is the local one, as date(1) states it.
    std::string zone = testsupport::RunCommand("date +%z", 5);
    // Cuts the newline that ends the command's output: in "+0200\n" the last other character is at
    // 4, so the text is erased from 5.
    zone.erase(zone.find_last_not_of("\n") + 1);
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}")))
        << date;
    EXPECT_EQ(date.substr(date.size() - 5), zone);
    MAILTO_HandlerEntry.TerminateHandler(10, 0);
}

// ---- The compose form on a private X server --------------------------------------------------

struct Host {
    // Records what the view tells its host: the value last set and the number of size hints. Its
    // address is the context passed to SetHost.
    void *value = nullptr;
    int hints = 0;
};
int HostSizeHint(void *context, void *, int, int) {
    static_cast<Host *>(context)->hints++;
    return 1;
}
int HostSetValue(void *context, void *, void *value) {
    static_cast<Host *>(context)->value = value;
    return 1;
}
// Entries other than these callbacks stay null.
ViewHost MakeHost() {
    ViewHost host{};
    host.SizeHint = HostSizeHint;
    host.SetValue = HostSetValue;
    return host;
}

// Runs the handlers and an Xt application in the test process, with the X server and xdotool as
// processes of their own. A test sets its options, calls Show once and then works the form through
// Type and Click.
class ComposeForm : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        THR_Init();
        // TCP, the buffer pool, smtp and mailto come up in this order, each before what uses it;
        // TearDown ends them in reverse.
        ASSERT_EQ(TCP_HandlerEntry.InitializeHandler(1, nullptr, nullptr, 0), 1);
        pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
        void *pair[2] = {pool, nullptr};
        ASSERT_EQ(SMTP_HandlerEntry.InitializeHandler(9, pair, nullptr, 0), 1);
        int argument = 0;
        ASSERT_EQ(MAILTO_HandlerEntry.InitializeHandler(10, &argument, nullptr, 0), 1);
        net = TCP_NetApi.Create(nullptr, nullptr);
        // Xt finds the display through this variable, so it must be set before the application is
        // opened.
        setenv("DISPLAY", x.name().c_str(), 1);
        int argc = 1;
        char name[] = "compose";
        char *argv[] = {name, nullptr};
        shell =
            XtVaOpenApplication(&app, "Compose", nullptr, 0, &argc, argv, nullptr,
                                sessionShellWidgetClass, XmNwidth, 600, XmNheight, 560, nullptr);
        ASSERT_NE(shell, nullptr);
        area = XtVaCreateManagedWidget("documentArea", xmFormWidgetClass, shell, nullptr);
        XtRealizeWidget(shell);
    }
    void TearDown() override {
        // The checks let TearDown follow a test that stopped early. The view goes before the
        // document it shows, and both before the shell that contains the form.
        if (view) {
            EXPECT_EQ(MAILTO_ViewApi.Destroy(view), 1);
        }
        if (load.ready) MAILTO_DocumentApi.Destroy(load.ready);
        if (shell) {
            XtDestroyWidget(shell);
            XtDestroyApplicationContext(app);
        }
        MAILTO_HandlerEntry.TerminateHandler(10, 0);
        SMTP_HandlerEntry.TerminateHandler(9, 0);
        THR_Init();
        TCP_NetApi.Destroy(net);
        TCP_HandlerEntry.TerminateHandler(1, 0);
        BUFPOOL_Free(pool);
    }
    // Runs X events and the scheduler until done() or ms have passed.
    bool Pump(const std::function<bool()> &done, int ms = 10000) {
        // A steady clock keeps the deadline independent of changes to the system time.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            bool any = false;
            while (XtAppPending(app)) {
                XtAppProcessEvent(app, XtIMAll);
                any = true;
            }
            // Sleeps only after a turn in which neither X nor the scheduler had work, so a busy
            // exchange is not slowed and an idle wait does not spin.
            if (THR_Schedule() == 0 && !any) usleep(1000);
        }
        return true;
    }
    // xdotool, with the events it causes handled while it runs.
    void Xdotool(const std::vector<std::string> &args) {
        // Waiting for the child in a blocking call would stop the form from handling the very
        // events xdotool causes, so its end is polled inside Pump.
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char *> argv = {const_cast<char *>("xdotool")};
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execvp("xdotool", argv.data());
            // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers
            // inherited from the test, and 127 makes the status check below fail.
            _exit(127);
        }
        int status = -1;
        ASSERT_TRUE(Pump([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        ASSERT_EQ(status, 0);
        // A condition that is never true makes Pump run for the full 100 ms, which handles events
        // still on their way after xdotool has ended.
        Pump([] { return false; }, 100);
    }
    // Clicks into the widget and types the text.
    void Type(Widget w, const std::string &text) {
        Position x = 0, y = 0;
        // xdotool wants screen coordinates; this converts a point 8 pixels inside the widget.
        XtTranslateCoords(w, 8, 8, &x, &y);
        Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        Xdotool({"type", "--delay", "5", text});
    }
    void Click(const char *name) {
        // A leading "*" in the name, as in "*SendButton", finds the widget at any depth below the
        // form.
        Widget w = XtNameToWidget(Data()->form, name);
        ASSERT_NE(w, nullptr) << name;
        Position x = 0, y = 0;
        XtTranslateCoords(w, 5, 5, &x, &y);
        Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    std::string StatusLine() {
        // Motif returns an allocated copy, which the caller releases with XtFree.
        char *text = XmTextFieldGetString(Data()->status_line);
        std::string s = text ? text : "";
        XtFree(text);
        return s;
    }
    std::string Field(Widget w) {
        char *text = XmTextFieldGetString(w);
        std::string s = text ? text : "";
        XtFree(text);
        return s;
    }
    // Valid only after Show has created the view.
    MailtoViewData *Data() { return static_cast<MailtoView *>(view)->data; }
    // Loads the URL and shows its compose view as the window would.
    void Show(const char *url) {
        ASSERT_EQ(Open(load, url, nullptr, net), 1);
        ASSERT_NE(load.ready, nullptr);
        ASSERT_EQ(MAILTO_ViewApi.Create(load.ready, 0, 0, nullptr, nullptr, &view), 1);
        EXPECT_EQ(MAILTO_ViewApi.SetHost(view, &host, &hostTable), 1);
        // A view takes one host: the second call is refused, and the hint count of 1 shows that it
        // did not reach the host again.
        EXPECT_EQ(MAILTO_ViewApi.SetHost(view, &host, &hostTable), -1);
        EXPECT_EQ(host.hints, 1);
        ASSERT_EQ(MAILTO_ViewApi.SetParent(view, &area, 1, 2, 3), 1);
        RECT rect = {0, 600, 0, 560};
        EXPECT_EQ(MAILTO_ViewApi.SetGeometry(view, &rect, &rect, 2),
                  RC_BAD_ARGUMENT);  // no form yet
        ASSERT_EQ(MAILTO_ViewApi.Activate(view, 1), 1);
        // Activate builds the form and hands the host the address of the view's form field, not
        // the widget itself.
        EXPECT_EQ(host.value, &Data()->form);
        EXPECT_EQ(MAILTO_ViewApi.SetGeometry(view, &rect, &rect, 2), 1);
        EXPECT_EQ(MAILTO_DocumentApi.Check(load.ready), 1);
        // The host here does no layout of its own, so events must run until the form is on screen;
        // the further 200 ms let it settle before a click is aimed at it.
        Pump([&] { return XtIsRealized(Data()->form) && XtIsManaged(Data()->form); }, 3000);
        Pump([] { return false; }, 200);
    }

    // Declared first and so destroyed last: the X server outlives the other members and the whole
    // of TearDown.
    testsupport::XServer x{{"-screen", "0", "800x600x24"}};
    BufferPool *pool = nullptr;
    NetInstance *net = nullptr;
    XtAppContext app = nullptr;
    Widget shell = nullptr, area = nullptr;
    Load load;
    void *view = nullptr;
    Host host;
    // A member, so that the pointer given to SetHost stays valid as long as the view.
    ViewHost hostTable = MakeHost();
};

TEST_F(ComposeForm, TypedFieldsArriveInTheStoredMail) {
    smtppeer::Aiosmtpd server;
    ASSERT_TRUE(server.Start());
    MAILTO_OptionsApi.SetOption("Email_Address", "me@here.example");
    MAILTO_OptionsApi.SetOption("Email_Server",
                                ("127.0.0.1:" + std::to_string(server.port)).c_str());
    Show("mailto:desk@x.example");
    EXPECT_EQ(Field(Data()->to), "desk@x.example");
    Type(Data()->cc, "cc@x.example");
    Type(Data()->subject, "Hello there");
    // The second line begins with a dot, which SMTP doubles on the wire because a lone dot ends
    // the message; the stored mail must show it single again.
    Type(Data()->message, "first line\n.a dot line\nlast");
    // Setting the variable to a file name saves a picture of the filled form; the test does not
    // depend on it.
    if (const char *shot = getenv("OSTREL_COMPOSE_SHOT"))
        testsupport::RunCommand("import -display " + x.name() + " -window root " + shot, 10);
    Click("*SendButton");
    ASSERT_TRUE(Pump([&] { return StatusLine() == "Message sent"; })) << StatusLine();
    EXPECT_EQ(Data()->sending, 0);
    // X-RcptTo lists the envelope's recipients, which shows that the CC address received the mail
    // and was not merely named in a header.
    EXPECT_EQ(server.Messages("From,To,Cc,Subject,X-RcptTo,Content-Type"),
              "From: me@here.example\nTo: desk@x.example\nCc: cc@x.example\nSubject: Hello there\n"
              "X-RcptTo: cc@x.example, desk@x.example\nContent-Type: text/plain\n--\n"
              "first line\n.a dot line\nlast\n==\n");

    // Reset brings the mailto address back.
    Type(Data()->to, "changed");
    // The typed text joins the address already there, so only a difference is checked, not the
    // exact result.
    EXPECT_NE(Field(Data()->to), "desk@x.example");
    Click("*ResetButton");
    ASSERT_TRUE(Pump([&] { return Field(Data()->to) == "desk@x.example"; }, 3000));
    EXPECT_EQ(Field(Data()->cc), "");
}

TEST_F(ComposeForm, MissingSettingsAndRecipientsAreReportedOrRefused) {
    // An empty address still opens a form. The steps below then supply one setting at a time,
    // which shows the order of the checks: sender, server, recipient.
    Show("mailto:");
    Click("*SendButton");
    ASSERT_TRUE(Pump([&] { return !StatusLine().empty(); }, 3000));
    EXPECT_EQ(StatusLine(), "ERROR: Sender's Email address not configured");

    // Send reads the options at each click, so the open form picks up the change without a reload.
    MAILTO_OptionsApi.SetOption("Email_Address", "me@here.example");
    Click("*SendButton");
    ASSERT_TRUE(Pump(
        [&] {
            return StatusLine() ==
                   "ERROR: Email server not configured (Edit, Preferences ..., Miscellaneous)";
        },
        3000))
        << StatusLine();

    // Neither To nor CC: the smtp handler refuses, and the form says why.
    MAILTO_OptionsApi.SetOption("Email_Server", "127.0.0.1:1");
    Click("*ResetButton");
    Pump([] { return false; }, 200);
    Click("*SendButton");
    // Waits for one word and compares the whole line afterwards, so a wrong wording is reported in
    // full.
    ASSERT_TRUE(Pump([&] { return StatusLine().find("recipient") != std::string::npos; }, 3000))
        << StatusLine();
    EXPECT_EQ(StatusLine(),
              "ERROR: Message not sent: the message has no recipient in To or Cc. Error code "
              "-1101.");
    // Back to 0 after a refusal too; the form can send again, as the loop below does.
    EXPECT_EQ(Data()->sending, 0);

    // A server that is no address is refused at once and said so.
    const struct {
        // A port above 65535 and an address with a user part: neither can be read as host and
        // port.
        const char *server;
        const char *status;
    } servers[] = {
        {"127.0.0.1:99999",
         "ERROR: Message not sent: the mail server's address \"127.0.0.1:99999\" cannot be "
         "read. Error code -20."},
        {"u@host",
         "ERROR: Message not sent: the mail server's address \"u@host\" cannot be read. Error "
         "code -20."},
    };
    // With a recipient in place, the server's address is what remains to be refused.
    Type(Data()->to, "ann@x.example");
    for (const auto &c : servers) {
        MAILTO_OptionsApi.SetOption("Email_Server", c.server);
        Click("*SendButton");
        // Each status quotes its own server, so the line left by the previous round cannot satisfy
        // the wait.
        ASSERT_TRUE(Pump([&] { return StatusLine() == c.status; }, 3000)) << StatusLine();
        EXPECT_EQ(Data()->sending, 0);
    }
}

}  // namespace
