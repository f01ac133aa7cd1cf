// The browser program under a private X server with input it cannot use: a
// HOME it cannot use (far longer than any of its file names can hold,
// empty, a file), a "-url" longer than a URL may be, and redirects to URLs
// whose host or port cannot be read. It starts and says why instead of
// ending, writes nothing anywhere in place of the home, and connects to
// nothing but what a URL plainly names.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/filelimit.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::Program;

// A loopback server that logs "GET path" for every request and answers
// /to/N with a redirect to the N-th Location of its command line.
const char kRedirector[] = R"(
import http.server, sys
port, log, targets = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write("GET %s\n" % self.path)
        if self.path.startswith("/to/"):
            self.send_response(302)
            self.send_header("Location", targets[int(self.path[4:])])
            self.end_headers()
        else:
            body = b"<title>Reached</title>reached"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Set-Cookie",
                             "kept=yes; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// kRedirector run from a folder of its own, with the Locations given.
struct Redirector {
    testsupport::TempDir folder{"ostrel-redirector"};
    const int port = testpeers::FreePort();
    pid_t pid = -1;

    bool Start(const std::vector<std::string> &targets = {}) {
        chmod(folder.path.c_str(), 0777);
        const std::string script = folder.File("server.py");
        testsupport::WriteFile(script, kRedirector);
        chmod(script.c_str(), 0644);
        std::vector<std::string> argv = {testsupport::kPython3, script, std::to_string(port),
                                         Log()};
        argv.insert(argv.end(), targets.begin(), targets.end());
        pid = testpeers::Spawn(argv, folder.File("peer.out"));
        return testpeers::WaitListen("127.0.0.1", port);
    }
    // Its requests, "GET path" a line.
    std::string Log() const { return folder.File("requests.log"); }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    void Stop() {
        testpeers::Stop(pid);
        pid = -1;
    }
    ~Redirector() { Stop(); }
};

class UnusableInputBrowser : public browsertest::BrowserWindowScreenTest {
  protected:
    UnusableInputBrowser() : BrowserWindowScreenTest("shell/screenshots") {}
    std::string Window() { return browsertest::BrowserWindow(Display()); }
};

// Every file in the folder and below, "name\tsize\tmodified" a line.
std::string Listing(const std::string &folder) {
    return testsupport::RunCommand("find " + testsupport::ShellQuote(folder) +
                                       " -mindepth 1 -printf '%P\\t%s\\t%T@\\n' | sort",
                                   20);
}

// A HOME that cannot be used: 4,000 characters (a real folder, 16 levels
// deep; it once wrote past the cookie handler's buffer), empty, or a file.
// The window maps with the built-in home page and a message that says why,
// and a page that sets a cookie and is cached leaves nothing behind: not
// under that home, not in the folder the browser was started from (whose
// cookie jar stays as it was), not in the installation, and the private
// folder that held this run's files goes at exit.
TEST_F(UnusableInputBrowser, AnUnusableHomeGivesAMessageAndWritesNowhereElse) {
    std::string longHome = home_.dir.File("h");
    mkdir(longHome.c_str(), 0700);
    while (longHome.size() < 4000) {
        longHome += "/" + std::string(std::min<size_t>(250, 4000 - longHome.size() - 1), 'd');
        ASSERT_EQ(mkdir(longHome.c_str(), 0700), 0) << longHome.size();
    }
    ASSERT_EQ(longHome.size(), 4000u);
    const std::string homeFile = home_.dir.File("home-file");
    testsupport::WriteFile(homeFile, "not a folder\n");
    const std::string start = home_.dir.File("start"), temp = home_.dir.File("tmp");
    mkdir(start.c_str(), 0700);
    mkdir(temp.c_str(), 0700);
    testsupport::WriteFile(start + "/cookie.jar",
                           "old=jar; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/; "
                           "domain=127.0.0.1\n");
    testsupport::WriteFile(home_.Root() + "/marker", "installation\n");

    Redirector peer;
    ASSERT_TRUE(peer.Start());
    const std::string page = peer.Url("/page.html");

    const struct {
        std::string home, said;
    } cases[] = {
        {longHome, "The home directory named by HOME is 4000 characters long"},
        {"", "HOME is empty"},
        {homeFile, "cannot be used (Not a directory)"},
    };
    const std::string startBefore = Listing(start), rootBefore = Listing(home_.Root());
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        ASSERT_EQ(chdir(start.c_str()), 0);
        {
            Program browser(home_, Display(), {"-url", page}, {},
                            {{"HOME", c.home}, {"TMPDIR", temp}});
            ASSERT_EQ(chdir(saved), 0);
            const std::string window = Window();
            ASSERT_FALSE(window.empty()) << browser.Err();
            EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
            EXPECT_TRUE(ScreenShows(c.said)) << browser.Err();
            if (c.home.empty()) Screenshot("home-empty");
            // While it runs, the page it cached is in the private folder.
            EXPECT_NE(Listing(temp).find("/cache/vo"), std::string::npos) << Listing(temp);
            EXPECT_FALSE(browser.Wait(0)) << "the browser ended: " << browser.Err();
            kill(browser.pid, SIGTERM);
            ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
            EXPECT_EQ(browser.status, 0) << browser.Err();
        }
        EXPECT_EQ(Listing(start), startBefore);
        EXPECT_EQ(Listing(home_.Root()), rootBefore);
        EXPECT_EQ(Listing(temp), "");
    }
    peer.Stop();
    EXPECT_EQ(testsupport::ReadFile(homeFile), "not a folder\n");
    EXPECT_EQ(testsupport::RunCommand(
                  "find " + testsupport::ShellQuote(longHome) + " -mindepth 1 -type f", 20),
              "");
}

