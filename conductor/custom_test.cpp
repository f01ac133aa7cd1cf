// The customisation lookup: the build's own block, scrambling, and the
// refusal to run with required keys missing.
#include "conductor/custom.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testing/process.h"

namespace {

TEST(CustomizationTest, TheBuildIsFullyCustomised) {
    EXPECT_EQ(CM_LoadCustomization(), 0);
    EXPECT_STREQ(CM_Values.vendorName, "Velmarch");
    EXPECT_STREQ(CM_Values.productNameNoSpaces, "Ostrel");
    EXPECT_EQ(CM_Values.majorVersion, 3);
    EXPECT_EQ(CM_Values.state, nullptr);
    for (const CustomizedDefault &entry : CM_PrefDefaults)
        EXPECT_NE(entry.value, nullptr) << entry.prefName;
    EXPECT_STREQ(CM_PrefDefaults[1].prefName, "Max_Connections");
    // Lookups after the first do not unscramble again.
    EXPECT_STREQ(CM_GetResource("CM_ClassName", 1), "Ostrel");
    EXPECT_STREQ(CM_GetResource("CM_ClassName", 1), "Ostrel");
}

// Puts the build's own block back when the test that swapped in another
// ends, so that later lookups in the program read the build's keys. The
// lookups unscrambled it in place: it is scrambled again to be used anew.
class BuildBlockBack {
  public:
    BuildBlockBack() : block_(const_cast<char *>(CM_ResourceAt(0, nullptr))) {}
    ~BuildBlockBack() {
        char *end = block_;
        while (*end) {
            end += strlen(end) + 1;  // the name
            end += strlen(end) + 1;  // its value
        }
        CM_ScrambleBlock(block_, size_t(end - block_));
        CM_UseBlock(block_);
    }

  private:
    char *block_;
};

TEST(CustomizationTest, LookupRules) {
    BuildBlockBack restore;
    static char block[] = "CM_A\0one\0CM_Empty\0\0CM_After\0x\0";
    CM_ScrambleBlock(block, sizeof block - 1);
    EXPECT_NE(std::string(block, 4), "CM_A");  // stored scrambled
    CM_UseBlock(block);
    testing::internal::CaptureStderr();
    EXPECT_STREQ(CM_GetResource("CM_A", 1), "one");
    EXPECT_EQ(CM_GetResource("cm_a", 0), nullptr);       // names keep their case
    EXPECT_EQ(CM_GetResource("CM_Absent", 0), nullptr);  // optional: silent
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CM_GetResource("CM_Empty", 1), nullptr);  // empty counts as missing
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Required Resource 'CM_Empty' does not exist\n");
}

std::string RunCheck(const std::string &arguments, int *status) {
    std::string command =
        std::string(OSTREL_BINARY_DIR) + "/conductor/testdata/cd_custom_check " + arguments;
    return testsupport::RunCommand(command, 60, testsupport::Errors::Merge, status);
}

TEST(CustomizationTest, MissingRequiredKeysAreAllListedAndTheProgramExits) {
    int status = 0;
    std::string output = RunCheck("", &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output.find("CM_ExecutableName"), std::string::npos);
    for (const char *key : {"CM_EnvName", "CM_ClassName", "CM_MimetypesFile", "CM_MajorVersion",
                            "PREFS_STR_BASE_POINT_SIZE", "PREFS_STR_USE_EXPLICIT_ACCEPT_HEADERS"})
        EXPECT_NE(output.find(std::string("Required Resource '") + key + "' does not exist\n"),
                  std::string::npos)
            << key;
    EXPECT_EQ(output.find("CM_State"), std::string::npos);  // optional keys stay silent
    const std::string last = "This program has not been properly customized\n";
    ASSERT_GE(output.size(), last.size());
    EXPECT_EQ(output.substr(output.size() - last.size()), last);
    EXPECT_EQ(output.find("still running"), std::string::npos);
    // 29 required keys besides CM_ExecutableName, and 26 defaults.
    size_t lines = 0;
    for (size_t at = output.find("Required Resource"); at != std::string::npos;
         at = output.find("Required Resource", at + 1))
        ++lines;
    EXPECT_EQ(lines, 29u + 26u);

    output = RunCheck("--lookup", &status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, "ostrel\n");
}

}  // namespace
