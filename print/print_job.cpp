// The print job. The job step asks for the Print Setup dialog, writes the
// prolog and trailer and hands the document to the spooler; the page step,
// pushed on top of it, runs the view's PrintBegin, one page per step, the
// copies and PrintEnd, so that the browser stays responsive while a
// document prints. The document is made in a temporary file and sent only
// when it is whole: a job that fails on the way sends the printer nothing.
#include "print/print_job.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "conductor/errreport.h"
#include "conductor/tempfiles.h"
#include "include/api_document.h"
#include "include/handler.h"
#include "print/print_handler.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "runtime/url.h"

extern char **environ;

namespace {

enum JobState {
    JOB_START = 0,
    JOB_DIALOG = 2,
    JOB_SPOOLER = 3,
    JOB_PAGES = 4,
    JOB_AFTER_PAGES = 5,
    JOB_END = 6,
    JOB_SEND = 7,
    JOB_ABORT = -1,
};

enum PageState {
    PAGE_SETUP = 0,
    PAGE_FINISHED = 2,
    PAGE_BEGIN = 3,
    PAGE_ONE = 4,
    PAGE_COPY_END = 5,
    PAGE_FIRST = 6,
    PAGE_ABORT = -1,
};

enum {
    HEADER_TEXT_SIZE = 128,
    HEADER_FLAGS = 16,       // every header and footer's DrawText flags hold it
    SEND_BLOCK = 64 * 1024,  // bytes handed to the spooler in one step
};

const PS_Color kBlack = {0, 0, 0};

PRINT_Job *JobOf(void **data) {
    return data && *data ? *static_cast<PRINT_Job **>(*data) : nullptr;
}

std::vector<PRINT_Job *> &LiveJobs() {
    static std::vector<PRINT_Job *> jobs;
    return jobs;
}

// ---- The pipe guard

volatile sig_atomic_t g_brokenPipe = 0;
struct sigaction g_savedPipeAction;

void OnBrokenPipe(int) { g_brokenPipe = 1; }

// A burst of writes to the pipe; false when the pipe broke or failed.
template <typename Body>
bool Guarded(PRINT_Job *job, Body body) {
    PRINT_GuardPipe();
    body();
    const bool broken = PRINT_UnguardPipe() != 1;
    return !broken && !(job->pipe && ferror(job->pipe));
}

// ---- The document of the view, for the URL and title codes

// The view's document and its API_Document table; false when either is
// missing. Objects answer their interfaces through word 0 and free the
// list through word 1.
bool FindDocument(PRINT_Job *job, void **document, const API_Document **api) {
    *document = nullptr;
    *api = nullptr;
    if (!job->view || !job->viewApi || !job->viewApi->GetDocument) return false;
    void *object = nullptr;
    if (job->viewApi->GetDocument(job->view, &object) != 1 || !object) return false;
    using Query = int (*)(void *object, ApiList **out);
    using FreeList = int (*)(ApiList * list);
    Query query = static_cast<Query *>(object)[0];
    FreeList freeList = reinterpret_cast<FreeList *>(object)[1];
    ApiList *list = nullptr;
    if (!query || query(object, &list) < 0 || !list) return false;
    *api = static_cast<const API_Document *>(
        API_FindInList(list->entries, list->count, API_ID_DOCUMENT));
    if (freeList) freeList(list);
    *document = object;
    return *api != nullptr;
}

// Appends up to n bytes while room is left; the new length.
int Append(char *buffer, int size, int length, const char *text, size_t n) {
    while (n-- > 0 && *text && length < size - 1) buffer[length++] = *text++;
    return length;
}

// ---- Pages

int32_t TextWidth(PRINT_Job *job, const char *text, int length) {
    PS_Size extent = {0, 0};
    job->device->TextExtent(&job->ps, job->headerFont, text, length, &extent);
    return extent.width;
}

// Cuts the text, in a buffer of `size` bytes, to fit `room` points, ending
// it with "..." when it had to lose characters; nothing is left where not
// even that fits. The new length.
int CutToWidth(PRINT_Job *job, char *text, int size, int length, int32_t room) {
    if (TextWidth(job, text, length) <= room) return length;
    static const char kMore[] = "...";
    const int more = int(sizeof kMore) - 1;
    // The dots and the terminator need their room in the buffer too: the
    // loop takes a character off before it writes them.
    length = std::min(length, size - more);
    while (length > 0) {
        --length;
        // The cut text keeps no trailing blank before its dots.
        if (length > 0 && text[length - 1] == ' ') continue;
        std::memcpy(text + length, kMore, size_t(more));
        if (TextWidth(job, text, length + more) <= room) {
            text[length + more] = '\0';
            return length + more;
        }
    }
    text[0] = '\0';
    return 0;
}

// The left and right texts of one line, expanded and cut so that both stay
// on the sheet and the left one ends a gap before the right one begins.
// Neither crowds the other out: a text that needs no more than half the
// line keeps it whole and the other gets the rest; otherwise each gets
// half, both cut with "...".
struct HeaderLine {
    char left[HEADER_TEXT_SIZE], right[HEADER_TEXT_SIZE];
    int leftLength, rightLength;
    int32_t height;              // of the taller text, as expanded, with its ink
    int32_t rise = 0, fall = 0;  // ink above the ascent, below the descent
};

void LayOutLine(PRINT_Job *job, const char *leftTemplate, const char *rightTemplate,
                HeaderLine *line) {
    const int32_t width = job->printable.right - job->printable.left;
    line->leftLength =
        leftTemplate[0] ? PRINT_ExpandHeaderString(line->left, sizeof line->left, leftTemplate, job)
                        : 0;
    line->rightLength = rightTemplate[0] ? PRINT_ExpandHeaderString(line->right, sizeof line->right,
                                                                    rightTemplate, job)
                                         : 0;
    line->left[line->leftLength] = line->right[line->rightLength] = '\0';
    line->height = 0;
    for (const char *text : {line->left, line->right}) {
        PS_Size extent = {0, 0};
        job->device->TextExtent(&job->ps, job->headerFont, text, int32_t(strlen(text)), &extent);
        line->height = std::max(line->height, extent.height);
    }
    // The line holds its letters' accents and descenders too, which the
    // margin's clip would cut.
    PS_Metrics metrics = {};
    if (line->height > 0 && job->device->GetFontMetrics(&job->ps, job->headerFont, &metrics) == 1) {
        line->rise = std::max(metrics.inkAscent - metrics.ascent, 0);
        line->fall = std::max(metrics.inkDescent - metrics.descent, 0);
        line->height += line->rise + line->fall;
    }
    int32_t leftRoom = width, rightRoom = width;
    if (line->leftLength > 0 && line->rightLength > 0) {
        const int32_t shared = std::max(width - TextWidth(job, "  ", 2), int32_t{0});
        const int32_t half = shared / 2;
        const int32_t leftWidth = TextWidth(job, line->left, line->leftLength);
        const int32_t rightWidth = TextWidth(job, line->right, line->rightLength);
        if (rightWidth <= half) {
            rightRoom = rightWidth;
            leftRoom = shared - rightWidth;
        } else if (leftWidth <= half) {
            leftRoom = leftWidth;
            rightRoom = shared - leftWidth;
        } else {
            rightRoom = half;
            leftRoom = shared - half;
        }
    }
    line->leftLength =
        CutToWidth(job, line->left, int(sizeof line->left), line->leftLength, leftRoom);
    line->rightLength =
        CutToWidth(job, line->right, int(sizeof line->right), line->rightLength, rightRoom);
}

void WriteHeaders(PRINT_Job *job, RECT *content) {
    const PRINT_Options *options = PRINT_GetOptions();
    const struct {
        const char *left, *right;
        bool footer;
    } lines[] = {
        {options->leftHeader, options->rightHeader, false},
        {options->leftFooter, options->rightFooter, true},
    };
    for (const auto &l : lines) {
        if (!l.left[0] && !l.right[0]) continue;
        HeaderLine line;
        LayOutLine(job, l.left, l.right, &line);
        const int32_t y =
            l.footer ? job->printable.bottom - line.fall : job->printable.top + line.rise;
        const uint32_t bottom = l.footer ? uint32_t(PS_TEXT_BOTTOM) : 0u;
        const PS_Point left = {job->printable.left, y}, right = {job->printable.right, y};
        if (l.left[0])
            job->device->DrawText(&job->ps, HEADER_FLAGS | bottom, job->headerFont,
                                  &job->headerColour, nullptr, line.left, line.leftLength, &left,
                                  &job->printable);
        if (l.right[0])
            job->device->DrawText(&job->ps, HEADER_FLAGS | PS_TEXT_RIGHT | bottom, job->headerFont,
                                  &job->headerColour, nullptr, line.right, line.rightLength, &right,
                                  &job->printable);
        if (l.footer)
            content->bottom =
                std::min(content->bottom, job->printable.bottom - line.height - job->bottomMargin);
        else
            content->top =
                std::max(content->top, job->printable.top + line.height + job->topMargin);
    }
}

// One page: its frame, headers and footers and the view's drawing. The
// view's result; *more its more word.
int PrintOnePage(PRINT_Job *job, int *more) {
    FILE *out = job->document;
    if (job->pagesWritten == 0)
        fprintf(out, "%%%%\n%%%% Prepare the coordinate system.\n%d setupcoords\n",
                job->pageHeight);
    ++job->pagesWritten;
    fprintf(out, "%%%%Page: %d %d\n/saveobj save def mark\n", job->pagesWritten, job->pagesWritten);

    RECT content = job->printable;
    if (job->headerFont) WriteHeaders(job, &content);
    const int32_t w = content.right - content.left;
    const int32_t h = content.bottom - content.top;
    int result = 1;
    *more = PRINT_MORE_ERROR;
    if (w <= 0 || h <= 0) {
        // No room is left for the content: the page loop would never end.
        job->message = w <= 0 ? MSG_MARGINS_CROSS_X : MSG_MARGINS_CROSS_Y;
        result = RC_FAIL;
    } else {
        const int32_t col = job->pageColumn - 1, row = job->pageRow - 1;
        const int32_t page[4] = {col * w, row * h, (col + 1) * w, (row + 1) * h};
        const int32_t size[2] = {w, h};
        const int32_t dx = content.left - col * w, dy = content.top - row * h;
        RECT clip;
        RECT_SetBounds(&clip, page[0], page[1], page[2], page[3]);
        job->device->Translate(&job->ps, dx, dy);
        job->device->PushClipRectangle(&job->ps, &clip);
        result = job->viewApi->PrintPage(job->view, job->viewContext, job->device, &job->ps, page,
                                         size, more);
        job->device->PopClipRectangle(&job->ps);
        job->device->Translate(&job->ps, -dx, -dy);
    }
    fprintf(out, "cleartomark showpage saveobj restore\n%%%%EndPage: %d %d\n", job->pagesWritten,
            job->pagesWritten);
    return result;
}

// The next page state after a page printed with `more`.
int NextPage(PRINT_Job *job, int more) {
    if (more & PRINT_MORE_COLUMNS) {
        ++job->pageColumn;
        return PAGE_ONE;
    }
    if (!(more & PRINT_MORE_ROWS)) return PAGE_COPY_END;
    ++job->pageRow;
    if (job->pageSelection == PRINT_PAGES_RANGE && job->pageRow > job->lastPage)
        return PAGE_COPY_END;
    job->pageColumn = 1;
    return PAGE_ONE;
}

void SetUpDevice(PRINT_Job *job) {
    const PRINT_Options *options = PRINT_GetOptions();
    job->device = &PS_DeviceTable;
    job->xResolution = job->yResolution = 72;
    job->leftMargin = int32_t(72 * options->leftMargin);
    job->rightMargin = int32_t(72 * options->rightMargin);
    job->topMargin = int32_t(72 * options->topMargin);
    job->bottomMargin = int32_t(72 * options->bottomMargin);
    PRINT_PageSize(job, &job->pageWidth, &job->pageHeight);
    RECT_SetBounds(&job->printable, job->leftMargin, job->topMargin,
                   job->pageWidth - job->rightMargin, job->pageHeight - job->bottomMargin);
    char face[HEADER_TEXT_SIZE] = "";
    PRINT_GetOption("Print_Header_Font", face, sizeof face);
    PS_Font *font = nullptr;
    if (job->device->GetFont(&job->ps, 0, face, options->headerFontSize, &font) == 1)
        job->headerFont = font;
    job->headerColour = kBlack;
}

// A cancelled job ends with -5 in the abort state given.
int Cancelled(PRINT_Job *job, int abortState) {
    job->result = RC_ABORTED;
    return abortState;
}

int EndPrinting(PRINT_Job *job) {
    if (!job->viewContext) return 1;
    const int ended = job->viewApi->PrintEnd(job->view, job->viewContext);
    job->viewContext = nullptr;
    return ended;
}

// ---- The end of a job

void FinishJob(PRINT_Job *job) {
    if (job->pipe) {
        int closed = 1;
        if (!Guarded(job, [&] { fflush(job->pipe); })) job->result = RC_FAIL;
        PRINT_GuardPipe();
        closed = PRINT_CloseSpooler(job);
        if (PRINT_UnguardPipe() != 1) job->result = RC_FAIL;
        // A spooler that failed did not print, whatever it was sent.
        if (closed != 1 && job->result >= 0) job->result = RC_FAIL;
    }
    if (job->document) {
        fclose(job->document);
        job->document = nullptr;
        job->ps.out = nullptr;
    }
    PS_FreeFonts(&job->ps);
    job->headerFont = nullptr;
    // A job that ends while its dialog is queued or open (an abort) takes
    // the dialog and the request with it.
    DialogRequest *request = job->request;
    job->request = nullptr;
    PRINT_ForgetDialogJob(job);
    const API_Dialog *dialogs = PRINT_DialogApi();
    if (request && dialogs && dialogs->Release) dialogs->Release(nullptr, request);
    if (job->result < 0 && job->result != RC_ABORTED) {
        if (job->message != MSG_NONE) {
            ERR_Report(nullptr, job->message, {}, {});
        } else if (job->spoolerFault != PRINT_SPOOLER_FINE) {
            // The spooler's text, then the command that let it down.
            char named[PRINT_COMMAND_SIZE + 40];
            snprintf(named, sizeof named,
                     job->spoolerFault == PRINT_SPOOLER_NOT_RUN
                         ? " The command \"%s\" could not be run."
                         : " The command \"%s\" failed.",
                     job->command);
            ERR_Report(nullptr, MSG_TWO_TEXTS, ShownText::Words(MSG_GetString(MSG_CANNOT_SPOOL)),
                       ShownText::Words(named));
        } else {
            ERR_Report(nullptr, MSG_CANNOT_SPOOL, {}, {});
        }
    }
    auto &live = LiveJobs();
    live.erase(std::remove(live.begin(), live.end(), job), live.end());
    job->clientApi->Release(job->client, job, job->result);
    MEM_Free(job);
}

// Ends the document and starts the spooler on it, when the job printed
// (or was cancelled after some pages, which it still sends). The next
// job state.
int StartSending(PRINT_Job *job) {
    const bool printed = job->result >= 0 || (job->result == RC_ABORTED && job->pagesWritten > 0);
    if (!job->document || !printed) return JOB_END;
    fprintf(job->document, "%%%%Trailer\nrestore\n%%%%Pages: %d\n", job->pagesWritten);
    if (fflush(job->document) != 0 || ferror(job->document) ||
        fseek(job->document, 0, SEEK_SET) != 0) {
        job->result = RC_FAIL;
        return JOB_END;
    }
    if (PRINT_StartSpooler(job) != 1) {
        job->result = RC_FAIL;
        return JOB_END;
    }
    return JOB_SEND;
}

// Hands the spooler the next block of the document. The next job state.
int SendBlock(PRINT_Job *job) {
    static char block[SEND_BLOCK];
    const size_t n = fread(block, 1, sizeof block, job->document);
    if (n == 0) {
        if (ferror(job->document)) job->result = RC_FAIL;
        return JOB_END;
    }
    if (!Guarded(job, [&] { fwrite(block, 1, n, job->pipe); })) {
        job->result = RC_FAIL;
        return JOB_END;
    }
    return JOB_SEND;
}

}  // namespace

