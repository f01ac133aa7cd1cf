// The progress stack, the status line and the activity globe of a browser
// window.
#include "ui/windows/progress.h"

#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "conductor/window.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "ui/windows/commands.h"
#include "ui/windows/pictures.h"
#include "ui/windows/planui.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

enum {
    BUSY_LEVEL = 2,  // levels above this count as busy
    STIPPLE_WIDTH = 100,
    STIPPLE_HEIGHT = 10,
    STATUS_FRAME_MS = 40,  // the line is drawn at once, or a load's text shown, once a frame
    // The document area keeps this much height however many lines the
    // status line takes.
    STATUS_DOCUMENT_KEPT = 60,
    STATUS_SHRINK_MS = 500,  // how long lines no longer needed stay
};

Pixmap g_globe[WAIT_GLOBE_FRAMES];  // 0: not built yet
bool g_globeLoaded;
Widget g_globeShell;  // what the frames are built for

// Made at the first draw of any bar, for every window after it.
GC g_progressGC;
Pixmap g_stipple;
int16_t g_areaWidth;
int16_t g_areaHeight;

bool Unspecified(Pixmap pixmap) { return pixmap == XmUNSPECIFIED_PIXMAP || pixmap == None; }

WaitEntry *Top(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    return ui ? ui->waitTop : nullptr;
}

// Clamps a percentage computed in 64 bits to what the bar can show.
int Clamp(int64_t value, int low, int high) {
    return value < low ? low : value > high ? high : static_cast<int>(value);
}

void StoreRange(Plan *window, int start, int end, int scale) {
    WaitEntry *entry = Top(window);
    if (!entry) return;
    if (start < 0) start = 0;
    if (start >= 100) start = 99;
    if (entry->next) start = Clamp(WAIT_MapProgress(entry->next, start), 0, 99);
    if (end < start || end > 100) end = 100;
    entry->start = start;
    entry->end = end;
    entry->scale = scale == 0 ? 1 : scale;
    entry->current = 0;
}

XtIntervalId g_statusTimer;  // 0: no status line waits to be shown
int64_t g_statusShownAt = INT64_MIN / 2;

void ShowStatusLines(XtPointer, XtIntervalId *) {
    g_statusTimer = 0;
    g_statusShownAt = STR_NowMilliseconds();
    for (Plan *window = PLAN_First(); window; window = window->next)
        if (WIN_UI(window)) STATUS_Refresh(window);
}

// The line shows the load's text at the next turn of the event loop, and a
// frame after the last time it did when that is later: the steps of a
// page's many image loads change it several times a turn, and each drawing
// is a message to the display that wakes it.
void RefreshSoon(Plan *window) {
    const WinDisplay *display = WIN_Display();
    if (!display || !display->app) {
        STATUS_Refresh(window);
        return;
    }
    if (g_statusTimer) return;
    const int64_t since = STR_NowMilliseconds() - g_statusShownAt;
    const unsigned long wait =
        since >= 0 && since < STATUS_FRAME_MS ? (unsigned long)(STATUS_FRAME_MS - since) : 0;
    g_statusTimer = XtAppAddTimeOut(display->app, wait, ShowStatusLines, nullptr);
}

// A busy entry shows through the override text, which it clears.
void ClearOverrideOrRefresh(Plan *window, int level) {
    PlanUI *ui = WIN_UI(window);
    if (ui && level > BUSY_LEVEL) ui->statusText[0] = '\0';
    RefreshSoon(window);
}

Pixmap BuildGlobeFrame(Widget applicationShell, int index);