// The private folders browsers made in /tmp and left there.
std::set<std::string> PrivateFoldersInTmp() {
    std::set<std::string> names;
    std::error_code ignored;
    static const std::regex own("ostrel-[A-Za-z0-9]{6}");
    for (const auto &entry : std::filesystem::directory_iterator("/tmp", ignored))
        if (std::regex_match(entry.path().filename().string(), own))
            names.insert(entry.path().filename().string());
    return names;
}

// Run in the browser's process: the folders cannot be written, even by
// root, for whom a mode does not stop a write (a read-only view of them in
// a mount namespace of its own).
void MakeReadOnly(const std::vector<std::string> &folders) {
    if (geteuid() != 0) return;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        _exit(126);
    for (const std::string &folder : folders)
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(126);
}

// With no home it can use and no TMPDIR to make a private folder in, the
// browser emptied the cookie jar and the cache index of the folder it was
// started from at exit. Every unusable HOME (empty, missing, a file, too
// long, read-only) with every TMPDIR (unset, missing, a file, read-only):
// the page's cookie, history and cache stay in memory or in the private
// folder, which goes at exit; the start folder, the installation, HOME,
// TMPDIR and /tmp are as they were; and the notice is said once, in the
// window and on standard error.
TEST_F(UnusableInputBrowser, WithNoFolderToWriteInNothingIsWrittenAnywhere) {
    if (geteuid() == 0 && testsupport::RunCommand("unshare -m true && echo yes", 20) != "yes\n")
        GTEST_SKIP() << "root without mount namespaces cannot make a folder read-only";
    const std::string base = home_.dir.path;
    std::string longHome = base + "/h";
    mkdir(longHome.c_str(), 0700);
    while (longHome.size() < 4000) {
        longHome += "/" + std::string(std::min<size_t>(250, 4000 - longHome.size() - 1), 'd');
        ASSERT_EQ(mkdir(longHome.c_str(), 0700), 0) << longHome.size();
    }
    const std::string homeFile = base + "/home-file", tempFile = base + "/temp-file";
    const std::string readOnlyHome = base + "/ro-home", readOnlyTemp = base + "/ro-temp";
    const std::string start = base + "/start";
    testsupport::WriteFile(homeFile, "not a folder\n");
    testsupport::WriteFile(tempFile, "not a folder either\n");
    for (const std::string &folder : {readOnlyHome, readOnlyTemp, start})
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    testsupport::WriteFile(readOnlyHome + "/cookie.jar",
                           "old=jar; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/; "
                           "domain=127.0.0.1\n");
    chmod(readOnlyHome.c_str(), 0555);
    chmod(readOnlyTemp.c_str(), 0555);
    testsupport::WriteFile(start + "/cookie.jar", "kept=start; path=/\n");
    testsupport::WriteFile(start + "/main.ndx", "start folder's own\n");
    testsupport::WriteFile(home_.Root() + "/marker", "installation\n");

    Redirector peer;
    ASSERT_TRUE(peer.Start());
    const std::string page = peer.Url("/page.html");

    const struct {
        const char *kind;
        std::string home, said;
    } homes[] = {
        {"empty", "", "HOME is empty"},
        {"missing", base + "/missing", "cannot be used (No such"},
        {"a file", homeFile, "cannot be used (Not a directory)"},
        {"too long", longHome, "is 4000 characters long"},
        {"read-only", readOnlyHome, "The home directory " + readOnlyHome + " cannot be written"},
    };
    const struct {
        const char *kind;
        std::string temp;  // "" for unset
    } temps[] = {
        {"unset", ""},
        {"missing", base + "/no-temp"},
        {"a file", tempFile},
        {"read-only", readOnlyTemp},
    };
    const std::string memoryOnly = "kept in memory only, and nothing is written to disk";
    const std::string listed[] = {start, home_.Root(), readOnlyHome, readOnlyTemp, longHome};
    std::vector<std::string> before;
    for (const std::string &folder : listed) before.push_back(Listing(folder));
    const std::set<std::string> tmpBefore = PrivateFoldersInTmp();
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    for (const auto &h : homes)
        for (const auto &t : temps) {
            SCOPED_TRACE(std::string("HOME ") + h.kind + ", TMPDIR " + t.kind);
            std::vector<std::pair<std::string, std::string>> set = {{"HOME", h.home}};
            if (!t.temp.empty()) set.emplace_back("TMPDIR", t.temp);
            ASSERT_EQ(chdir(start.c_str()), 0);
            {
                Program browser(home_, Display(), {"-url", page},
                                t.temp.empty() ? std::vector<std::string>{"TMPDIR"}
                                               : std::vector<std::string>{},
                                set, 0, [&] {
                                    MakeReadOnly({readOnlyHome, readOnlyTemp});
                                });
                ASSERT_EQ(chdir(saved), 0);
                const std::string window = Window();
                ASSERT_FALSE(window.empty()) << browser.Err();
                EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached"))
                    << browser.Err();
                // The window says it too (looked at in one column: every
                // run goes through the same notice).
                if (t.temp == base + "/no-temp") {
                    EXPECT_TRUE(ScreenShows(h.said)) << browser.Err();
                    if (h.home.empty()) Screenshot("no-folder-to-write-in");
                }
                kill(browser.pid, SIGTERM);
                ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
                EXPECT_EQ(browser.status, 0) << browser.Err();
                // Once: the notice, and no second word from the cache.
                const std::string err = browser.Err();
                const size_t at = err.find(h.said);
                EXPECT_NE(at, std::string::npos) << err;
                EXPECT_EQ(err.find(h.said, at + 1), std::string::npos) << err;
                EXPECT_EQ(err.find("ERROR:"), std::string::npos) << err;
                // Without a private folder, the notice says nothing is written.
                const bool privateFolder = t.temp.empty() && h.home != readOnlyHome;
                EXPECT_EQ(err.find(memoryOnly) != std::string::npos,
                          !privateFolder && h.home != readOnlyHome)
                    << err;
            }
            for (size_t i = 0; i < std::size(listed); ++i)
                EXPECT_EQ(Listing(listed[i]), before[i]) << listed[i];
            EXPECT_EQ(testsupport::ReadFile(start + "/cookie.jar"), "kept=start; path=/\n");
            EXPECT_EQ(testsupport::ReadFile(start + "/main.ndx"), "start folder's own\n");
            EXPECT_EQ(testsupport::ReadFile(homeFile), "not a folder\n");
            EXPECT_EQ(testsupport::ReadFile(tempFile), "not a folder either\n");
            EXPECT_FALSE(std::filesystem::exists(base + "/missing"));
            EXPECT_FALSE(std::filesystem::exists(base + "/no-temp"));
            // Other browsers may be running: a new private folder is this
            // run's when it holds what this run saw.
            for (const std::string &name : PrivateFoldersInTmp()) {
                if (tmpBefore.count(name)) continue;
                EXPECT_EQ(testsupport::RunCommand("grep -rl " + page + " /tmp/" + name, 20), "")
                    << "left in /tmp: " << name;
            }
        }
    chmod(readOnlyHome.c_str(), 0700);
    chmod(readOnlyTemp.c_str(), 0700);
}

