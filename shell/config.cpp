// Configuration paths and the start-up sources of the preference store.
#include "shell/config.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "conductor/comptabl.h"
#include "conductor/custom.h"
#include "conductor/errreport.h"
#include "conductor/hotlist.h"
#include "conductor/prefs.h"
#include "conductor/reqservices.h"
#include "conductor/safefile.h"
#include "runtime/localfile.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/url.h"
#include "shell/cmdline.h"
#include "shell/colors.h"
#include "shell/display.h"
#include "shell/services.h"
#include "shell/startup.h"

namespace {

const char *Pref(const char *key) { return PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, key); }
void SetPref(const char *key, const char *value) {
    if (value) PREFS_SetLegacyOption(PREFS_VENDOR, PREFS_BROWSER, key, value);
}

// Joins up to three texts into the buffer, cut at CONFIG_PATH_MAX - 1.
char *Join(char *buffer, const char *a, const char *b = "", const char *c = "") {
    buffer[0] = '\0';
    for (const char *part : {a, b, c}) STR_AppendBounded(buffer, part ? part : "", CONFIG_PATH_MAX);
    return buffer;
}

// NULL rather than a cut path, which would name another file, and rather
// than a path under "/" when there is no home or preference folder.
const char *FromBase(const char *name, const char *base) {
    static char result[CONFIG_PATH_MAX];
    if (!name || !*name) return nullptr;
    const char *folder = "", *separator = "", *rest = name;
    if (name[0] == '~') {
        if (name[1] != '/') return nullptr;
        folder = Pref("Home_Directory");
        rest = name + 1;
    } else if (name[0] != '/') {
        folder = base;
        separator = "/";
    }
    if (name[0] != '/' && (!folder || !*folder)) return nullptr;
    if (strlen(folder) + strlen(separator) + strlen(rest) >= CONFIG_PATH_MAX) return nullptr;
    return Join(result, folder, separator, rest);
}

// ---- the user's folder ----

// Why HOME could not be used; HOME_USABLE when it could.
enum HomeProblem { HOME_USABLE, HOME_TOO_LONG, HOME_EMPTY, HOME_RELATIVE, HOME_NOT_FOLDER };

// The one decision on where the user's own files go, made at start-up:
// the home when it can be used, else a private folder of this run's own,
// removed at exit, so that nothing is read from or written to the folder
// the browser was started from or its installation.
struct UserFolder {
    HomeProblem problem = HOME_USABLE;
    size_t length = 0;                // of the unusable HOME, in characters
    int error = 0;                    // errno of HOME_NOT_FOLDER
    char home[CONFIG_PATH_MAX] = "";  // HOME as given, when it fits
    char own[CONFIG_PATH_MAX] = "";   // the private folder, once made
    int ownError = 0;                 // errno when it could not be made
    int readOnly = 0;                 // errno when the usable home cannot be written
    pid_t maker = 0;                  // the process that made it
    int held = -1;                    // the private folder, locked while the browser runs
    int openLink = 0;                 // the home is a link to a folder others can write in
};
UserFolder g_user;

HomeProblem CheckHome(const char *home, int *error) {
    if (!*home) return HOME_EMPTY;
    // The home's files' names must fit with a "/" and a short name.
    if (strlen(home) + 2 > CONFIG_PATH_MAX) return HOME_TOO_LONG;
    // A relative HOME would name a folder under wherever the browser started.
    if (home[0] != '/') return HOME_RELATIVE;
    struct stat info;
    if (stat(home, &info) != 0) {
        *error = errno;
        return HOME_NOT_FOLDER;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = ENOTDIR;
        return HOME_NOT_FOLDER;
    }
    return HOME_USABLE;
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

void RemoveOwnFolder() {
    // A child the browser forked (a viewer, a print command) that exits
    // leaves the folder to the browser.
    if (g_user.own[0] && g_user.maker == getpid())
        nftw(g_user.own, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    g_user.own[0] = '\0';
}

// Where the private folder is made: TMPDIR, else /tmp.
const char *TempBase() {
    const char *temp = getenv("TMPDIR");
    if (!temp || temp[0] != '/' || strlen(temp) + 20 > CONFIG_PATH_MAX) temp = "/tmp";
    return temp;
}

// "ostrel-" and six letters or digits: a private folder's name.
bool IsPrivateFolderName(const char *name) {
    if (strncmp(name, "ostrel-", 7) != 0 || strlen(name) != 13) return false;
    for (const char *p = name + 7; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p))) return false;
    return true;
}

// The private folder's own record, inside it: "DEVICE INODE PATH" of the
// folder, written once the folder is made and locked. A folder without it
// (the user's own, or one whose browser has not locked it yet) is never
// taken for a private folder, whatever its name.
const char kOwnRecord[] = ".ostrel-private";

