// The imagedecode tool writes what djpeg and ImageMagick read from the same
// files, whatever the size of the blocks it feeds.
#include <gtest/gtest.h>

#include <string>

#include "media/image/media_test_support.h"

namespace {

using namespace media_test;

const std::string kTool = std::string(OSTREL_BINARY_DIR) + "/media/imagedecode";

TEST(ImageDecodeTool, WritesThePictureTheReferenceDecodersRead) {
    const std::string ppm = TempPath("tool.ppm"), jpg = TempPath("tool.jpg"),
                      sequential = TempPath("tool_seq.jpg"), gif = TempPath("tool.gif");
    RunTool("/usr/bin/convert -seed 4 -size 97x61 plasma:fractal ppm:" + ppm);
    RunTool("cjpeg -quality 80 -progressive -outfile " + jpg + " " + ppm);
    // Sequential rows are written while the file is decoded.
    RunTool("cjpeg -quality 80 -outfile " + sequential + " " + ppm);
    RunTool("/usr/bin/convert " + ppm + " -colors 200 -interlace GIF " + gif);
    const std::string jpeg_reference = RunTool("djpeg -dct fast -ppm " + jpg);
    const std::string sequential_reference = RunTool("djpeg -dct fast -ppm " + sequential);
    const std::string gif_reference = RunTool("/usr/bin/convert " + gif + " ppm:-");
    ASSERT_FALSE(jpeg_reference.empty());
    // JPEG rows written as the decode driver hands them out, or (-w) from
    // the document that keeps the whole picture.
    for (const char *block : {"1", "333", "4096"}) {
        for (const std::string mode : {" ", " -w "}) {
            const std::string tool = kTool + mode + "-b " + block + " ";
            EXPECT_EQ(RunTool(tool + jpg), jpeg_reference) << block << mode;
            EXPECT_EQ(RunTool(tool + sequential), sequential_reference) << block << mode;
        }
        EXPECT_EQ(RunTool(kTool + " -b " + block + " " + gif), gif_reference) << block;
    }
    // A grey file, and files whose data end early, the same either way.
    const std::string grey = TempPath("tool_grey.jpg"), cut = TempPath("tool_cut.jpg"),
                      cut_progressive = TempPath("tool_cut_progressive.jpg");
    RunTool("cjpeg -grayscale -outfile " + grey + " " + ppm);
    RunTool("head -c 1200 " + sequential + " > " + cut);
    RunTool("head -c 1000 " + jpg + " > " + cut_progressive);
    for (const std::string &file : {grey, cut, cut_progressive}) {
        const std::string whole = RunTool(kTool + " -w " + file);
        EXPECT_EQ(whole.substr(0, 9), "P6\n97 61\n") << file;
        EXPECT_EQ(RunTool(kTool + " " + file), whole) << file;
    }
    // Rows of one reordering step and a pixel, of two and a pixel, and wider
    // than many, the last with more rows than one write holds.
    for (const char *size : {"22x9", "43x9", "1001x117"}) {
        const std::string wide_ppm = TempPath("tool_wide.ppm"), wide = TempPath("tool_wide.jpg");
        RunTool(std::string("/usr/bin/convert -seed 5 -size ") + size +
                " plasma:fractal ppm:" + wide_ppm);
        RunTool("cjpeg -quality 85 -outfile " + wide + " " + wide_ppm);
        EXPECT_EQ(RunTool(kTool + " " + wide), RunTool("djpeg -dct fast -ppm " + wide)) << size;
    }
    // Rows of more than one large page, the last one partly used.
    const std::string large = TempPath("tool_large.gif");
    RunTool("/usr/bin/convert -seed 6 -size 1600x1500 plasma:fractal -colors 64 " + large);
    EXPECT_EQ(RunTool(kTool + " " + large), RunTool("/usr/bin/convert " + large + " ppm:-"));
    int status = 0;
    testsupport::RunCommand(kTool + " " + ppm + " > /dev/null 2>&1", 60,
                            testsupport::Errors::Inherit, &status);
    EXPECT_NE(status, 0) << "a file that is neither GIF nor JPEG";
}

}  // namespace
