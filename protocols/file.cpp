#include "protocols/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conductor/safefile.h"
#include "include/api_upload.h"
#include "protocols/handler_common.h"
#include "protocols/simpleurl.h"
#include "runtime/header.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/netbuf.h"
#include "runtime/str.h"
#include "runtime/thread.h"
#include "runtime/url.h"

namespace {

BufferPool *g_pool = nullptr;
int g_initialised = 0;

struct FILE_Request {
    SimpleRequest s;  // s.last: the count of the last read or write
    char *path;
    char *method;
    FILE *file;
    uint32_t flags;
    Buffer *buffer;
    HeaderList *headers;
    const API_Upload *upload_api;
    void *upload;
    int writing;     // a PUT: the body goes into a new file that replaces the path
    SafeFile *save;  // that new file until it is complete
};

void FreeFileRequest(FILE_Request *r) {
    if (!r) return;
    if (r->file) fclose(r->file);
    if (r->save) SAFEFILE_Abort(r->save);
    MEM_Free(r->save);
    MEM_Free(r->path);
    MEM_Free(r->method);
    if (r->buffer) BUF_Release(r->buffer);
    HDR_Free(r->headers);
    MEM_Free(r);
}

int Fail(FILE_Request *r, int code) {
    r->s.status = code;
    return RC_FAIL;
}

// A file that cannot be opened: the error page names it and says why,
// which the code alone does not tell.
int CannotOpen(FILE_Request *r, const LocalFileFailure &failure) {
    const API_Request *api = r->s.request_api;
    if (api && api->SetProperty) {
        const std::string text = LOCALFILE_Reason(r->path, failure);
        api->SetProperty(r->s.request_context, nullptr, REQUEST_FAILURE_REASON, text.c_str());
    }
    return Fail(r, RC_FILE_NOT_OPENED);
}

int CannotOpen(FILE_Request *r, int reason) {
    LocalFileFailure failure;
    failure.refusal = LOCALFILE_SYSTEM;
    failure.error = reason ? reason : EIO;
    return CannotOpen(r, failure);
}

// A new file beside the target, which replaces it only once the whole body
// is in: a failed upload leaves the old file as it was. A link is followed
// to the file it names, whose mode the new file takes.
int OpenForWriting(FILE_Request *r) {
    char resolved[PATH_MAX];
    const char *target = realpath(r->path, resolved) ? resolved : r->path;
    r->save = static_cast<SafeFile *>(MEM_Alloc(sizeof *r->save));
    if (!r->save) return RC_LOW_MEMORY;
    if (SAFEFILE_OpenDocument(r->save, target) != 1) {
        MEM_Free(r->save);
        r->save = nullptr;
        return RC_FILE_NOT_OPENED;
    }
    return 1;
}

int Commit(FILE_Request *r) {
    const int rc = SAFEFILE_Commit(r->save);
    MEM_Free(r->save);
    r->save = nullptr;
    return rc == 1 ? 1 : RC_FAIL;
}

enum State { kOpen = 0, kRead = 2, kDone = 4, kUpload = 5, kSuccess = 6 };

// Opens the sink for the first block: 1 to write blocks, kSuccess when the
// sink read the whole file itself, or a failure code.
int OpenSink(FILE_Request *r) {
    int rc = SIMPLE_OpenDatasink(&r->s, r->headers, r->buffer, r->flags);
    if (rc == 3) {
        // The sink asks for the file by name.
        int hold = 0;
        if (r->s.sink_api->WriteFile && r->s.sink_api->WriteFile(r->s.sink, r->path, &hold) == 1) {
            r->s.status = 1;
            fclose(r->file);
            r->file = nullptr;
            return kSuccess;
        }
        return 1;
    }
    return rc;
}

int FILE_RequestProc(int state, void **data) {
    FILE_Request *r = *static_cast<FILE_Request **>(*data);
    if (SIMPLE_TakeCancel(&r->s)) state = -1;
    switch (state) {
    case kOpen:
        if (!r->path) return Fail(r, RC_BAD_ARGUMENT);
        if (!r->buffer && !(r->buffer = BUFPOOL_Get(g_pool))) return Fail(r, RC_LOW_MEMORY);
        if (r->writing) {
            errno = 0;
            int rc = OpenForWriting(r);
            if (rc == RC_FILE_NOT_OPENED) return CannotOpen(r, errno);
            if (rc != 1) return Fail(r, rc);
        } else {
            // Only a regular file: a pipe or a device would hold the whole
            // browser in open() or read(), and a folder cannot be shown.
            LocalFileFailure failure;
            if (!(r->file = LOCALFILE_OpenStream(r->path, &failure))) return CannotOpen(r, failure);
        }
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_READING_FILE));
        if (r->writing) {
            r->s.expected = 0;
            if (r->upload_api) r->upload_api->GetSize(r->upload, &r->s.expected);
            return kUpload;
        }
        {
            struct stat info;
            if (fstat(fileno(r->file), &info) != 0) return CannotOpen(r, errno);
            // The count of bytes read is 32 bits: a larger file would show
            // as empty, never as cut.
            if (info.st_size > INT32_MAX) {
                LocalFileFailure failure;
                failure.refusal = LOCALFILE_TOO_LARGE;
                failure.error = EFBIG;
                return CannotOpen(r, failure);
            }
            r->s.expected = int32_t(info.st_size);
        }
        return kRead;
    case kRead: {
        // The next block of the file, up to the length it had when opened.
        if (r->s.last < 0) return Fail(r, RC_FAIL);
        if (r->s.bytes >= r->s.expected) return kSuccess;
        if (!r->buffer && !(r->buffer = BUFPOOL_Get(g_pool))) return Fail(r, RC_LOW_MEMORY);
        BUF_Reset(r->buffer, 0);
        size_t want = size_t(BUF_Space(r->buffer));
        if (want > size_t(r->s.expected - r->s.bytes)) want = size_t(r->s.expected - r->s.bytes);
        size_t n = fread(BUF_WritePtr(r->buffer), 1, want, r->file);
        if (n == 0 && ferror(r->file)) {
            r->s.last = -1;
            return Fail(r, RC_FAIL);
        }
        BUF_Produce(r->buffer, int(n));
        r->s.last = int(n);
        if (!r->s.sink) {
            int rc = OpenSink(r);
            if (rc == kSuccess) return kSuccess;
            if (rc != 1) return Fail(r, rc);
        }
        if (r->s.last == 0) return kSuccess;
        Buffer *b = r->buffer;
        r->buffer = nullptr;
        int rc = SIMPLE_WriteDatasink(&r->s, 0, b);
        if (rc != 1) return Fail(r, rc);
        r->s.bytes += int32_t(n);
        r->s.last = 0;
        SIMPLE_ReportProgress(&r->s, r->s.last);
        return kRead;
    }
    case kUpload: {
        // The body, one block at a time, into the new file.
        if (r->s.last < 0 || !r->upload_api) return Fail(r, RC_FAIL);
        if (!r->buffer && !(r->buffer = BUFPOOL_Get(g_pool))) return Fail(r, RC_LOW_MEMORY);
        if (r->upload_api->AtEnd(r->upload)) {
            r->upload_api->Close(r->upload);
            return kSuccess;
        }
        BUF_Reset(r->buffer, 0);
        int n = r->upload_api->ReadBuffer(r->upload, r->buffer);
        if (n < 0) {
            r->upload_api->Close(r->upload);
            return kSuccess;
        }
        const size_t written = size_t(BUF_Length(r->buffer));
        if (SAFEFILE_Write(r->save, BUF_ReadPtr(r->buffer), written) != 1) {
            r->s.last = -1;
            return Fail(r, RC_FAIL);
        }
        r->s.last = int(written);
        r->s.bytes += int32_t(written);
        SIMPLE_ReportProgress(&r->s, r->s.last);
        return kUpload;
    }
    case kSuccess:
        if (r->writing && Commit(r) != 1) return Fail(r, RC_FAIL);
        SIMPLE_EndSuccess(&r->s);
        return kDone;
    case kDone:
        SIMPLE_StatusText(&r->s, MSG_GetString(MSG_FINISHED));
        if (r->file) {
            fclose(r->file);
            r->file = nullptr;
        }
        SIMPLE_Complete(&r->s);
        return THR_FINISHED;
    case -1:
        if (!SIMPLE_StartFailure(&r->s)) return THR_FINISHED;
        if (r->save) {
            SAFEFILE_Abort(r->save);
            MEM_Free(r->save);
            r->save = nullptr;
        }
        SIMPLE_EndDatasink(&r->s, -5);
        return kDone;
    default:
        return Fail(r, RC_FAIL);
    }
}

