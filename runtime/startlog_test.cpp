#include "runtime/startlog.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

// The log is one per process and never shrinks its block, so its growth is
// checked in a fresh copy of this program.
class StartLogGrowth : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartLogGrowth, FirstAppendOf3000JumpsTo3512) {
    EXPECT_EXIT(
        {
            MAIN_LogAppend(std::string(3000, 'x').c_str());
            exit(MAIN_LogCapacity() == 3512 && MAIN_LogLength() == 3000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StartLogGrowth, FirstAppendOf2000GrowsTo2048) {
    EXPECT_EXIT(
        {
            MAIN_LogAppend(std::string(2000, 'x').c_str());
            exit(MAIN_LogCapacity() == 2048 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StartLog, StepsAreBracketedAndNotedOnRequest) {
    size_t mark = MAIN_LogLength();
    MAIN_LogStep("Initialize Fonts", 0);
    EXPECT_STREQ(MAIN_LogText() + mark, "< Initialize Fonts >\n");
    mark = MAIN_LogLength();
    MAIN_LogStep("Initialize Display Colors", 1);
    EXPECT_STREQ(MAIN_LogText() + mark, "< Initialize Display Colors :  Dump OS Information  >\n");
    mark = MAIN_LogLength();
    MAIN_LogAppend("-adobe-times-*");
    MAIN_LogAppend("Error unable to load font family -adobe-times-*");
    EXPECT_STREQ(MAIN_LogText() + mark,
                 "-adobe-times-*Error unable to load font family -adobe-times-*");
}

TEST(StartLog, VerboseModeEchoesEveryAddition) {
    MAIN_SetVerbose(1);
    EXPECT_EQ(MAIN_IsVerbose(), 1);
    ::testing::internal::CaptureStderr();
    MAIN_LogStep("Initialize Hotlist", 0);
    MAIN_LogAppend("100%s\n");
    std::string echoed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed, "< Initialize Hotlist >\n100%s\n");
    MAIN_SetVerbose(0);
    ::testing::internal::CaptureStderr();
    MAIN_LogAppend("quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(StartLog, CutKeepsAPassingLineOutOfTheLog) {
    MAIN_LogAppend("kept\n");
    size_t mark = MAIN_LogLength();
    std::string before = MAIN_LogText();
    MAIN_LogAppend("Current color status : 12 colors available.\n");
    MAIN_LogCut(mark);
    EXPECT_EQ(MAIN_LogText(), before);
    MAIN_LogCut(mark + 100);  // longer than the log: nothing
    EXPECT_EQ(MAIN_LogLength(), mark);
}

}  // namespace
