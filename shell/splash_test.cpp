#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include <X11/Shell.h>
#include <Xm/Form.h>

#include "conductor/prefs.h"
#include "runtime/startlog.h"
#include "shell/splash.h"
#include "testing/process.h"
#include "testing/program/shell_app.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

// Last: its min and max macros would break the C++ headers.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

TEST(Splash, GeometryCentresThePictureWithItsMargin) {
    const struct {
        int screenWidth, screenHeight, width, height;
        const char *geometry;
    } cases[] = {
        {1024, 768, 378, 270, "388x280+318+244"},
        {1280, 1024, 378, 270, "388x280+446+372"},
        {800, 600, 61, 41, "71x51+365+275"},
    };
    for (const auto &c : cases) {
        char geometry[64];
        SPLASH_Geometry(geometry, sizeof geometry, c.screenWidth, c.screenHeight, c.width,
                        c.height);
        EXPECT_STREQ(geometry, c.geometry);
    }
}

class SplashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_EQ(PREFS_Initialize(), 1);
        PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Root_Directory", root_.path.c_str());
        ASSERT_TRUE(app_.Open(server_.name(), {}));
    }
    void TearDown() override {
        SPLASH_Close();
        SPLASH_FreeImage();
        PREFS_Terminate();
    }
    testsupport::XServer server_{{"-screen", "0", "1024x768x24"}};
    testsupport::TempDir root_{"ostrel-splash"};
    testsupport::ShellApp app_;
};

TEST_F(SplashTest, WithoutTheInstallationsPictureTheBuiltInOneShowsOnce) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(SPLASH_GetWidth(), 378);
    EXPECT_EQ(SPLASH_GetHeight(), 270);
    char **data = SPLASH_GetImageData();
    SPLASH_Show();
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SPLASH_GetImageData(), data);  // read once, by the first size query
    EXPECT_NE(warned.find("\nWARNING:\n  ** failed to read Splash file [" + root_.path +
                          "/pixmaps/_splash.xpm] **"),
              std::string::npos);
    EXPECT_EQ(warned.find("failed to read Splash file"),
              warned.rfind("failed to read Splash file"));
    EXPECT_NE(std::string(MAIN_LogText()).find("   file missing or not readable"),
              std::string::npos);

    // The window is up, where the geometry says, before Show returns.
    EXPECT_TRUE(SPLASH_IsShown());
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    bool viewable = false;
    XQueryTree(app_.display, DefaultRootWindow(app_.display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(app_.display, children[i], &a) && a.map_state == IsViewable)
            viewable = viewable || (a.width == 388 && a.height == 280 && a.x == 318 && a.y == 244);
    }
    XFree(children);
    EXPECT_TRUE(viewable);

    SPLASH_Close();
    EXPECT_FALSE(SPLASH_IsShown());
    SPLASH_Close();  // a second close does nothing
}

// Counts the window-attribute requests a display sends.
int g_attributeRequests = 0;
void CountAttributeRequests(Display *, XExtCodes *, const char *data, long size) {
    for (long at = 0; at + 4 <= size;) {
        const auto *request = reinterpret_cast<const unsigned char *>(data + at);
        if (request[0] == X_GetWindowAttributes) ++g_attributeRequests;
        const long length = 4L * (request[2] | request[3] << 8);
        at += length > 0 ? length : 4;
    }
}

// Under the application shell, which is never realized, nothing is waited
// for (the shell's window is not asked about): the display is brought up to
// date. Under a realized top-level
// shell the wait ends once the shell is viewable.
TEST_F(SplashTest, WaitingUntilMappedNeedsARealizedTopLevelShell) {
    ASSERT_FALSE(XtIsRealized(app_.shell));
    Widget popup = XtVaCreatePopupShell("waitTest", overrideShellWidgetClass, app_.shell, XmNwidth,
                                        50, XmNheight, 40, nullptr);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, popup, nullptr);
    XtPopup(popup, XtGrabNone);
    XExtCodes *codes = XAddExtension(app_.display);
    ASSERT_NE(codes, nullptr);
    XESetBeforeFlush(app_.display, codes->extension, CountAttributeRequests);
    g_attributeRequests = 0;
    UI_WaitUntilMapped(form);
    EXPECT_EQ(g_attributeRequests, 0);
    XtDestroyWidget(popup);

    Widget top = XtVaAppCreateShell("top", "Top", topLevelShellWidgetClass, app_.display, XmNwidth,
                                    60, XmNheight, 40, XmNoverrideRedirect, True, nullptr);
    XtRealizeWidget(top);
    XtMapWidget(top);
    popup = XtVaCreatePopupShell("waitTest", overrideShellWidgetClass, top, XmNwidth, 50, XmNheight,
                                 40, nullptr);
    form = XtVaCreateManagedWidget("form", xmFormWidgetClass, popup, nullptr);
    XtPopup(popup, XtGrabNone);
    UI_WaitUntilMapped(form);
    EXPECT_GT(g_attributeRequests, 0);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(app_.display, XtWindow(popup), &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    XtDestroyWidget(top);
}

TEST_F(SplashTest, TheInstallationsPictureIsUsedWhenItReads) {
    const std::string pixmaps = root_.File("pixmaps");
    ASSERT_EQ(mkdir(pixmaps.c_str(), 0700), 0);
    int status = -1;
    testsupport::RunCommand(
        "convert -size 33x21 xc:red " + testsupport::ShellQuote(pixmaps + "/_splash.xpm"), 30,
        testsupport::Errors::Drop, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(SPLASH_GetWidth(), 33);
    EXPECT_EQ(SPLASH_GetHeight(), 21);
    SPLASH_Show();
    EXPECT_TRUE(SPLASH_IsShown());
}

}  // namespace