bool PRINT_IsLiveJob(const PRINT_Job *job) {
    const auto &live = LiveJobs();
    return job && std::find(live.begin(), live.end(), job) != live.end();
}

void PRINT_AddLiveJob(PRINT_Job *job) { LiveJobs().push_back(job); }

void PRINT_CancelJob(PRINT_Job *job) {
    job->cancel = 1;
    // Asked from inside the job's own step (the view's drawing), the view
    // is busy: the step sees the flag as soon as the view returns.
    if (job->thread && THR_Current() == job->thread) return;
    // Otherwise the caller may destroy the view as soon as this returns:
    // the job lets go of it now, and its next step ends it.
    EndPrinting(job);
    job->view = nullptr;
    if (job->request) THR_Unblock(job->thread);
}

int PRINT_GuardPipe(void) {
    g_brokenPipe = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, &g_savedPipeAction) == 0 ? 1 : RC_FAIL;
}

int PRINT_UnguardPipe(void) {
    sigaction(SIGPIPE, &g_savedPipeAction, nullptr);
    const bool broken = g_brokenPipe != 0;
    g_brokenPipe = 0;
    return broken ? RC_FAIL : 1;
}

void PRINT_PageSize(PRINT_Job *job, int32_t *width, int32_t *height) {
    const double x = job->xResolution, y = job->yResolution;
    double w = 8.5, h = 11;
    switch (PRINT_GetOptions()->paperSize) {
    case 1:
        h = 14;
        break;
    case 2:
        w = 7, h = 10;
        break;
    case 3:
        w = 11, h = 17;
        break;
    case 4:
        w = 210 / 25.4, h = 297 / 25.4;
        break;
    case 5:
        w = 182 / 25.4, h = 257 / 25.4;
        break;
    default:
        break;
    }
    *width = int32_t(w * x);
    *height = int32_t(h * y);
}

