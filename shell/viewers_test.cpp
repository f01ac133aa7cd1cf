// The external viewers file: defaults written byte for byte and read back,
// recovery from bad blocks, merge rules and suffix registration.
#include "shell/viewers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "conductor/custom.h"
#include "runtime/dict.h"
#include "shell/config_test_support.h"

namespace {

// Each test starts with an empty viewer table and a freshly initialized MIME registry, with
// Viewers_File naming a path of the test's own. The table and the registries are global, so both
// are cleared before and after every test.
class ViewersTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // The viewer records start empty, whatever an earlier test loaded.
        Viewers_free();
        // With no viewer file installed, MIME_Initialize has nothing to load, and a test sees only
        // the records it adds itself.
        MIME_SetViewerFile(nullptr);
        ASSERT_EQ(MIME_Initialize(), 1);
        Set("Viewers_File", Path("viewers").c_str());
    }
    // The registries hold pointers to viewer records, so they are shut down while the records
    // still exist; only then is the table freed.
    void TearDown() override {
        MIME_Terminate();
        MIME_SetViewerFile(nullptr);
        Viewers_free();
        ConfigTest::TearDown();
    }
    // Flattens a record to description|suffixes|count|encoding|command|presentation, so that one
    // comparison covers six fields and a mismatch prints them together. The presentation appears
    // as its enum number, and an unknown type gives "(none)".
    static std::string Describe(const char *type) {
        ViewerRecord *r = Viewers_find(type);
        if (!r) return "(none)";
        return std::string(r->description) + "|" + r->suffixes + "|" +
               std::to_string(r->suffixCount) + "|" + ATOM_ToString(r->encoding) + "|" +
               r->viewerApp + "|" + std::to_string(r->presentation);
    }
};

// The exact text expected from saving the eight defaults, in table order. Blanks count: every
// suffix is followed by one, so the Suffixes lines end in a blank before the line break.
const char kDefaults[] =
    "# Quostrel Viewers 2.0\n"
    "MIME: audio/x-wav\n Description: WAVE Files\n Suffixes: .wav \n Encoding: binary\n ViewerApp: "
    "VOID\n Present: SAVE\n"
    "MIME: image/tiff\n Description: TIFF Images\n Suffixes: .tiff .tif \n Encoding: binary\n "
    "ViewerApp: VOID\n Present: SAVE\n"
    "MIME: application/postscript\n Description: PostScript Files\n Suffixes: .ps .eps .ai \n "
    "Encoding: 8bit\n ViewerApp: VOID\n Present: SAVE\n"
    "MIME: video/mpeg\n Description: MPEG Files\n Suffixes: .mpeg .mpg \n Encoding: binary\n "
    "ViewerApp: VOID\n Present: SAVE\n"
    "MIME: video/quicktime\n Description: QuickTime Files\n Suffixes: .qt .mov \n Encoding: "
    "binary\n ViewerApp: VOID\n Present: SAVE\n"
    "MIME: video/x-msvideo\n Description: Microsoft Video Files\n Suffixes: .avi \n Encoding: "
    "binary\n ViewerApp: VOID\n Present: SAVE\n"
    "MIME: application/pdf\n Description: PDF Files\n Suffixes: .pdf \n Encoding: binary\n "
    "ViewerApp: VOID\n Present: SAVE\n"
    "MIME: application/zip\n Description: Zip Files\n Suffixes: .zip \n Encoding: binary\n "
    "ViewerApp: VOID\n Present: SAVE\n";

