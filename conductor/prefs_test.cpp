// The preference store: typed getters, the conductor's option table, the
// legacy push into handler options, and the option-row helpers.
#include "conductor/prefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/mem.h"

namespace {

// Every SetOption a handler received, in order: {handler, option, value}.
std::vector<std::vector<std::string>> g_calls;
// The value each handler option holds now: "handler.option" -> value.
std::map<std::string, std::string> g_latest;

// SetOption is told the option's name but not which handler it belongs to, so each N makes a
// separate class with its own static name. Handlers sharing one N would share that name, and their
// calls could not be told apart.
template <int N>
struct Recorder {
    static const char *handler;
    static int SetOption(const char *name, const char *value) {
        g_calls.push_back({handler, name, value ? value : "(null)"});
        // SetUp and Set empty g_calls but not this map, so an entry means something only after the
        // running test has pushed that option.
        g_latest[std::string(handler) + "." + name] = value ? value : "(null)";
        return 1;
    }
};
template <int N>
const char *Recorder<N>::handler = "";

// Both the name and the table are static per N, so the returned pointer stays valid for the whole
// run. The name is kept as a bare pointer, so pass a string literal.
template <int N>
const API_Options *RecorderTable(const char *handler) {
    Recorder<N>::handler = handler;
    // Only the first slot, SetOption, is filled: these handlers can be told values but have none
    // to give back.
    static const API_Options table = {
        Recorder<N>::SetOption, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &table;
}

class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store
        // that did not start.
        ASSERT_EQ(PREFS_Initialize(), 1);
        const std::pair<const char *, const API_Options *> handlers[] = {
            {"HTTP", RecorderTable<0>("HTTP")},
            {"FTP", RecorderTable<1>("FTP")},
            {"Gopher", RecorderTable<2>("Gopher")},
            {"Unix_TCP", RecorderTable<3>("Unix_TCP")},
            {"PrintCommand", RecorderTable<4>("PrintCommand")},
            {"SOCKS", RecorderTable<5>("SOCKS")},
            {"HTML", RecorderTable<6>("HTML")},
            {"TEXT", RecorderTable<7>("TEXT")},
        };
        // The names must match the ones the legacy pushes are addressed to, since a push to a
        // handler that is not registered is silently passed over.
        for (const auto &h : handlers)
            ASSERT_EQ(PREFS_RegisterHandler(PREFS_VENDOR, h.first, h.second), 1);
    }
    void TearDown() override {
        PREFS_Terminate();
        // Services installed by one test must not stay in force for the next.
        PREFS_SetServices(nullptr);
    }
    // Empties the record first, so that afterwards g_calls holds only what this one preference
    // caused. A failed ASSERT leaves just this helper; the calling test goes on.
    void Set(const char *key, const char *value) {
        g_calls.clear();
        ASSERT_EQ(PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, key, value), 1);
    }
    using Calls = std::vector<std::vector<std::string>>;
};

TEST_F(PrefsTest, ProxyPreferencesReachTheProtocolHandlers) {
    struct Case {
        const char *value;
        const char *port;
        const char *host;
    } cases[] = {
        {"http://proxy.example:3128/", "3128", "proxy.example"},
        {"http://proxy.example/", "80", "proxy.example"},
        {"http://proxy.example", "80", "proxy.example"},
        {"http://proxy.example:0/", "80", "proxy.example"},
        {"proxy.example:3128", "", ""},
        {"http://proxy.example/path:99", "80", "proxy.example"},
        {"proxy/", "80", ""},
    };
    // The port is set before the host.
    Set("Proxy_HTTP", cases[0].value);
    EXPECT_EQ(g_calls, (Calls{{"HTTP", "http_proxy_port", "3128"},
                              {"HTTP", "http_proxy_host", "proxy.example"}}));
    // Several neighbouring cases give the same port and host, so the check reads the value last
    // held instead of the calls; it holds whether or not an unchanged value is pushed again.
    // Without a scheme, "proxy.example:3128" empties both options. Port 0 or no port becomes 80,
    // and the ":99" after the path is not taken for a port. The preference itself is stored as
    // typed.
    for (const Case &c : cases) {
        Set("Proxy_HTTP", c.value);
        EXPECT_EQ(g_latest["HTTP.http_proxy_port"], c.port) << c.value;
        EXPECT_EQ(g_latest["HTTP.http_proxy_host"], c.host) << c.value;
        EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Proxy_HTTP"), c.value);
    }
    Set("Proxy_FTP", "ftp://gate:21/");
    EXPECT_EQ(g_calls, (Calls{{"FTP", "ftp_proxy_port", "21"}, {"FTP", "ftp_proxy_host", "gate"}}));
    Set("Proxy_GOPHER", "gopher://hole:70/");
    EXPECT_EQ(g_calls, (Calls{{"Gopher", "gopher_proxy_port", "70"},
                              {"Gopher", "gopher_proxy_host", "hole"}}));
}