int PRINT_OpenSpooler(PRINT_Job *job) {
    const PRINT_Options *options = PRINT_GetOptions();
    const char *command = nullptr;
    switch (options->spooler) {
    case PRINT_SPOOLER_LP:
        command = "lp";
        break;
    case PRINT_SPOOLER_LPR:
        command = "lpr";
        break;
    case PRINT_SPOOLER_CUSTOM:
        command = options->customCommand;
        break;
    default:
        return RC_FAIL;
    }
    if (!command[0]) return RC_FAIL;
    // Only the user's preferences set the custom command, never a page: it
    // runs as the user wrote it.
    job->throughShell = options->spooler == PRINT_SPOOLER_CUSTOM;
    STR_CopyN(job->command, command, sizeof job->command - 1);
    job->command[sizeof job->command - 1] = '\0';
    return 1;
}

int PRINT_SplitCommand(const char *command, char *storage, char **argv, int maxWords) {
    int count = 0;
    const char *p = command;
    char *out = storage;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
        if (!*p) break;
        if (count >= maxWords - 1) break;
        argv[count++] = out;
        char quote = 0;
        for (; *p; ++p) {
            const char c = *p;
            if (quote) {
                if (c == quote) quote = 0;
                else if (c == '\\' && quote == '"' && (p[1] == '"' || p[1] == '\\')) *out++ = *++p;
                else *out++ = c;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '\\' && p[1]) {
                *out++ = *++p;
            } else if (c == ' ' || c == '\t' || c == '\n') {
                break;
            } else {
                *out++ = c;
            }
        }
        if (quote) return -1;
        *out++ = '\0';
    }
    argv[count] = nullptr;
    return count;
}