// The home's cache folder a link to a folder another user owns and anyone
// may write in: the browser filled it with what the user browsed. Now the
// cache is off, and the window says why (the check runs before there is a
// window), once.
TEST_F(UnusableInputBrowser, ACacheFolderOfAnotherUserIsNotUsedAndTheWindowSaysSo) {
    std::string theirs = "/tmp";  // root's, open to all: another user's without root
    if (geteuid() == 0) {
        theirs = home_.dir.File("theirs");
        ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
        ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    }
    const std::string cache = home_.Home() + "/cache";
    ASSERT_EQ(symlink(theirs.c_str(), cache.c_str()), 0);
    const std::string before = Listing(theirs);
    Redirector peer;
    ASSERT_TRUE(peer.Start());
    {
        Program browser(home_, Display(), {"-url", peer.Url("/page.html")});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
        const std::string said = "The disk cache is off: its folder " + cache;
        // The dialog breaks the text at blanks where the run's folder name
        // ends a line: the words are looked for one by one.
        for (const char *word : {"The disk cache is off", "belongs", "another", "user."})
            EXPECT_TRUE(ScreenShows(word)) << word << ": " << browser.Err();
        Screenshot("cache-folder-of-another-user");
        kill(browser.pid, SIGTERM);
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        const std::string err = browser.Err();
        EXPECT_NE(err.find(said + " belongs to another user."), std::string::npos) << err;
        EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << err;
    }
    if (theirs != "/tmp") {
        EXPECT_EQ(Listing(theirs), before);
    }
}