// Copies a globe frame into the window's globe area, built on first use.
void CopyFrame(Plan *window, int index) {
    PlanUI *ui = WIN_UI(window);
    PlanWidgets *w = ui ? ui->widgets : nullptr;
    const WinDisplay *display = WIN_Display();
    if (!w || !w->globeArea || !display || !ui->barGC) return;
    Window area = XtWindow(w->globeArea);
    if (!area) return;
    if (!g_globe[index]) g_globe[index] = BuildGlobeFrame(g_globeShell, index);
    Pixmap frame = g_globe[index];
    if (Unspecified(frame)) return;
    XCopyArea(display->display, frame, area, ui->barGC, 0, 0, WAIT_GLOBE_SIZE, WAIT_GLOBE_SIZE, 0,
              0);
}

// The 100 x 10 stipple: every row ten runs of 8 set and 2 clear pixels.
Pixmap MakeStipple(Display *display, Window root) {
    static unsigned char bits[STIPPLE_HEIGHT][(STIPPLE_WIDTH + 7) / 8];
    memset(bits, 0, sizeof bits);
    for (int y = 0; y < STIPPLE_HEIGHT; ++y)
        for (int x = 0; x < STIPPLE_WIDTH; ++x)
            if (x % 10 < 8) bits[y][x / 8] |= static_cast<unsigned char>(1u << (x % 8));
    return XCreateBitmapFromData(display, root, reinterpret_cast<char *>(bits), STIPPLE_WIDTH,
                                 STIPPLE_HEIGHT);
}

}  // namespace

int64_t WAIT_MapProgress(const WaitEntry *entry, int64_t units) {
    if (!entry) return 0;
    const int64_t scale = entry->scale ? entry->scale : 1;
    return units * (static_cast<int64_t>(entry->end) - entry->start) / scale + entry->start;
}

// ---- globe ----

namespace {

// Builds one globe frame (a picture file of the installation, else the
// built-in one); XmUNSPECIFIED_PIXMAP when neither can be made.
Pixmap BuildGlobeFrame(Widget applicationShell, int index) {
    const WinShellServices *shell = WIN_Shell();
    const WinDisplay *display = WIN_Display();
    Pixel previous = 0;
    if (shell->SetNoneColor && display) previous = shell->SetNoneColor(display->background);
    char name[32];
    snprintf(name, sizeof name, "globe%02d.xpm", index + 1);
    Pixmap frame = shell->PixmapFromFile ? shell->PixmapFromFile(applicationShell, name)
                                         : XmUNSPECIFIED_PIXMAP;
    if (Unspecified(frame) && shell->PixmapFromData)
        frame = shell->PixmapFromData(applicationShell, const_cast<char **>(WIN_GlobeXpm[index]));
    if (shell->SetNoneColor && display) shell->SetNoneColor(previous);
    return frame ? frame : XmUNSPECIFIED_PIXMAP;
}

}  // namespace

void WAIT_Init(Widget applicationShell) {
    // Frames are built as they are first shown: most sessions start
    // without turning the globe, and each picture costs the display
    // a round trip per colour.
    g_globeShell = applicationShell;
    for (Pixmap &frame : g_globe) frame = 0;
    g_globeLoaded = true;
}

void WAIT_AnimateGlobe(Plan *window, int on) {
    PlanUI *ui = WIN_UI(window);
    if (!ui || window->type != PLAN_TYPE_BROWSER) return;
    if (on) {
        ui->globeSuspended = 0;
        const WinDisplay *display = WIN_Display();
        if (ui->waitTop && !ui->globeTimer && display && display->app)
            ui->globeTimer =
                XtAppAddTimeOut(display->app, WAIT_GLOBE_MILLISECONDS, WAIT_GlobeTick, window);
        return;
    }
    if (ui->globeTimer) {
        XtRemoveTimeOut(ui->globeTimer);
        ui->globeTimer = 0;
        ui->globeFrame = 0;
        CopyFrame(window, 0);
    }
}

void WAIT_GlobeTick(XtPointer client, XtIntervalId *) {
    auto *window = static_cast<Plan *>(client);
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    const WinDisplay *display = WIN_Display();
    if (ui->globeSuspended || !ui->waitTop || !display) {
        ui->globeTimer = 0;
        return;
    }
    ui->globeFrame = static_cast<int16_t>((ui->globeFrame + 1) % WAIT_GLOBE_FRAMES);
    CopyFrame(window, ui->globeFrame);
    ui->globeTimer = XtAppAddTimeOut(display->app, WAIT_GLOBE_MILLISECONDS, WAIT_GlobeTick, window);
}