// The range is 1 to 20, and text that is no number ends at 1 as "0" does. Neighbouring cases end
// in different values (1, 20, 7, 1), so each one is a real change; a store that skips unchanged
// values would otherwise leave a case without its expected call.
TEST_F(PrefsTest, MaxConnectionsIsClampedAndStoredClamped) {
    const std::pair<const char *, const char *> cases[] = {
        {"0", "1"}, {"50", "20"}, {"7", "7"}, {"x", "1"}};
    for (const auto &c : cases) {
        Set("Max_Connections", c.first);
        EXPECT_EQ(g_calls, (Calls{{"Unix_TCP", "max_connections", c.second}})) << c.first;
        EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Max_Connections"), c.second);
    }
}

// The four numbers are read in the order top, left, bottom, right.
TEST_F(PrefsTest, PaperMarginsSetTheFourPrintMargins) {
    Set("Paper_Margins", "1,2,3,4");
    EXPECT_EQ(g_calls, (Calls{{"PrintCommand", "Print_Top_Margin", "1"},
                              {"PrintCommand", "Print_Left_Margin", "2"},
                              {"PrintCommand", "Print_Bottom_Margin", "3"},
                              {"PrintCommand", "Print_Right_Margin", "4"}}));
    Set("Paper_Margins", "0.5,1.25,3,4");
    // Index 1 is the left margin only because the top margin changes too, from 1 to 0.5, and is
    // recorded before it. The fraction arrives uncut.
    EXPECT_EQ(g_calls[1], (std::vector<std::string>{"PrintCommand", "Print_Left_Margin", "1.25"}));
    // Two numbers are too few: no margin is pushed, yet the text is still stored.
    Set("Paper_Margins", "1,2");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Paper_Margins"), "1,2");
}

TEST_F(PrefsTest, OtherPushesAndSocks) {
    // This has to come before Proxy_SOCKS, whose push hands the user name on as socks_user. The
    // next Set drops whatever calls this one made.
    Set("User_Name", "alice");
    Set("Proxy_SOCKS", "socks.example");
    EXPECT_EQ(g_calls, (Calls{{"SOCKS", "socks_server", "socks.example"},
                              {"SOCKS", "socks_port", "1080"},
                              {"SOCKS", "socks_app", "Ostrel"},
                              {"SOCKS", "socks_user", "alice"}}));
    // One preference fans out to three handlers, and PrintCommand knows it under another option
    // name.
    Set("Monospace_Font_Name", "courier");
    EXPECT_EQ(g_calls, (Calls{{"HTML", "PRE font-family", "courier"},
                              {"TEXT", "PRE font-family", "courier"},
                              {"PrintCommand", "Print_Fixed_Text_Font", "courier"}}));
    // Booleans are normalised before they are pushed and stored.
    Set("Auto_Load_Images", "yes");
    EXPECT_EQ(g_calls, (Calls{{"HTML", "bAutoLoadImages", "TRUE"}}));
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Auto_Load_Images"), "TRUE");
    // A handler that is not installed is passed over without harm.
    Set("Server_NNTP", "news.example");
    EXPECT_TRUE(g_calls.empty());
    // Called directly because Set insists on a result of 1, while a null value is refused with 0.
    EXPECT_EQ(PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, "Home_URL", nullptr), 0);
}

TEST_F(PrefsTest, ColourAndCachePreferencesGoToTheirOwnersOnly) {
    // The services are plain function pointers, so their lambdas cannot capture; a static can be
    // used without capturing. It outlives the test, hence the clear.
    static std::vector<std::string> seen;
    seen.clear();
    PrefsServices services = {};
    services.SetColorPref = [](const char *, const char *, const char *key, const char *value) {
        seen.push_back(std::string(key) + "=" + value);
        return 1;
    };
    services.AddCacheAlias = [](const char *value) {
        seen.push_back(std::string("alias ") + value);
    };
    PREFS_SetServices(&services);
    Set("Anchor_Color", "#0000ff");
    Set("Disk_Cache_Alias", "CD=/cdrom");
    EXPECT_EQ(seen, (std::vector<std::string>{"Anchor_Color=#0000ff", "alias CD=/cdrom"}));
    // These two values went to their services alone, so the store has nothing under either key and
    // gives back an empty string.
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Anchor_Color"), "");
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Disk_Cache_Alias"), "");
}

