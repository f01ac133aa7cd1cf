/*
 * Checks that handler descriptions own what they are given and free it again. Each test passes in
 * texts or tables, lets the HINFO functions build a record from them, and compares the fields.
 * Where ownership matters, the caller's text is changed after the call, so a record that merely
 * kept the pointer would show the change. The records are released through the matching free
 * functions, two of which are also called with NULL.
 */
#include "runtime/handlerinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Only the addresses of these are used, as interface tables; two objects have distinct addresses
// even though both hold 0.
const int kTableA = 0, kTableB = 0;

TEST(HandlerDescription, KeyedHandlerOwnsCopiesAndFreesThem) {
    HandlerInfo info;
    memset(&info, 0, sizeof info);
    std::string key = "ostrel";
    const ApiEntry apis[] = {{API_ID_URL, &kTableA}, {API_ID_OPTIONS, &kTableB}};
    ASSERT_EQ(HINFO_SetKeyed(&info, HANDLER_URL, CRITERIA_SCHEME, key.c_str(), apis, 2), 1);
    HINFO_FillIdentity(&info, "OSTREL_UH", HINFO_COPYRIGHT,
                       HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3}, "Sep  5 1996");
    // Spoils the caller's text: the criteria must still read "ostrel", which holds only for a
    // copy.
    key[0] = 'X';
    EXPECT_EQ(info.iHandlerType, HANDLER_URL);
    EXPECT_EQ(info.criteria_form, CRITERIA_SCHEME);
    EXPECT_STREQ(static_cast<const char *>(info.criteria), "ostrel");
    ASSERT_EQ(info.interface_count, 2);
    // The list itself is a copy, but the table pointers in its entries are carried over unchanged.
    EXPECT_NE(info.interfaces, apis);
    EXPECT_EQ(info.interfaces[1].id, API_ID_OPTIONS);
    EXPECT_EQ(info.interfaces[1].table, &kTableB);
    EXPECT_STREQ(info.vendor, "Velmarch");
    EXPECT_STREQ(info.name, "OSTREL_UH");
    EXPECT_STREQ(info.copyright, "Copyright (c) Velmarch. All rights reserved.");
    EXPECT_EQ(info.version.stage_number, 3);
    EXPECT_STREQ(info.compile_date, "Sep  5 1996");
    HINFO_FreeKeyed(&info);
    EXPECT_EQ(info.criteria, nullptr);
    EXPECT_EQ(info.interfaces, nullptr);
    EXPECT_EQ(info.interface_count, 0);
}

TEST(HandlerDescription, ComponentRecordIsZeroedBeforeFilling) {
    ComponentInfo info;
    // A non-zero fill, so that reserved can only read 0 below if the function cleared the record
    // first.
    memset(&info, 0x5a, sizeof info);
    HINFO_FillComponent(&info, HandlerVersion{3, 0, 0, 0, STAGE_BETA, 3}, "Sep  5 1996");
    EXPECT_STREQ(info.vendor, "Velmarch");
    EXPECT_STREQ(info.copyright, "Copyright (c) Velmarch. All rights reserved.");
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.version.major, 3);
    EXPECT_STREQ(info.compile_date, "Sep  5 1996");
}

TEST(HandlerDescription, AuthCriteriaKeepTheirOwnTexts) {
    std::string header = "WWW-Authenticate", pattern = "Digest";
    AuthCriteria *criteria =
        HINFO_NewAuthCriteria(AUTH_CATEGORY_CREDENTIALS, 401, header.c_str(), pattern.c_str());
    ASSERT_NE(criteria, nullptr);
    // Changes both source texts at once; the trigger must keep the words it was created with.
    header[0] = pattern[0] = 'X';
    EXPECT_EQ(criteria->category, AUTH_CATEGORY_CREDENTIALS);
    ASSERT_EQ(criteria->trigger_count, 1);
    EXPECT_EQ(criteria->triggers[0].status, 401);
    EXPECT_STREQ(criteria->triggers[0].header, "WWW-Authenticate");
    EXPECT_STREQ(criteria->triggers[0].pattern, "Digest");
    HINFO_FreeAuthCriteria(criteria);
    HINFO_FreeAuthCriteria(nullptr);
}

TEST(HandlerDescription, MediaCriteriaCutLongSuffixesAndStayTerminated) {
    const char *const suffixes[] = {".jpg", ".jpeg", ".a-very-long-suffix"};
    MediaCriteria *criteria = HINFO_NewMediaCriteria("image/jpeg", suffixes, 3);
    ASSERT_NE(criteria, nullptr);
    ASSERT_EQ(criteria->header_count, 1);
    EXPECT_STREQ(criteria->headers[0].name, "content-type");
    EXPECT_STREQ(criteria->headers[0].value, "image/jpeg");
    ASSERT_EQ(criteria->suffix_count, 3);
    EXPECT_STREQ(criteria->suffixes[0], ".jpg");
    EXPECT_STREQ(criteria->suffixes[1], ".jpeg");
    // The suffix has 19 characters; the first 15 stay and "ffix" is dropped, with the terminator
    // still in place.
    EXPECT_STREQ(criteria->suffixes[2], ".a-very-long-su");
    HINFO_FreeMediaCriteria(criteria);
    HINFO_FreeMediaCriteria(nullptr);
}

TEST(HandlerDescription, SingleInterfaceListIsTheObjectsOwn) {
    ApiList *list = nullptr;
    EXPECT_EQ(HINFO_NewApiList(API_ID_VIEW, &kTableB, nullptr), RC_BAD_ARGUMENT);
    ASSERT_EQ(HINFO_NewApiList(API_ID_VIEW, &kTableB, &list), 1);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].id, API_ID_VIEW);
    EXPECT_EQ(list->entries[0].table, &kTableB);
    // Success is 1 here too, while NULL is reported as a bad argument, unlike the criteria free
    // functions, which ignore it.
    EXPECT_EQ(HINFO_FreeApiList(list), 1);
    EXPECT_EQ(HINFO_FreeApiList(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