void WAIT_SuspendGlobe(Plan *window, int flag) {
    if (WIN_UI(window)) WIN_UI(window)->globeSuspended = static_cast<int16_t>(flag);
}

void WAIT_ExposeGlobe(Widget, XtPointer client, XtPointer) {
    auto *window = static_cast<Plan *>(client);
    if (WIN_UI(window)) CopyFrame(window, WIN_UI(window)->globeFrame);
}

// ---- the stack ----

void WAIT_Push(Plan *window, int level, const ShownText *shown) {
    if (!g_globeLoaded && WIN_Display()) WAIT_Init(WIN_Display()->applicationShell);
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    auto *entry = static_cast<WaitEntry *>(MEM_Calloc(1, sizeof(WaitEntry)));
    if (!entry) return;
    WaitEntry *parent = ui->waitTop;
    const char *text = shown ? shown->c_str() : parent && parent->text ? parent->text : "";
    const size_t length = strlen(text);
    entry->text = static_cast<char *>(MEM_Alloc(length + 1));
    if (!entry->text) {
        MEM_Free(entry);
        return;
    }
    memcpy(entry->text, text, length + 1);
    if (level == -1) level = parent ? parent->level : 1;
    else if (parent && parent->level > level) level = parent->level;
    entry->level = level;
    entry->next = parent;
    ui->waitTop = entry;
    StoreRange(window, 0, 100, 1);
    WAIT_Redraw(window);
    if (!parent || parent->level != level) WIN_RefreshControls(window);
    PLAN_SyncViewMode(window);
}

void WAIT_Pop(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    WaitEntry *entry = ui ? ui->waitTop : nullptr;
    if (!entry) return;
    const int level = entry->level;
    ui->waitTop = entry->next;
    MEM_Free(entry->text);
    MEM_Free(entry);
    WAIT_Redraw(window);
    if (!ui->waitTop || ui->waitTop->level != level) WIN_RefreshControls(window);
    PLAN_SyncViewMode(window);
}

void WAIT_FreeStack(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    while (ui && ui->waitTop) {
        WaitEntry *entry = ui->waitTop;
        ui->waitTop = entry->next;
        MEM_Free(entry->text);
        MEM_Free(entry);
    }
}

void WAIT_SetRange(Plan *window, int start, int end, int scale) {
    WaitEntry *entry = Top(window);
    if (!entry) return;
    StoreRange(window, start, end, scale);
    WAIT_DrawProgress(window, Clamp(WAIT_MapProgress(entry, entry->current), -1, 100));
}

void WAIT_Advance(Plan *window, int units) {
    WaitEntry *entry = Top(window);
    if (!entry) return;
    const int64_t before = WAIT_MapProgress(entry, entry->current);
    const int64_t after = WAIT_MapProgress(entry, units);
    if (after <= before) return;
    WAIT_DrawProgress(window, Clamp(after, -1, 100));
    entry->current = units;
}

void WAIT_SetText(Plan *window, int level, const ShownText &shown) {
    WaitEntry *entry = Top(window);
    if (!entry) return;
    const char *text = shown.c_str();
    const size_t length = strlen(text);
    bool fits = length <= strlen(entry->text);
    if (!fits) {
        // Out of memory the entry keeps its old text.
        auto *bigger = static_cast<char *>(MEM_Alloc(length + 1));
        if (bigger) {
            MEM_Free(entry->text);
            entry->text = bigger;
            fits = true;
        }
    }
    if (fits) memcpy(entry->text, text, length + 1);
    if (level != -1) entry->level = level;
    ClearOverrideOrRefresh(window, entry->level);
}

