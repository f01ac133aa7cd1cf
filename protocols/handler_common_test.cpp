// What every handler of the folder tells the registry, and how their option
// tables answer: one table of handlers, so that a change to the shared code
// shows up for each of them.
#include "protocols/handler_common.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "protocols/basicauth.h"
#include "protocols/cookies.h"
#include "protocols/digestauth.h"
#include "protocols/finger.h"
#include "protocols/ftp.h"
#include "protocols/ftplist.h"
#include "protocols/gopher.h"
#include "protocols/gopher2html.h"
#include "protocols/http.h"
#include "protocols/https.h"
#include "protocols/serverpush.h"
#include "protocols/socks.h"
#include "protocols/tcp.h"
#include "runtime/str.h"

namespace {

// One expected description. The form decides which fields are compared: category, status, header
// and pattern count only for CRITERIA_AUTH rows, takes and gives only for CRITERIA_STREAM rows.
// Fields that don't apply are filled with 0, nullptr or an empty list and are not looked at.
struct Described {
    const char *label;
    const HandlerEntryTable *entry;
    int32_t kind;
    int32_t form;
    const char *key;  // scheme or net name; NULL for an auth or stream handler
    int32_t category, status;
    const char *header, *pattern;
    const char *name;
    // Kept for each row because the handlers differ here: the push row expects 0, the others 1.
    // The rest of the version is the same for all rows and is written into the checks.
    uint16_t stageNumber;
    // The order matters: the entries are compared index by index with the interfaces the handler
    // lists.
    std::vector<ApiEntry> apis;
    std::vector<HeaderPair> takes, gives;  // a stream handler's criteria
};

// Each row asks a handler for its description, compares it field by field and gives it back
// through FreeHandlerInfo on the same struct. The calls after the loop cover a NULL struct and one
// that was never filled.
TEST(HandlerInfo, EveryHandlerDescribesItself) {
    const Described cases[] = {
        {"http",
         &HTTP_HandlerEntry,
         HANDLER_URL,
         CRITERIA_SCHEME,
         "http",
         0,
         0,
         nullptr,
         nullptr,
         "HTTP",
         1,
         {{API_ID_URL, &HTTP_UrlApi}, {API_ID_OPTIONS, &HTTP_OptionsApi}},
         {},
         {}},
        {"https",
         &HTTPS_HandlerEntry,
         HANDLER_URL,
         CRITERIA_SCHEME,
         "https",
         0,
         0,
         nullptr,
         nullptr,
         "HTTPS",
         1,
         {{API_ID_URL, &HTTPS_UrlApi}},
         {},
         {}},
        {"tcp",
         &TCP_HandlerEntry,
         HANDLER_NET,
         CRITERIA_NET,
         "tcp",
         0,
         0,
         nullptr,
         nullptr,
         "Unix_TCP",
         1,
         {{API_ID_NET, &TCP_NetApi}, {API_ID_OPTIONS, &TCP_OptionsApi}},
         {},
         {}},
        {"socks",
         &SOCKS_HandlerEntry,
         HANDLER_NET,
         CRITERIA_NET,
         "socks",
         0,
         0,
         nullptr,
         nullptr,
         "SOCKS",
         1,
         {{API_ID_NET, &SOCKS_NetApi}, {API_ID_OPTIONS, &SOCKS_OptionsApi}},
         {},
         {}},
        {"cookies",
         &COOKIE_HandlerEntry,
         HANDLER_AUTH,
         CRITERIA_AUTH,
         nullptr,
         AUTH_CATEGORY_COOKIES,
         -1,
         "Set-Cookie",
         "*",
         "Cookies",
         1,
         {{API_ID_AUTH, &COOKIE_AuthApi}, {API_ID_OPTIONS, &COOKIE_OptionsApi}},
         {},
         {}},
        {"basic",
         &BASIC_HandlerEntry,
         HANDLER_AUTH,
         CRITERIA_AUTH,
         nullptr,
         AUTH_CATEGORY_CREDENTIALS,
         401,
         "WWW-Authenticate",
         "Basic",
         "Basic",
         1,
         {{API_ID_AUTH, &BASIC_AuthApi}, {API_ID_OPTIONS, &BASIC_OptionsApi}},
         {},
         {}},
        {"digest",
         &DIGEST_HandlerEntry,
         HANDLER_AUTH,
         CRITERIA_AUTH,
         nullptr,
         AUTH_CATEGORY_CREDENTIALS,
         401,
         "WWW-Authenticate",
         "Digest",
         "Digest",
         1,
         {{API_ID_AUTH, &DIGEST_AuthApi}, {API_ID_OPTIONS, &DIGEST_OptionsApi}},
         {},
         {}},
        {"push",
         &PUSH_HandlerEntry,
         HANDLER_STREAM,
         CRITERIA_STREAM,
         nullptr,
         0,
         0,
         nullptr,
         nullptr,
         "SERVERPUSH    ",
         0,
         {{API_ID_STREAM, &PUSH_StreamApi}},
         {{"content-type", "multipart/x-mixed-replace"}},
         {{"content-type", "*"}}},
        {"ftp2html",
         &FTP2HTML_HandlerEntry,
         HANDLER_STREAM,
         CRITERIA_STREAM,
         nullptr,
         0,
         0,
         nullptr,
         nullptr,
         "FTP2HTML",
         1,
         {{API_ID_STREAM, &FTP2HTML_StreamApi}},
         {{"content-type", "application/x-ftp-list"}},
         {{"content-type", "text/html"}, {"x-content-charset", "us-ascii"}}},
        {"gopher2html",
         &GOPHER2HTML_HandlerEntry,
         HANDLER_STREAM,
         CRITERIA_STREAM,
         nullptr,
         0,
         0,
         nullptr,
         nullptr,
         "GOPHER2HTML",
         1,
         {{API_ID_STREAM, &GOPHER2HTML_StreamApi}},
         {{"content-type", "application/x-gopher-menu"}},
         {{"content-type", "text/html"}, {"x-content-charset", "us-ascii"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Zeroed anew for each row, so nothing left from the handler before can pass for this
        // one's answer.
        HandlerInfo info{};
        // Fatal on failure, because the checks below read through the pointers this call fills in.
        // A fatal failure here leaves the whole test, so the rows after it don't run.
        ASSERT_EQ(c.entry->GetHandlerInfo(0, &info), 1);
        EXPECT_EQ(info.iHandlerType, c.kind);
        EXPECT_EQ(info.criteria_form, c.form);
        EXPECT_EQ(info.flags, 0);
        // Auth and stream rows have no key: their criteria point to a struct, which must not be
        // read as text.
        if (c.key) {
            EXPECT_STREQ(static_cast<const char *>(info.criteria), c.key);
        }
        if (c.form == CRITERIA_AUTH) {
            const auto *criteria = static_cast<const AuthCriteria *>(info.criteria);
            EXPECT_EQ(criteria->category, c.category);
            // Must hold before the trigger is read through the pointer below.
            ASSERT_EQ(criteria->trigger_count, 1);
            EXPECT_EQ(criteria->triggers->status, c.status);
            EXPECT_STREQ(criteria->triggers->header, c.header);
            EXPECT_STREQ(criteria->triggers->pattern, c.pattern);
        }
        if (c.form == CRITERIA_STREAM) {
            const auto *criteria = static_cast<const StreamCriteria *>(info.criteria);
            // An ASSERT inside the lambda returns from the lambda alone, so a wrong number of
            // inputs still lets the outputs be compared.
            auto same = [](const HeaderPair *pairs, int count,
                           const std::vector<HeaderPair> &want) {
                // Checked before the loop, which runs to the handler's count while indexing the
                // expected list: for ftp2html the outputs must number 2, a third would read past
                // the end of want.
                ASSERT_EQ(count, int(want.size()));
                for (int i = 0; i < count; i++) {
                    EXPECT_STREQ(pairs[i].name, want[size_t(i)].name);
                    EXPECT_STREQ(pairs[i].value, want[size_t(i)].value);
                }
            };
            same(criteria->inputs, criteria->input_count, c.takes);
            same(criteria->outputs, criteria->output_count, c.gives);
            EXPECT_EQ(criteria->reserved, 0);
        }
        // The loop below runs to the expected size, so a shorter list from the handler has to stop
        // the test here.
        ASSERT_EQ(info.interface_count, int(c.apis.size()));
        for (size_t i = 0; i < c.apis.size(); i++) {
            EXPECT_EQ(info.interfaces[i].id, c.apis[i].id);
            // Compares addresses, not contents: the handler must list the very table object named
            // in the row, and an equal copy would fail.
            EXPECT_EQ(info.interfaces[i].table, c.apis[i].table);
        }
        EXPECT_STREQ(info.vendor, "Velmarch");
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.copyright, "Copyright (c) Velmarch. All rights reserved.");
        EXPECT_EQ(info.version.major, 3);
        EXPECT_EQ(info.version.minor, 0);
        EXPECT_EQ(info.version.patch, 0);
        EXPECT_EQ(info.version.build, 0);
        EXPECT_EQ(info.version.stage, 0);
        EXPECT_EQ(info.version.stage_number, c.stageNumber);
        // A fixed text, so a handler that reported the date of its own build would fail. The day
        // is padded to two places, hence the two spaces.
        EXPECT_STREQ(info.compile_date, "Sep  4 1996");
        EXPECT_EQ(c.entry->FreeHandlerInfo(0, &info), 1);
        // Freeing must also clear the pointers and the count, so that the struct holds no stale
        // address afterwards.
        EXPECT_EQ(info.criteria, nullptr);
        EXPECT_EQ(info.interfaces, nullptr);
        EXPECT_EQ(info.interface_count, 0);
    }
    HandlerInfo info{};
    EXPECT_EQ(HTTP_HandlerEntry.GetHandlerInfo(0, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(BASIC_HandlerEntry.FreeHandlerInfo(0, nullptr), RC_BAD_ARGUMENT);
    // This info is still all zero, since the GetHandlerInfo call above was given nullptr instead.
    // Freeing a description with no criteria and no interfaces must therefore succeed.
    EXPECT_EQ(TCP_HandlerEntry.FreeHandlerInfo(0, &info), 1);
}

// One handler's option table as seen through its API_Options, with the answers expected right
// after SetDefaults.
struct Options {
    const char *label;
    const API_Options *api;
    // Every option with its default, in table order.
    std::vector<std::pair<std::string, std::string>> defaults;
    // 1 where the length counts the terminating NUL, 0 where it doesn't: "42" reads as 3 for http
    // and as 2 for socks.
    int terminator;  // what GetOptionLength adds to the text length
};

// The expected cookiejar_path depends on the user running the test, so it is asked for at run
// time. The buffer starts as an empty text.
std::string Home() {
    char home[1100] = "";
    SYS_GetHomeDir(home, sizeof home);
    return home;
}

// Runs the same calls on each table, using its last option for the set and get checks. That option
// must accept both "42" and "7"; appending one that checks its value more strictly would break the
// test.
TEST(HandlerOptions, TablesAnswerAlike) {
    const Options cases[] = {
        {"http",
         &HTTP_OptionsApi,
         {{"http_proxy_host", ""},
          {"http_proxy_port", "80"},
          {"http_proxy_overrides", ""},
          {"http_post2get_redirect", "TRUE"}},
         1},
        {"tcp",
         &TCP_OptionsApi,
         {{"use_async_dns", ""}, {"socket_timeout", "2400"}, {"max_connections", "5"}},
         1},
        {"socks",
         &SOCKS_OptionsApi,
         {{"socks_server", ""}, {"socks_port", ""}, {"socks_app", ""}, {"socks_user", ""}},
         0},
        {"cookies",
         &COOKIE_OptionsApi,
         {{"cookiejar_path", Home()}, {"cookiejar_name", "cookie.jar"}},
         1},
        {"basic", &BASIC_OptionsApi, {{"max_password_guesses", "3"}}, 1},
        {"digest", &DIGEST_OptionsApi, {{"max_password_guesses", "3"}}, 1},
        {"ftp",
         &FTP_OptionsApi,
         {{"ftp_proxy_host", ""},
          {"ftp_proxy_port", "80"},
          {"ftp_proxy_overrides", ""},
          {"email_address", FTP_DEFAULT_EMAIL}},
         1},
        {"gopher",
         &GOPHER_OptionsApi,
         {{"gopher_proxy_host", ""}, {"gopher_proxy_port", "80"}, {"gopher_proxy_overrides", ""}},
         1},
        {"finger", &FINGER_OptionsApi, {{"finger_default_host", FINGER_DEFAULT_HOST}}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const API_Options &o = *c.api;
        // Comes first, so the list below shows defaults and not values set earlier in the process.
        ASSERT_EQ(o.SetDefaults(), 1);
        OptionList *list = nullptr;
        ASSERT_EQ(o.GetOptionList(&list), 1);
        ASSERT_EQ(list->count, int(c.defaults.size()));
        for (int i = 0; i < list->count; i++) {
            EXPECT_EQ(list->entries[i].name, c.defaults[size_t(i)].first);
            // Options without a default, such as http_proxy_host, are expected to be listed with
            // an empty text.
            EXPECT_EQ(list->entries[i].value, c.defaults[size_t(i)].second);
            EXPECT_NE(list->entries[i].description, nullptr);
        }
        EXPECT_EQ(o.FreeOptionList(list), 1);
        EXPECT_EQ(o.FreeOptionList(nullptr), RC_BAD_ARGUMENT);
        EXPECT_EQ(o.GetOptionList(nullptr), RC_BAD_ARGUMENT);

        // Names are found without regard to case; an empty value is 0 long.
        const std::string last = c.defaults.back().first;
        std::string upper = last;
        // The cast is needed because toupper is undefined for negative char values other than EOF.
        for (char &ch : upper) ch = char(toupper(static_cast<unsigned char>(ch)));
        // Sets through the upper-case name; the reads below use the name as the table spells it,
        // so both must lead to the same row.
        ASSERT_EQ(o.SetOption(upper.c_str(), "42"), 1);
        EXPECT_EQ(o.GetOptionLength(last.c_str()), 2 + c.terminator);
        // An unknown name is no error when asking for a length, but SetOption below refuses it.
        EXPECT_EQ(o.GetOptionLength("no_such_option"), 0);
        EXPECT_EQ(o.GetOptionLength(nullptr), RC_BAD_ARGUMENT);
        EXPECT_EQ(o.SetOption("no_such_option", "1"), RC_BAD_ARGUMENT);
        EXPECT_EQ(o.SetOption(last.c_str(), nullptr), RC_BAD_ARGUMENT);

        // A value that does not fit reads as empty; an unknown name leaves
        // the buffer alone.
        char buffer[8] = "keep";
        // The size includes the terminator, so 3 is the smallest buffer that holds "42".
        EXPECT_EQ(o.GetOption(last.c_str(), buffer, 3), 1);
        EXPECT_STREQ(buffer, "42");
        // With one byte less the call still returns 1 and gives an empty text, not a cut "4", so
        // the result alone doesn't tell a caller that the value did not fit.
        EXPECT_EQ(o.GetOption(last.c_str(), buffer, 2), 1);
        EXPECT_STREQ(buffer, "");
        // The buffer was just emptied; refilling it makes a write by the next call visible.
        STR_CopyN(buffer, "keep", sizeof buffer);
        EXPECT_EQ(o.GetOption("no_such_option", buffer, sizeof buffer), 1);
        EXPECT_STREQ(buffer, "keep");
        EXPECT_EQ(o.GetOption(last.c_str(), nullptr, 8), RC_BAD_ARGUMENT);
        // A size of 0 leaves no room even for the terminator, so it is refused instead of being
        // treated as a value that does not fit.
        EXPECT_EQ(o.GetOption(last.c_str(), buffer, 0), RC_BAD_ARGUMENT);

        // SetOptions passes over names it does not know.
        char unknownName[] = "no_such_option", lastName[64], value[] = "7", description[] = "";
        STR_CopyN(lastName, last.c_str(), sizeof lastName);
        // The known name stands last on purpose: its value can only change if neither the unknown
        // name nor the NULL name before it ended the walk.
        OptionTriple entries[] = {{unknownName, value, description},
                                  {nullptr, value, description},
                                  {lastName, value, description}};
        OptionList given = {3, entries};
        EXPECT_EQ(o.SetOptions(&given), 1);
        EXPECT_EQ(o.GetOption(last.c_str(), buffer, sizeof buffer), 1);
        // "7" in place of the earlier "42" proves that the third entry was applied.
        EXPECT_STREQ(buffer, "7");
        EXPECT_EQ(o.SetOptions(nullptr), RC_BAD_ARGUMENT);
        // Puts the defaults back, so the "7" doesn't stay behind in the handler for whatever runs
        // next in this process.
        ASSERT_EQ(o.SetDefaults(), 1);
    }
}

}  // namespace
