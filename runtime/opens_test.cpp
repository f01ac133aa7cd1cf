// Every file the browser opens that it did not make itself goes through
// LOCALFILE_Open: a named pipe or a device there would hold the program in
// open() or read() for good. This test reads the browser's sources and
// fails on any other open, unless the table below says why it may be. The
// same for temporary files: they go where the run's other files go, or
// nowhere when nothing may be written, so only the one routine makes them.
// opens_linked_test.py holds the built objects to the same, by the symbols
// they link against, which no spelling of the call can hide; this reading
// of the sources names the file and the call.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The calls that open something by name or make a stream of a descriptor.
const std::set<std::string> kOpenCalls = {"open",    "open64",    "openat",  "creat",
                                          "fopen",   "fopen64",   "freopen", "fdopen",
                                          "opendir", "fdopendir", "dlopen",  "popen"};

bool IsWordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source without its comments, string and character literals: an
// "open(" in a message or a peer's script opens nothing.
std::string CodeOnly(const std::string &source) {
    std::string code;
    code.reserve(source.size());
    enum { CODE, LINE, BLOCK, STRING, CHAR } state = CODE;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        const char next = i + 1 < source.size() ? source[i + 1] : '\0';
        switch (state) {
        case CODE:
            if (c == '/' && next == '/') state = LINE;
            else if (c == '/' && next == '*') state = BLOCK;
            else if (c == 'R' && next == '"') {
                // A raw string: skip to its closing delimiter.
                const size_t open = source.find('(', i + 2);
                if (open == std::string::npos) return code;
                const std::string end = ")" + source.substr(i + 2, open - i - 2) + "\"";
                const size_t close = source.find(end, open);
                if (close == std::string::npos) return code;
                i = close + end.size() - 1;
                code += ' ';
                continue;
            } else if (c == '"') state = STRING;
            else if (c == '\'') state = CHAR;
            code += state == CODE ? c : ' ';
            continue;
        case LINE:
            if (c == '\n') {
                state = CODE;
                code += c;
            }
            continue;
        case BLOCK:
            if (c == '*' && next == '/') {
                state = CODE;
                ++i;
            }
            if (c == '\n') code += c;
            continue;
        case STRING:
        case CHAR:
            if (c == '\\') ++i;
            else if ((state == STRING && c == '"') || (state == CHAR && c == '\'')) state = CODE;
            continue;
        }
    }
    return code;
}

// The calls that make a temporary file or folder.
const std::set<std::string> kTempCalls = {"tmpfile",   "tmpfile64", "tmpnam",      "tmpnam_r",
                                          "tempnam",   "mkstemp",   "mkstemps",    "mkostemp",
                                          "mkostemps", "mkdtemp",   "memfd_create"};