int PRINT_StartSpooler(PRINT_Job *job) {
    job->spoolerFault = PRINT_SPOOLER_NOT_RUN;
    char storage[PRINT_COMMAND_SIZE];
    char *argv[PRINT_COMMAND_SIZE / 2 + 1];
    char shell[] = "/bin/sh", option[] = "-c";
    if (job->throughShell) {
        argv[0] = shell;
        argv[1] = option;
        argv[2] = job->command;
        argv[3] = nullptr;
    } else if (PRINT_SplitCommand(job->command, storage, argv, int(sizeof argv / sizeof argv[0])) <
               1) {
        return RC_FAIL;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return RC_FAIL;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    pid_t pid = 0;
    const int spawned = job->throughShell
                            ? posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ)
                            : posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return RC_FAIL;
    }
    job->spoolerFault = PRINT_SPOOLER_FINE;
    job->pipe = fdopen(fds[1], "w");
    job->spooler = pid;
    if (!job->pipe) {
        close(fds[1]);
        PRINT_CloseSpooler(job);
        return RC_FAIL;
    }
    return 1;
}

int PRINT_CloseSpooler(PRINT_Job *job) {
    if (job->pipe) {
        fclose(job->pipe);
        job->pipe = nullptr;
        job->ps.out = nullptr;
    }
    if (job->spooler <= 0) return RC_FAIL;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(job->spooler, &status, 0);
    } while (waited < 0 && errno == EINTR);
    job->spooler = 0;
    if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
    // The shell's own answers for a command it could not find or run.
    const bool notRun = waited > 0 && WIFEXITED(status) && job->throughShell &&
                        (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
    job->spoolerFault = notRun ? PRINT_SPOOLER_NOT_RUN : PRINT_SPOOLER_FAILED;
    return RC_FAIL;
}

