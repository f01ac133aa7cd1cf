/*
 * Gathers the start-up choices from two places: the program's own words, parsed into MAIN_CmdLine,
 * and X resources, read into MAIN_AppResources. MAIN_ResetCommandLineDefaults has to run before
 * the first parse, because MAIN_ParseCommandLine writes just the flags whose words it meets and
 * leaves the rest as they were. MAIN_XtOptions turns further words into resource settings, and
 * MAIN_ReadAppResources then copies the settings, or the defaults listed here, into the record.
 */
#include "shell/cmdline.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <Xm/Xm.h>

#include "conductor/custom.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "runtime/str.h"

MainCommandLine MAIN_CmdLine;
MainAppResources MAIN_AppResources;

namespace {

// The pointer is kept and the text is not copied, so the string passed to MAIN_SetExecutableName
// must outlive every later use of the usage text.
const char *g_executableName = nullptr;

// A name set by the program wins over the customised one. The literal at the end guarantees a
// non-null string for the usage text's format.
const char *ExecutableName() {
    if (g_executableName != nullptr) return g_executableName;
    if (CM_Values.executableName != nullptr) return CM_Values.executableName;
    return "ostrel";
}

}  // namespace

void MAIN_SetExecutableName(const char *name) { g_executableName = name; }

// Zero means "not given" for most flags; colour, dithering and the default colormap start switched
// on instead. Calling this between the two passes would lose what pass 0 read from words the
// toolkit has since removed, such as "-font".
void MAIN_ResetCommandLineDefaults(void) {
    memset(&MAIN_CmdLine, 0, sizeof MAIN_CmdLine);
    MAIN_CmdLine.color = 1;
    MAIN_CmdLine.dither = 1;
    MAIN_CmdLine.defaultColormap = 1;
}

void MAIN_PrintUsage(void) {
    // This message is itself the format string and receives one string argument, so its text may
    // hold one %s and no other conversion. The option lines below go through "%s\n", where a
    // percent sign is plain text.
    fprintf(stderr, MSG_GetString(MSG_USAGE), ExecutableName());
    for (int line = 0; line < MSG_RUN_FIRST_OPTION_LINE.Length(); line++)
        fprintf(stderr, "%s\n", MSG_GetString(MSG_InRun(MSG_RUN_FIRST_OPTION_LINE, line)));
    fputc('\n', stderr);
    fflush(stderr);
    // The parser depends on this exit: it calls here when a value is missing and has no path of
    // its own for carrying on.
    exit(1);
}

