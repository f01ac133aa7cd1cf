#include "runtime/messages.h"

#include "runtime/message_filled.h"
#include "runtime/shown.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "testing/message_numbers.h"
#include "testing/trial_build.h"

std::ostream &operator<<(std::ostream &out, MessageName name) { return out << name.Number(); }

namespace {

// The text of a number, as the table holds it: the tests read the table by
// number, the browser by name.
const char *Text(int number) { return MSG_TextOfNumber(number); }
const char *Text(MessageName name) { return MSG_GetString(name); }

TEST(MessageTable, NumbersOutsideTheRangesHaveNoText) {
    for (int number :
         {-1, 0, MSG_LAST_INTERFACE + 1, MSG_FIRST_STATUS - 1, MSG_LAST_STATUS + 1, 30000})
        EXPECT_STREQ(Text(number), "No Valid String Found") << number;
}

TEST(MessageTable, FirstAndLastOfEachRange) {
    EXPECT_STREQ(Text(1), "Cancel");
    EXPECT_STRNE(Text(MSG_LAST_INTERFACE), "No Valid String Found");
    EXPECT_STREQ(Text(20000), "Connecting to HTTP server");
    EXPECT_STREQ(Text(20127), "Warning!");
}

TEST(MessageTable, TextsAreExactToTheCharacter) {
    struct {
        int number;
        const char *text;
    } cases[] = {
        {98, " Cancel "},
        {104, "ERROR: %s\n"},
        {327, " Dump OS Information "},
        {330, "Current color status : %d colors available.\n"},
        {397, "Ignoring presentation of '%s' because wildcards are not suppported'\n"},
        {412, "Reoad Image"},
        {584, "QAP is not currently enabled"},
        // The product is named by the customisation, never by the table.
        {200, "%s Help Page"},
        {201, "About %s ..."},
        {88, "Use %s as a Viewer"},
        {424, "%s does not support 1 bit GrayScale, or StaticGray visuals, exiting.\n"},
        {518, " -url \"http://...\"        Specifies url to load on startup"},
        {534, "\ttype = %d\n"},
        {20051, "%ld,%03ld bytes"},
        {20055,
         "Insufficient memory for requested operation.  Close unused applications and try again."},
        {20122,
         "\nThis is a searchable index of a CSO database.\nPlease enter keywords to search for. "
         "The keywords that "
         "you enter will allow you to search on a person's name in the database.\n"},
        // A URL of 1,024 bytes is already refused.
        {20125, "URL is longer than 1023 bytes"},
        // A document's own load that the browser refused, on the status line.
        {338, "Not followed: the document may not open %s: addresses by itself."},
        {339, "Not followed: the document may not log in at an ftp: address by itself."},
    };
    for (const auto &c : cases) EXPECT_STREQ(Text(c.number), c.text) << c.number;
}

TEST(MessageTable, UnusedNumbersInsideTheRangesAreEmpty) {
    // 70 and 176 named another product's feature, which no menu offers.
    for (int number : {22, 70, 71, 72, 129, 176, 337, 340, 342, 343, 583})
        EXPECT_STREQ(Text(number), "") << number;
    // Every number in range has a text to print.
    for (int number = MSG_FIRST_INTERFACE; number <= MSG_LAST_INTERFACE; number++)
        ASSERT_NE(Text(number), nullptr);
    for (int number = MSG_FIRST_STATUS; number <= MSG_LAST_STATUS; number++)
        EXPECT_GT(strlen(Text(number)), 0u) << number;
}

// The names come from one list; each must name a text of the table, and no
// two names may share a number, so that one text has one name.
TEST(MessageNames, EveryNameIsATextOfTheTable) {
    struct Named {
        const char *name;
        int number;
    };
#define MSG_NAME_ROW(name, number) {#name, number},
    const Named names[] = {MSG_NAME_LIST(MSG_NAME_ROW)};
#undef MSG_NAME_ROW
    int previous = 0;
    for (const Named &n : names) {
        EXPECT_GT(n.number, previous) << "MSG_" << n.name << " is out of order or shares a number";
        previous = n.number;
        const bool inRange = (n.number >= MSG_FIRST_INTERFACE && n.number <= MSG_LAST_INTERFACE) ||
                             (n.number >= MSG_FIRST_STATUS && n.number <= MSG_LAST_STATUS);
        EXPECT_TRUE(inRange) << "MSG_" << n.name << " = " << n.number;
        EXPECT_GT(strlen(Text(n.number)), 0u) << "MSG_" << n.name << " has no text";
    }
    // The names that once meant different numbers in different files, each
    // now on the text its callers showed.
    struct {
        MessageName number;
        const char *text;
    } renamed[] = {
        {MSG_NO_MEMORY,
         "Insufficient memory for requested operation.  Close unused applications and try again."},
        {MSG_NO_MEMORY_WINDOW_MENU, "Error in malloc of new window menu.\n"},
        {MSG_COLOR_TITLE, "%s Color"},
        {MSG_TITLE_LABEL, "Title:"},
        {MSG_SUPPORT_TITLE, "Support Information"},
        {MSG_ENCODING_TEXT, "Text"},
        {MSG_PICKER_TEXT, "Text"},
        {MSG_ENCODING_BINARY, "Binary"},
        {MSG_FORMAT_BINARY, "Binary"},
        {MSG_WELCOME_PRODUCT, "Welcome to %s."},
        {MSG_WELCOME_TO, "Welcome to "},
        {MSG_BROWSE, "Browse..."},
        {MSG_BROWSE_SPACED, "Browse ..."},
        {MSG_EXPORT_HOTLIST_TITLE, "Export Hotlist"},
        {MSG_EXPORT_HISTORY_TITLE, "Export History"},
        {MSG_HOTLIST_WINDOW_TITLE, "Hotlist"},
        {MSG_HISTORY_WINDOW_TITLE, "History"},
    };
    for (const auto &r : renamed) EXPECT_STREQ(Text(r.number), r.text) << r.number;
}

// The conversions of a printf format in order, each as its length modifier
// and letter ("s", "ld"); a '*' width or precision takes an int of its own.
std::string Conversions(const char *format) {
    std::string found;
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        if (*++p == '%') continue;
        std::string one;
        while (*p && strchr("-+ #0", *p)) p++;
        auto number = [&]() {
            if (*p == '*') {
                if (!found.empty()) found += ' ';
                found += "d";
                p++;
            }
            while (*p >= '0' && *p <= '9') p++;
        };
        number();
        if (*p == '.') {
            p++;
            number();
        }
        while (*p && strchr("hlLqjzt", *p)) one += *p++;
        if (!*p) {
            one += "<cut>";
            p--;
        } else {
            one += *p;
        }
        if (!found.empty()) found += ' ';
        found += one;
    }
    return found;
}