int PRINT_ExpandHeaderString(char *buffer, int size, const char *templ, PRINT_Job *job) {
    if (!buffer || size <= 0) return 0;
    std::memset(buffer, 0, size_t(size));
    if (!templ) return 0;
    int length = 0;
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    asctime_r(&local, stamp);
    for (const char *p = templ; *p && length < size - 1; ++p) {
        if (*p != '&') {
            buffer[length++] = *p;
            continue;
        }
        const char code = p[1];
        if (!code) {
            length = Append(buffer, size, length, "&", 1);
            break;
        }
        ++p;
        char piece[64] = "";
        switch (code) {
        case 'p': {
            int n = snprintf(piece, sizeof piece, "%d", job ? job->pageRow : 0);
            if (job && job->pageColumn > 1 && n < int(sizeof piece) - 1) {
                piece[n] = char('a' + job->pageColumn - 2);
                piece[n + 1] = '\0';
            }
            break;
        }
        case 'd':
            snprintf(piece, sizeof piece, "%.6s%c%.4s", stamp + 4, stamp[10], stamp + 20);
            break;
        case 'D':
            snprintf(piece, sizeof piece, "%.2s%c%.3s%c%.4s", stamp + 8, stamp[7], stamp + 4,
                     stamp[10], stamp + 20);
            break;
        case 't':
            strftime(piece, 9, "%I:%M %p", &local);
            break;
        case 'T':
            strftime(piece, 6, "%H:%M", &local);
            break;
        case 'u':
        case 'U':
        case 'w':
        case 'W': {
            void *document = nullptr;
            const API_Document *api = nullptr;
            const char *text = nullptr;
            if (job && FindDocument(job, &document, &api)) {
                if (code == 'u' || code == 'U') {
                    if (api->GetURL && api->GetURL(document, &text) != 1) text = nullptr;
                } else if (api->GetField && api->GetField(document, &text) != 1) {
                    text = nullptr;
                }
            }
            // A printed address never carries the URL's password.
            char *shown = text && (code == 'u' || code == 'U') ? URL_ShownForm(text) : nullptr;
            if (shown) text = shown;
            if (text) length = Append(buffer, size, length, text, std::strlen(text));
            MEM_Free(shown);
            continue;
        }
        case '&':
            piece[0] = '&';
            break;
        default:
            piece[0] = '&';
            piece[1] = code;
            break;
        }
        length = Append(buffer, size, length, piece, std::strlen(piece));
    }
    return length;
}