// The installation's default history and hotlist, copied into a new home
// at the first start, were read without bound: a history that was a link
// to /dev/zero filled the disk and the window never came, and a pipe held
// the start for good. Now each is skipped with a message, and the window
// maps at once.
TEST_F(UnusableInputBrowser, AnInstallationFileThatIsNoRegularFileIsNotCopied) {
    const std::string help = home_.Root() + "/help";
    mkdir(help.c_str(), 0700);
    ASSERT_EQ(mkfifo((help + "/history.html").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (help + "/hotlist.html").c_str()), 0);
    {
        Program browser(home_, Display(), {});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(ScreenShows("Not copied from the installation (it is not a regular file)"))
            << browser.Err();
        Screenshot("default-file-not-regular");
        for (const char *name : {"history.html", "hotlist.html"})
            EXPECT_NE(browser.Err().find("(it is not a regular file): " + help + "/" + name),
                      std::string::npos)
                << browser.Err();
    }
    EXPECT_EQ(testsupport::RunCommand("find " + testsupport::ShellQuote(home_.Home()) +
                                          " -size +100k -o -name 'hotlist*'",
                                      20),
              "");
}

// Serves the files of its folder.
const char kFileServer[] = R"(
import functools, http.server, sys
root, port = sys.argv[1], int(sys.argv[2])
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
handler.log_message = lambda *args: None
http.server.ThreadingHTTPServer(("127.0.0.1", port), handler).serve_forever()
)";

// A listening socket of the file system's, at `path`, while it lives.
struct FileSocket {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit FileSocket(const std::string &path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) listen(fd, 1);
    }
    ~FileSocket() { close(fd); }
};

// The browser's text files in /tmp and one level below that hold `text`.
std::string TmpFilesHolding(const std::string &text) {
    return testsupport::RunCommand("find /tmp -maxdepth 2 -name '*.txt' -user " +
                                       std::to_string(geteuid()) + " -exec grep -l -F " +
                                       testsupport::ShellQuote(text) + " {} + 2>/dev/null",
                                   20);
}