void WAIT_SetLevel(Plan *window, int level, int count) {
    WaitEntry *top = Top(window);
    if (!top) return;
    for (WaitEntry *entry = top; entry && count > 0; entry = entry->next, --count)
        entry->level = level;
    ClearOverrideOrRefresh(window, top->level);
}

int WAIT_GetLevel(Plan *window) {
    WaitEntry *entry = Top(window);
    return entry ? entry->level : 0;
}

bool WAIT_IsBusy(Plan *window) { return WAIT_GetLevel(window) > BUSY_LEVEL; }

void WAIT_Redraw(Plan *window) {
    WaitEntry *entry = Top(window);
    if (entry) {
        WAIT_DrawProgress(window, Clamp(WAIT_MapProgress(entry, entry->current), -1, 100));
        ClearOverrideOrRefresh(window, entry->level);
        WAIT_SetStopSensitive(window, 1);
        WAIT_AnimateGlobe(window, 1);
    } else {
        WAIT_DrawProgress(window, -1);
        RefreshSoon(window);
        // A refresh or client pull that waits can still be stopped.
        WAIT_SetStopSensitive(window, PLAN_RefreshPending(window));
        WAIT_AnimateGlobe(window, 0);
    }
}

void WAIT_SetStopSensitive(Plan *window, int sensitive) {
    PlanWidgets *w = WIN_Widgets(window);
    if (w && w->tbStop) XtSetSensitive(w->tbStop, sensitive ? True : False);
}

// ---- the status line ----

namespace {

// A text longer than the override holds keeps both its ends, joined by "...":
// an address's end tells as much as its start.
void KeepBothEnds(const char *text, char (&kept)[WIN_STATUS_SIZE]) {
    const size_t length = strlen(text), room = sizeof kept - 1;
    if (length <= room) {
        memcpy(kept, text, length + 1);
        return;
    }
    const size_t tail = (room - 3) / 2, head = room - 3 - tail;
    memcpy(kept, text, head);
    memcpy(kept + head, "...", 3);
    memcpy(kept + head + 3, text + length - tail, tail + 1);
}

void SetOverride(Plan *window, const ShownText &shown, int hint) {
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    const char *text = shown.c_str();
    if (text[0]) {
        char kept[WIN_STATUS_SIZE];
        KeepBothEnds(text, kept);
        if (strcmp(kept, ui->statusText) == 0 && ui->statusHint == hint) return;
        memcpy(ui->statusText, kept, sizeof kept);
    } else {
        ui->statusText[0] = '\0';
    }
    ui->statusHint = hint;
    STATUS_Refresh(window);
}

}  // namespace

void STATUS_SetText(Plan *window, const ShownText &text) { SetOverride(window, text, 0); }

void STATUS_ShowText(Plan *window, const ShownText &text) { SetOverride(window, text, 0); }

void STATUS_ShowHint(Plan *window, const ShownText &text) { SetOverride(window, text, 1); }

int STATUS_RefreshPending(void) { return g_statusTimer ? 1 : 0; }

const char *STATUS_CurrentText(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    if (!ui) return "";
    if (ui->statusText[0]) return ui->statusText;
    return ui->waitTop && ui->waitTop->text ? ui->waitTop->text : "";
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A pointer's text: one word, after an optional "Label: ".
bool OneWord(const std::string &text) {
    const size_t label = text.find(": ");
    const size_t word = label == std::string::npos ? 0 : label + 2;
    for (size_t at = word; at < text.size(); ++at)
        if (Blank(text[at])) return false;
    return true;
}

// The most characters of `text` from its start (at least 1) that fit.
size_t FittingPrefix(const std::string &text, int width,
                     const std::function<int(const std::string &)> &measure) {
    // Every character takes a pixel at least: a line holds no more
    // characters than it has pixels.
    size_t low = 1, high = std::min(text.size(), static_cast<size_t>(width > 1 ? width : 1));
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (measure(text.substr(0, mid)) <= width) low = mid;
        else high = mid - 1;
    }
    return low;
}