void MAIN_ParseCommandLine(int argc, char **argv, int pass) {
    MainCommandLine &cl = MAIN_CmdLine;
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        // These words consume the word after them. Everything else is a switch that stands alone.
        bool takesValue = strcmp(word, "-colors") == 0 || strcmp(word, "-url") == 0 ||
                          strcmp(word, "-file") == 0 || strcmp(word, "-font") == 0 ||
                          strcmp(word, "-fn") == 0;
        if (takesValue) {
            // The value must be there: reading past the vector is never right.
            if (i + 1 >= argc) MAIN_PrintUsage();
            // Advancing i here keeps the value from being examined as an option: in "-url -8" the
            // "-8" becomes the URL and the depth stays unforced.
            const char *value = argv[++i];
            if (strcmp(word, "-colors") == 0) {
                cl.colorCount = atoi(value);
            } else if (strcmp(word, "-url") == 0 || strcmp(word, "-file") == 0) {
                STR_CopyN(cl.initialUrl, value, MAIN_URL_SIZE);
                // The buffer has 1025 bytes, so index 1024 is its last. Writing the terminator
                // there ends the string even when the value fills all 1024 characters before it.
                cl.initialUrl[MAIN_URL_SIZE] = '\0';
            } else {
                STR_CopyN(cl.fontName, value, MAIN_URL_SIZE);
                cl.fontName[MAIN_URL_SIZE] = '\0';
                // i already points at the value: for "ostrel -8 -font fixed" the index stored is
                // 3.
                cl.fontArgIndex = i;
            }
        } else if (strcmp(word, "-1") == 0) {
            cl.forcedDepth = 1;
            cl.color = 0;
        } else if (strcmp(word, "-gray") == 0) {
            cl.color = 0;
            cl.forcedDepth = 8;
        } else if (strcmp(word, "-8") == 0) {
            cl.forcedDepth = 8;
        } else if (strcmp(word, "-24") == 0) {
            // Forcing 24 bits also settles dithering, colour and the colormap. Words further on
            // can still change them: "-24 -default" ends with the default colormap, while
            // "-default -24" ends with a private one.
            cl.forcedDepth = 24;
            cl.dither = 0;
            cl.color = 1;
            cl.defaultColormap = 0;
        } else if (strcmp(word, "-default") == 0) {
            cl.defaultColormap = 1;
        } else if (strcmp(word, "-private") == 0) {
            cl.defaultColormap = 0;
        } else if (strcmp(word, "-noresources") == 0) {
            cl.minimalResources = 1;
        } else if (strcmp(word, "-dither") == 0) {
            cl.dither = 1;
            cl.color = 1;
        } else if (strcmp(word, "-debug") == 0) {
            cl.verbose = 1;
            cl.debug = 1;
        } else if (strcmp(word, "-verbose") == 0) {
            cl.verbose = 1;
        } else if (pass != 0) {
            // Pass 0 drops an unknown word without a message, because it may belong to the
            // toolkit. Its value, if it has one, is then looked at as a word in its own right.
            MAIN_PrintUsage();
        }
    }
    // Verbose output is switched on here but not off, so a parse without the word leaves an
    // earlier setting alone.
    if (cl.verbose) MAIN_SetVerbose(1);
}

// XrmoptionSepArg entries take the next word as the resource's value; XrmoptionNoArg entries carry
// a fixed value, so "-ngh" alone sets useGlobalHistory to "False". "-fn" is also known to the
// parser above, which can read it before the toolkit removes it.
XrmOptionDescRec MAIN_XtOptions[MAIN_XT_OPTION_COUNT] = {
    {(char *)"-fn", (char *)"*fontList", XrmoptionSepArg, nullptr},
    {(char *)"-ft", (char *)"*XmText*fontList", XrmoptionSepArg, nullptr},
    {(char *)"-fm", (char *)"*menubar*fontList", XrmoptionSepArg, nullptr},
    {(char *)"-home", (char *)"*homeDocument", XrmoptionSepArg, nullptr},
    {(char *)"-ngh", (char *)"*useGlobalHistory", XrmoptionNoArg, (XPointer) "False"},
    {(char *)"-tmpdir", (char *)"*tmpDirectory", XrmoptionSepArg, nullptr},
    {(char *)"-dil", (char *)"*delayImageLoads", XrmoptionNoArg, (XPointer) "True"},
    {(char *)"-ics", (char *)"*imageCacheSize", XrmoptionSepArg, nullptr},
    {(char *)"-dcs", (char *)"*documentCacheSize", XrmoptionSepArg, nullptr},
};

// Size and offset come from the record itself, so moving a field needs no change here. The type
// named must match the field's C type, since the toolkit writes a value of that type straight to
// the offset.
#define RES(name, cls, type, field, deftype, def)                                        \
    {                                                                                    \
        (char *)name, (char *)cls, (char *)type, sizeof(MAIN_AppResources.field),        \
            (Cardinal)offsetof(MainAppResources, field), (char *)deftype, (XtPointer)def \
    }

