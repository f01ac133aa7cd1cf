// The disk-cache writer and the validation hook.
#include "conductor/dcwriter.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "conductor/dcache.h"
#include "conductor/diskcache.h"
#include "include/api_options.h"
#include "include/api_request.h"
#include "runtime/dict.h"
#include "runtime/header.h"
#include "runtime/mem.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"

namespace {

enum {
    DEFAULT_EXPECTED_SIZE = 1024,
    HANDLER_RELOAD = 0x20,
    HANDLER_TRUSTED = 0x40,
    HANDLER_NO_STORE = 0x80,
};

struct CacheWriter {
    uint32_t flags;
    void *request;
    const API_Request *stage;
    const API_Request *downStage;
    const API_Stream *downApi;
    void *down;
    const BackTable *back;
    void *backContext;
    HeaderList *second;
    HeaderList *headers;
    char *path;
    char *url;
    CacheEntry *entry;
    FILE *file;
    long long expected;  // Content-Length, -1 when unknown
    long long written;
    int failed;  // a write to the data file fell short
    int endStatus;
};

int OptionInt(const char *name, int fallback) {
    char text[32] = "";
    if (!DCACHE_Options.GetOption || DCACHE_Options.GetOption(name, text, sizeof text) < 0)
        return fallback;
    return atoi(text);
}

long long HeaderNumber(const HeaderList *headers, const char *name) {
    const char *text = HDR_Get(headers, 0, name, nullptr);
    if (!text || !*text) return -1;
    char *end = nullptr;
    long long n = strtoll(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    return end && *end == '\0' && n >= 0 ? n : -1;
}

// The browser adds its own "X-URL" after the server's headers: the last one
// is the document's, whatever a server may have sent under that name.
const char *DocumentUrl(const HeaderList *headers) {
    const char *url = nullptr;
    for (int at = 0; const char *value = HDR_Get(headers, at, "X-URL", &at); ++at) url = value;
    return url;
}

time_t HeaderDate(const HeaderList *headers, const char *name) {
    const char *text = HDR_Get(headers, 0, name, nullptr);
    return text && *text ? STR_ParseDate(text) : 0;
}

// Nothing of this response goes into the cache, and no older copy stays.
void DropEntry(CacheWriter *w) {
    if (w->file) fclose(w->file);
    w->file = nullptr;
    if (w->entry) DCACHE_DiscardEntry(w->entry);
    w->entry = nullptr;
    if (w->url) DCACHE_Remove(w->url);
}

// Closes the data file and enters it into the index only when the whole
// body arrived and was written.
void WriterFree(CacheWriter *w) {
    if (w->file && fclose(w->file) != 0) w->failed = 1;
    w->file = nullptr;
    if (w->entry) {
        const bool whole =
            w->endStatus == 1 && !w->failed && (w->expected < 0 || w->written == w->expected);
        if (whole) {
            DCACHE_CommitEntry(w->entry, w->url);
        } else {
            DCACHE_DiscardEntry(w->entry);
            DCACHE_Remove(w->url);
        }
        w->entry = nullptr;
    }
    MEM_Free(w->path);
    MEM_Free(w->url);
    MEM_Free(w);
}

int WriterNotify(void *context, int code) {
    auto *w = static_cast<CacheWriter *>(context);
    if (!w) return RC_BAD_ARGUMENT;
    if (w->back && w->back->Notify) w->back->Notify(w->backContext, code);
    return 1;
}

int WriterRelease(void *context) {
    auto *w = static_cast<CacheWriter *>(context);
    if (!w) return RC_BAD_ARGUMENT;
    const BackTable *back = w->back;
    void *backContext = w->backContext;
    WriterFree(w);
    if (back && back->Release) back->Release(backContext);
    return 1;
}

const BackTable kWriterBack = {WriterNotify, WriterRelease};

int WriterCreate(void *request, const API_Request *stage, void **instance) {
    if (instance) *instance = nullptr;
    if (!stage || !instance) return RC_BAD_ARGUMENT;
    auto *w = static_cast<CacheWriter *>(MEM_Calloc(1, sizeof(CacheWriter)));
    if (!w) return RC_LOW_MEMORY;
    w->request = request;
    w->stage = stage;
    w->expected = -1;
    *instance = w;
    return 1;
}

int DCACHE_BeginStore(void *instance, HeaderList *second, HeaderList *headers, uint32_t flags,
                      const BackTable *back, void *backContext) {
    auto *w = static_cast<CacheWriter *>(instance);
    if (!w) return RC_BAD_ARGUMENT;
    const char *url = DocumentUrl(headers);
    if (!url || !*url) {
        WriterFree(w);
        return RC_BAD_ARGUMENT;
    }
    const char *type = HDR_Get(headers, 0, "Content-Type", nullptr);
    if (!type || !*type) type = "*/*";
    const long long length = HeaderNumber(headers, "Content-Length");
    const time_t now = time(nullptr);
    time_t modified = HeaderDate(headers, "Last-Modified");
    if (!modified) modified = now;
    const time_t expiry = HeaderDate(headers, "Expires");

    w->flags = flags;
    w->second = second;
    w->headers = headers;
    w->back = back;
    w->backContext = backContext;
    w->expected = length;
    w->url = STR_Dup(url);

    const bool storable = DCACHE_IsEnabled() && OptionInt("main_cache_kb_size", 0) != 0 &&
                          !(flags & HANDLER_NO_STORE) && (expiry == 0 || expiry >= now);
    if (storable && w->url) {
        int fd = -1;
        w->entry = DCACHE_NewEntry(
            url, ATOM_FromString(type),
            length >= 0 ? length : static_cast<long long>(DEFAULT_EXPECTED_SIZE), &fd);
        if (w->entry) {
            DCACHE_Touch(w->entry);
            w->entry->modified = modified;
            w->entry->expiry = expiry;
            w->path = STR_Dup(w->entry->path);
            // The data file made new by the cache, written through its own
            // descriptor: never reopened by name.
            if (w->path && fd >= 0) w->file = fdopen(fd, "wb");
            if (w->file) return 1;
            if (fd >= 0) close(fd);
        }
    }
    DropEntry(w);
    return 1;
}

// Makes the real data sink on the first Write.
int OpenDownstream(CacheWriter *w, Buffer *buffer) {
    if (!w->stage->RequestDatasink ||
        w->stage->RequestDatasink(w->request, w->second, w->headers, buffer, &w->downStage,
                                  &w->downApi, &w->down) != 1 ||
        !w->downApi) {
        w->down = nullptr;
        return RC_DATASINK_REQUEST_FAILED;
    }
    if (!w->down) {
        if (!w->downStage) return RC_FAIL;
        int made = w->downApi->Create(w->request, w->downStage, &w->down);
        if ((made != 1 && made != 3) || !w->down) {
            w->down = nullptr;
            return RC_DATASINK_NEW_FAILED;
        }
    }
    int begun = w->downApi->Begin(w->down, w->second, w->headers, w->flags, &kWriterBack, w);
    if (begun != 1 && begun != 3) {
        w->down = nullptr;
        return RC_DATASINK_NEW_FAILED;
    }
    return 1;
}

int DCACHE_WriterWrite(void *instance, int32_t word, Buffer *buffer, int *hold) {
    auto *w = static_cast<CacheWriter *>(instance);
    if (hold) *hold = 0;
    if (!w || !buffer) {
        BUF_Release(buffer);
        return RC_BAD_ARGUMENT;
    }
    if (!w->down) {
        int opened = OpenDownstream(w, buffer);
        if (opened != 1) {
            BUF_Release(buffer);
            return opened;
        }
    }
    if (w->file && !w->failed) {
        int length = BUF_Length(buffer);
        if (length > 0) {
            size_t n = fwrite(BUF_ReadPtr(buffer), 1, static_cast<size_t>(length), w->file);
            w->written += static_cast<long long>(n);
            if (n != static_cast<size_t>(length)) w->failed = 1;
        }
    }
    int ignored = 0;
    return w->downApi->Write(w->down, word, buffer, hold ? hold : &ignored);
}

int DCACHE_WriterWriteFile(void *, const char *, int *) { return RC_FAIL; }

int DCACHE_WriterEnd(void *instance, int status, int *hold) {
    auto *w = static_cast<CacheWriter *>(instance);
    if (!w || !hold) return RC_BAD_ARGUMENT;
    *hold = 0;
    w->endStatus = status;
    if (status != 1) DropEntry(w);
    int result = 1;
    if (w->down) {
        result = w->downApi->End(w->down, status, hold);
        w->down = nullptr;
    }
    if (*hold == 0) WriterFree(w);
    return result;
}

const API_Stream kWriterApi = {WriterCreate, DCACHE_BeginStore, DCACHE_WriterWrite,
                               DCACHE_WriterWriteFile, DCACHE_WriterEnd};

// ---- the validation hook ----

void AddIfModifiedSince(HeaderList *headers, time_t modified) {
    if (!headers || HDR_Get(headers, 0, "If-Modified-Since", nullptr)) return;
    char *date = STR_FormatHttpDate(&modified, 1);
    if (!date) return;
    HeaderList *list = headers;
    HDR_Add(&list, "If-Modified-Since", date, -1);
    MEM_Free(date);
}

int PrepareRequest(const char *url, const char *, AuthResume *, HeaderList *headers,
                   const AuthCallbacks *, void **, uint32_t flags, int *result) {
    if (!url || !*url || !result) return RC_BAD_ARGUMENT;
    *result = DCACHE_CheckEntry(url, headers, DCACHE_CHECK_PREPARE, flags) == 1
                  ? AUTH_USE_DISK_CACHE
                  : AUTH_NOTHING_ADDED;
    return 1;
}

int HandleResponse(const char *url, const char *, AuthResume *, int, const char *,
                   HeaderList *requestHeaders, HeaderList *responseHeaders, const AuthCallbacks *,
                   void **, uint32_t flags, int *result) {
    if (!url || !*url || !requestHeaders || !result) return RC_BAD_ARGUMENT;
    *result = DCACHE_CheckEntry(url, responseHeaders, DCACHE_CHECK_RESPONSE, flags) == 1
                  ? AUTH_RETRY
                  : AUTH_NOT_HANDLED;
    return 1;
}

int Finish(void *, intptr_t, int *result) {
    if (result) *result = 1;
    return 1;
}

}  // namespace

const API_Stream *DCACHE_GetWriterApi(void) { return &kWriterApi; }

const API_Auth DCACHE_AuthApi = {PrepareRequest, HandleResponse, Finish};

int DCACHE_CheckEntry(const char *url, HeaderList *headers, int mode, uint32_t flags) {
    if (!url || (flags & HANDLER_RELOAD) || !DCACHE_IsEnabled()) return -1;
    const time_t lastModified =
        mode == DCACHE_CHECK_RESPONSE ? HeaderDate(headers, "Last-Modified") : 0;
    CacheEntry *entry = DCACHE_Lookup(url, nullptr, nullptr, nullptr);
    if (!entry) {
        if (mode == DCACHE_CHECK_RESPONSE) return -1;
        char *mapped = DCACHE_MapAliasURL(url);
        const bool found = mapped && DCACHE_Lookup(mapped, nullptr, nullptr, nullptr);
        MEM_Free(mapped);
        return found ? 1 : -1;
    }
    if (mode == DCACHE_CHECK_RESPONSE) {
        entry->verified = 1;
        if (lastModified > entry->modified) {
            DCACHE_Remove(url);
            return -1;
        }
        const int bufferSize = DCACHE_PoolBufferSize();
        const long long length = HeaderNumber(headers, "Content-Length");
        if (entry->own && bufferSize > 0 && length >= 0 && length < bufferSize) return -1;
        return 1;
    }
    if (!entry->own || (flags & HANDLER_TRUSTED)) return 1;
    switch (DCACHE_VerifyPolicy()) {
    case 0:  // never verify
        return 1;
    case 1:  // once per run
        if (entry->verified) return 1;
        AddIfModifiedSince(headers, entry->modified);
        return -1;
    case 2:  // always
        AddIfModifiedSince(headers, entry->modified);
        return -1;
    default:
        return -1;
    }
}
