// A drop-in component for the request engine tests: fake URL handlers for
// "http", "https", "file", "ftp" and "error", fake "tcp", "socks" and "ssl"
// net handlers, a text/html media handler and a print output handler. Each call is reported to the
// probe that the test installs through ENGINE_Probe.
#include <cstdlib>
#include <cstring>

#include "include/api_net.h"
#include "include/api_options.h"
#include "include/api_output.h"
#include "include/api_url.h"
#include "include/handler.h"
#include "testdata/engine_probe.h"

namespace {

// The fake handlers do no network, file or print work: they report calls to callbacks in this one
// shared probe and return canned answers. The component entry hands out a table through which the
// host asks for each handler's description by index, and that description points to the interface
// tables the host then calls. A test fills the probe through ENGINE_Probe after loading the
// library. Callbacks left null are skipped, so the component also works with an empty probe.
EngineProbe g_probe;

// The block behind the opaque request pointer: StartRequest allocates it, CancelRequest marks it
// and FreeRequest releases it.
struct FakeRequest {
    int scheme;  // index into kSchemes
    int cancelled;
};

// The position is the key: it is the template argument of StartRequest, the index into kUrlTables
// and the handler's index in GetHandlerInfo, so the three must stay in the same order.
const char *const kSchemes[] = {"http", "https", "file", "ftp", "error"};
const char *const kNets[] = {"tcp", "socks", "ssl"};
enum { SCHEME_COUNT = 5, NET_COUNT = 3 };

// The start call carries no scheme, so each scheme gets its own instance of the function, with its
// index fixed at compile time.
template <int Scheme>
int StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    int result =
        g_probe.Started ? g_probe.Started(g_probe.user, kSchemes[Scheme], request, flags) : 1;
    // A request exists only after a result of 1; for other results *out is left untouched and
    // there is nothing to free.
    if (result == 1) {
        auto *fake = static_cast<FakeRequest *>(calloc(1, sizeof(FakeRequest)));
        fake->scheme = Scheme;
        *out = fake;
    }
    return result;
}

// A fake request never finishes by itself; the test decides when it ends.
int IsDone(void *) { return 0; }
int SetProgressInterval(void *, int) { return 1; }
int GetProgress(void *, UrlProgress *) { return 1; }

int CancelRequest(void *request, UrlProgress *) {
    if (!request) return -2;
    // Marked before the callback runs, because the callback may end the request and the block must
    // not be touched after that.
    static_cast<FakeRequest *>(request)->cancelled = 1;
    if (g_probe.Cancelled) g_probe.Cancelled(g_probe.user, request);
    return 1;
}

int FreeRequest(void *request) {
    if (!request) return -2;
    // Reported before the free, while the pointer still names a live block.
    if (g_probe.Freed) g_probe.Freed(g_probe.user, request);
    free(request);
    return 1;
}

#define URL_TABLE(n) \
    { StartRequest<n>, IsDone, SetProgressInterval, GetProgress, CancelRequest, FreeRequest }
const API_URL kUrlTables[SCHEME_COUNT] = {URL_TABLE(0), URL_TABLE(1), URL_TABLE(2), URL_TABLE(3),
                                          URL_TABLE(4)};

// Declared ahead because the tables below need these addresses, while the body of Create needs the
// tables.
template <int Net>
NetInstance *Create(NetInstance *lower, void *data);
template <int Net>
int Destroy(NetInstance *net);

// Creation and destruction are the only net operations supplied; the other slots are null and must
// not be called.
#define NET_TABLE(n)                                                                          \
    {                                                                                         \
        Create<n>, Destroy<n>, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, \
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr            \
    }
const API_Net kNetTables[NET_COUNT] = {NET_TABLE(0), NET_TABLE(1), NET_TABLE(2)};

template <int Net>
NetInstance *Create(NetInstance *lower, void *data) {
    auto *net = static_cast<NetInstance *>(calloc(1, sizeof(NetInstance)));
    net->api = &kNetTables[Net];
    net->data = data;
    // The lower layer is linked but not owned: Destroy frees just its own instance, so each layer
    // of a stack needs its own call.
    net->lower = lower;
    if (g_probe.NetCreated) g_probe.NetCreated(g_probe.user, kNets[Net], net);
    return net;
}

template <int Net>
int Destroy(NetInstance *net) {
    if (!net) return -2;
    if (g_probe.NetDestroyed) g_probe.NetDestroyed(g_probe.user, kNets[Net], net);
    free(net);
    return 1;
}

// Lets a test choose whether a SOCKS server seems to be configured, by setting the length reported
// for "socks_server". Other names give -2, and a null name -1.
int SocksGetOptionLength(const char *name) {
    if (!name) return -1;
    return strcmp(name, "socks_server") == 0 ? g_probe.socksServerLength : -2;
}
int NoSetOption(const char *, const char *) { return 1; }
int NoSetOptions(const OptionList *) { return 1; }
int NoGetOption(const char *, char *, int) { return -2; }
int NoSetDefaults(void) { return 1; }
int NoGetOptionList(OptionList **) { return -3; }
int NoFreeOptionList(OptionList *) { return -2; }
const API_Options kSocksOptions = {NoSetOption,     NoSetOptions,  SocksGetOptionLength,
                                   NoGetOption,     NoSetDefaults, NoGetOptionList,
                                   NoFreeOptionList};