std::string RecordText(const struct stat &info, const std::string &path) {
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(info.st_ino)) + " " + path + "\n";
}

// Whether the folder open as `fd` holds the record the browser wrote when
// it made the folder at `path`.
bool RecordedAsPrivate(int fd, const struct stat &folder, const std::string &path) {
    const int record =
        openat(fd, kOwnRecord, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (record < 0) return false;
    struct stat info;
    char text[CONFIG_PATH_MAX + 64];
    ssize_t n = -1;
    if (fstat(record, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
        n = read(record, text, sizeof text);
    close(record);
    return n > 0 && std::string(text, size_t(n)) == RecordText(folder, path);
}

// Removes the private folders that browsers of this user that were killed
// left in the temporary folder: only a folder that holds the record of
// its making and is still that same folder (device and inode), of this
// user, mode 0700, not a link, that no running browser holds.
std::vector<std::string> RemoveDeadPrivateFolders() {
    std::vector<std::string> removed;
    const std::string base = TempBase();
    DIR *dir = opendir(base.c_str());
    if (!dir) return removed;
    while (const dirent *entry = readdir(dir)) {
        if (!IsPrivateFolderName(entry->d_name)) continue;
        const std::string path = base + "/" + entry->d_name;
        if (path == g_user.own) continue;
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info, named;
        if (fstat(fd, &info) == 0 && SAFEFILE_CheckFolder(info) == SAFEFOLDER_OWN &&
            (info.st_mode & 0777) == 0700 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            RecordedAsPrivate(fd, info, path) && lstat(path.c_str(), &named) == 0 &&
            named.st_dev == info.st_dev && named.st_ino == info.st_ino &&
            nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0 &&
            access(path.c_str(), F_OK) != 0)
            removed.push_back(path);
        close(fd);
    }
    closedir(dir);
    return removed;
}

// The private folder under TMPDIR (else /tmp), mode 0700; "" when none can
// be made. Made once: the exit removes it.
const char *OwnFolder() {
    if (g_user.own[0] || g_user.ownError) return g_user.own;
    const char *temp = TempBase();
    char pattern[CONFIG_PATH_MAX];
    snprintf(pattern, sizeof pattern, "%s/ostrel-XXXXXX", temp);
    if (!mkdtemp(pattern)) {
        g_user.ownError = errno;
        return g_user.own;
    }
    snprintf(g_user.own, sizeof g_user.own, "%s", pattern);
    g_user.maker = getpid();
    // Held for as long as this process lives, however it ends: a later
    // start removes the folder of a browser that was killed, and only that.
    g_user.held = open(g_user.own, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (g_user.held >= 0 && flock(g_user.held, LOCK_EX | LOCK_NB) == 0 &&
        fstat(g_user.held, &info) == 0) {
        // Recorded only once locked: a browser starting meanwhile finds
        // a folder without its record, and leaves it.
        const std::string text = RecordText(info, g_user.own);
        const int record = openat(g_user.held, kOwnRecord,
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (record >= 0) {
            if (write(record, text.data(), text.size()) < 0) {}
            close(record);
        }
    }
    static bool registered = false;
    if (!registered) registered = atexit(RemoveOwnFolder) == 0;
    return g_user.own;
}

// The root of the installation: Root_Directory, else the working directory.
bool RootDirectory(char *out, size_t size) {
    const char *root = Pref("Root_Directory");
    if (*root) {
        snprintf(out, size, "%s", root);
        return true;
    }
    return getcwd(out, size) != nullptr;
}

// True when the text starts with a scheme some URL handler serves
// ("ostrel:options", "mailto:someone"): a URL, though it has no '/'.
bool HasKnownScheme(const char *value) {
    const size_t length = URL_SchemeLength(value);
    if (length == 0 || !isalpha(static_cast<unsigned char>(value[0]))) return false;
    std::string scheme(value, length);
    for (char &c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return COMPTABL_FindHandler(CRITERIA_SCHEME, scheme.c_str()) != nullptr;
}

std::string UrlText(const char *value) {
    if ((strchr(value, ':') && strchr(value, '/')) || HasKnownScheme(value)) return value;
    if (strchr(value, '/')) return std::string("file://") + value;
    char root[CONFIG_PATH_MAX] = "";
    RootDirectory(root, sizeof root);
    return std::string("file://") + root + "/" + value;
}

// Empty rather than cut: a cut URL names another resource.
char *UrlFromPref(char *buffer, const char *value) {
    static char own[CONFIG_PATH_MAX];
    if (!buffer) buffer = own;
    const std::string url = UrlText(value);
    return Join(buffer, url.size() < CONFIG_PATH_MAX ? url.c_str() : "");
}

const char *Custom(const char *name) { return CM_GetResource(name, 0); }

// ---- colours ----

struct BrowserColor {
    const char *key;
    int set;
    unsigned short red, green, blue;
    unsigned long pixel;
};
BrowserColor g_colors[] = {
    {"Highlight_Color", 0, 0, 0, 0, 0},   {"Window_BgColor", 0, 0, 0, 0, 0},
    {"Anchor_Color", 0, 0, 0, 0, 0},      {"Anchor_Color_Been_There", 0, 0, 0, 0, 0},
    {"Window_Color_Text", 0, 0, 0, 0, 0},
};

BrowserColor *FindColor(const char *key) {
    for (BrowserColor &color : g_colors)
        if (key && STR_CaseCompare(color.key, key) == 0) return &color;
    return nullptr;
}

// The pixel at the display's depth (0 before the display is set up).
unsigned long AllocColor(unsigned short red, unsigned short green, unsigned short blue) {
    XColor color{};
    color.red = red;
    color.green = green;
    color.blue = blue;
    color.flags = DoRed | DoGreen | DoBlue;
    return VO_SYS_PixelForColor(&color);
}

bool ParseColor(const char *value, unsigned *r, unsigned *g, unsigned *b) {
    char tail;
    int dr, dg, db;
    // Decimal components are taken as 16-bit values, unscaled.
    if (sscanf(value, "%d,%d,%d%c", &dr, &dg, &db, &tail) == 3 ||
        sscanf(value, "%d, %d, %d%c", &dr, &dg, &db, &tail) == 3) {
        *r = static_cast<unsigned short>(dr);
        *g = static_cast<unsigned short>(dg);
        *b = static_cast<unsigned short>(db);
        return true;
    }
    if (sscanf(value, "#%04x%04x%04x%c", r, g, b, &tail) == 3 ||
        sscanf(value, "%04x%04x%04x%c", r, g, b, &tail) == 3)
        return true;
    if (sscanf(value, "#%02x%02x%02x%c", r, g, b, &tail) == 3 ||
        sscanf(value, "%02x%02x%02x%c", r, g, b, &tail) == 3) {
        *r <<= 8;
        *g <<= 8;
        *b <<= 8;
        return true;
    }
    return false;
}

void PassColor(const char *handler, const char *option, const char *value) {
    PREFS_SetOption(PREFS_VENDOR, handler, option, value);
}

// A colour resource's pixel read back from the colormap.
// The built-in defaults are set before the display services start, so the
// colour is read from the display record itself.
ConfigColor ResourceColor(Pixel pixel) {
    ConfigColor out{};
    if (!MAIN_Display.display) return out;
    XColor color{};
    color.pixel = pixel;
    VO_SYS_QuerySharedColor(MAIN_Display.display, MAIN_Display.colormap,
                            MAIN_Display.visualInfo.visual, &color);
    out = ConfigColor{1, color.red, color.green, color.blue, pixel};
    return out;
}

const char *Given(const char *text) { return text && *text ? text : nullptr; }

}  // namespace

void CONFIG_GatherResources(ConfigResources *out) {
    if (!out) return;
    const MainCommandLine &cmd = MAIN_CmdLine;
    const MainAppResources &res = MAIN_AppResources;
    *out = ConfigResources{};
    out->useDefaultColormap = cmd.defaultColormap;
    out->dither = cmd.dither;
    out->initialURL = Given(cmd.initialUrl);
    out->delayImageLoads = res.delayImageLoads;
    out->httpProxy = Given(res.httpProxy);
    out->gopherProxy = Given(res.gopherProxy);
    out->ftpProxy = Given(res.ftpProxy);
    out->newsProxy = Given(res.newsProxy);
    out->homeDocument = Given(res.homeDocument);
    out->tmpDirectory = Given(res.tmpDirectory);
    out->documentCacheSize = res.documentCacheSize;
    out->imageCacheSize = res.imageCacheSize;
    out->visitationHorizon = res.visitationHorizon;
    out->historyExpireDays = res.historyExpireDays;
    out->defaultWidth = res.defaultWidth;
    out->defaultHeight = res.defaultHeight;
    out->scrollbarSize = res.scrollbarSize;
    out->anchorStyle = res.anchorStyle;
    out->activeAnchorColor = ResourceColor(res.activeAnchorColor);
    out->foreground = ResourceColor(res.foreground);
    out->windowBackgroundColor = ResourceColor(res.windowBackgroundColor);
    out->anchorColor = ResourceColor(res.anchorColor);
    out->visitedAnchorColor = ResourceColor(res.visitedAnchorColor);
}

// ---- paths ----

const char *CONFIG_FromPrefs(const char *name) { return FromBase(name, Pref("Prefs_Directory")); }

const char *CONFIG_FromHome(const char *name) { return FromBase(name, Pref("Home_Directory")); }

char *CONFIG_HelpFile(char *buffer, const char *name) {
    static char own[CONFIG_PATH_MAX];
    if (!buffer) buffer = own;
    char root[CONFIG_PATH_MAX];
    if (!RootDirectory(root, sizeof root)) {
        buffer[0] = '\0';
        return buffer;
    }
    return Join(buffer, root, "/help/", name ? name : "");
}

char *CONFIG_HomeURL(char *buffer) {
    const char *home = Pref("Home_URL");
    if (!*home) {
        static char own[1];
        if (!buffer) buffer = own;
        buffer[0] = '\0';
        return buffer;
    }
    return UrlFromPref(buffer, home);
}

char *CONFIG_InitialURL(char *buffer) { return UrlFromPref(buffer, Pref("Initial")); }

std::string CONFIG_WholeURL(const char *key) {
    const char *value = Pref(key);
    if (!*value && STR_CaseCompare(key, "Home_URL") == 0) return "";
    return UrlText(value);
}

char *CONFIG_ComponentDirectory(char *buffer) {
    static char own[CONFIG_PATH_MAX];
    return Join(buffer ? buffer : own, Pref("Root_Directory"), "/lib");
}

char *CONFIG_PrefsDirectory(char *buffer) {
    static char own[CONFIG_PATH_MAX];
    return Join(buffer ? buffer : own, Pref("Prefs_Directory"));
}

// ---- built-in defaults ----

void PREFS_InitUserIdentity(void) {
    struct passwd *entry = getpwuid(getuid());
    const char *home = getenv("HOME");
    if (!home) home = entry && entry->pw_dir ? entry->pw_dir : "";
    // A home that cannot be used is not used at all, nor anything in its
    // place that outlives the run: the browser runs on its defaults, keeps
    // this run's files in a private folder removed at exit, and says so
    // once a window is up.
    g_user.error = 0;
    g_user.problem = CheckHome(home, &g_user.error);
    g_user.readOnly = g_user.problem == HOME_USABLE && access(home, W_OK) != 0 ? errno : 0;
    // A home that is a link hides where the user's files really are: a
    // folder there that others can write in is told to the user.
    struct stat link, linked;
    g_user.openLink = g_user.problem == HOME_USABLE && lstat(home, &link) == 0 &&
                      S_ISLNK(link.st_mode) && stat(home, &linked) == 0 &&
                      SAFEFILE_CheckFolder(linked) != SAFEFOLDER_OWN;
    g_user.length = strlen(home);
    snprintf(g_user.home, sizeof g_user.home, "%s", g_user.problem == HOME_TOO_LONG ? "" : home);
    const char *folder = g_user.problem == HOME_USABLE ? home : OwnFolder();
    SYS_SetHomeDir(folder);
    const char *user = getenv("USER");
    if (!user) user = entry && entry->pw_name ? entry->pw_name : "";
    // Home_Directory is the user's real home only: "~/" names and
    // downloads never go to the private folder, which goes at exit.
    SetPref("Home_Directory", g_user.problem == HOME_USABLE ? home : "");
    SetPref("User_Name", user);
    if (!*Pref("Prefs_Directory")) SetPref("Prefs_Directory", folder);
}

void CONFIG_RemovePrivateFolder(void) { RemoveOwnFolder(); }

const char *CONFIG_PrivateFolder(void) { return g_user.own; }

std::string CONFIG_TempFolder(void) {
    if (g_user.own[0]) return g_user.own;
    // The notice promised that nothing is written to disk.
    if (g_user.problem != HOME_USABLE) return "";
    std::string set = Pref("User_Temp_Directory");
    set.erase(0, set.find_first_not_of(" \t"));
    set.erase(set.find_last_not_of(" \t") + 1);
    return set.empty() ? TempBase() : set;
}

bool CONFIG_NoFolderToWrite(void) {
    return g_user.problem == HOME_USABLE ? g_user.readOnly != 0 : !g_user.own[0];
}

void CONFIG_ReportUnusableHome(void) {
    char text[2 * CONFIG_PATH_MAX + 800];
    if (g_user.openLink) {
        MSG_FillName(text, sizeof text, MSG_GetString(MSG_HOME_LINK_OPEN), g_user.home);
        fprintf(stderr, "%s: %s\n", MAIN_AppName, text);
        ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText::Words(text), ShownText());
    }
    if (g_user.problem == HOME_USABLE) {
        if (!g_user.readOnly) return;
        snprintf(text, sizeof text, MSG_GetString(MSG_HOME_READ_ONLY), g_user.home,
                 strerror(g_user.readOnly));
    } else {
        char why[CONFIG_PATH_MAX + 200];
        switch (g_user.problem) {
        case HOME_TOO_LONG:
            snprintf(why, sizeof why, MSG_GetString(MSG_HOME_TOO_LONG), g_user.length,
                     CONFIG_PATH_MAX - 2);
            break;
        case HOME_EMPTY:
            snprintf(why, sizeof why, "%s", MSG_GetString(MSG_HOME_EMPTY));
            break;
        case HOME_RELATIVE:
            snprintf(why, sizeof why, MSG_GetString(MSG_HOME_RELATIVE), g_user.home);
            break;
        default:
            snprintf(why, sizeof why, MSG_GetString(MSG_HOME_UNUSABLE), strerror(g_user.error),
                     g_user.home);
            break;
        }
        snprintf(text, sizeof text, "%s %s%s%s", why, MSG_GetString(MSG_DEFAULT_SETTINGS),
                 g_user.own[0] ? "" : " ", g_user.own[0] ? "" : MSG_GetString(MSG_MEMORY_ONLY));
    }
    // Said once, where the user looks: in the window and on standard error.
    fprintf(stderr, "%s: %s\n", MAIN_AppName, text);
    ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText::Words(text), ShownText());
}

// ---- the installation ----

#ifndef OSTREL_INSTALL_BINDIR
#define OSTREL_INSTALL_BINDIR "bin"
#endif
#ifndef OSTREL_INSTALL_DATADIR
#define OSTREL_INSTALL_DATADIR "share"
#endif

namespace {

bool HoldsHomePage(const std::string &folder) {
    const char *page = Custom("PREFS_STR_HOME_URL");
    const std::string path = folder + "/" + (page && *page ? page : "index.html");
    return !folder.empty() && access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::vector<std::string> CONFIG_InstalledRoots(void) {
    std::vector<std::string> roots;
    // The installation the program sits in: PREFIX/bin/ostrel reads
    // PREFIX/share/ostrel, wherever PREFIX was put.
    char program[CONFIG_PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    if (n > 0) {
        std::string folder(program, static_cast<size_t>(n));
        folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
        const std::string bin = std::string("/") + OSTREL_INSTALL_BINDIR;
        if (folder.size() > bin.size() &&
            folder.compare(folder.size() - bin.size(), bin.size(), bin) == 0)
            roots.push_back(folder.substr(0, folder.size() - bin.size()) + "/" +
                            OSTREL_INSTALL_DATADIR + "/ostrel");
    }
#ifdef OSTREL_BUILD_SHARE_DIR
    roots.push_back(OSTREL_BUILD_SHARE_DIR);
#endif
#ifdef OSTREL_INSTALL_SHARE_DIR
    roots.push_back(OSTREL_INSTALL_SHARE_DIR);
#endif
    return roots;
}

std::string CONFIG_FindRoot(const std::string &start, const std::vector<std::string> &roots) {
    if (HoldsHomePage(start)) return start;
    for (const std::string &root : roots)
        if (HoldsHomePage(root)) return root;
    return start;
}

void PREFS_ImportEnvironment(void) {
    const char *envName = Custom("CM_EnvName");
    const char *root = envName ? getenv(envName) : nullptr;
    char cwd[CONFIG_PATH_MAX] = "";
    std::string found;
    if (!root) {
        // Started from another folder than its installation, the browser
        // still finds the one it was built or installed with.
        found = CONFIG_FindRoot(getcwd(cwd, sizeof cwd) ? cwd : "", CONFIG_InstalledRoots());
        root = found.c_str();
    }
    SetPref("Root_Directory", root ? root : "");
    if (const char *home = getenv("WWW_HOME")) {
        SetPref("Home_URL", home);
        // The home page from the environment wins over "-url".
        SetPref("Initial", home);
    }
    if (const char *proxy = getenv("http_proxy")) SetPref("Proxy_HTTP", proxy);
    if (const char *proxy = getenv("gopher_proxy")) SetPref("Proxy_GOPHER", proxy);
    if (const char *proxy = getenv("ftp_proxy")) SetPref("Proxy_FTP", proxy);
    if (const char *news = getenv("NNTPSERVER")) SetPref("Server_NNTP", news);
    if (const char *prefs = getenv("WWW_PREFS")) SetPref("Prefs_Directory", prefs);
}

void PREFS_SetBuiltinDefaults(const ConfigResources *resources) {
    ConfigResources gathered;
    if (!resources) CONFIG_GatherResources(&gathered);
    const ConfigResources &r = resources ? *resources : gathered;
    PREFS_InitUserIdentity();

    SetPref("Reformat_Handling", "2");
    SetPref("Strict_HTML", "FALSE");
    for (const char *key : {"Show_Tool_Bar", "Show_URL_Bar", "Show_Status_Bar", "Show_Menu_Bar",
                            "Use_Pixmaps", "Progressive_Image_Display"})
        SetPref(key, "TRUE");
    SetPref("Fillin_Progressive", "FALSE");
    SetPref("Disable_KeepAlive", "FALSE");

    char host[256] = "";
    gethostname(host, sizeof host - 1);
    char email[CONFIG_PATH_MAX];
    SetPref("Email_Address", Join(email, Pref("User_Name"), "@", host));

    static const char *const kValues[][2] = {
        {"Custom_Print_Command", "lpr"},
        {"Dcache_Size_In_Kilo_Bytes", "5000"},
        {"Dcache_Verify_Policy", "1"},
        {"Network_Timeout", "0"},
        {"Main_Font_Name", "New Century"},
        {"Header_Font_Name", "New Century"},
        {"Monospace_Font_Name", "Courier"},
        {"User_Text_Size", "2"},
        {"Show_Server_Errors", "FALSE"},
        {"Dither_Colors", "TRUE"},
        {"Base_Point_Size", "3"},
        {"Underline_Links", "TRUE"},
        {"Custom_URL_Menu", "FALSE"},
        // The spooler the preferences show and the command above name.
        {"Print_Spooler", "1"},
    };
    for (const auto &pair : kValues) SetPref(pair[0], pair[1]);

    SetPref("Use_Default_Color_Map", r.useDefaultColormap ? "TRUE" : "FALSE");
    SetPref("Dither_Colors", r.dither ? "TRUE" : "FALSE");

    const char *initial = Custom("CM_InitialFile");
    if (r.initialURL && *r.initialURL) initial = r.initialURL;
    SetPref("Initial", initial ? initial : "");

    SetPref("Max_Connections", "5");
    SetPref("Help_File", Custom("CM_HelpFile"));
    SetPref("Anchor_Line_Width", "1");
    SetPref("Auto_Load_Images", r.delayImageLoads ? "FALSE" : "TRUE");

    SetPref("Proxy_HTTP", r.httpProxy);
    SetPref("Proxy_GOPHER", r.gopherProxy);
    SetPref("Proxy_FTP", r.ftpProxy);
    SetPref("Server_NNTP", r.newsProxy);
    SetPref("Home_URL", r.homeDocument);
    SetPref("User_Temp_Directory", r.tmpDirectory);
    SetPref("Use_Temp_Viewer_Files", r.tmpDirectory ? "TRUE" : "FALSE");
    const struct {
        const char *key;
        int value;
    } numbers[] = {
        {"Doc_Cache_Size", r.documentCacheSize},
        {"Image_Cache_Size", r.imageCacheSize},
        {"Visitation_Horizon", r.visitationHorizon},
        {"History_Expire_Days", r.historyExpireDays},
        {"Cx_Window", r.defaultWidth},
        {"Cy_Window", r.defaultHeight},
        {"Scroll_Bar_Size", r.scrollbarSize},
        {"Anchor_Style_Been_There", r.anchorStyle},
    };
    for (const auto &number : numbers) {
        char text[24];
        snprintf(text, sizeof text, "%d", number.value);
        SetPref(number.key, text);
    }

    const struct {
        const char *key;
        const ConfigColor *color;
    } colors[] = {
        {"Highlight_Color", &r.activeAnchorColor},          {"Window_Color_Text", &r.foreground},
        {"Window_BgColor", &r.windowBackgroundColor},       {"Anchor_Color", &r.anchorColor},
        {"Anchor_Color_Been_There", &r.visitedAnchorColor},
    };
    for (const auto &entry : colors) {
        if (!entry.color->set) continue;
        char text[16];
        snprintf(text, sizeof text, "#%04x%04x%04x", entry.color->red, entry.color->green,
                 entry.color->blue);
        PREFS_SetColorPref(PREFS_VENDOR, PREFS_BROWSER, entry.key, text);
    }
    if (r.windowBackgroundColor.set) UI_SetWindowBackground(r.windowBackgroundColor.pixel);

    PREFS_ImportEnvironment();

    const char *cacheDir = CONFIG_FromPrefs(Custom("CM_CacheDir"));
    char copy[CONFIG_PATH_MAX];
    Join(copy, cacheDir ? cacheDir : "");
    SetPref("Main_Cache_Dir", copy);
    SetPref("Pref_Main_Cache_Dir", copy);
    const struct {
        const char *key;
        const char *custom;
    } files[] = {
        {"Custom_URL_Menu_File", "CM_DocumentsFile"},
        {"Viewers_File", "CM_ViewersFile"},
        {"Hotlist_File", "CM_HotlistFile"},
        {"Global_History_File", "CM_HistoryFile"},
    };
    SetPref("Enable_Disk_Cache", "FALSE");
    for (const auto &file : files) {
        const char *path = CONFIG_FromPrefs(Custom(file.custom));
        Join(copy, path ? path : "");
        SetPref(file.key, copy);
    }
}

int PREFS_SetTableDefaults(void) {
    if (!CM_PrefDefaults[0].value) CM_LoadPrefNames();
    for (const CustomizedDefault &entry : CM_PrefDefaults) SetPref(entry.prefName, entry.value);
    return 1;
}

namespace {

// What the copy of the default files skipped, told once a window is up.
std::string g_skippedDefaults;

void SkipDefault(const char *source, const char *why) {
    char text[CONFIG_PATH_MAX + 200];
    snprintf(text, sizeof text, MSG_GetString(MSG_DEFAULT_NOT_COPIED), why, source);
    fprintf(stderr, "%s: %s\n", MAIN_AppName, text);
    if (!g_skippedDefaults.empty()) g_skippedDefaults += "\n";
    g_skippedDefaults += text;
}

std::string TooLarge() {
    char why[120];
    snprintf(why, sizeof why, MSG_GetString(MSG_DEFAULT_TOO_LARGE),
             CONFIG_DEFAULT_FILE_MAX / (1024 * 1024));
    return why;
}

// Opens the installation's file when it is a regular file of at most
// CONFIG_DEFAULT_FILE_MAX bytes, else says why it is skipped: a link to a
// device or a pipe would be read without end, and a huge file would fill
// the user's disk at every start. -1 when skipped.
int OpenDefaultFile(const char *source) {
    LocalFileFailure failure;
    const int fd = LOCALFILE_Open(source, LOCALFILE_FILE, &failure);
    if (fd < 0) {
        // An installation without the file has nothing to copy.
        if (failure.refusal != LOCALFILE_SYSTEM)
            SkipDefault(source, MSG_GetString(MSG_NOT_A_REGULAR_FILE));
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return -1;
    }
    if (info.st_size > CONFIG_DEFAULT_FILE_MAX) {
        close(fd);
        SkipDefault(source, TooLarge().c_str());
        return -1;
    }
    return fd;
}

// Copies from `fd`, the installation's file opened by OpenDefaultFile, and
// closes it.
void CopyDefaultFile(int fd, const char *source, const char *target) {
    SafeFile out;
    if (SAFEFILE_Open(&out, target, nullptr) != 1) {
        close(fd);
        return;
    }
    char block[4096];
    long long total = 0;
    ssize_t n;
    bool failed = false;
    while ((n = read(fd, block, sizeof block)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        // A file that grows while it is read is held to the same bound.
        total += n;
        if (total > CONFIG_DEFAULT_FILE_MAX) {
            SkipDefault(source, TooLarge().c_str());
            failed = true;
            break;
        }
        SAFEFILE_Write(&out, block, size_t(n));
    }
    close(fd);
    if (failed) SAFEFILE_Abort(&out);
    else SAFEFILE_Commit(&out);
}

struct DefaultCopy {
    const char *key;
    std::string source, target;
    int fd;  // the installation's file, once planned
};

// The installation's lists the user has none of: key, installation's file,
// user's file.
std::vector<DefaultCopy> MissingDefaults() {
    const struct {
        const char *key;
        const char *custom;
    } files[] = {{"Global_History_File", "CM_CustomHistoryFile"},
                 {"Hotlist_File", "CM_CustomHotlistFile"}};
    std::vector<DefaultCopy> missing;
    for (const auto &file : files) {
        if (!*Pref(file.key)) continue;
        char target[CONFIG_PATH_MAX];
        HOTLIST_ListFile(target, file.key);
        if (!target[0]) continue;
        // Whatever is there already stays, whatever it is.
        struct stat existing;
        if (lstat(target, &existing) == 0) continue;
        char source[CONFIG_PATH_MAX];
        CONFIG_HelpFile(source, Custom(file.custom));
        if (source[0]) missing.push_back({file.key, source, target, -1});
    }
    return missing;
}

// The copies PREFS_PlanDefaultCopies set aside.
std::vector<DefaultCopy> g_plannedCopies;

}  // namespace

void PREFS_PlanDefaultCopies(void) {
    for (const DefaultCopy &copy : g_plannedCopies) close(copy.fd);
    g_plannedCopies.clear();
    for (DefaultCopy &copy : MissingDefaults()) {
        copy.fd = OpenDefaultFile(copy.source.c_str());
        if (copy.fd >= 0) g_plannedCopies.push_back(std::move(copy));
    }
}

void PREFS_CopyDefaultFiles(void) {
    PREFS_PlanDefaultCopies();
    PREFS_CopyPlannedDefaults();
}

std::string CONFIG_ListToLoad(const char *key) {
    for (const DefaultCopy &copy : g_plannedCopies)
        if (strcmp(copy.key, key) == 0) return copy.source;
    char path[CONFIG_PATH_MAX];
    return HOTLIST_ListFile(path, key);
}

void PREFS_CopyPlannedDefaults(void) {
    for (const DefaultCopy &copy : g_plannedCopies) {
        // A list saved meanwhile holds the installation's entries already.
        struct stat existing;
        if (lstat(copy.target.c_str(), &existing) == 0) close(copy.fd);
        else CopyDefaultFile(copy.fd, copy.source.c_str(), copy.target.c_str());
    }
    g_plannedCopies.clear();
}

void CONFIG_RemoveLeftovers(void) {
    // Saves anywhere are listed in the user's folder, so that what a killed
    // browser left is found wherever it saved.
    const char *list = CONFIG_NoFolderToWrite() ? nullptr : CONFIG_FromPrefs(".ostrel-saves");
    SAFEFILE_SetSaveList(list);
    const std::string folder = CD_DownloadFolder();
    const struct {
        MessageName message;
        std::vector<std::string> paths;
    } removed[] = {{MSG_LEFTOVER_REMOVED, SAFEFILE_RemoveAllLeftovers(folder.c_str())},
                   {MSG_PRIVATE_FOLDER_REMOVED, RemoveDeadPrivateFolders()}};
    for (const auto &kind : removed)
        for (const std::string &path : kind.paths) {
            char text[CONFIG_PATH_MAX + 200];
            MSG_FillName(text, sizeof text, MSG_GetString(kind.message), path.c_str());
            fprintf(stderr, "%s: %s\n", MAIN_AppName, text);
            if (!g_skippedDefaults.empty()) g_skippedDefaults += "\n";
            g_skippedDefaults += text;
        }
}

void CONFIG_ReportSkippedDefaults(void) {
    // With them, the settings and lists that were there and not read.
    for (const std::string &notes : {LOCALFILE_TakeNotes(), SAFEFILE_TakeNotes()}) {
        if (notes.empty()) continue;
        if (!g_skippedDefaults.empty()) g_skippedDefaults += "\n";
        g_skippedDefaults += notes;
    }
    if (g_skippedDefaults.empty()) return;
    ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText::Words(g_skippedDefaults.c_str()), ShownText());
    g_skippedDefaults.clear();
}

// ---- colours ----

int PREFS_SetColorPref(const char *vendor, const char *handler, const char *key,
                       const char *value) {
    if (!value) return PREFS_SetOption(vendor, handler, key, value);
    unsigned r = 0, g = 0, b = 0;
    if (!ParseColor(value, &r, &g, &b)) return PREFS_SetOption(vendor, handler, key, value);
    unsigned long pixel = AllocColor(r & 0xffff, g & 0xffff, b & 0xffff);
    char text[16];
    snprintf(text, sizeof text, "#%04x%04x%04x", r & 0xffff, g & 0xffff, b & 0xffff);
    bool browser = vendor && handler && strcmp(vendor, PREFS_VENDOR) == 0 &&
                   strcmp(handler, PREFS_BROWSER) == 0;
    if (browser) {
        auto is = [key](const char *name) { return key && STR_CaseCompare(key, name) == 0; };
        if (is("Highlight_Color")) {
            PassColor("HTML", "HL color", text);
            PassColor("HTML", "A:active color", text);
            PassColor("TEXT", "HL color", text);
        } else if (is("Window_BgColor")) {
            UI_SetWindowBackground(pixel);
            PassColor("HTML", "BODY background", text);
            PassColor("TEXT", "BODY background", text);
        } else if (is("Anchor_Color")) {
            PassColor("HTML", "A:link color", text);
        } else if (is("Anchor_Color_Been_There")) {
            PassColor("HTML", "A:visited color", text);
        } else if (is("Window_Color_Text")) {
            PassColor("HTML", "BODY color", text);
            PassColor("TEXT", "BODY color", text);
        }
        if (BrowserColor *color = FindColor(key)) {
            *color = BrowserColor{color->key,
                                  1,
                                  static_cast<unsigned short>(r),
                                  static_cast<unsigned short>(g),
                                  static_cast<unsigned short>(b),
                                  pixel};
        }
    }
    return PREFS_SetOption(vendor, handler, key, text);
}

int PREFS_GetBrowserColor(const char *key, unsigned short *red, unsigned short *green,
                          unsigned short *blue, unsigned long *pixel) {
    BrowserColor *color = FindColor(key);
    if (!color || !color->set) return 0;
    if (red) *red = color->red;
    if (green) *green = color->green;
    if (blue) *blue = color->blue;
    if (pixel) *pixel = color->pixel;
    return 1;
}