// Setting 30 twice succeeds both times but reaches the handler once; 40 is a change and makes the
// second call. An unregistered handler or an empty key gets -2.
TEST_F(PrefsTest, StoreCallsHandlerOnlyWhenTheValueChanges) {
    g_calls.clear();
    EXPECT_EQ(PREFS_SetOption(PREFS_VENDOR, "HTTP", "http_timeout", "30"), 1);
    EXPECT_EQ(PREFS_SetOption(PREFS_VENDOR, "HTTP", "http_timeout", "30"), 1);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(PREFS_SetOption(PREFS_VENDOR, "HTTP", "http_timeout", "40"), 1);
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(PREFS_SetOption(PREFS_VENDOR, "Nobody", "key", "1"), -2);
    EXPECT_EQ(PREFS_SetOption(PREFS_VENDOR, "HTTP", "", "1"), -2);
    EXPECT_EQ(PREFS_GetInt(PREFS_VENDOR, "HTTP", "http_timeout"), 40);
    EXPECT_DOUBLE_EQ(PREFS_GetDouble(PREFS_VENDOR, "HTTP", "http_timeout"), 40.0);
}

TEST_F(PrefsTest, TypedGetters) {
    // "1" does not count as true here although "yes" does; OPT_ParseBool, tested below, has it the
    // other way round.
    const std::pair<const char *, int> bools[] = {
        {"TRUE", 1}, {"True", 1}, {"yes", 1}, {"1", 0}, {"no", 0}};
    for (const auto &b : bools) {
        PREFS_SetOption(PREFS_VENDOR, "HTTP", "flag", b.first);
        EXPECT_EQ(PREFS_GetBool(PREFS_VENDOR, "HTTP", "flag"), b.second) << b.first;
    }
    EXPECT_EQ(PREFS_GetBool(PREFS_VENDOR, "HTTP", "absent"), 0);
    EXPECT_EQ(PREFS_GetInt(PREFS_VENDOR, "HTTP", "absent"), 0);
    // Callers may use the result without a null check: a missing key, or even an unknown vendor,
    // gives an empty string.
    ASSERT_NE(PREFS_GetString(PREFS_VENDOR, "HTTP", "absent"), nullptr);
    EXPECT_STREQ(PREFS_GetString("Nobody", "Nothing", "absent"), "");
}