// Saves the defaults, edits one entry in the text, loads it over fresh defaults and saves again.
// The second save must reproduce the edited text, which shows that merging changes neither the
// order nor the other entries.
TEST_F(ViewersTest, DefaultsRoundTripByteExact) {
    Viewers_addDefaults();
    EXPECT_STREQ(MIME_TypeForSuffix(".tif"), "image/tiff");
    // The suffix is registered as ".ai"; the lookup has to ignore case.
    EXPECT_STREQ(MIME_TypeForSuffix(".AI"), "application/postscript");
    Viewers_save();
    EXPECT_EQ(Read(Path("viewers")), kDefaults);
    struct stat info;
    ASSERT_EQ(stat(Path("viewers").c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A user's entry changed in the file comes back through a fresh table.
    std::string edited = kDefaults;
    // The two lines occur in every block, so the search runs on into the next header to hit the
    // video/x-msvideo block. The replaced length covers just the two lines and leaves that header
    // in place. If the default order changed, find would fail and replace would throw.
    edited.replace(edited.find(" ViewerApp: VOID\n Present: SAVE\nMIME: application/pdf"),
                   strlen(" ViewerApp: VOID\n Present: SAVE\n"),
                   " ViewerApp: xpdf %s &\n Present: EXTERNAL\n");
    Write(Path("viewers"), edited);
    Viewers_free();
    Viewers_addDefaults();
    // Blocks equal to the defaults count as well, hence all eight and not just the edited one.
    EXPECT_EQ(Viewers_load(Path("viewers").c_str()), 8);
    EXPECT_EQ(Describe("video/x-msvideo"), "Microsoft Video Files|.avi |1|binary|xpdf %s &|2");
    ViewerList *list = MIME_ViewersForType("video/x-msvideo");
    ASSERT_NE(list, nullptr);
    // The registry entry points at the table's own record, not at a copy, so later changes to the
    // record show there too.
    EXPECT_EQ(list->entries[0].viewer, Viewers_find("video/x-msvideo"));
    Viewers_save();
    EXPECT_EQ(Read(Path("viewers")), edited);
}

// One file holds several kinds of damage, to show that reading resumes at a later MIME line after
// each of them.
TEST_F(ViewersTest, BadBlocksAreReportedAndSkipped) {
    // The first line is taken as the header, so the text/x-first block loses its start and its
    // description line is the first one reported. Then come a good block, a stray empty line, a
    // type that may not be modified, an empty description and a block that ends too early.
    const std::string headless =
        "MIME: text/x-first\n"
        " Description: First\n"
        "MIME: application/x-a\n"
        "    Description: A files  \n"
        " Suffixes: .A,.Ab\n"
        " Encoding: VOID\n"
        " ViewerApp: xa %s\n"
        " Present: VIEW\n"
        "\n"
        "MIME: application/octet-stream\n"
        " Description: Bytes\n Suffixes: VOID\n Encoding: binary\n ViewerApp: VOID\n Present: "
        "SAVE\n"
        "MIME: image/x-c\n"
        " Description: \n"
        "MIME: image/x-b\n"
        " Description: B\n"
        " Suffixes: .b\n";
    Write(Path("viewers"), headless);
    testing::internal::CaptureStderr();
    // Only application/x-a and application/octet-stream have all six lines. They make two,
    // although the second is refused.
    EXPECT_EQ(Viewers_load(Path("viewers").c_str()), 2);
    std::string errors = testing::internal::GetCapturedStderr();
    // The messages follow the order of the file. A rejected line is quoted with its own line
    // break, which puts the closing quote on the next line.
    EXPECT_EQ(errors,
              "Bad header on viewer file\nThe viewers file " + Path("viewers") +
                  " does not begin with the line \"# Quostrel Viewers 2.0\": it is kept as it is, "
                  "and nothing is written to it in this run.\n"
                  "Viewers_load() error: ' Description: First\n'\n"
                  "Viewers_load() error: '\n'\n"
                  "ERROR: Modifying application/octet-stream is not allowed\n"
                  "Viewers_load() error: ' Description: \n'\n");
    EXPECT_EQ(Describe("text/x-first"), "(none)");
    // Leading blanks go, but those at the end of the description stay. The suffix text is kept as
    // written and counted as two, the encoding VOID turns into binary, and the word VIEW gives
    // presentation 0.
    EXPECT_EQ(Describe("application/x-a"), "A files  |.A,.Ab|2|binary|xa %s|0");
    EXPECT_EQ(Describe("application/octet-stream"), "(none)");
    EXPECT_EQ(Describe("image/x-b"), "(none)") << "a block cut short is dropped";
    // Not its format: written back, it would lose its first block.
    testing::internal::CaptureStderr();
    Viewers_save();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Read(Path("viewers")), headless);
    const std::string other = Path("other-viewers");
    // An explicit path is not held back by the bad header, so this shows what the table would be
    // written as: presentation 0 comes out as VOID.
    ASSERT_EQ(Viewers_saveTo(other.c_str()), 1);
    EXPECT_NE(
        Read(other).find(
            "MIME: application/x-a\n Description: A files  \n Suffixes: .A,.Ab\n Encoding: binary\n"
            " ViewerApp: xa %s\n Present: VOID\n"),
        std::string::npos);

    // The Suffixes line stands where a description is expected. The search for another MIME line
    // then reaches the end of the file, which gives -1 instead of a count.
    Write(Path("viewers"), "# Quostrel Viewers 2.0\nMIME: a/b\n Suffixes: .x\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Viewers_load(Path("viewers").c_str()), -1)
        << "the file ended while looking for a block";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Viewers_load(Path("missing").c_str()), -1);
}

TEST_F(ViewersTest, MergeRules) {
    Viewers_addDefaults();
    // Zeroed, so the fields not set below are empty and the record is not fixed.
    ViewerRecord change{};
    strcpy(change.description, "Tagged Images");
    strcpy(change.suffixes, ".TIF,.tiff");
    change.type = ATOM_FromString("image/tiff");
    change.encoding = ATOM_FromString("7bit");
    strcpy(change.viewerApp, "display %s");
    change.presentation = VIEWER_PRESENT_BUILTIN;
    EXPECT_EQ(Viewers_merge(&change), 0);
    // The suffixes are replaced by the new list, in its order, lowercased and with a blank after
    // each. BUILTIN is not taken over: the record ends with 4, the SAVE it had.
    EXPECT_EQ(Describe("image/tiff"), "Tagged Images|.tif .tiff |2|7bit|display %s|4");
    ViewerList *list = MIME_ViewersForType("image/tiff");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->entries[0].kind, static_cast<uint32_t>(VIEWER_EXTERNAL));

    ViewerRecord builtin{};
    builtin.type = ATOM_FromString("text/x-new");
    builtin.presentation = VIEWER_PRESENT_BUILTIN;
    // A new type cannot come in as BUILTIN. The refusal leaves nothing behind, since the next
    // merge of the same type answers 1 for added and not 0 for merged.
    EXPECT_EQ(Viewers_merge(&builtin), -1);
    builtin.presentation = VIEWER_PRESENT_EXTERNAL;
    EXPECT_EQ(Viewers_merge(&builtin), 1);

    ViewerRecord *eps = Viewers_find("application/postscript");
    // Comma and blank both separate. ".PS" and ".Eps" match existing suffixes regardless of case,
    // so only ".epsf" is appended and the count goes from 3 to 4.
    Viewers_addSuffixes(eps, ".PS,.Eps .EPSF");
    EXPECT_STREQ(eps->suffixes, ".ps .eps .ai .epsf ");
    EXPECT_EQ(eps->suffixCount, 4);
    EXPECT_STREQ(MIME_TypeForSuffix(".epsf"), "application/postscript");
    // The blank at the end does not start a fourth suffix.
    EXPECT_EQ(Viewers_countSuffixes(".a .b .c "), 3);

    EXPECT_EQ(Viewers_remove("image/tiff"), 0);
    EXPECT_EQ(Viewers_find("image/tiff"), nullptr);
    EXPECT_EQ(Viewers_remove("image/tiff"), -1);
    EXPECT_EQ(Viewers_findAtom(ATOM_FromString("application/zip")),
              Viewers_find("application/zip"));
}

