/*
 * Checks the list builder without any option rows: that entries hold copies, that missing texts
 * read as "", and that empty and half-filled lists can be released.
 */
#include "runtime/optlist.h"

#include <gtest/gtest.h>

#include <string>

#include "include/api_ids.h"

namespace {

TEST(OptionListBuilder, EntriesOwnCopiesAndMissingTextsReadEmpty) {
    std::string name = "proxy", value = "host:8080";
    OptionList *list = OPTLIST_New(2);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->entries[1].name, nullptr);
    ASSERT_EQ(OPTLIST_Set(list, 0, name.c_str(), value.c_str(), "The proxy"), 1);
    ASSERT_EQ(OPTLIST_Set(list, 1, "timeout", nullptr, nullptr), 1);
    // Changing the sources after the copy would show up below if an entry still pointed at the
    // caller's strings.
    name[0] = 'X';
    value[0] = 'X';
    EXPECT_STREQ(list->entries[0].name, "proxy");
    EXPECT_STREQ(list->entries[0].value, "host:8080");
    EXPECT_STREQ(list->entries[0].description, "The proxy");
    EXPECT_STREQ(list->entries[1].value, "");
    EXPECT_STREQ(list->entries[1].description, "");
    EXPECT_EQ(OPTLIST_Free(list), 1);
}

TEST(OptionListBuilder, EmptyAndPartlyFilledListsFreeCleanly) {
    OptionList *empty = OPTLIST_New(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count, 0);
    // A count of 0 still yields an entries block, which tells an empty list from a failed
    // allocation.
    EXPECT_NE(empty->entries, nullptr);
    EXPECT_EQ(OPTLIST_Free(empty), 1);

    // A handler that stops filling half way frees what it made.
    OptionList *partial = OPTLIST_New(3);
    ASSERT_NE(partial, nullptr);
    // Entries 1 and 2 stay unset, so the release has to cope with names that are still NULL.
    ASSERT_EQ(OPTLIST_Set(partial, 0, "a", "1", "first"), 1);
    EXPECT_EQ(OPTLIST_Free(partial), 1);
    EXPECT_EQ(OPTLIST_Free(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