TEST(MessageFormats, ConversionsAreReadInOrder) {
    EXPECT_EQ(Conversions("plain"), "");
    EXPECT_EQ(Conversions("100%% sure"), "");
    EXPECT_EQ(Conversions("%s%s"), "s s");
    EXPECT_EQ(Conversions("%ld,%03ld bytes"), "ld ld");
    EXPECT_EQ(Conversions("%6.2f secs, %5d hz, %-*s"), "f d d s");
    EXPECT_EQ(Conversions("cut %"), "<cut>");
}

// Texts used as formats may hold only the conversions their callers pass,
// in the callers' order: any other reads an argument that is not there.
// Fewer is harmless (the extra arguments are not read).
TEST(MessageFormats, TextsHoldOnlyTheConversionsTheirCallersPass) {
    struct {
        MessageName number;
        const char *passed;
    } uses[] = {
        // ERR_Report and ERR_Show format every number with two texts.
        {MSG_TWO_TEXTS, "s s"},
        {MSG_NO_MEMORY, "s s"},
        {MSG_PARSE_LOW_MEMORY, "s s"},
        {MSG_CANNOT_SAVE, "s s"},
        {MSG_TEXT_NOT_FOUND, "s s"},
        {MSG_ALREADY_THERE, "s s"},
        {MSG_OCTET_STREAM, "s s"},
        {MSG_URL_TOO_LONG, "s s"},
        {MSG_CANNOT_SPOOL, "s s"},
        {MSG_MARGINS_CROSS_X, "s s"},
        {MSG_MARGINS_CROSS_Y, "s s"},
        {MSG_NOTHING_SELECTED, "s s"},
        // The error summary, the save failure and the messages of the
        // dialogs, each with what its caller passes.
        {MSG_MORE_ERRORS, "ld"},
        {MSG_CANNOT_SAVE, "s"},
        {MSG_VERSION, "s s"},
        {MSG_ERROR_LINE, "s"},
        {MSG_NO_MEMORY_TEXTS, "s s"},
        {MSG_COLOR_TITLE, "s"},
        {MSG_INVALID_NAME, "s"},
        {MSG_COLOURS, "d"},
        {MSG_REFUSED_SCHEME, "s"},
        {MSG_REPLACE, "s"},
        {MSG_SAVED_TO, "s"},
        {MSG_DOWNLOAD_FAILED, "s"},
        {MSG_DOWNLOAD_STOPPED, "s"},
        // The product's name in place of one "%s" (MSG_FillName).
        {MSG_ABOUT_TITLE, "s"},
        {MSG_HOW_BUILTIN, "s"},
        {MSG_WELCOME_PRODUCT, "s"},
        {MSG_MENU_HELP_PAGE, "s"},
        {MSG_MENU_ABOUT, "s"},
        // The start-up log and the usage text.
        {MSG_LOG_REPLACED, "s s"},
        {MSG_USAGE, "s"},
        {MSG_USING_TRUE_COLOR_24, "s"},
        {MSG_USING_DIRECT_COLOR_24, "s"},
        {MSG_USING_PSEUDO_COLOR_8, "s"},
        {MSG_USING_GRAY_SCALE_8, "s"},
        {MSG_USING_GRAY_SCALE_1, "s"},
        {MSG_USING_STATIC_GRAY_1, "s"},
        {MSG_USING_DEFAULT_VISUAL, "s"},
        {MSG_VISUALS_DIFFER, "s"},
        {MSG_VISUAL_NUMBERS, "d d"},
        {MSG_WELCOME_X, "s s"},
        {MSG_X_PROTOCOL, "d d"},
        {MSG_X_SERVER_VENDOR, "s d"},
        {MSG_X_DISPLAY_SIZE, "d d d d"},
        {MSG_X_ERROR, "s s s d d lx"},
        {MSG_SIGNALLED_EXIT, "s s"},
        {MSG_CANNOT_WATCH_SIGNALS, "s s"},
        {MSG_LOST_X_SERVER, "s s"},
        {MSG_SPLASH_UNREADABLE, "s"},
        {MSG_REQUIRED_RESOURCE_MISSING, "s"},
        // What a failed load, the certificate store and an unusable home say.
        {MSG_SERVER_ANSWERED, "s"},
        {MSG_TOO_MANY_REDIRECTS, "d"},
        {MSG_CONNECT_FAILED, "d s d s"},
        {MSG_MAIL_NOT_SENT, "s d"},
        {MSG_MAIL_RECIPIENT_ERROR, "s s"},
        {MSG_REDIRECT_REFUSED_SCHEME, "s"},
        {MSG_VIEWER_COMMAND_TOO_LONG, "s"},
        {MSG_CERT_CODE, "x"},
        {MSG_CERT_WHILE, "s"},
        {MSG_HOME_TOO_LONG, "zu d"},
        {MSG_HOME_RELATIVE, "s"},
        {MSG_HOME_UNUSABLE, "s s"},
        {MSG_DEFAULT_NOT_COPIED, "s s"},
        {MSG_DEFAULT_TOO_LARGE, "d"},
    };
    for (const auto &use : uses) {
        const std::string held = Conversions(Text(use.number));
        const std::string passed = use.passed;
        const bool prefix =
            passed.compare(0, held.size(), held) == 0 &&
            (held.size() == passed.size() || held.empty() || passed[held.size()] == ' ');
        EXPECT_TRUE(prefix) << use.number << " holds \"" << held << "\" but its callers pass \""
                            << passed << "\"";
    }
}