// View Source wrote its copy of the page to /tmp whatever the run: with no
// home it could use and no TMPDIR, after the notice had said nothing is
// written to disk, and past a TMPDIR the user set. Now the copy goes where
// the run's other files go (the private folder, or TMPDIR), and a run that
// writes nothing to disk writes no copy and says why in the window.
TEST_F(UnusableInputBrowser, ViewSourceWritesItsCopyOnlyWhereTheRunsFilesGo) {
    const std::string base = home_.dir.path, temp = base + "/tmp";
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    const std::string marker =
        "source-marker-" + std::to_string(getpid()) + "-" + std::to_string(testpeers::FreePort());
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kFileServer));
    const std::string page =
        pages.Page("source.html", "<title>Reached</title><p>" + marker + "</p>");
    const struct {
        const char *kind;
        std::vector<std::pair<std::string, std::string>> set;
        bool copied;  // else refused
    } cases[] = {
        {"no home, no TMPDIR", {{"HOME", ""}, {"TMPDIR", base + "/no-temp"}}, false},
        {"no home, a TMPDIR", {{"HOME", ""}, {"TMPDIR", temp}}, true},
        {"a home and a TMPDIR", {{"TMPDIR", temp}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        {
            Program browser(home_, Display(), {"-url", page}, {}, c.set);
            const std::string window = Window();
            ASSERT_FALSE(window.empty()) << browser.Err();
            ASSERT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
            // Edit, then its item View Source by its mnemonic.
            ASSERT_TRUE(browsertest::PickFromMenu(
                Display(), "mousemove --window " + window + " 72 16 click 1", "View Source", "v"))
                << browser.Err();
            if (c.copied) {
                // A window titled with the page's address shows the copy,
                // which is in TMPDIR (in the private folder when there is
                // no home).
                EXPECT_TRUE(browsertest::WaitFor([&] {
                    return Xdo("search --onlyvisible --name '^" + page + "$'") != "";
                })) << browser.Err();
                EXPECT_NE(testsupport::RunCommand(
                              "grep -rl -F --include='*.txt' " + marker + " " + temp, 20),
                          "");
            } else {
                EXPECT_TRUE(ScreenShows("View Source cannot show the source")) << browser.Err();
                Screenshot("view-source-nothing-written");
            }
            EXPECT_EQ(TmpFilesHolding(marker), "");
            EXPECT_FALSE(browser.Wait(0)) << "the browser ended: " << browser.Err();
            kill(browser.pid, SIGTERM);
            ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        }
        EXPECT_EQ(TmpFilesHolding(marker), "");
        EXPECT_FALSE(std::filesystem::exists(base + "/no-temp"));
    }
}

// A file: URL that named a pipe held the whole browser in open() for good,
// clicked on a web page or typed: the window never answered again and
// SIGTERM was not acted on. A device or a socket is no file to show either.
// Each now gets the local file's error page, which names the path and why;
// the window goes on, and SIGTERM still ends the browser at once.
TEST_F(UnusableInputBrowser, AFileUrlToAPipeADeviceOrASocketSaysWhyAndTheWindowGoesOn) {
    const std::string pipe = home_.dir.File("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string socketPath = home_.dir.File("socket");
    FileSocket listening(socketPath);
    testpeers::PythonHttpServer pages;
    ASSERT_TRUE(pages.Start(kFileServer));
    const std::string links = pages.Page(
        "links.html", "<title>Links</title><h1><a href=\"file://" + pipe + "\">The pipe</a></h1>");
    Program browser(home_, Display(), {"-url", links});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    ASSERT_TRUE(browsertest::WaitForTitle(Display(), window, "Links")) << browser.Err();
    const auto shows = [&](const std::string &text) {
        std::string seen;
        const bool found = browsertest::WaitFor([&] {
            seen = browsertest::DocumentText(Display(), window);
            return seen.find(text) != std::string::npos;
        });
        EXPECT_TRUE(found) << seen << "\n" << browser.Err();
        return found;
    };
    const std::string pipeSaid = "Error: Local File Could not read " + pipe +
                                 ": it is a named pipe, not a file. Unable to access file://" +
                                 pipe;
    // A click that came before the link was laid out is made again.
    ASSERT_TRUE(browsertest::WaitFor([&] {
        Xdo("mousemove --window " + window + " 60 170 click 1");
        return browsertest::WaitForTitle(Display(), window, "Error", nullptr, 20000);
    })) << browser.Err();
    ASSERT_TRUE(shows(pipeSaid));
    Screenshot("file-url-pipe");
    // Larger than the count of bytes read: it showed an empty window.
    const std::string big = home_.dir.File("big.txt");
    testsupport::WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), 3LL << 30), 0);
    const struct {
        std::string path, why;
    } typed[] = {
        {big, "it is too large to be read whole."},   {pipe, "it is a named pipe, not a file."},
        {"/dev/zero", "it is a device, not a file."}, {"/dev/tty", "it is a device, not a file."},
        {socketPath, "it is a socket, not a file."},
    };
    for (const auto &c : typed) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(browsertest::OpenUrl(Display(), window, links)) << browser.Err();
        ASSERT_TRUE(browsertest::WaitForTitle(Display(), window, "Links")) << browser.Err();
        ASSERT_TRUE(browsertest::OpenUrl(Display(), window, "file://" + c.path)) << browser.Err();
        ASSERT_TRUE(browsertest::WaitForTitle(Display(), window, "Error")) << browser.Err();
        shows("Could not read " + c.path + ": " + c.why);
    }
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
    kill(browser.pid, SIGTERM);
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
}

// An installation whose home page or splash picture was a pipe held the
// start for good, before any window. Now the window maps: a home page that
// is a pipe shows the local file's error page, a splash picture that is
// one is said on standard error and the built-in picture shown; and
// SIGTERM ends the browser at once.
TEST_F(UnusableInputBrowser, AnInstallationWhoseHomePageOrSplashIsAPipeStarts) {
    const std::string share = std::string(OSTREL_BINARY_DIR) + "/share";
    for (const char *name : {"index.html", "pixmaps/_splash.xpm"}) {
        SCOPED_TRACE(name);
        const std::string root = home_.Root();
        testsupport::RemoveTree(root);
        int copied = -1;
        testsupport::RunCommand(
            "cp -R " + testsupport::ShellQuote(share) + " " + testsupport::ShellQuote(root), 60,
            testsupport::Errors::Merge, &copied);
        ASSERT_EQ(copied, 0);
        const std::string pipe = root + "/" + name;
        ASSERT_EQ(unlink(pipe.c_str()), 0);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        Program browser(home_, Display(), {});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        const std::string said = "Could not read " + pipe + ": it is a named pipe, not a file.";
        if (std::string(name) == "index.html") {
            ASSERT_TRUE(browsertest::WaitForTitle(Display(), window, "Error")) << browser.Err();
            std::string text;
            EXPECT_TRUE(browsertest::WaitFor([&] {
                text = browsertest::DocumentText(Display(), window);
                return text.find(said) != std::string::npos;
            })) << text;
            Screenshot("home-page-pipe");
        } else {
            ASSERT_TRUE(browsertest::WaitForTitle(Display(), window, "Ostrel")) << browser.Err();
            EXPECT_NE(browser.Err().find(said), std::string::npos) << browser.Err();
        }
        kill(browser.pid, SIGTERM);
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        EXPECT_EQ(browser.status, 0) << browser.Err();
    }
}

