// The command line, the X Toolkit option table and the application
// resources: the start-up choices made before any preferences file is read.
#ifndef OSTREL_SHELL_CMDLINE_H
#define OSTREL_SHELL_CMDLINE_H

#include <X11/Intrinsic.h>
#include <X11/Xresource.h>

enum { MAIN_URL_SIZE = 1024 };

// The flags of the command line (one process-wide record).
struct MainCommandLine {
    int colorCount;  // "-colors": read, never used
    // One character more than a URL may have: a longer value is kept long
    // enough for the load to refuse it, never cut to a URL that fits.
    char initialUrl[MAIN_URL_SIZE + 1];
    char fontName[MAIN_URL_SIZE + 1];
    int fontArgIndex;      // index of the "-font"/"-fn" value word
    int forcedDepth;       // 0 none, else 1, 8 or 24
    int color;             // colour display
    int dither;            // dither images
    int defaultColormap;   // use the default colormap
    int minimalResources;  // "-noresources"
    int verbose;
    int debug;
};
extern MainCommandLine MAIN_CmdLine;

// Sets every flag to its default.
void MAIN_ResetCommandLineDefaults(void);

// Reads the words from index 1. Pass 0 runs before the display is opened and
// skips words it does not know; pass 1 runs after the X Toolkit removed its
// own words, and an unknown word there prints the usage text and exits 1. A
// value option without its value prints the usage text and exits 1 in either
// pass.
void MAIN_ParseCommandLine(int argc, char **argv, int pass);

// Prints the usage text on standard error and exits with status 1.
[[noreturn]] void MAIN_PrintUsage(void);

// The name the usage text shows; by default the customised executable name.
void MAIN_SetExecutableName(const char *name);

// The option table handed to the display opening (nine entries).
enum { MAIN_XT_OPTION_COUNT = 9 };
extern XrmOptionDescRec MAIN_XtOptions[MAIN_XT_OPTION_COUNT];

// The application resources, read once after the shell is created.
struct MainAppResources {
    Pixel foreground;
    Pixel background;
    Pixel windowBackgroundColor;
    Pixel anchorColor;
    Pixel visitedAnchorColor;
    Pixel activeAnchorColor;
    int anchorStyle;
    Boolean useDefaultColormap;
    Boolean ditherColors;
    int defaultWidth;
    int defaultHeight;
    String homeDocument;
    String tmpDirectory;
    String httpProxy;
    String gopherProxy;
    String ftpProxy;
    String newsProxy;
    String proxyOverrides;
    String useWindowGravity;
    Boolean delayImageLoads;
    Boolean showToolBar;
    Boolean showURLBar;
    Boolean showStatusBar;
    Boolean showMenuBar;
    String font;
    String plainFont;
    String textFont;
    String prefsDirectory;
    int documentCacheSize;
    int imageCacheSize;
    int historyExpireDays;
    int visitationHorizon;
    int colorLimit;
    int scrollbarSize;
};
extern MainAppResources MAIN_AppResources;

enum { MAIN_APP_RESOURCE_COUNT = 34 };
extern XtResource MAIN_AppResourceList[MAIN_APP_RESOURCE_COUNT];

// Reads the 34 resources of the shell widget into MAIN_AppResources.
void MAIN_ReadAppResources(Widget shell);

#endif