// A plain number does not convert to a message: every routine that takes
// one refuses 323, 323u, 20000 + 57 and a long, so that the browser's code
// names each text it shows.
template <typename Number>
constexpr bool kTakesPlain =
    std::is_invocable_v<decltype(&MSG_GetString), Number> ||
    std::is_invocable_v<decltype(&MSG_Filled), Number, const char *> ||
    std::is_convertible_v<Number, MessageName> || std::is_constructible_v<MessageName, Number>;
enum class SomeNumbers { kOne = 1 };
static_assert(!kTakesPlain<int> && !kTakesPlain<unsigned> && !kTakesPlain<long> &&
              !kTakesPlain<short> && !kTakesPlain<char> && !kTakesPlain<SomeNumbers>);
static_assert(!std::is_default_constructible_v<MessageName> &&
              !std::is_default_constructible_v<MessageRun>);
static_assert(std::is_invocable_v<decltype(&MSG_GetString), MessageName>);
static_assert(!std::is_invocable_v<decltype(&MSG_InRun), MessageName, int>);
static_assert(MSG_InRun(MSG_RUN_TEXT_COLOR, 0) == MSG_TEXT_COLOR);
static_assert(MSG_InRun(MSG_RUN_LETTER, 5).Number() == 220);

TEST(MessageNames, ARunIsReadByOffsetFromItsName) {
    EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_LETTER, 0)), MSG_GetString(MSG_LETTER));
    EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_VERY_SMALL, 4)), Text(287));
    EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_HELP_NEW_WINDOW, 1)),
                 MSG_GetString(MSG_HELP_OPEN_URL));
    EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_HELP_NEW_WINDOW, 33)), Text(67));
    EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_KEY_NEW_WINDOW, 1)), "Ctrl+N");
    EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_FIRST_OPTION_LINE, 16)), Text(521));
}