// A "-url" longer than a URL may be (1,023 characters) was cut and the cut
// URL, another resource, loaded. Now it is refused as the URL field refuses
// it, with the same message, and nothing is asked of the server for it:
// the window, whole, shows the home page instead.
TEST_F(UnusableInputBrowser, AFirstURLLongerThanAURLMayBeIsRefusedWithTheURLFieldsMessage) {
    Redirector peer;
    ASSERT_TRUE(peer.Start());
    testsupport::WriteFile(home_.Home() + "/prefs",
                           "[Velmarch;Ostrel] Home_URL=" + peer.Url("/home") + " \n");
    const std::string base = peer.Url("/");
    for (const size_t length : {size_t(1024), size_t(5000)}) {
        SCOPED_TRACE(length);
        const std::string url = base + std::string(length - base.size(), 'a');
        Program browser(home_, Display(), {"-url", url});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(ScreenShows("URL is longer than 1023 bytes")) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
        if (length == 1024) Screenshot("first-url-too-long");
        EXPECT_FALSE(browser.Wait(0)) << "the browser ended: " << browser.Err();
    }
    // One character less is a URL: it is loaded whole.
    {
        const std::string url = base + std::string(1023 - base.size(), 'b');
        Program browser(home_, Display(), {"-url", url});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
    }
    peer.Stop();
    const std::string log = testsupport::ReadFile(peer.Log());
    EXPECT_EQ(log, "GET /home\nGET /home\nGET /" + std::string(1023 - base.size(), 'b') + "\n");
}