TEST_F(PrefsTest, ConductorOptionTable) {
    const API_Options &cd = CD_ConductorOptions;
    // The conductor's table finds keys without regard to case: a value set as "home_url" is read
    // back as "Home_URL".
    EXPECT_EQ(cd.SetOption("home_url", "http://example/"), 1);
    EXPECT_EQ(cd.GetOptionLength("Home_URL"), 15);
    char buffer[16];
    EXPECT_EQ(cd.GetOption("Home_URL", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "http://example/");
    // The value has 15 characters, and the length reported leaves out the terminator, so 16 bytes
    // are enough and 15 are refused.
    EXPECT_EQ(cd.GetOption("Home_URL", buffer, 15), -2);
    EXPECT_EQ(cd.SetOption("No_Such_Key", "1"), -2);
    EXPECT_EQ(cd.GetOptionLength("No_Such_Key"), -2);
    EXPECT_EQ(cd.GetOptionLength(nullptr), -1);

    OptionList *list = nullptr;
    ASSERT_EQ(cd.GetOptionList(&list), 1);
    // Adding or removing a row in the conductor's table changes this count.
    EXPECT_EQ(list->count, 126);
    EXPECT_STREQ(list->entries[0].name, "Auto_Load_Images");
    bool sawMenuName = false;
    for (int i = 0; i < list->count; ++i) {
        // This is the one row whose key and description differ. The odd spelling is the key
        // itself, so it must be matched as it stands.
        if (strcmp(list->entries[i].name, "Custome_URL_Menu_Name") == 0) {
            EXPECT_STREQ(list->entries[i].description, "Custom_URL_Menu_Name");
            sawMenuName = true;
        } else {
            EXPECT_STREQ(list->entries[i].name, list->entries[i].description);
        }
    }
    EXPECT_TRUE(sawMenuName);
    EXPECT_EQ(cd.FreeOptionList(list), 1);
    EXPECT_EQ(cd.FreeOptionList(nullptr), -2);

    // Loading the conductor's defaults stores each row under the browser's
    // own section, pushing the legacy options on the way.
    cd.SetOption("Max_Connections", "99");
    g_calls.clear();
    EXPECT_EQ(PREFS_LoadConductorDefaults(), 1);
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Home_URL"), "http://example/");
    // The 99 set in the conductor's table passes through the same clamp as a legacy option and is
    // stored as 20.
    EXPECT_STREQ(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Max_Connections"), "20");
}

TEST_F(PrefsTest, FilesAndStoreOrderForTheWriter) {
    static std::vector<std::string> steps;
    steps.clear();
    PrefsServices services = {};
    services.SetTableDefaults = [] {
        steps.push_back("defaults");
        return 1;
    };
    services.ReadFiles = [](const char *vendor, const char *handler, const API_Options *) {
        steps.push_back(std::string("read ") + vendor + ";" + handler);
        return 1;
    };
    PREFS_SetServices(&services);
    EXPECT_EQ(PREFS_ReadConductorPrefs(), 1);
    // Defaults come first, so that what the files say can replace them.
    EXPECT_EQ(steps, (std::vector<std::string>{"defaults", "read Velmarch;Ostrel"}));
    EXPECT_EQ(PREFS_ReadFilesFor(PREFS_VENDOR, "HTTP", nullptr), -2);

    // A changed value moves to the end of the store's order.
    int before = PREFS_OptionCount();
    // The new entries start at index `before`: a, then b. Changing a takes it out and appends it
    // again, which leaves b, a and a count of two more, not three.
    PREFS_SetOption(PREFS_VENDOR, "HTTP", "a", "1");
    PREFS_SetOption(PREFS_VENDOR, "HTTP", "b", "1");
    PREFS_SetOption(PREFS_VENDOR, "HTTP", "a", "2");
    ASSERT_EQ(PREFS_OptionCount(), before + 2);
    EXPECT_STREQ(PREFS_OptionAt(before)->key, "b");
    EXPECT_STREQ(PREFS_OptionAt(before + 1)->key, "a");
    EXPECT_STREQ(PREFS_OptionAt(before + 1)->value, "2");
    EXPECT_STREQ(PREFS_OptionAt(before + 1)->handler, "HTTP");
    EXPECT_EQ(PREFS_OptionAt(before + 2), nullptr);
}

int GetSize(const char *, char *buffer, int size) { return OPT_FormatInt(buffer, size, 12); }
int GetFlag(const char *, char *buffer, int size) { return OPT_FormatBool(buffer, size, 1); }
int GetFails(const char *, char *, int) { return -2; }

TEST(OptionRowsTest, HelpersOverARowTable) {
    // The row with a null name ends the table, so four rows are counted. A row whose getter fails,
    // or that has no getter, is still listed.
    const OptionRow rows[] = {{"iSize", "Size", GetSize, nullptr},
                              {"bFlag", "Flag", GetFlag, nullptr},
                              {"broken", "Broken", GetFails, nullptr},
                              {"none", "None", nullptr, nullptr},
                              {nullptr, nullptr, nullptr, nullptr}};
    OptionList *list = OPT_GetAll(rows);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 4);
    EXPECT_STREQ(list->entries[0].value, "12");
    EXPECT_STREQ(list->entries[1].value, "TRUE");
    EXPECT_STREQ(list->entries[2].value, "");
    EXPECT_STREQ(list->entries[3].description, "None");
    EXPECT_EQ(OPT_FreeAll(list), 1);
    EXPECT_EQ(OPT_FreeAll(nullptr), -2);

    EXPECT_EQ(OPT_FindRow(rows, "bFlag"), 1);
    // Unlike the conductor's table, row lookup is case-sensitive.
    EXPECT_EQ(OPT_FindRow(rows, "bflag"), -1);
    EXPECT_EQ(OPT_GetValueLength(rows, "iSize"), 2);
    // A failing getter and an unknown name both give length 0; only a null name is an error.
    EXPECT_EQ(OPT_GetValueLength(rows, "broken"), 0);
    EXPECT_EQ(OPT_GetValueLength(rows, "absent"), 0);
    EXPECT_EQ(OPT_GetValueLength(rows, nullptr), -1);

    char buffer[8];
    EXPECT_EQ(OPT_FormatBool(buffer, 6, 0), -2);  // "FALSE" needs 7
    // Only the low byte decides: 0x100 has a zero low byte and gives FALSE, 0x101 gives TRUE.
    EXPECT_EQ(OPT_FormatBool(buffer, 7, 0x100), 1);
    EXPECT_STREQ(buffer, "FALSE");
    EXPECT_EQ(OPT_FormatBool(buffer, 5, 0x101), 1);
    EXPECT_STREQ(buffer, "TRUE");
    // Three digits and the terminator need four bytes.
    EXPECT_EQ(OPT_FormatInt(buffer, 3, 123), -2);
    // Each 16-bit component gives its high byte: 0xff00 becomes ff, 0x8000 becomes 80 and 0x00ff
    // becomes 00. Seven characters and the terminator just fill the 8 bytes.
    EXPECT_EQ(OPT_FormatColor(buffer, 8, 0xff00, 0x8000, 0x00ff), 1);
    EXPECT_STREQ(buffer, "#ff8000");
    for (const char *yes : {"TRUE", "true", "1"}) EXPECT_TRUE(OPT_ParseBool(yes)) << yes;
    for (const char *no : {"yes", "0", ""}) EXPECT_FALSE(OPT_ParseBool(no)) << no;
    EXPECT_FALSE(OPT_ParseBool(nullptr));
}

}  // namespace