// Each run ends where its texts end: its last text is the table's, the next
// number is not of the run (another name, or a text of another kind).
TEST(MessageNames, EachRunEndsAtItsLastText) {
    const struct {
        MessageRun run;
        int first, last;
    } runs[] = {
        {MSG_RUN_LETTER, 215, 220},
        {MSG_RUN_TEXT_COLOR, 249, 252},
        {MSG_RUN_VERY_SMALL, 283, 287},
        {MSG_RUN_PICKER_TEXT, 292, 295},
        {MSG_RUN_FIRST_TYPE, 309, 318},
        {MSG_RUN_HELP_NEW_WINDOW, 34, 67},
        {MSG_RUN_FIRST_OPTION_LINE, 505, 521},
        {MSG_RUN_KEY_RELOAD, 194, 195},
    };
    for (const auto &r : runs) {
        EXPECT_EQ(r.run.First().Number(), r.first);
        EXPECT_EQ(r.run.First().Number() + r.run.Length() - 1, r.last) << r.first;
        EXPECT_STREQ(MSG_GetString(MSG_InRun(r.run, r.run.Length() - 1)), Text(r.last));
    }
    EXPECT_EQ(MSG_InRun(MSG_RUN_FIRST_OPTION_LINE, 16), MSG_LAST_OPTION_LINE);
}