int PRINT_JobStep(int state, void **data) {
    PRINT_Job *job = JobOf(data);
    if (!job) return THR_FINISHED;
    switch (state) {
    case JOB_START:
        // A new job: nothing asked yet. A cancel that came before this
        // step stands.
        job->thread = THR_Current();
        job->result = 1;
        [[fallthrough]];
    case JOB_DIALOG: {
        // Asks for the Print Setup dialog and waits until it is answered.
        if (job->cancel) return Cancelled(job, JOB_ABORT);
        void *parent = nullptr;
        if (job->clientApi->GetParentWindow(job->client, job, &parent) != 1) return JOB_SPOOLER;
        const API_Dialog *dialogs = PRINT_DialogApi();
        if (!dialogs || !dialogs->Open) return JOB_SPOOLER;
        job->dialogStatus = 0;
        const int opened = dialogs->Open(parent, job, &PRINT_DialogCallbacks, &job->request,
                                         &job->dialogStatus, DIALOG_EXCLUSIVE);
        if (opened == 1 && job->dialogStatus == DIALOG_STATUS_REFUSED) return JOB_DIALOG;
        if (opened == 1 && job->dialogStatus != DIALOG_STATUS_DONE) THR_Block(job->thread);
        return JOB_SPOOLER;
    }
    case JOB_SPOOLER:
        // Answered (or no dialog): chooses the spooler and begins the
        // document with its prolog. A job cancelled while its dialog waited
        // ends here, and takes the dialog and its request with it.
        if (job->cancel) return Cancelled(job, JOB_ABORT);
        job->request = nullptr;
        if (job->dialogAnswer == PRINT_ANSWER_CANCEL) return JOB_END;
        if (PRINT_OpenSpooler(job) != 1 || !(job->document = TEMP_OpenUnnamed())) {
            job->result = RC_FAIL;
            return JOB_ABORT;
        }
        job->ps.out = job->document;
        fputs("%!PS-Adobe-1.0\n%%Pages: (atend)\n%%EndComments\nsave\n", job->document);
        PS_WriteProlog(job->document);
        fputs("%%\n%%EndProlog\n", job->document);
        if (ferror(job->document)) {
            job->result = RC_FAIL;
            return JOB_ABORT;
        }
        return JOB_PAGES;
    case JOB_PAGES: {
        // The page loop runs on top of this step.
        auto *block = static_cast<PRINT_Job **>(MEM_Alloc(sizeof(PRINT_Job *)));
        if (!block) {
            job->result = RC_LOW_MEMORY;
            return JOB_ABORT;
        }
        *block = job;
        if (THR_PushStep(PRINT_PageStep, block) != 1) {
            job->result = RC_LOW_MEMORY;
            return JOB_ABORT;
        }
        return JOB_AFTER_PAGES;
    }
    case JOB_AFTER_PAGES:
        // The page loop has ended: a whole document goes to the spooler.
        return StartSending(job);
    case JOB_SEND:
        // The spooler reads the document, a block a step.
        return SendBlock(job);
    case JOB_END:
    case JOB_ABORT:
        // The spooler's end, the document, fonts; the client learns the
        // result.
        FinishJob(job);
        return THR_FINISHED;
    default:
        job->result = RC_FAIL;
        FinishJob(job);
        return THR_FINISHED;
    }
}

