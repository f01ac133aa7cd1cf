// Any text after a scheme, as each handler that connects reads it: what it
// accepts, it reads as the URL's one reading names it (the record's host and
// port, or the scheme's own port), and the ftp listing's links keep no
// password.
#include <cstdint>
#include <cstring>
#include <string>

#include "protocols/finger.h"
#include "protocols/ftp.h"
#include "protocols/ftplist.h"
#include "protocols/gopher.h"
#include "protocols/http.h"
#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The host and port the record names, with the scheme's port for none.
void CheckNamed(const std::string &url, const char *host, int port, int default_port) {
    UrlRecord record;
    URL_Read(url.c_str(), &record);
    char name[URL_HOST_MAX + 1];
    Check(record.HasAuthority() && URL_RecordHost(record, name) == 1 && *name);
    Check(strcmp(host, name) == 0);
    Check(port == (record.port.empty() ? default_port : URL_RecordPort(record)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string rest(reinterpret_cast<const char *>(data), size);
    // No reader takes a text cut at a NUL for the whole.
    if (rest.find('\0') != std::string::npos) return 0;

    std::string url = "http:" + rest;
    char *host = nullptr, *path = nullptr;
    int port = 0;
    if (HTTP_ParseUrl(Url(url.c_str()), 80, 0, &host, &port, &path) == 1) {
        CheckNamed(url, host, port, 80);
        Check(path[0] == '/');
        MEM_Free(host);
        MEM_Free(path);
    }

    url = "ftp:" + rest;
    FtpUrl ftp;
    if (FTP_ParseURL(Url(url.c_str()), &ftp) == 1) {
        CheckNamed(url, ftp.host, ftp.port, 21);
        UrlRecord record;
        URL_Read(url.c_str(), &record);
        Check(ftp.has_user == (record.HasUser() ? 1 : 0));
        Check((ftp.password != nullptr) == record.HasPassword());
        FTP_FreeUrl(&ftp);
    }
    char *base = FTPLIST_LinkBase(Url(url.c_str()));
    if (base) {
        UrlRecord shown;
        URL_Read(base, &shown);
        Check(!shown.HasPassword());
        MEM_Free(base);
    }

    url = "gopher:" + rest;
    char *selector = nullptr, type = 0;
    if (GOPHER_ParseURL(Url(url.c_str()), &host, &port, &type, &selector) == 1) {
        CheckNamed(url, host, port, 70);
        MEM_Free(host);
        MEM_Free(selector);
    }

    url = "finger:" + rest;
    char *user = nullptr;
    if (FINGER_ParseURL(Url(url.c_str()), &host, &port, &user) == 1) {
        UrlRecord record;
        URL_Read(url.c_str(), &record);
        if (record.HasAuthority()) CheckNamed(url, host, port, 79);
        else Check(strcmp(host, FINGER_DEFAULT_HOST) == 0 && port == 79);
        MEM_Free(host);
        MEM_Free(user);
    }
    return 0;
}