// Read at run time past either end, a run gives the table's text for no
// text, never its neighbour's.
TEST(MessageNames, AnOffsetOutsideItsRunReadsNoText) {
    volatile int offsets[] = {-1, 6, 585, -20000};
    for (int offset : offsets)
        EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_LETTER, offset)), "No Valid String Found")
            << offset;
    volatile int any = 0;
    EXPECT_STREQ(MSG_GetString(MSG_InRun(MSG_RUN_NONE, any)), "No Valid String Found");
}

// The ways around the type that once built, and the near ones, each
// compiled against the real headers: none builds. The sound form beside
// each shows the trial fails for its misuse, not for its surroundings.
TEST(MessageNames, NoTrialMakesAMessageOutsideTheTable) {
    const std::string head = "#include \"runtime/messages.h\"\n#include \"runtime/shown.h\"\n";
    const struct {
        const char *trial, *sound;
    } trials[] = {
        {"MSG_GetString(static_cast< MessageName >(585));", "MSG_GetString(MSG_OK);"},
        {"MSG_GetString(static_cast<decltype(MSG_NONE)>(585));", "MSG_GetString(MSG_NONE);"},
        {"MSG_GetString(static_cast<enum MessageName>(585));", "MSG_GetString(MSG_OK);"},
        {"MSG_GetString((MessageName)585);", "MSG_GetString((MessageName)MSG_OK);"},
        {"MSG_GetString(MessageName{585});", "MSG_GetString(MessageName{MSG_OK});"},
        {"using Alias = MessageName; MSG_GetString(Alias(585));",
         "using Alias = MessageName; MSG_GetString(Alias(MSG_OK));"},
        {"\n#define MSG_ALIAS static_cast<MessageName>(585)\nMSG_GetString(MSG_ALIAS);",
         "\n#define MSG_ALIAS MSG_OK\nMSG_GetString(MSG_ALIAS);"},
        {"MSG_GetString(585);", "MSG_GetString(MSG_InRun(MSG_RUN_LETTER, 1));"},
        {"MSG_GetString(MSG_OK + 1);", "MSG_GetString(MSG_InRun(MSG_RUN_LETTER, 1));"},
        {"MessageName none; (void)none;", "MessageName none = MSG_NONE; (void)none;"},
        {"MSG_InRun(MSG_NONE, 585);", "MSG_InRun(MSG_RUN_LETTER, 5);"},
        {"MSG_InRun(MSG_LETTER, 1);", "MSG_InRun(MSG_RUN_LETTER, 1);"},
        {"constexpr MessageName past = MSG_InRun(MSG_RUN_LETTER, 6); (void)past;",
         "constexpr MessageName last = MSG_InRun(MSG_RUN_LETTER, 5); (void)last;"},
        {"constexpr MessageName before = MSG_InRun(MSG_RUN_LETTER, -1); (void)before;",
         "constexpr MessageName first = MSG_InRun(MSG_RUN_LETTER, 0); (void)first;"},
        {"MSG_GetString(MessageTable::Numbered(585));", "MSG_GetString(MessageTable::MSG_OK);"},
        {"struct Forged : MessageName { Forged() : MessageName(MSG_OK) {} };", ""},
        {"MessageRun run{MSG_LETTER, 600}; (void)run;",
         "MessageRun run{MSG_RUN_LETTER}; (void)run;"},
        // Nor does a literal, a char pointer or a string become shown words.
        {"ShownText said = \"Done\"; (void)said;", "ShownText said = MSG_OK; (void)said;"},
        {"ShownText said = ShownText::Words(\"Done\"); (void)said;",
         "char made[8] = \"Done\"; ShownText said = ShownText::Words(made); (void)said;"},
        {"static const char kDone[] = \"Done\"; ShownText said = ShownText::Words(kDone);",
         "static const char *kDone = \"Done\"; ShownText said = ShownText::Words(kDone);"},
        {"const char *p = \"Done\"; ShownText said = p; (void)said;",
         "const char *p = \"Done\"; ShownText said = ShownText::Words(p); (void)said;"},
        {"std::string s = \"Done\"; ShownText said = s; (void)said;",
         "std::string s = \"Done\"; ShownText said = ShownText::Words(s.c_str()); (void)said;"},
    };
    // The sound forms build together, each in a function of its own.
    std::string sounds = head;
    for (size_t i = 0; i < sizeof trials / sizeof *trials; i++)
        sounds += "void Sound" + std::to_string(i) + "() {\n" + trials[i].sound + "\n}\n";
    const testsupport::TrialBuild sound = testsupport::BuildTrial(sounds);
    ASSERT_TRUE(sound.built) << sound.said;
    for (const auto &t : trials) {
        const testsupport::TrialBuild trial =
            testsupport::BuildTrial(head + "void Trial() {\n" + t.trial + "\n}\n");
        EXPECT_FALSE(trial.built) << t.trial;
    }
}