TEST_F(ViewersTest, StartUpTakesTheInstalledFileWhenTheUserHasNone) {
    std::filesystem::create_directories(dir_ + "/root/help");
    Write(dir_ + "/root/help/" + CM_GetResource("CM_CustomViewersFile", 0),
          "# Quostrel Viewers 2.0\nMIME: image/x-site\n Description: Site Images\n Suffixes: .si\n"
          " Encoding: binary\n ViewerApp: siteview %s\n Present: EXTERNAL\n");
    // SetUp initialized the registries without a viewer file, so they are restarted with it
    // installed to run the loading of a real start-up.
    MIME_Terminate();
    MIME_SetViewerFile(&Viewers_MimeFile);
    ASSERT_EQ(MIME_Initialize(), 1);
    EXPECT_EQ(Describe("image/x-site"), "Site Images|.si|1|binary|siteview %s|2");
    // Saved once the start-up's first window is up, and only once.
    EXPECT_FALSE(std::filesystem::exists(Path("viewers")));
    Viewers_savePending();
    std::string saved = Read(Path("viewers"));
    // A search limited to position 0 tests for a prefix: the defaults come first and the site's
    // type follows them.
    EXPECT_EQ(saved.rfind(kDefaults, 0), 0u);
    EXPECT_NE(saved.find("MIME: image/x-site\n"), std::string::npos);
    EXPECT_EQ(Viewers_loadFile(), 0);
    // With the file gone, a second write would create it again and be noticed.
    std::filesystem::remove(Path("viewers"));
    Viewers_savePending();
    EXPECT_FALSE(std::filesystem::exists(Path("viewers")));
}

}  // namespace