// A pointer's text cut in its middle, with "...", to fit: the word after
// its label loses its middle, so that both ends of an address show, the
// label whole while it leaves room for them; else the whole text is cut.
std::string CutInMiddle(const std::string &text, int width,
                        const std::function<int(const std::string &)> &measure) {
    const size_t label = text.find(": ");
    size_t word = label == std::string::npos ? 0 : label + 2;
    const size_t least = 8;  // of the word: four characters of each end
    if (word > 0 && (text.size() - word <= least ||
                     measure(text.substr(0, word) + text.substr(word, least / 2) + "..." +
                             text.substr(text.size() - least / 2)) > width))
        word = 0;
    const std::string prefix = text.substr(0, word), rest = text.substr(word);
    auto kept = [&](size_t n) {
        const size_t head = n - n / 2;
        return prefix + rest.substr(0, head) + "..." + rest.substr(rest.size() - n / 2);
    };
    size_t low = 0, high = std::min(rest.size() - 1, static_cast<size_t>(width > 0 ? width : 0));
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (measure(kept(mid)) <= width) low = mid;
        else high = mid - 1;
    }
    return kept(low);
}

}  // namespace

std::vector<std::string> STATUS_Lines(const std::string &text, int width, int maxLines,
                                      const std::function<int(const std::string &)> &measure) {
    // Every character takes a pixel at least: a text longer than the line
    // has pixels is not measured whole.
    const auto fits = [&](const std::string &line) {
        return line.size() <= static_cast<size_t>(width > 0 ? width : 0) && measure(line) <= width;
    };
    if (text.empty() || fits(text)) return {text};
    if (OneWord(text)) return {CutInMiddle(text, width, measure)};
    if (maxLines < 1) maxLines = 1;
    // Lines beyond the room are not made: a text of any length costs no
    // more than the lines the window can show.
    const size_t most = static_cast<size_t>(maxLines);
    std::vector<std::string> lines;
    std::string line;
    for (size_t at = 0; at < text.size() && lines.size() <= most;) {
        if (Blank(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !Blank(text[end])) ++end;
        std::string word = text.substr(at, end - at);
        at = end;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (fits(longer)) {
            line = longer;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        while (lines.size() <= most && !fits(word)) {
            const size_t taken = FittingPrefix(word, width, measure);
            lines.push_back(word.substr(0, taken));
            word.erase(0, taken);
        }
        line = word;
    }
    if (!line.empty() && lines.size() <= most) lines.push_back(line);
    if (lines.size() > static_cast<size_t>(maxLines)) {
        // The window has no room for more: the last line says that it goes on.
        lines.resize(static_cast<size_t>(maxLines));
        std::string &last = lines.back();
        while (!last.empty() && !fits(last + "...")) last.pop_back();
        last += "...";
    }
    return lines;
}

namespace {

void TellGeometry(XtPointer client, XtIntervalId *) {
    auto *window = static_cast<Plan *>(client);
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    ui->statusGeometryTimer = 0;
    WIN_TellViewGeometry(window);
}

void ShrinkStatus(XtPointer client, XtIntervalId *) {
    auto *window = static_cast<Plan *>(client);
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    ui->statusShrinkTimer = 0;
    MEM_Free(ui->shownStatus);
    ui->shownStatus = nullptr;
    ui->statusShrinkNow = 1;
    STATUS_Refresh(window);
    ui->statusShrinkNow = 0;
}

// The label's text as the lines that fit its width, the status bar as
// high as they need (the document area keeps the rest); one that needs
// fewer lines than it has gives them back a moment later.
XmString LaidOutLabel(Plan *window, PlanUI *ui, PlanWidgets *w, const char *text) {
    XmFontList fonts = nullptr;
    Dimension width = 0, marginWidth = 0, marginLeft = 0, marginRight = 0;
    XtVaGetValues(w->statusLabel, XmNfontList, &fonts, XmNwidth, &width, XmNmarginWidth,
                  &marginWidth, XmNmarginLeft, &marginLeft, XmNmarginRight, &marginRight, nullptr);
    const bool managed = w->statusForm && XtIsManaged(w->statusForm) && w->htmlForm;
    auto compound = [](const std::string &line) {
        return XmStringCreateLtoR(const_cast<char *>(line.c_str()),
                                  const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    };
    if (!fonts || !managed) return compound(text);
    auto measure = [&](const std::string &line) {
        XmString string = compound(line);
        const int wide = XmStringWidth(fonts, string);
        XmStringFree(string);
        return wide;
    };
    const int room = static_cast<int>(width) - 2 * marginWidth - marginLeft - marginRight;
    Dimension formHeight = 0, documentHeight = 0;
    XtVaGetValues(w->statusForm, XmNheight, &formHeight, nullptr);
    XtVaGetValues(w->htmlForm, XmNheight, &documentHeight, nullptr);
    XmString one = compound("Ag");
    const int lineHeight = XmStringHeight(fonts, one);
    XmStringFree(one);
    const int spare = formHeight + documentHeight - STATUS_DOCUMENT_KEPT - WIN_STATUS_HEIGHT;
    // A hint keeps to one line: the pointer's moves never move the page.
    const bool hint = ui->statusText[0] && ui->statusHint;
    const int maxLines = hint ? 1 : 1 + (spare > 0 && lineHeight > 0 ? spare / lineHeight : 0);
    const std::vector<std::string> lines = STATUS_Lines(text, room, maxLines, measure);
    std::string joined;
    for (const std::string &line : lines) joined += (joined.empty() ? "" : "\n") + line;
    const int wanted = WIN_STATUS_HEIGHT + static_cast<int>(lines.size() - 1) * lineHeight;
    const WinDisplay *display = WIN_Display();
    if (wanted < formHeight && !ui->statusShrinkNow && display && display->app) {
        if (!ui->statusShrinkTimer)
            ui->statusShrinkTimer =
                XtAppAddTimeOut(display->app, STATUS_SHRINK_MS, ShrinkStatus, window);
    } else if (wanted != formHeight) {
        // The window keeps its size: the document area gives the room.
        unsigned char policy = XmRESIZE_ANY;
        XtVaGetValues(w->mainForm, XmNresizePolicy, &policy, nullptr);
        XtVaSetValues(w->mainForm, XmNresizePolicy, XmRESIZE_NONE, nullptr);
        XtVaSetValues(w->statusForm, XmNheight, static_cast<Dimension>(wanted), nullptr);
        XtVaSetValues(w->mainForm, XmNresizePolicy, policy, nullptr);
        if (!ui->statusGeometryTimer && display && display->app)
            ui->statusGeometryTimer = XtAppAddTimeOut(display->app, 0, TellGeometry, window);
    }
    if (wanted >= formHeight && ui->statusShrinkTimer) {
        XtRemoveTimeOut(ui->statusShrinkTimer);
        ui->statusShrinkTimer = 0;
    }
    return compound(joined);
}

}  // namespace

void STATUS_FormResized(Widget, XtPointer client, XEvent *event, Boolean *) {
    auto *window = static_cast<Plan *>(client);
    PlanUI *ui = WIN_UI(window);
    if (!ui || event->type != ConfigureNotify || !ui->shownStatus) return;
    const int width = event->xconfigure.width, height = event->xconfigure.height;
    if (width == ui->statusLaidWidth && height == ui->statusLaidHeight) return;
    MEM_Free(ui->shownStatus);
    ui->shownStatus = nullptr;
    ui->statusShrinkNow = 1;
    STATUS_Refresh(window);
    ui->statusShrinkNow = 0;
}

void STATUS_Refresh(Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    if (!w || !w->statusLabel || !XtIsWidget(w->statusLabel) || !XtWindow(w->statusLabel)) return;
    // A line that already shows this text is not set and drawn again: the
    // steps of every image's load tell the same texts over and over. Only
    // here is the label set, so the text last set is the one shown.
    PlanUI *ui = WIN_UI(window);
    const char *text = STATUS_CurrentText(window);
    if (ui && ui->shownStatus && strcmp(ui->shownStatus, text) == 0) return;
    XmString label = ui ? LaidOutLabel(window, ui, w, text) : nullptr;
    if (!label) return;
    if (ui && w->mainForm) {
        Dimension width = 0, height = 0;
        XtVaGetValues(w->mainForm, XmNwidth, &width, XmNheight, &height, nullptr);
        ui->statusLaidWidth = width;
        ui->statusLaidHeight = height;
    }
    XtVaSetValues(w->statusLabel, XmNlabelString, label, nullptr);
    if (ui) {
        MEM_Free(ui->shownStatus);
        ui->shownStatus = STR_Dup(text);
    }
    // Drawing the label at once waits a round trip to the display, and a
    // page of many images changes the line several times for each image:
    // at most one such wait a frame. A change within the frame is drawn
    // when its exposure reaches the event loop, between two steps.
    static int64_t lastForced = INT64_MIN / 2;
    const int64_t now = STR_NowMilliseconds();
    if (now - lastForced >= STATUS_FRAME_MS) {
        lastForced = now;
        XmUpdateDisplay(w->statusLabel);
    }
    XmStringFree(label);
}

// ---- the bar ----

void WAIT_DrawProgress(Plan *window, int percent) {
    PlanUI *ui = WIN_UI(window);
    if (!ui || window->type != PLAN_TYPE_BROWSER || !ui->viewParents || !ui->viewParents[0]) return;
    PlanWidgets *w = ui->widgets;
    const WinDisplay *display = WIN_Display();
    if (!w || !w->waitArea || !display) return;
    Window area = XtWindow(w->waitArea);
    if (!area) return;
    if (!g_progressGC) {
        g_stipple = MakeStipple(display->display, RootWindowOfScreen(XtScreen(w->waitArea)));
        XGCValues values;
        values.foreground = ui->barForeground;
        values.background = ui->barBackground;
        values.fill_style = FillOpaqueStippled;
        values.stipple = g_stipple;
        values.graphics_exposures = False;
        g_progressGC = XCreateGC(
            display->display, area,
            GCForeground | GCBackground | GCFillStyle | GCStipple | GCGraphicsExposures, &values);
        Dimension width = 0, height = 0;
        XtVaGetValues(w->waitArea, XmNwidth, &width, XmNheight, &height, nullptr);
        g_areaWidth = static_cast<int16_t>(width);
        g_areaHeight = static_cast<int16_t>(height);
    }
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // Each image's load pushes and pops an entry and redraws the bar: the
    // same bar is not drawn again (an exposure of one above 2 % redraws it).
    if (percent == ui->lastPercent && (percent == 0 || percent > 2)) return;
    const int filled = g_areaWidth * percent / 100;
    if (filled > 0)
        XFillRectangle(display->display, area, g_progressGC, 0, 0, static_cast<unsigned>(filled),
                       static_cast<unsigned>(g_areaHeight));
    if (percent < ui->lastPercent) {
        const int x = filled + (percent > 0 ? 1 : 0);
        XClearArea(display->display, area, x, 0, 0, static_cast<unsigned>(g_areaHeight), False);
    }
    ui->lastPercent = percent;
}

void WAIT_ExposeProgress(Widget, XtPointer client, XtPointer) {
    auto *window = static_cast<Plan *>(client);
    PlanUI *ui = WIN_UI(window);
    if (ui && ui->waitTop && ui->lastPercent > 2) {
        // The exposure cleared the bar: it is drawn whole again.
        const int percent = ui->lastPercent;
        ui->lastPercent = -1;
        WAIT_DrawProgress(window, percent);
    }
}