int Print(void *client, const OutputClient *api, void *view, const API_View *, void *, void **job) {
    // The view doubles as the job handle, so CancelPrint later passes the callback a pointer it
    // can treat as the view. It is set even when the result reports failure.
    if (job) *job = view;
    return g_probe.Printed ? g_probe.Printed(g_probe.user, client, api, view) : -2;
}
int CancelPrint(void *client, void *job) {
    if (g_probe.PrintCancelled) g_probe.PrintCancelled(g_probe.user, client, job);
    return 1;
}
const API_Output kOutput = {Print, CancelPrint};
int32_t g_printKind = 1;
ApiEntry g_outputEntries[1] = {{API_ID_OUTPUT, &kOutput}};

// Handlers: five URL handlers, three net handlers, one media handler, one
// output handler.
enum { HANDLER_COUNT = SCHEME_COUNT + NET_COUNT + 2 };

// GetHandlerInfo fills these and hands out pointers to them, so they have static storage and
// outlive the call.
ApiEntry g_urlEntries[SCHEME_COUNT][1];
ApiEntry g_netEntries[NET_COUNT][2];
HeaderPair g_htmlPair = {"content-type", "text/html"};
char g_htmlSuffixes[1][16] = {".html"};
MediaCriteria g_htmlCriteria = {1, &g_htmlPair, 1, g_htmlSuffixes};
// Only the address matters: it gives the media handler a non-null interface pointer.
int g_mediaMarker;
ApiEntry g_mediaEntries[1] = {{API_ID_STREAM, &g_mediaMarker}};

int GetComponentInfo(ComponentInfo *info) {
    strcpy(info->vendor, "Test Vendor");
    return 1;
}

int GetHandlerCount(void) { return HANDLER_COUNT; }

// Indexes 0 to 4 are the URL handlers, 5 to 7 the net handlers, 8 the media handler and 9 the
// print handler. For example, index 6 gives net 1, "socks". Anything outside 0 to 9 returns -2.
int GetHandlerInfo(int index, HandlerInfo *info) {
    if (index < 0 || index >= HANDLER_COUNT) return -2;
    strcpy(info->vendor, "Test Vendor");
    if (index < SCHEME_COUNT) {
        info->iHandlerType = HANDLER_URL;
        info->criteria_form = CRITERIA_SCHEME;
        info->criteria = const_cast<char *>(kSchemes[index]);
        g_urlEntries[index][0] = {API_ID_URL, &kUrlTables[index]};
        info->interfaces = g_urlEntries[index];
        info->interface_count = 1;
        strcpy(info->name, kSchemes[index]);
    } else if (index < SCHEME_COUNT + NET_COUNT) {
        int net = index - SCHEME_COUNT;
        info->iHandlerType = HANDLER_NET;
        info->criteria_form = CRITERIA_NET;
        info->criteria = const_cast<char *>(kNets[net]);
        g_netEntries[net][0] = {API_ID_NET, &kNetTables[net]};
        g_netEntries[net][1] = {API_ID_OPTIONS, &kSocksOptions};
        info->interfaces = g_netEntries[net];
        // The options entry is written for each net handler, but the count exposes it for "socks"
        // alone.
        info->interface_count = net == 1 ? 2 : 1;
        strcpy(info->name, kNets[net]);
    } else if (index == HANDLER_COUNT - 1) {
        info->iHandlerType = HANDLER_OUTPUT;
        info->criteria_form = CRITERIA_OUTPUT;
        info->criteria = &g_printKind;
        info->interfaces = g_outputEntries;
        info->interface_count = 1;
        strcpy(info->name, "FakePrint");
    } else {
        info->iHandlerType = HANDLER_MEDIA;
        info->criteria_form = CRITERIA_MEDIA;
        info->criteria = &g_htmlCriteria;
        info->interfaces = g_mediaEntries;
        info->interface_count = 1;
        strcpy(info->name, "FakeHTML");
    }
    return 1;
}

// The descriptions point to static storage, so there is nothing to release.
int FreeHandlerInfo(int, HandlerInfo *) { return 1; }
int InitializeHandler(int, void *, ServiceList, int) { return 1; }
int TerminateHandler(int, int) { return 1; }
int TerminateComponent(void) { return 1; }

const ComponentEntryTable kComponent = {GetComponentInfo,  GetHandlerCount,   GetHandlerInfo,
                                        FreeHandlerInfo,   InitializeHandler, TerminateHandler,
                                        TerminateComponent};

}  // namespace

extern "C" int VO_GetComponentEntryPoints(const ComponentEntryTable **out) {
    if (!out) return -1;
    *out = &kComponent;
    return 1;
}

// Exported with C linkage so that the test can find it by name with dlsym. It returns the very
// object the handlers read, so changes take effect at the next call.
extern "C" EngineProbe *ENGINE_Probe(void) { return &g_probe; }
