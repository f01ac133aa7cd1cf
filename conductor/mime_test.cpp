// MIME registries: suffixes, viewer lists and their order.
#include "conductor/mime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "conductor/comptabl.h"

namespace {

// Checks the suffix and viewer registries through their public calls. The fixture makes them anew
// before each of its tests and drops them after it, so no mapping carries over. Types and viewers
// go in through the set, add and register calls and come back through the look-ups, where list
// entries are compared by address. The viewer file hooks are tested outside the fixture, since
// they must be in place before MIME_Initialize runs.
class MimeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(MIME_Initialize(), 1); }
    void TearDown() override { MIME_Terminate(); }
};

HeaderPair g_htmlPairs[] = {{"content-type", "text/html"}};
// The capitals show that look-ups ignore case. The lengths matter to MIME_SuffixForType, which
// passes over .HTML (five characters with the dot) for .htm (four).
char g_htmlSuffixes[][16] = {".HTML", ".htm"};
MediaCriteria g_html = {1, g_htmlPairs, 2, g_htmlSuffixes};

HandlerInfo MediaHandler(MediaCriteria *criteria) {
    HandlerInfo info{};
    info.iHandlerType = HANDLER_MEDIA;
    info.criteria_form = CRITERIA_MEDIA;
    info.criteria = criteria;
    return info;
}

// There is no record behind the address: Viewer(1) is just 0x1001. It serves to compare identity
// and must not be read through.
ViewerRecord *Viewer(int n) {
    return reinterpret_cast<ViewerRecord *>(static_cast<uintptr_t>(0x1000 + n));
}

TEST_F(MimeTest, MediaHandlerSuffixesAndExternalViewerStaysFirst) {
    HandlerInfo html = MediaHandler(&g_html);
    MIME_RegisterSuffixes(&g_html);
    EXPECT_STREQ(MIME_TypeForSuffix(".html"), "text/html");
    EXPECT_STREQ(MIME_TypeForSuffix(".HTM"), "text/html");
    EXPECT_EQ(MIME_HasSuffix("TEXT/HTML", ".htm"), 1);
    EXPECT_STREQ(MIME_SuffixForType("text/html"), ".htm");  // the first of at most 4 characters

    // The external viewer goes in before the media handler, so an order by age alone would put the
    // handler first. Kind 2 outranks kind 1, and the viewer keeps place 0.
    EXPECT_EQ(MIME_AddExternalViewer("text/html", Viewer(1)), 1);
    EXPECT_EQ(MIME_RegisterHandler(&html), 1);
    ViewerList *list = MIME_ViewersForType("Text/Html");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->entries[0].kind, VIEWER_EXTERNAL);
    EXPECT_EQ(list->entries[1].handler, &html);
    EXPECT_EQ(MIME_FindViewerOfKind(list, VIEWER_MEDIA), &list->entries[1]);
    EXPECT_EQ(MIME_FindViewerOfKind(list, VIEWER_STREAM), nullptr);
}

TEST_F(MimeTest, ExternalViewerTypesAreLowerCasedCopies) {
    char type[] = "TEXT/X-FOO";
    EXPECT_EQ(MIME_AddExternalViewer(type, Viewer(1)), 1);
    EXPECT_STREQ(type, "TEXT/X-FOO");
    ASSERT_NE(MIME_ViewersForType("text/x-foo"), nullptr);
    EXPECT_EQ(MIME_AddExternalViewer("text/x-foo", Viewer(2)),
              0);  // registry held the type already

    // Removing the only external viewer of a type removes the type.
    char other[] = "application/x-bar";
    MIME_AddExternalViewer(other, Viewer(3));
    MIME_RemoveExternalViewer(other, Viewer(9));  // not there: nothing
    ASSERT_NE(MIME_ViewersForType(other), nullptr);
    MIME_RemoveExternalViewer(other, Viewer(3));
    EXPECT_EQ(MIME_ViewersForType(other), nullptr);
}

TEST_F(MimeTest, SetSuffixReplacesOrKeepsTheMapping) {
    // An array rather than a literal, because MIME_SetSuffix lower-cases the suffix in the
    // caller's buffer.
    char suffix[] = ".TXT";
    MIME_SetSuffix(suffix, "application/octet-stream");
    EXPECT_STREQ(suffix, ".txt");
    char again[] = ".txt";
    MIME_SetSuffix(again, "text/plain");
    EXPECT_STREQ(MIME_TypeForSuffix(".txt"), "text/plain");
    MIME_SetSuffix(again, "TEXT/PLAIN");
    EXPECT_STREQ(MIME_TypeForSuffix(".txt"), "text/plain");
    char longer[] = ".plaintext";
    MIME_SetSuffix(longer, "text/x-long");
    EXPECT_STREQ(MIME_SuffixForType("text/x-long"), ".plaintext");
    EXPECT_EQ(MIME_SuffixForType("text/none"), nullptr);
}

TEST_F(MimeTest, ListsKeepFiveByKindNewestFirst) {
    HandlerInfo media[3] = {MediaHandler(&g_html), MediaHandler(&g_html), MediaHandler(&g_html)};
    HeaderPair streamIn[] = {{"content-type", "text/html"}};
    StreamCriteria streamCriteria = {1, streamIn, 0, nullptr, 0};
    HandlerInfo stream{};
    stream.iHandlerType = HANDLER_STREAM;
    stream.criteria_form = CRITERIA_STREAM;
    stream.criteria = &streamCriteria;

    // With S the stream handler, E the external viewer and M0 to M2 the media handlers, the list
    // grows as S; M0 S; E M0 S; E M1 M0 S; E M2 M1 M0 S. It is then full, and the sixth
    // registration changes nothing, though its kind ranks above S.
    MIME_RegisterHandler(&stream);
    MIME_RegisterHandler(&media[0]);
    MIME_AddExternalViewer("text/html", Viewer(1));
    MIME_RegisterHandler(&media[1]);
    MIME_RegisterHandler(&media[2]);  // the sixth below is dropped
    MIME_RegisterHandler(&media[0]);
    ViewerList *list = MIME_ViewersForType("text/html");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 5);
    EXPECT_EQ(list->entries[0].viewer, Viewer(1));
    EXPECT_EQ(list->entries[1].handler, &media[2]);
    EXPECT_EQ(list->entries[2].handler, &media[1]);
    EXPECT_EQ(list->entries[3].handler, &media[0]);
    EXPECT_EQ(list->entries[4].handler, &stream);
    EXPECT_EQ(MIME_InsertViewer(VIEWER_MEDIA, list), -1);

    // Answers the new count, 5 - 1 = 4, and the later entries move up one place.
    EXPECT_EQ(MIME_RemoveViewerAt(list, 0), 4);
    EXPECT_EQ(list->entries[0].handler, &media[2]);
}

int g_loaded, g_saved;
TEST(MimeLifetimeTest, ViewerFileIsReadAtStartAndSavedAtEnd) {
    static const MimeViewerFile file = {[] { ++g_loaded; }, [] { ++g_saved; }};
    MIME_SetViewerFile(&file);
    ASSERT_EQ(MIME_Initialize(), 1);
    EXPECT_EQ(g_loaded, 1);
    MIME_Terminate();
    EXPECT_EQ(g_saved, 1);
    MIME_Terminate();  // nothing left: no second save
    EXPECT_EQ(g_saved, 1);
    // The hooks are global and would otherwise run again in tests that start the registries later.
    MIME_SetViewerFile(nullptr);
}

}  // namespace
