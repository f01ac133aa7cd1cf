// A hostile SSL 2.0 server as https loads meet it: the "ssl" net handler
// over a server whose byte stream arrives in pieces of random size, behind
// the https and http handlers. The server's records and handshake messages
// (hello with its certificate checked against a trusted root, errors,
// verification, finish) are read as they come; every load ends.
#include <cstdint>
#include <cstdlib>

#include "fuzz/party.h"
#include "fuzz/server_fuzz.h"
#include "protocols/http.h"
#include "protocols/https.h"
#include "ssl/sslcert.h"
#include "ssl/sslnet.h"

namespace {

BufferPool *g_pool;
const ComponentEntryTable *g_ssl;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The seeds' certificate is the trusted root, so that their hellos pass
    // the certificate check.
    std::string root = fuzz::ScratchFile("root.cer");
    fuzz::WriteFile(root, fuzz::kPartyCert, sizeof fuzz::kPartyCert);
    setenv(SSLCERT_RootFileVariable, root.c_str(), 1);
    for (const char *name : {"SSL_SERVER_NAME_FILE", "SSL_CA_DIR", "SSL_CA_FILES", "SSL_CRL_DIR",
                             "SSL_CRL_FILES", "SSL_CERT_FILE", "SSL_PRIVATE_KEY_FILE",
                             "SSL_CLIENT_VERIFICATION_MODE", "SSL_CLIENT_VERIFICATION_DEPTH"})
        unsetenv(name);
    SSLCOMP_GetEntryPoints(&g_ssl);
    g_ssl->InitializeHandler(0, nullptr, nullptr, 0);
    g_pool = BUFPOOL_Create(BUFPOOL_SHARED_COUNT, 1, BUFPOOL_SHARED_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Pieces server(data, size);
    fuzz::StartServer(&server);
    void *pair[2] = {g_pool, nullptr};
    HTTP_HandlerEntry.InitializeHandler(0, pair, nullptr, 0);
    HTTPS_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0);
    NetInstance *ssl = SSLNET_NetApi.Create(&fuzz::g_net, nullptr);
    if (ssl) {
        std::vector<ParmEntry> parms = {{API_ID_NET, &SSLNET_NetApi, ssl}};
        fuzz::RunLoads(&HTTPS_UrlApi, "https:", "https://host.test/dir/page.html", "GET", nullptr,
                       URL_FOLLOW_REDIRECTS, parms);
        THR_Init();
        SSLNET_NetApi.Destroy(ssl);
    }
    HTTPS_HandlerEntry.TerminateHandler(0, 0);
    HTTP_HandlerEntry.TerminateHandler(0, 0);
    fuzz::Check(g_pool->used_list == nullptr);  // every Buffer came back
    return 0;
}