// ---- API_URL -----------------------------------------------------------------------------------

// What follows "file:" and the "//" that starts an authority, as the URL
// record reads them: "host/path" or "/path".
const char *AfterAuthorityMark(const Url &url) {
    const UrlRecord &record = url.Record();
    const size_t at = record.HasAuthority() ? record.authority_at.from : record.scheme_at.to + 1;
    return url.Text() + at;
}

int HandOverToFtp(UrlRequest *request, const Url &url, uint32_t flags) {
    SimpleRequest services{};
    if (SIMPLE_FindRequestApi(&services, request->parms, request->parm_count) != 1)
        return RC_MISSING_REQUEST_API;
    if (!url.IsScheme("file")) return RC_FAIL;
    const char *rest = AfterAuthorityMark(url);
    UrlRequest next;
    memset(&next, 0, sizeof next);
    if (!URL_CopyWhole(next.url, (std::string("ftp://") + rest).c_str())) return RC_URL_TOO_LONG;
    next.method = request->method;
    if (!services.request_api->Redirect ||
        services.request_api->Redirect(services.request_context, &next, flags | URL_USE_X_URL) != 1)
        return RC_FAIL;
    return 2;
}

int FILE_StartRequest(UrlRequest *request, uint32_t flags, void **out) {
    if (!request || !out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    if (!request->parms) return RC_MISSING_REQUEST_API;
    request->url[sizeof request->url - 1] = '\0';
    char *path = nullptr;
    const Url url(request->url);
    int rc = FILE_ParseURL(url, &path);
    if (rc == 2) return HandOverToFtp(request, url, flags);
    if (rc != 1) return rc;
    // Only the browser's own PUT writes; a form's POST (or anything else a
    // page can send here) must not overwrite local files.
    const char *method = request->method && *request->method ? request->method : "GET";
    int writing = STR_CaseCompare(method, "PUT") == 0;
    if (!writing && STR_CaseCompare(method, "GET") != 0) {
        MEM_Free(path);
        return RC_FAIL;
    }
    auto *r = static_cast<FILE_Request *>(MEM_Calloc(1, sizeof(FILE_Request)));
    if (!r) {
        MEM_Free(path);
        return RC_LOW_MEMORY;
    }
    r->path = path;
    r->flags = flags;
    r->writing = writing;
    if (SIMPLE_FindRequestApi(&r->s, request->parms, request->parm_count) != 1) {
        FreeFileRequest(r);
        return RC_MISSING_REQUEST_API;
    }
    for (int i = 0; i < request->parm_count; i++) {
        if (request->parms[i].id == API_ID_UPLOAD && request->parms[i].table &&
            request->parms[i].context) {
            r->upload_api = static_cast<const API_Upload *>(request->parms[i].table);
            r->upload = request->parms[i].context;
        }
    }
    r->method = STR_Dup(method);
    auto *data = static_cast<FILE_Request **>(MEM_Alloc(sizeof(FILE_Request *)));
    if (!r->method || !data || HDR_Add(&r->headers, "X-URL", request->url, -1) != 1) {
        MEM_Free(data);
        FreeFileRequest(r);
        return RC_LOW_MEMORY;
    }
    *data = r;
    int started = SIMPLE_StartStep(&r->s, FILE_RequestProc, data, flags);
    if (started != 1) {
        FreeFileRequest(r);
        return started;
    }
    *out = r;
    return 1;
}

int FILE_SetProgressInterval(void *request, int seconds) {
    auto *r = static_cast<FILE_Request *>(request);
    if (!r) return RC_BAD_ARGUMENT;
    r->s.interval = seconds;
    return 1;
}

int FILE_FreeRequest(void *request) {
    if (!request) return RC_BAD_ARGUMENT;
    FreeFileRequest(static_cast<FILE_Request *>(request));
    return 1;
}

int FILE_GetHandlerInfo(int, HandlerInfo *info) {
    const ApiEntry apis[] = {{API_ID_URL, &FILE_UrlApi}};
    return PROTO_KeyedHandlerInfo(info, HANDLER_URL, CRITERIA_SCHEME, "file", apis, 1, "FILE");
}

int FILE_FreeHandlerInfo(int, HandlerInfo *info) { return PROTO_FreeKeyedHandlerInfo(info); }

int FILE_InitializeHandler(int, void *arg, ServiceList, int) {
    if (g_initialised) return RC_MULTIPLE_INIT;
    if (!arg) return RC_BAD_ARGUMENT;
    g_pool = static_cast<BufferPool **>(arg)[0];
    g_initialised = 1;
    return 1;
}

int FILE_TerminateHandler(int, int) {
    g_pool = nullptr;
    g_initialised = 0;
    return 1;
}

}  // namespace

int FILE_ParseURL(const Url &url, char **path) {
    *path = nullptr;
    if (!url.IsScheme("file")) return RC_FAIL;
    // A file: URL that names a host (or has no absolute path) is another
    // machine's: the caller hands it to ftp.
    const char *p = AfterAuthorityMark(url);
    if (*p != '/') return 2;
    // A decoded NUL would open a shorter path than the URL names.
    return SIMPLE_DecodePart(p, strlen(p), path, 0);
}

const API_URL FILE_UrlApi = {
    FILE_StartRequest,  SIMPLE_IsDone,        FILE_SetProgressInterval,
    SIMPLE_GetProgress, SIMPLE_CancelRequest, FILE_FreeRequest,
};

const HandlerEntryTable FILE_HandlerEntry = {
    FILE_GetHandlerInfo,
    FILE_FreeHandlerInfo,
    FILE_InitializeHandler,
    FILE_TerminateHandler,
};