// Redirects to URLs whose host the system's resolver would read as
// 127.0.0.1 ("2130706433", "127.1", "0x7f.1") and to a port outside
// 1-65535: each ends in the error page that says the host or port cannot be
// read, and nothing reaches the server that the lenient reading named.
TEST_F(UnusableInputBrowser, ARedirectToAnUnreadableHostOrPortShowsWhyAndConnectsNowhere) {
    Redirector peer;
    const int port = peer.port;
    const std::string p = std::to_string(port);
    const std::vector<std::string> targets = {
        "http://2130706433:" + p + "/leak",
        "http://127.1:" + p + "/leak",
        "http://0x7f.1:" + p + "/leak",
        "http://127.0.0.1:" + std::to_string(port + 65536) + "/leak",
        "ftp://2130706433:" + p + "/leak",
        "gopher://127.1:" + p + "/1/leak",
    };
    ASSERT_TRUE(peer.Start(targets)) << testsupport::ReadFile(peer.folder.File("peer.out"));
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i]);
        const std::string from = peer.Url("/to/" + std::to_string(i));
        Program browser(home_, Display(), {"-url", from});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Error")) << Name(window);
        const std::string text = browsertest::DocumentText(Display(), window);
        EXPECT_NE(text.find("The URL's host or port cannot be read"), std::string::npos) << text;
        if (i == 0) Screenshot("unreadable-redirect");
    }
    peer.Stop();
    const std::string log = testsupport::ReadFile(peer.Log());
    EXPECT_NE(log.find("GET /to/0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("leak"), std::string::npos) << log;
}

// A named pipe at the cache's index, or an extra index (Disk_Cache) that
// is a link to /dev/zero, held the start before any window, blocked in
// open() or reading without end. Now each is said and passed over: the
// window maps, and SIGTERM ends the browser at once.
TEST_F(UnusableInputBrowser, ACacheIndexThatIsAPipeOrADeviceDoesNotHoldTheStart) {
    const std::string cache = home_.Home() + "/cache", extra = home_.Home() + "/extra.ndx";
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((cache + "/main.ndx").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", extra.c_str()), 0);
    testsupport::WriteFile(home_.Home() + "/prefs",
                           "[Velmarch;Ostrel] Disk_Cache=cd=" + extra + " \n");
    Program browser(home_, Display(), {});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    EXPECT_TRUE(ScreenShows("main.ndx: it is a")) << browser.Err();
    Screenshot("cache-index-pipe");
    const std::string err = browser.Err();
    EXPECT_NE(err.find("Could not read " + cache + "/main.ndx: it is a named pipe, not a file."),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Could not read " + extra + ": it is a device, not a file."),
              std::string::npos)
        << err;
    kill(browser.pid, SIGTERM);
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
}

// The user's files kept as they are: a cookie jar that is a link into a
// folder of dotfiles gets the new cookie in the file it names and stays a
// link (it was replaced by a file of the browser's own), and a history
// that is a named pipe stays a pipe (it was replaced by a new file); the
// user is told that it was not read and is left as it is.
TEST_F(UnusableInputBrowser, AUsersFileThatIsALinkIsWrittenThroughAndAPipeIsLeftAsItIs) {
    const std::string dotfiles = home_.dir.File("dotfiles");
    ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
    testsupport::WriteFile(dotfiles + "/cookie.jar",
                           "old=jar; expires=Wed, 01-Jan-2031 00:00:00 GMT; path=/; "
                           "domain=example.org\n");
    const std::string jar = home_.Home() + "/cookie.jar", history = home_.Home() + "/history.html";
    ASSERT_EQ(symlink("../dotfiles/cookie.jar", jar.c_str()), 0);
    ASSERT_EQ(mkfifo(history.c_str(), 0600), 0);
    Redirector peer;
    ASSERT_TRUE(peer.Start());
    {
        Program browser(home_, Display(), {"-url", peer.Url("/page.html")});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
        EXPECT_TRUE(ScreenShows("history.html: it is a")) << browser.Err();
        kill(browser.pid, SIGTERM);
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        EXPECT_EQ(browser.status, 0) << browser.Err();
        EXPECT_NE(browser.Err().find("Did not write " + history +
                                     ": it was not read whole, and stays as it is."),
                  std::string::npos)
            << browser.Err();
    }
    struct stat info;
    EXPECT_TRUE(lstat(jar.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    const std::string kept = testsupport::ReadFile(dotfiles + "/cookie.jar");
    EXPECT_NE(kept.find("old=jar;"), std::string::npos) << kept;
    EXPECT_NE(kept.find("kept=yes;"), std::string::npos) << kept;
    EXPECT_TRUE(lstat(history.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_EQ(testsupport::DirectoryNames(dotfiles), std::set<std::string>{"cookie.jar"});
}

// The user's history and cookie jar are links into a shared sticky folder
// (mode 1777), where another local user put links of their own at those
// names, to the user's precious files: one page and an orderly exit wrote
// the history over one and emptied the other (mode 0600 both). Now such a
// link is neither followed nor read, both files stay as they were, and the
// window says why, once for each.
TEST_F(UnusableInputBrowser, AnotherUsersLinkInASharedFolderLeavesTheUsersFilesAsTheyAre) {
    if (geteuid() != 0) GTEST_SKIP() << "another local user is made with setpriv, as root";
    ASSERT_EQ(chmod(home_.dir.path.c_str(), 0755), 0);
    const std::string pub = home_.dir.File("pub"), home = home_.Home();
    ASSERT_EQ(mkdir(pub.c_str(), 0777), 0);
    ASSERT_EQ(chmod(pub.c_str(), 01777), 0);
    const std::string precious = home + "/precious.txt", thesis = home + "/thesis.txt";
    const std::string thirty = "thirty bytes the user keeps.\n\n";
    ASSERT_TRUE(testsupport::WriteFile(precious, "precious"));
    ASSERT_TRUE(testsupport::WriteFile(thesis, thirty));
    for (const std::string &file : {precious, thesis}) ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    for (const char *name : {"history.html", "cookie.jar"})
        ASSERT_EQ(symlink((pub + "/" + name).c_str(), (home + "/" + name).c_str()), 0);
    // The other user, by the system's own tools.
    const std::string as = "setpriv --reuid=12345 --regid=12345 --clear-groups ln -s ";
    testsupport::RunCommand(as + testsupport::ShellQuote(precious) + " " +
                                testsupport::ShellQuote(pub + "/history.html"),
                            20);
    testsupport::RunCommand(
        as + testsupport::ShellQuote(thesis) + " " + testsupport::ShellQuote(pub + "/cookie.jar"),
        20);
    struct stat planted;
    ASSERT_TRUE(lstat((pub + "/cookie.jar").c_str(), &planted) == 0 && S_ISLNK(planted.st_mode) &&
                planted.st_uid == 12345u);
    Redirector peer;
    ASSERT_TRUE(peer.Start());
    const std::string said = "Did not use " + home + "/history.html: a link on the way to it";
    {
        Program browser(home_, Display(), {"-url", peer.Url("/page.html")});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(browsertest::WaitForTitle(Display(), window, "Reached")) << browser.Err();
        EXPECT_TRUE(ScreenShows("Did not use " + home + "/history.html")) << browser.Err();
        Screenshot("users-file-behind-another-users-link");
        kill(browser.pid, SIGTERM);
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        EXPECT_EQ(browser.status, 0) << browser.Err();
        const std::string err = browser.Err();
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << "said twice: " << err;
        EXPECT_NE(err.find("Did not use " + home + "/cookie.jar: a link"), std::string::npos)
            << err;
    }
    EXPECT_EQ(testsupport::ReadFile(precious), "precious");
    EXPECT_EQ(testsupport::ReadFile(thesis), thirty);
    for (const std::string &file : {precious, thesis}) {
        struct stat info;
        ASSERT_EQ(lstat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u) << file;
    }
}

// A browser killed (SIGKILL) left its private folder in TMPDIR for good.
// The next start removes it, and only it, and says so once; a folder of
// that name that a running browser holds stays.
TEST_F(UnusableInputBrowser, AKilledBrowsersPrivateFolderIsRemovedAtTheNextStart) {
    const std::string temp = home_.dir.File("tmp");
    ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
    const auto folders = [&] { return testsupport::DirectoryNames(temp); };
    std::string killed;
    {
        Program first(home_, Display(), {}, {}, {{"HOME", ""}, {"TMPDIR", temp}});
        ASSERT_FALSE(Window().empty()) << first.Err();
        ASSERT_EQ(folders().size(), 1u);
        killed = *folders().begin();
        kill(first.pid, SIGKILL);
        ASSERT_TRUE(first.Wait(browsertest::kPatienceMs));
    }
    ASSERT_EQ(folders(), std::set<std::string>{killed});
    // The user's own folders of such names, private (mode 0700), stay.
    for (const char *own : {"ostrel-backup", "ostrel-master"}) {
        const std::string folder = temp + "/" + own;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(testsupport::WriteFile(folder + "/thesis.tex", "\\begin{document}"));
    }
    const auto browsers = [&] {
        std::set<std::string> names = folders();
        names.erase("ostrel-backup");
        names.erase("ostrel-master");
        return names;
    };
    Program second(home_, Display(), {}, {}, {{"HOME", ""}, {"TMPDIR", temp}});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << second.Err();
    EXPECT_TRUE(ScreenShows("Removed")) << second.Err();
    Screenshot("killed-private-folder-removed");
    const std::string said =
        "Removed " + temp + "/" + killed + ", the private folder of a browser that ended.";
    EXPECT_NE(second.Err().find(said), std::string::npos) << second.Err();
    const std::set<std::string> now = browsers();
    EXPECT_EQ(now.size(), 1u);
    EXPECT_EQ(now.count(killed), 0u);
    // A third browser leaves the second's folder, which is held.
    std::set<std::string> third;
    {
        browsertest::BrowserHome other;  // its own error file
        Program browser(other, Display(), {}, {}, {{"HOME", ""}, {"TMPDIR", temp}});
        // Said of its home just before it looks for leftovers.
        ASSERT_TRUE(browsertest::WaitFor([&] {
            return browser.Err().find("HOME is empty") != std::string::npos &&
                   browsers().size() == 2;
        })) << browser.Err();
        third = browsers();
        third.erase(*now.begin());
        kill(browser.pid, SIGKILL);
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs));
        EXPECT_EQ(browser.Err().find("Removed "), std::string::npos) << browser.Err();
    }
    EXPECT_EQ(browsers().count(*now.begin()), 1u);
    kill(second.pid, SIGTERM);
    ASSERT_TRUE(second.Wait(browsertest::kPatienceMs)) << second.Err();
    EXPECT_EQ(second.Err().find(said, second.Err().find(said) + 1), std::string::npos)
        << "said twice: " << second.Err();
    // The second took its own folder at exit; the third's was killed.
    EXPECT_EQ(browsers(), third);
    for (const char *own : {"ostrel-backup", "ostrel-master"})
        EXPECT_EQ(testsupport::ReadFile(temp + "/" + own + "/thesis.tex"), "\\begin{document}");
}

// Answers every request with a page that never ends.
const char kEndless[] = R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<title>Endless</title>")
        try:
            while True:
                self.wfile.write(b"<p>more and more " * 512)
        except OSError:
            pass
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
)";

// A page that never ends was cut at the limit with a line at its very end,
// far below the window, so that the user saw nothing of it. The window now
// says so at once.
TEST_F(UnusableInputBrowser, AnEndlessPageIsCutAndTheWindowSaysSo) {
    const int port = testpeers::FreePort();
    testsupport::TempDir folder("ostrel-endless");
    const std::string script = folder.File("endless.py");
    chmod(folder.path.c_str(), 0777);
    testsupport::WriteFile(script, kEndless);
    chmod(script.c_str(), 0644);
    const pid_t peer = testpeers::Spawn({testsupport::kPython3, script, std::to_string(port)},
                                        folder.File("peer.out"));
    ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port));
    {
        Program browser(home_, Display(),
                        {"-url", "http://127.0.0.1:" + std::to_string(port) + "/"}, {},
                        {{"OSTREL_DOCUMENT_LIMIT", "2097152"}});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(ScreenShows("The page was cut at 2 MB")) << browser.Err();
        Screenshot("endless-page-cut");
        kill(browser.pid, SIGTERM);
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
        EXPECT_EQ(browser.status, 0) << browser.Err();
    }
    testpeers::Stop(peer);
}

}  // namespace
