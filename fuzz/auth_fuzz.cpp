// Basic and Digest challenges: their attributes, the protected areas cut
// from URLs, and the Digest answer built from what a challenge holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "protocols/basicauth.h"
#include "protocols/digestauth.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

struct Challenge {
    std::string realm, nonce, opaque;
    int attributes = 0;
};

void Attribute(void *context, const char *name, const char *value) {
    auto *c = static_cast<Challenge *>(context);
    c->attributes++;
    if (!name) return;
    std::string *slot = STR_CaseCompare(name, "realm") == 0    ? &c->realm
                        : STR_CaseCompare(name, "nonce") == 0  ? &c->nonce
                        : STR_CaseCompare(name, "opaque") == 0 ? &c->opaque
                                                               : nullptr;
    if (slot) *slot = value ? value : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string url = in.ConsumeRandomLengthString(300);
    std::string other = in.ConsumeRandomLengthString(300);
    std::string challenge = in.ConsumeRemainingBytesAsString();

    Challenge c;
    AUTH_ParseAttributes(challenge.c_str(), Attribute, &c);
    char *server = nullptr, *path = nullptr;
    if (AUTH_ServerAndPath(Url(url.c_str()), &server, &path) == 1) {
        char *pattern = AUTH_MakePathPattern(path);
        if (pattern) AUTH_MatchPathPattern(pattern, other.c_str());
        MEM_Free(pattern);
        char *answer = DIGEST_BuildAuthorization("user", c.realm.c_str(), c.nonce.c_str(),
                                                 c.opaque.c_str(), "secret", "GET", path);
        MEM_Free(answer);
        MEM_Free(server);
        MEM_Free(path);
    }
    AUTH_ParseGuesses(other.c_str());
    return 0;
}
