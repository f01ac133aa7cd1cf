// The static component: every built-in handler outside the conductor, in
// the registry's order of precedence.
#include "shell/static_component.h"

#include <cstring>

#include "html/view/htmlstream.h"
#include "media/image/gif_stream.h"
#include "media/image/jpeg_stream.h"
#include "media/image/xbm.h"
#include "media/text/text_handler.h"
#include "print/print_handler.h"
#include "protocols/basicauth.h"
#include "protocols/cookies.h"
#include "protocols/digestauth.h"
#include "protocols/file.h"
#include "protocols/ftp.h"
#include "protocols/ftplist.h"
#include "protocols/finger.h"
#include "protocols/gopher.h"
#include "protocols/gopher2html.h"
#include "protocols/mailto.h"
#include "protocols/http.h"
#include "protocols/https.h"
#include "protocols/serverpush.h"
#include "protocols/smtp.h"
#include "protocols/socks.h"
#include "protocols/tcp.h"
#include "runtime/handlerinfo.h"

namespace {

// A handler's position here is the index the functions below receive, and the order is the
// precedence: the stream converters FTP2HTML, GOPHER2HTML and PUSH, for instance, are offered in
// this sequence. A new entry also changes the count, which the component's test compares with a
// fixed number.
const HandlerEntryTable *const kHandlers[] = {
    &PRINT_HandlerEntry,  &TCP_HandlerEntry,    &SOCKS_HandlerEntry,    &HTTP_HandlerEntry,
    &HTTPS_HandlerEntry,  &FILE_HandlerEntry,   &FINGER_HandlerEntry,   &FTP_HandlerEntry,
    &GOPHER_HandlerEntry, &SMTP_HandlerEntry,   &MAILTO_HandlerEntry,   &BASIC_HandlerEntry,
    &DIGEST_HandlerEntry, &COOKIE_HandlerEntry, &FTP2HTML_HandlerEntry, &GOPHER2HTML_HandlerEntry,
    &PUSH_HandlerEntry,   &HTML_HandlerEntry,   &TEXT_HandlerEntry,     &GIF_HandlerEntry,
    &JPEG_HandlerEntry,   &XBM_HandlerEntry,
};
constexpr int kCount = static_cast<int>(sizeof kHandlers / sizeof kHandlers[0]);

// With 22 handlers the valid indices run from 0 to 21. Each function that takes an index asks this
// before it touches the table.
bool InRange(int index) { return index >= 0 && index < kCount; }

// The date is the day this source file was compiled.
int Info(ComponentInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    HINFO_FillComponent(info, HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3}, __DATE__);
    return 1;
}
int Count(void) { return kCount; }
// Passes the index on and returns the handler's own answer unchanged; FreeInfo, Initialize and
// Terminate work the same way.
int GetInfo(int index, HandlerInfo *info) {
    return InRange(index) ? kHandlers[index]->GetHandlerInfo(index, info) : RC_BAD_ARGUMENT;
}
int FreeInfo(int index, HandlerInfo *info) {
    return InRange(index) ? kHandlers[index]->FreeHandlerInfo(index, info) : RC_BAD_ARGUMENT;
}
int Initialize(int index, void *argument, ServiceList services, int count) {
    return InRange(index) ? kHandlers[index]->InitializeHandler(index, argument, services, count)
                          : -2;
}
int Terminate(int index, int reserved) {
    return InRange(index) ? kHandlers[index]->TerminateHandler(index, reserved) : RC_BAD_ARGUMENT;
}
// The component itself holds only constant tables, so there is nothing to release; handlers are
// ended one by one through Terminate.
int TerminateComponent(void) { return 1; }

// Filled by position, so the order must follow the fields of ComponentEntryTable. GetInfo and
// FreeInfo have the same signature: swapped, they would still compile.
const ComponentEntryTable kComponent = {Info,       Count,     GetInfo,           FreeInfo,
                                        Initialize, Terminate, TerminateComponent};

}  // namespace

// Hands out a pointer to a constant table that lives as long as the program; the caller does not
// free it.
int STATIC_GetComponentEntryPoints(const ComponentEntryTable **out) {
    if (!out) return RC_FAIL;
    *out = &kComponent;
    return 1;
}

int STATIC_HandlerCount(void) { return kCount; }
