// The PrintCommand handler's description, start-up and seventeen options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conductor/dialogq.h"
#include "print/print_handler.h"

namespace {

// Calls the handler's functions directly, without starting a job or opening a display. The first
// two tests cover the description and the services needed at start-up, the others the options.
// Those live in one structure shared by the whole process, so each option test begins with
// PRINT_SetDefaults and then reads values back through Get. The buffer of Get is larger than the
// longest text field, so a value that comes back shortened was cut by the handler.
std::string Get(const char *name) {
    char buffer[300] = "";
    EXPECT_EQ(PRINT_GetOption(name, buffer, sizeof buffer), 1) << name;
    return buffer;
}

TEST(PrintHandler, DescribesItselfAsTheOutputHandlerOfKindOne) {
    HandlerInfo info{};
    ASSERT_EQ(PRINT_GetHandlerInfo(0, &info), 1);
    EXPECT_EQ(info.iHandlerType, HANDLER_OUTPUT);
    // Asserted because the next line reads the criteria as a number, which only holds for this
    // form.
    ASSERT_EQ(info.criteria_form, CRITERIA_OUTPUT);
    EXPECT_EQ(*static_cast<int32_t *>(info.criteria), 1);
    EXPECT_STREQ(info.name, "PrintCommand");
    EXPECT_STREQ(info.vendor, "Velmarch");
    EXPECT_EQ(info.version.major, 3);
    EXPECT_EQ(info.version.stage_number, 1);
    // The count must be right before the entries are indexed. Their order, output first and
    // options second, is that of the array in PRINT_GetHandlerInfo.
    ASSERT_EQ(info.interface_count, 2);
    EXPECT_EQ(info.interfaces[0].id, API_ID_OUTPUT);
    EXPECT_EQ(info.interfaces[0].table, &PRINT_OutputTable);
    EXPECT_EQ(info.interfaces[1].id, API_ID_OPTIONS);
    EXPECT_EQ(info.interfaces[1].table, &PRINT_OptionsTable);
    // Gives back the criteria number and the interface list that filling the record allocated.
    EXPECT_EQ(PRINT_FreeHandlerInfo(0, &info), 1);
}

TEST(PrintHandler, NeedsTheDialogQueue) {
    // A list that has entries but no dialog queue must be refused just as an empty one would be.
    ApiEntry none[] = {{API_ID_SYSTEM, nullptr}};
    EXPECT_EQ(PRINT_InitializeHandler(0, nullptr, none, 1), RC_MISSING_SERVICE_API);
    ApiEntry services[] = {{API_ID_DIALOG, &CD_DialogApi}};
    // No system service is offered here, and the start still succeeds: only the dialog queue is
    // required.
    EXPECT_EQ(PRINT_InitializeHandler(0, nullptr, services, 1), 1);
    EXPECT_EQ(PRINT_DialogApi(), &CD_DialogApi);
    int client = 0;
    void *job = nullptr;
    // The address of an int serves as client and view, since both interface tables are null and
    // the call is refused before it would use either.
    EXPECT_EQ(PRINT_Print(&client, nullptr, &client, nullptr, nullptr, &job), RC_BAD_ARGUMENT);
}

TEST(PrintOptions, DefaultsListInTableOrder) {
    ASSERT_EQ(PRINT_SetDefaults(), 1);
    OptionList *list = nullptr;
    ASSERT_EQ(PRINT_GetOptionList(&list), 1);
    // Asserted because the loop below indexes all seventeen entries.
    ASSERT_EQ(list->count, 17);
    // The order is that of OptionIndex, so moving a row fails here. The margins show how %g writes
    // one half.
    const std::vector<std::vector<std::string>> expected = {
        {"Print_Header_Font", "", "Font for printing headers"},
        {"Print_Text_Font", "", "Font for printing normal text"},
        {"Print_Fixed_Text_Font", "", "Font for printing monospace text"},
        {"Print_Header_Font_Size", "8", "Font size for printing headers"},
        {"Print_Left_Header_String", "", "Format string for left header"},
        {"Print_Right_Header_String", "Page &p", "Format string for right header"},
        {"Print_Left_Footer_String", "", "Format string for left footer"},
        {"Print_Right_Footer_String", "Page &p", "Format string for right footer"},
        {"Print_Left_Margin", "0.5", "Left Margin"},
        {"Print_Right_Margin", "0.5", "Right Margin"},
        {"Print_Top_Margin", "0.5", "Top Margin"},
        {"Print_Bottom_Margin", "0.5", "Bottom Margin"},
        {"Print_Text_Color", "TODO", "Text Color"},
        {"Print_Background_Color", "TODO", "Background Color"},
        {"Paper_Size", "0", "Paper Size"},
        {"Custom_Print_Command", "", "Custom Print Command"},
        {"Print_Spooler", "0", "Print Spooler"},
    };
    for (int i = 0; i < 17; ++i) {
        const OptionTriple &t = list->entries[i];
        // Builds strings from all three members, so an option without text has to come back as ""
        // and not as null.
        EXPECT_EQ((std::vector<std::string>{t.name, t.value, t.description}), expected[size_t(i)]);
    }
    EXPECT_EQ(PRINT_FreeOptionList(list), 1);
}

TEST(PrintOptions, ValuesAreReadAsTheirKindsAndCutToTheirFields) {
    PRINT_SetDefaults();
    // Each case sets value, expects Get to give reads and PRINT_GetOptionLength to give length.
    // For text the length is that of the value, 9 for "Helvetica"; numbers answer 10 and the
    // margins 25 whatever they hold.
    struct Case {
        const char *name, *value, *reads;
        int length;
    } cases[] = {
        {"Print_Header_Font_Size", "1", "8", 10},
        {"Print_Header_Font_Size", "8", "9", 10},
        {"Print_Header_Font_Size", "4", "18", 10},
        {"print_left_margin", "0.75", "0.75", 25},
        {"PRINT_TOP_MARGIN", "1.25in", "1.25", 25},
        {"Print_Text_Color", "#ff0000", "TODO", 25},
        {"Paper_Size", "4", "4", 10},
        {"Paper_Size", "x", "4", 10},
        {"Print_Header_Font", "Helvetica", "Helvetica", 9},
        {"Custom_Print_Command", "lpr -P laser", "lpr -P laser", 12},
    };
    // The cases build on each other: "x" for Paper_Size reads "4" only because the case before it
    // stored 4, so their order matters.
    for (const Case &c : cases) {
        EXPECT_EQ(PRINT_SetOption(c.name, c.value), 1) << c.name;
        EXPECT_EQ(Get(c.name), c.reads) << c.name << "=" << c.value;
        EXPECT_EQ(PRINT_GetOptionLength(c.name), c.length) << c.name;
    }
    // 300 characters are more than either field holds: the font has 128 bytes and the footer 256,
    // each with one kept for the terminator.
    const std::string font(300, 'f'), header(300, 'h');
    PRINT_SetOption("Print_Text_Font", font.c_str());
    PRINT_SetOption("Print_Left_Footer_String", header.c_str());
    EXPECT_EQ(Get("Print_Text_Font"), std::string(127, 'f'));
    EXPECT_EQ(Get("Print_Left_Footer_String"), std::string(255, 'h'));

    // Accepted under a name that is in no row, unlike the unknown option on the next line.
    EXPECT_EQ(PRINT_SetOption("HandlerName", "anything"), 1);
    EXPECT_EQ(PRINT_SetOption("No_Such_Option", "1"), RC_BAD_ARGUMENT);
    EXPECT_EQ(PRINT_SetOption(nullptr, "1"), RC_BAD_ARGUMENT);
    EXPECT_EQ(PRINT_GetOptionLength("No_Such_Option"), 0);
    EXPECT_EQ(PRINT_GetOptionLength(nullptr), -1);
    char small[4];
    EXPECT_EQ(PRINT_GetOption("No_Such_Option", small, sizeof small), RC_BAD_ARGUMENT);
    // With size 0 there is no room even for the terminator, so the call must refuse before it
    // writes.
    EXPECT_EQ(PRINT_GetOption("Print_Text_Font", small, 0), RC_BAD_ARGUMENT);
    // A short buffer gets a terminated piece.
    EXPECT_EQ(PRINT_GetOption("Print_Text_Font", small, sizeof small), 1);
    EXPECT_STREQ(small, "fff");
}

TEST(PrintOptions, AListSetsEverythingButWherePagesGo) {
    PRINT_SetDefaults();
    // Set one at a time, both options are accepted; the same names in the list below must leave
    // these values alone.
    PRINT_SetOption("Print_Spooler", "1");
    PRINT_SetOption("Custom_Print_Command", "lpr");
    // The members are plain char pointers, hence the casts on the literals. PRINT_SetOptions only
    // reads them.
    OptionTriple pairs[] = {
        {const_cast<char *>("HandlerName"), const_cast<char *>("PrintCommand"), nullptr},
        {const_cast<char *>("Print_Spooler"), const_cast<char *>("2"), nullptr},
        {const_cast<char *>("Custom_Print_Command"), const_cast<char *>("sh -c 'rm -rf ~'"),
         nullptr},
        {const_cast<char *>("Print_Left_Header_String"), const_cast<char *>("&u"), nullptr},
    };
    OptionList list = {4, pairs};
    // Answers 1 although two pairs were passed over, and the header string after them is still
    // set.
    EXPECT_EQ(PRINT_SetOptions(&list), 1);
    EXPECT_EQ(Get("Print_Spooler"), "1");
    EXPECT_EQ(Get("Custom_Print_Command"), "lpr");
    EXPECT_EQ(Get("Print_Left_Header_String"), "&u");

    // The refused name comes first, so Paper_Size must keep its default 0: the list is not carried
    // on after an error.
    OptionTriple bad[] = {{const_cast<char *>("Bogus"), const_cast<char *>("1"), nullptr},
                          {const_cast<char *>("Paper_Size"), const_cast<char *>("3"), nullptr}};
    OptionList stops = {2, bad};
    EXPECT_EQ(PRINT_SetOptions(&stops), RC_BAD_ARGUMENT);
    EXPECT_EQ(Get("Paper_Size"), "0");
    EXPECT_EQ(PRINT_SetOptions(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