// "path:call" for every open in the source: a call of one of those names
// that is no member ("x.open(", "x->open(") nor of a named scope ("Box::open(").
std::vector<std::string> OpensIn(const std::string &path, const std::string &source,
                                 const std::set<std::string> &calls = kOpenCalls) {
    std::vector<std::string> found;
    const std::string code = CodeOnly(source);
    for (size_t i = 0; i < code.size();) {
        if (!IsWordChar(code[i]) || (i > 0 && IsWordChar(code[i - 1]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < code.size() && IsWordChar(code[end])) ++end;
        const std::string word = code.substr(i, end - i);
        size_t after = end;
        while (after < code.size() && isspace(static_cast<unsigned char>(code[after]))) ++after;
        bool call = calls.count(word) && after < code.size() && code[after] == '(';
        if (call && i > 0) {
            const char before = code[i - 1];
            if (before == '.' || before == '>') call = false;
            if (before == ':') {
                // "::open(" and "std::open(" reach the system's; "Box::open(" does not.
                size_t scope = i >= 2 ? i - 2 : 0;
                size_t start = scope;
                while (start > 0 && IsWordChar(code[start - 1])) --start;
                const std::string name = code.substr(start, scope - start);
                call = name.empty() || name == "std";
            }
        }
        if (call) found.push_back(path + ":" + word);
        i = end;
    }
    return found;
}

TEST(Opens, TheFinderSeesEveryKindOfOpen) {
    const struct {
        const char *source;
        size_t opens;
    } cases[] = {
        {"FILE *f = fopen(path, \"r\");", 1},
        {"int fd = open (p, O_RDONLY);", 1},
        {"d = opendir(x); h = dlopen(y, RTLD_NOW);", 2},
        {"f = std::fopen(name, \"rb\"); g = fdopen(fd, \"w\");", 2},
        {"// fopen(path) in a comment\n/* open(x) */", 0},
        {"puts(\"open(%s:).\");", 0},
        {"const char *p = R\"(open(sys.argv[1]))\";", 0},
        {"stream.open(name); file->open(x); reopen(y); LOCALFILE_Open(z, 1, 0);", 0},
        {"char c = '('; x = open(p, 0);", 1},
        {"int fd = ::open(p, 0); x = Box::open(y);", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(OpensIn("f", c.source).size(), c.opens) << c.source;
}

// The opens that may stay, by file and call, how many, and why.
struct Allowed {
    const char *file;
    const char *call;
    int count;
    const char *reason;
};

const Allowed kAllowed[] = {
    {"runtime/localfile.cpp", "open", 1, "the safe open itself"},
    {"runtime/localfile.cpp", "fdopen", 1, "a stream of a descriptor the safe open checked"},
    {"runtime/savemerge.cpp", "open", 1,
     "the private lock file beside a file two browsers save, without following a link and "
     "without waiting, then checked to be a regular file of the user's"},
    {"runtime/dir.cpp", "opendir", 1,
     "a folder listing: opendir refuses anything but a folder without waiting"},
    {"print/fonts.cpp", "opendir", 1, "the font folder, listed: opendir never waits"},
    {"ssl/sslcert.cpp", "opendir", 1, "the certificate folder, listed: opendir never waits"},
    {"conductor/safefile.cpp", "open", 5,
     "new files made exclusively (O_EXCL), a save's fixed temporary name and a recorded "
     "unfinished save opened without following a link and without waiting, and the record of "
     "unfinished saves, without following a link and without waiting"},
    {"conductor/safefile.cpp", "openat", 5,
     "the folders on the way to a user's file, walked as bare folder handles (O_PATH) that read "
     "and write nothing"},
    {"shell/config.cpp", "open", 2,
     "the browser's private folders, as folders (O_DIRECTORY), without following a link, to "
     "lock them"},
    {"shell/config.cpp", "openat", 2,
     "a private folder's record of its making: made exclusively, or read without following a "
     "link and without waiting"},
    {"shell/config.cpp", "opendir", 1, "the temporary folder, listed for private folders"},
    {"conductor/safefile.cpp", "fdopen", 1, "the stream of a file the browser just made"},
    {"conductor/dcwriter.cpp", "fdopen", 1, "the stream of a cache file the browser just made"},
    {"conductor/reqservices.cpp", "open", 2,
     "/dev/null as a viewer's input, and a viewer's file made exclusively without following "
     "a link"},
    {"conductor/aboutpages.cpp", "open", 1, "the system's random source, a fixed name"},
    {"conductor/comptabl.cpp", "dlopen", 1,
     "a component library, loaded only when it is a regular file no other user can change"},
    {"print/print_job.cpp", "fdopen", 1, "the write end of a pipe the browser made"},
    {"conductor/tempfiles.cpp", "open", 1,
     "an unnamed file (O_TMPFILE) in the run's temporary folder"},
    {"conductor/tempfiles.cpp", "fdopen", 1, "the stream of an unnamed file the browser made"},
    {"ui/windows/listwindow.cpp", "open", 1, "a local function of the list window"},
};

// The folders of the tests' own support, and of what is built beside the
// browser but is no part of it.
bool OutsideBrowser(const std::filesystem::path &relative) {
    static const std::set<std::string> folders = {".git",     "bench", "fuzz",  "testing",
                                                  "testdata", "tools", "build", "share"};
    for (const auto &part : relative.parent_path())
        if (folders.count(part.string()) || part.string().rfind("build", 0) == 0) return true;
    return false;
}

std::string ReadWhole(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The browser's sources, by path from the top of the tree, with their text:
// every .cpp outside those folders but the tests (*_test.cpp, as the build
// tells them apart), and every header they include, directly or through
// another header. A header that only tests include (a test peer, a fixture)
// is the tests' own; one that a source of the browser includes is read,
// whatever its name.
std::map<std::string, std::string> BrowserSources() {
    namespace fs = std::filesystem;
    const fs::path root = OSTREL_SOURCE_DIR;
    std::map<std::string, std::string> sources;
    std::vector<fs::path> pending;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        if (it->is_directory()) {
            if (OutsideBrowser(relative / "x")) it.disable_recursion_pending();
            continue;
        }
        const std::string name = relative.filename().string();
        const bool test = name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0;
        if (relative.extension() == ".cpp" && !test && !OutsideBrowser(relative))
            pending.push_back(relative);
    }
    while (!pending.empty()) {
        const fs::path relative = pending.back();
        pending.pop_back();
        if (sources.count(relative.string())) continue;
        const std::string text = ReadWhole(root / relative);
        sources[relative.string()] = text;
        // #include "folder/file.h", from the top of the tree or beside the file.
        for (size_t at = text.find("#include \""); at != std::string::npos;
             at = text.find("#include \"", at + 1)) {
            const size_t from = at + 10, to = text.find('"', from);
            if (to == std::string::npos) break;
            const fs::path named = text.substr(from, to - from);
            for (const fs::path &candidate : {named, relative.parent_path() / named})
                if (fs::is_regular_file(root / candidate)) {
                    pending.push_back(candidate.lexically_normal());
                    break;
                }
        }
    }
    return sources;
}

// "file:call" and how often, for every call of `calls` in the browser's sources.
std::map<std::string, int> CallsInSources(const std::set<std::string> &calls) {
    const std::map<std::string, std::string> sources = BrowserSources();
    std::map<std::string, int> seen;
    EXPECT_GT(sources.size(), 100u) << "the sources were not found under " << OSTREL_SOURCE_DIR;
    for (const auto &[path, source] : sources)
        for (const std::string &open : OpensIn(path, source, calls)) ++seen[open];
    return seen;
}

// What is left of `seen` once the table's entries are taken out, each
// checked against its count.
std::string Unexplained(std::map<std::string, int> seen, const Allowed *table, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const Allowed &allowed = table[i];
        const std::string key = std::string(allowed.file) + ":" + allowed.call;
        const int count = seen.count(key) ? seen[key] : 0;
        EXPECT_EQ(count, allowed.count)
            << key << " (" << allowed.reason << "): the table no longer matches the source";
        seen.erase(key);
    }
    std::string unexpected;
    for (const auto &[where, count] : seen) unexpected += "\n  " + where;
    return unexpected;
}

// The calls that open by name with flags, and the flags that write.
const std::set<std::string> kFlagOpens = {"open", "open64", "openat", "creat"};
const char *const kWriteFlags[] = {"O_WRONLY", "O_RDWR", "O_APPEND", "O_CREAT", "O_TRUNC"};
// What makes a write safe from a pipe or a device put at the name: a new
// file made exclusively (or unnamed), or an open that does not wait (whose
// descriptor is then checked to be a regular file).
const char *const kWriteGuards[] = {"O_EXCL", "O_TMPFILE", "O_NONBLOCK"};

// "path:call(arguments)" of every open for writing without a guard: an open
// whose flags name a write (creat always writes), none of the guards.
std::vector<std::string> UnguardedWritesIn(const std::string &path, const std::string &source) {
    std::vector<std::string> found;
    const std::string code = CodeOnly(source);
    for (size_t i = 0; i < code.size(); ++i) {
        if (!IsWordChar(code[i]) || (i > 0 && IsWordChar(code[i - 1]))) continue;
        size_t end = i;
        while (end < code.size() && IsWordChar(code[end])) ++end;
        const std::string word = code.substr(i, end - i);
        size_t open = end;
        while (open < code.size() && isspace(static_cast<unsigned char>(code[open]))) ++open;
        const char before = i > 0 ? code[i - 1] : ' ';
        if (!kFlagOpens.count(word) || open >= code.size() || code[open] != '(' || before == '.' ||
            before == '>') {
            i = end - 1;
            continue;
        }
        if (before == ':') {
            size_t start = i >= 2 ? i - 2 : 0, scope = start;
            while (start > 0 && IsWordChar(code[start - 1])) --start;
            const std::string name = code.substr(start, scope - start);
            if (!name.empty() && name != "std") {
                i = end - 1;
                continue;
            }
        }
        int depth = 0;
        size_t close = open;
        for (; close < code.size(); ++close) {
            if (code[close] == '(') ++depth;
            else if (code[close] == ')' && --depth == 0) break;
        }
        const std::string arguments = code.substr(open, close - open + 1);
        const auto has = [&](const char *flag) {
            for (size_t at = arguments.find(flag); at != std::string::npos;
                 at = arguments.find(flag, at + 1)) {
                const size_t after = at + strlen(flag);
                if ((at == 0 || !IsWordChar(arguments[at - 1])) &&
                    (after >= arguments.size() || !IsWordChar(arguments[after])))
                    return true;
            }
            return false;
        };
        bool writes = word == "creat", guarded = false;
        for (const char *flag : kWriteFlags) writes = writes || has(flag);
        for (const char *guard : kWriteGuards) guarded = guarded || has(guard);
        if (writes && !guarded) found.push_back(path + ":" + word + arguments);
        i = close;
    }
    return found;
}

TEST(Opens, TheFinderSeesEveryOpenForWritingThatCouldWait) {
    const struct {
        const char *source;
        size_t unguarded;
    } cases[] = {
        {"int fd = open(p, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);", 1},
        {"int fd = open(p, O_WRONLY | O_CREAT | O_EXCL, 0600);", 0},
        {"int fd = ::openat(d, n, O_RDWR | O_NONBLOCK);", 0},
        {"int fd = open(dir, O_TMPFILE | O_RDWR, 0600);", 0},
        {"int fd = creat(p, 0600);", 1},
        {"int fd = open(p, O_RDONLY | O_NONBLOCK); x = open(q, O_RDONLY);", 0},
        {"int fd = open(Name(a, b), (O_RDWR));", 1},
        {"int fd = open(p, O_WRONLY /* O_NONBLOCK */);", 1},
        {"int fd = open(p, O_RDWR_EXTRA | O_NONBLOCKING);", 0},
        {"f.open(p, O_WRONLY); Box::open(p, O_RDWR);", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnguardedWritesIn("f", c.source).size(), c.unguarded) << c.source;
}

// A named pipe at the name of a file the browser writes (its record of the
// saves, say) held the whole program in open() for good: every open for
// writing makes its file exclusively, or does not wait and checks what it
// opened, as reads do. Streams for writing are made only of such
// descriptors (fdopen), never by name (fopen, freopen: see above).
TEST(Opens, EveryOpenForWritingMakesItsFileOrNeverWaits) {
    std::string unguarded;
    for (const auto &[path, source] : BrowserSources())
        for (const std::string &open : UnguardedWritesIn(path, source)) unguarded += "\n  " + open;
    EXPECT_EQ(unguarded, "") << "opens for writing that could wait on a pipe:" << unguarded;
}

TEST(Opens, TheBrowserOpensWhatItDidNotMakeOnlyThroughTheSafeOpen) {
    const std::string unexpected =
        Unexplained(CallsInSources(kOpenCalls), kAllowed, std::size(kAllowed));
    EXPECT_EQ(unexpected, "") << "opens outside LOCALFILE_Open with no reason given:" << unexpected;
}

// The temporary files and folders that may be made other than by
// conductor/tempfiles.cpp, which puts them in the run's temporary folder.
const Allowed kTempAllowed[] = {
    {"conductor/tempfiles.cpp", "mkstemps", 1, "a named temporary file in the run's folder"},
    {"conductor/tempfiles.cpp", "mkostemp", 1,
     "an unnamed file in the run's folder where its file system has none of its own"},
    {"conductor/tempfiles.cpp", "memfd_create", 1,
     "an unnamed file in memory when nothing may be written"},
    {"conductor/reqservices.cpp", "mkdtemp", 1, "the viewers' folder, in the run's folder"},
    {"shell/config.cpp", "mkdtemp", 1, "the private folder itself, in TMPDIR"},
};

TEST(Opens, TemporaryFilesAreMadeOnlyInTheRunsTemporaryFolder) {
    const std::string unexpected =
        Unexplained(CallsInSources(kTempCalls), kTempAllowed, std::size(kTempAllowed));
    EXPECT_EQ(unexpected, "") << "temporary files made outside TEMP_MakeName and "
                                 "TEMP_OpenUnnamed:"
                              << unexpected;
}

}  // namespace