int PRINT_PageStep(int state, void **data) {
    PRINT_Job *job = JobOf(data);
    if (!job) return THR_FINISHED;
    switch (state) {
    case PAGE_SETUP:
        // Device, margins, paper and the header font.
        SetUpDevice(job);
        return PAGE_BEGIN;
    case PAGE_BEGIN: {
        // The view starts printing; every copy shares its context.
        if (job->cancel) return Cancelled(job, PAGE_ABORT);
        uint32_t flags =
            job->pageSelection == PRINT_PAGES_SELECTION ? PRINT_BEGIN_SELECTION : PRINT_BEGIN_ALL;
        flags |= PRINT_BEGIN_COLUMNS;
        void *context = nullptr;
        const int begun = job->viewApi->PrintBegin(job->view, flags, &context);
        if (begun <= 0) {
            // A view with nothing selected has nothing to print of it.
            if (begun == 0 && job->pageSelection == PRINT_PAGES_SELECTION)
                job->message = MSG_NOTHING_SELECTED;
            job->result = begun < 0 ? begun : RC_FAIL;
            return PAGE_ABORT;
        }
        job->viewContext = context;
        job->copy = 1;
        job->copies = std::clamp(job->copies, 1, int32_t(PRINT_MAX_COPIES));
        return PAGE_FIRST;
    }
    case PAGE_FIRST:
        // The first page of a copy.
        job->pageRow = job->pageSelection == PRINT_PAGES_RANGE ? job->firstPage : 1;
        if (job->pageRow < 1) job->pageRow = 1;
        job->pageColumn = 1;
        return PAGE_ONE;
    case PAGE_ONE: {
        // One page, added to the document.
        if (job->cancel) return Cancelled(job, PAGE_ABORT);
        int more = PRINT_MORE_ERROR;
        const int printed = PrintOnePage(job, &more);
        if (ferror(job->document)) {
            job->result = RC_FAIL;
            return PAGE_ABORT;
        }
        if (printed < 0) {
            job->result = printed;
            return PAGE_ABORT;
        }
        if (job->cancel) return Cancelled(job, PAGE_ABORT);
        if (more == PRINT_MORE_ERROR) {
            job->result = RC_FAIL;
            return PAGE_ABORT;
        }
        return NextPage(job, more);
    }
    case PAGE_COPY_END:
        // A copy is done: the next one, or the view ends printing.
        if (job->result == 1 && job->copy < job->copies) {
            ++job->copy;
            return PAGE_FIRST;
        }
        {
            const int ended = EndPrinting(job);
            if (ended < 0) {
                job->result = ended;
                return PAGE_ABORT;
            }
        }
        return PAGE_FINISHED;
    case PAGE_FINISHED:
    case PAGE_ABORT:
        // Done or given up: a context still open is ended.
        EndPrinting(job);
        return THR_FINISHED;
    default:
        job->result = RC_FAIL;
        EndPrinting(job);
        return THR_FINISHED;
    }
}