// The row count must equal MAIN_APP_RESOURCE_COUNT, or the array ends in zeroed rows the toolkit
// would still read. httpProxy and newsProxy share the class ProxyGateway, so one setting by class
// reaches both. A null default leaves the string field null for its readers to handle.
XtResource MAIN_AppResourceList[MAIN_APP_RESOURCE_COUNT] = {
    RES("foreground", "Foreground", XtRPixel, foreground, XtRString, XtDefaultForeground),
    RES("background", "Background", XtRPixel, background, XtRString, XmDEFAULT_BACKGROUND),
    RES("windowBackgroundColor", "WindowBackgroundColor", XtRPixel, windowBackgroundColor,
        XtRString, "#afafafafafaf"),
    RES("anchorColor", "AnchorColor", XtRPixel, anchorColor, XtRString, "#00000000b0b0"),
    RES("visitedAnchorColor", "VisitedAnchorColor", XtRPixel, visitedAnchorColor, XtRString,
        "#272705055b5b"),
    RES("activeAnchorColor", "ActiveAnchorColor", XtRPixel, activeAnchorColor, XtRString,
        "#ffff00000000"),
    RES("anchorStyle", "AnchorStyle", XtRInt, anchorStyle, XtRString, "0"),
    RES("useDefaultColormap", "UseDefaultColormap", XtRBoolean, useDefaultColormap, XtRString,
        "True"),
    RES("ditherColors", "DitherColors", XtRBoolean, ditherColors, XtRString, "True"),
    RES("defaultWidth", "DefaultWidth", XtRInt, defaultWidth, XtRString, "700"),
    RES("defaultHeight", "DefaultHeight", XtRInt, defaultHeight, XtRString, "600"),
    RES("homeDocument", "HomeDocument", XtRString, homeDocument, XtRString, nullptr),
    RES("tmpDirectory", "TmpDirectory", XtRString, tmpDirectory, XtRString, nullptr),
    RES("httpProxy", "ProxyGateway", XtRString, httpProxy, XtRString, nullptr),
    RES("gopherProxy", "GopherProxyGateway", XtRString, gopherProxy, XtRString, nullptr),
    RES("ftpProxy", "FtpProxyGateway", XtRString, ftpProxy, XtRString, nullptr),
    RES("newsProxy", "ProxyGateway", XtRString, newsProxy, XtRString, nullptr),
    RES("proxyOverrides", "ProxyOverrides", XtRString, proxyOverrides, XtRString, nullptr),
    RES("useWindowGravity", "UseWindowGravity", XtRString, useWindowGravity, XtRString, "Guess"),
    RES("delayImageLoads", "DelayImageLoads", XtRBoolean, delayImageLoads, XtRString, "False"),
    RES("showToolBar", "ShowToolBar", XtRBoolean, showToolBar, XtRString, "True"),
    RES("showURLBar", "ShowURLBar", XtRBoolean, showURLBar, XtRString, "True"),
    RES("showStatusBar", "ShowStatusBar", XtRBoolean, showStatusBar, XtRString, "True"),
    RES("showMenuBar", "ShowMenuBar", XtRBoolean, showMenuBar, XtRString, "True"),
    RES("font", "Font", XtRString, font, XtRString, ""),
    RES("plainFont", "PlainFont", XtRString, plainFont, XtRString, ""),
    RES("textFont", "TextFont", XtRString, textFont, XtRString, ""),
    RES("prefsDirectory", "PrefsDirectory", XtRString, prefsDirectory, XtRString, nullptr),
    RES("documentCacheSize", "DocumentCacheSize", XtRInt, documentCacheSize, XtRString, "4"),
    RES("imageCacheSize", "ImageCacheSize", XtRInt, imageCacheSize, XtRString, "50"),
    RES("historyExpireDays", "HistoryExpireDays", XtRInt, historyExpireDays, XtRString, "10"),
    RES("visitationHorizon", "VisitationHorizon", XtRInt, visitationHorizon, XtRString, "1"),
    RES("colorLimit", "ColorLimit", XtRInt, colorLimit, XtRString, "75"),
    RES("scrollbarSize", "ScrollbarSize", XtRInt, scrollbarSize, XtRString, "18"),
};

#undef RES

// No overriding arguments are passed, so each field comes from the resource database or from the
// default in its row.
void MAIN_ReadAppResources(Widget shell) {
    XtGetApplicationResources(shell, &MAIN_AppResources, MAIN_AppResourceList,
                              MAIN_APP_RESOURCE_COUNT, nullptr, 0);
}