// No cast makes a message (the trials above do not build); what is left is
// the tests' own door to the table by number, and a forged one of its name.
// Outside the list's own header only a test may name either.
std::vector<std::string> CastsToAMessage(const std::string &source) {
    std::vector<std::string> found;
    static const char *const kCasts[] = {
        "<MessageName>",  "MessageName(",     "MessageName{",      "(MessageName)",
        "MessageNumbers", "MSG_TextOfNumber", "message_numbers.h", "MessageTable::Numbered"};
    for (const char *cast : kCasts)
        for (size_t at = source.find(cast); at != std::string::npos;
             at = source.find(cast, at + 1)) {
            // A longer name that ends the same (MY_MessageName) is another word.
            if (cast[0] == 'M' && at > 0 &&
                (isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_'))
                continue;
            const auto line = 1 + std::count(source.begin(), source.begin() + long(at), '\n');
            found.push_back(std::to_string(line) + ": " + cast);
        }
    return found;
}

TEST(MessageNames, TheFinderSeesACast) {
    const struct {
        const char *source;
        size_t casts;
    } cases[] = {
        {"MSG_GetString(static_cast<MessageName>(323))", 1},
        {"MSG_GetString(MessageName(323))", 1},
        {"MSG_GetString(MessageName{323})", 1},
        {"MSG_GetString((MessageName)323)", 1},
        {"MSG_GetString(MSG_InRun(MSG_LETTER, i))", 0},
        {"const MessageName label = MSG_CLOSE;", 0},
        {"int MY_MessageName(int);", 0},
        {"#include \"testing/message_numbers.h\"", 1},
        {"MSG_GetString(MessageNumbers::Of(585))", 1},
        {"class MessageNumbers { };", 1},
        {"MSG_TextOfNumber(585)", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(CastsToAMessage(c.source).size(), c.casts) << c.source;
}

TEST(MessageNames, TheBrowserCastsNoNumberToAMessage) {
    namespace fs = std::filesystem;
    const fs::path root = OSTREL_SOURCE_DIR;
    const std::set<std::string> skipped = {".git", "bench", "fuzz", "testing", "build"};
    size_t files = 0;
    std::vector<std::string> casts;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (skipped.count(name) || name.rfind("build", 0) == 0 || name == "testdata")
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        if (name.find("_test") != std::string::npos || name == "message_names.h") continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string source((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        files++;
        for (const std::string &where : CastsToAMessage(source))
            casts.push_back(fs::relative(it->path(), root).string() + ":" + where);
    }
    EXPECT_GT(files, 100u) << "the sources were not found under " << root;
    std::string list;
    for (const std::string &c : casts) list += "\n  " + c;
    EXPECT_TRUE(casts.empty()) << casts.size() << " numbers cast to a message:" << list;
}

TEST(MessageTable, HooksDoNothing) {
    UI_EmptyHook();
    UI_UpdateHook();
}

}  // namespace
