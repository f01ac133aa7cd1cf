/*
 * Exercises the dictionary and atom calls with fixed scenarios for lookups, duplicates, removal,
 * rekeying, sorting and growth, then with a long random run compared against a plain vector that
 * keeps the same order. Each dictionary test creates its own tables and frees them, while the atom
 * test works on one global table and therefore clears it first and last. Several checks read
 * record fields such as pool_size, item_capacity and the bucket lengths directly, so a change to
 * the default sizes or to the growth steps has to be matched here.
 */
#include "runtime/dict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed lookup leaves
// the key null and gives "", so no string is built from a null pointer.
std::string Key(const Dictionary *d, int i) {
    const char *key = nullptr;
    EXPECT_EQ(DICT_ItemAt(d, i, &key, nullptr, nullptr), 0);
    return key ? key : "";
}

TEST(Dictionary, AddFindAndRefuseDuplicates) {
    Dictionary *d = DICT_New();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DICT_Add(d, "alpha", "one", 11), 0);
    EXPECT_EQ(DICT_Add(d, "beta", nullptr, 22), 1);
    EXPECT_EQ(DICT_Add(d, "Alpha", "case matters", 33), 2);
    EXPECT_EQ(DICT_Add(d, "alpha", "again", 44), -1);
    EXPECT_EQ(DICT_Insert(d, "alpha", "again", 44), -1);
    EXPECT_EQ(DICT_Count(d), 3);
    // The key is present, so its index comes back and the new value and data are ignored: the
    // lookups below still read "one" and 11.
    EXPECT_EQ(DICT_FindOrAdd(d, "alpha", "x", 5), 0);

    const char *value = "untouched";
    uintptr_t data = 0;
    EXPECT_EQ(DICT_Find(d, "alpha", &value, &data), 0);
    EXPECT_STREQ(value, "one");
    EXPECT_EQ(data, 11u);
    // A hit on an item without a value sets the out to NULL, whereas the miss on "gamma" below
    // must leave it as it was.
    EXPECT_EQ(DICT_Find(d, "beta", &value, nullptr), 1);
    EXPECT_EQ(value, nullptr);
    value = "untouched";
    EXPECT_EQ(DICT_Find(d, "gamma", &value, &data), -1);
    EXPECT_STREQ(value, "untouched");

    // Keys with bytes 0x80-0xFF land in a bucket and are found again.
    const char high[] = "\xff\x80\xe9t\xe9";
    // Where char is signed these bytes are negative, so the bucket number is checked at both ends
    // of its range.
    EXPECT_EQ(DICT_Add(d, high, "hi", 1), 3);
    EXPECT_GE(DICT_Hash(d, high), 0);
    EXPECT_LT(DICT_Hash(d, high), d->bucket_count);
    EXPECT_EQ(DICT_Find(d, high, nullptr, nullptr), 3);

    // Data words are pointer-wide.
    uintptr_t wide = reinterpret_cast<uintptr_t>(d) | (uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1));
    // The top bit is set, so a data word narrowed to int anywhere on its way would no longer
    // match.
    EXPECT_EQ(DICT_SetData(d, 1, wide), 0);
    EXPECT_EQ(DICT_FindByData(d, wide, nullptr, nullptr), 1);
    EXPECT_EQ(DICT_SetValue(d, 1, "now set"), 0);
    EXPECT_EQ(DICT_Find(d, "beta", &value, &data), 1);
    EXPECT_STREQ(value, "now set");
    EXPECT_EQ(data, wide);

    EXPECT_EQ(DICT_Add(d, nullptr, "x", 0), -1);
    EXPECT_EQ(DICT_Count(nullptr), -1);
    // Items 0 to 3 exist by now, which makes 4 the first index past the end.
    EXPECT_EQ(DICT_ItemAt(d, 4, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(DICT_Hash(nullptr, "a"), 0);
    EXPECT_EQ(DICT_Free(d), 0);
    EXPECT_EQ(DICT_Free(nullptr), 0);
}

TEST(Dictionary, RemoveRekeyAndSortKeepIndexesAndLookups) {
    Dictionary *d = DICT_NewSmall();
    DICT_Add(d, "a", "va", 5);
    DICT_Add(d, "b", "vb", 9);
    DICT_Add(d, "c", "vc", 1);

    // Removing index 0 moves "b" to 0 and "c" to 1, and lookups by key must already report the new
    // indexes.
    EXPECT_EQ(DICT_Remove(d, 0), 0);
    EXPECT_EQ(DICT_Count(d), 2);
    EXPECT_EQ(DICT_Find(d, "b", nullptr, nullptr), 0);
    EXPECT_EQ(DICT_Find(d, "c", nullptr, nullptr), 1);
    EXPECT_EQ(DICT_Find(d, "a", nullptr, nullptr), -1);
    EXPECT_EQ(DICT_Remove(d, 2), -1);

    EXPECT_EQ(DICT_Rekey(d, 0, "b", "vb2", 7), 0);  // its own key: allowed
    EXPECT_EQ(DICT_Rekey(d, 0, "c", "x", 0), -1);   // another item's key
    EXPECT_EQ(DICT_Rekey(d, 0, "", "x", 0), -1);
    EXPECT_EQ(DICT_Rekey(d, 5, "z", "x", 0), -1);
    // The item keeps index 1 but has to leave the chain of its old key, so "c" is no longer found.
    EXPECT_EQ(DICT_Rekey(d, 1, "renamed", nullptr, 3), 0);
    EXPECT_EQ(DICT_Find(d, "c", nullptr, nullptr), -1);
    uintptr_t data = 0;
    EXPECT_EQ(DICT_Find(d, "renamed", nullptr, &data), 1);
    EXPECT_EQ(data, 3u);
    // The refused rekeys must not have touched item 0.
    EXPECT_EQ(Key(d, 0), "b");

    DICT_Free(d);

    d = DICT_New();
    DICT_Add(d, "five", nullptr, 5);
    DICT_Add(d, "nine", "v9", 9);
    DICT_Add(d, "one", nullptr, 1);
    // The data order 5, 9, 1 becomes 9, 5, 1: "five" moves from index 0 to 1 and "one" stays at 2.
    // The missing value of "five" must come through the rebuild as NULL.
    EXPECT_EQ(DICT_SortByData(d), 0);
    const uintptr_t sorted[] = {9, 5, 1};
    for (int i = 0; i < 3; ++i) {
        DICT_ItemAt(d, i, nullptr, nullptr, &data);
        EXPECT_EQ(data, sorted[i]);
    }
    EXPECT_EQ(DICT_Find(d, "one", nullptr, nullptr), 2);
    const char *value = "x";
    EXPECT_EQ(DICT_Find(d, "five", &value, nullptr), 1);
    EXPECT_EQ(value, nullptr);
    DICT_Free(d);
}

TEST(Dictionary, GrowsItemsAndPoolAndTakesItsOwnTexts) {
    Dictionary *d = DICT_New();
    // One item more than the default capacity of 1024, so the last add doubles it to 2048.
    for (int i = 0; i < 1025; ++i) ASSERT_EQ(DICT_Add(d, std::to_string(i).c_str(), nullptr, i), i);
    EXPECT_EQ(d->item_capacity, 2048);
    DICT_Free(d);

    d = DICT_New();
    std::string big(5000, 'k');
    DICT_Add(d, big.c_str(), nullptr, 0);
    EXPECT_EQ(d->pool_size, 8192);
    // A different first letter makes a new key; the same text would be refused as a duplicate and
    // add nothing to the pool.
    big[0] = 'j';
    DICT_Add(d, big.c_str(), nullptr, 0);  // past 8192 bytes of text
    EXPECT_EQ(d->pool_size, 16384);
    DICT_Free(d);

    // A key taken from the dictionary itself stays valid while the pool
    // grows under it.
    d = DICT_NewSized(16, 3, 1);
    // The two texts hold 18 characters, more than the 16 pool bytes asked for, so this add already
    // has to grow the pool.
    DICT_Add(d, "0123456789", "abcdefgh", 1);
    const char *key = nullptr, *value = nullptr;
    DICT_ItemAt(d, 0, &key, &value, nullptr);
    // Both arguments point into the pool that the call may move. They are fetched again afterwards
    // because the old pointers may no longer be valid.
    EXPECT_EQ(DICT_Rekey(d, 0, key, value, 2), 0);
    DICT_ItemAt(d, 0, &key, &value, nullptr);
    EXPECT_STREQ(key, "0123456789");
    EXPECT_STREQ(value, "abcdefgh");
    DICT_Free(d);
}

// Random operations checked against an ordered model: index order, lookups
// by key and data words must agree after every step.
TEST(Dictionary, RandomOperationsMatchAModel) {
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(7);
    // Seven buckets for up to 400 keys make long chains, and the small pool and item array have to
    // grow repeatedly.
    Dictionary *d = DICT_NewSized(64, 7, 2);
    std::vector<std::pair<std::string, uintptr_t>> model;
    auto find = [&](const std::string &k) {
        for (size_t i = 0; i < model.size(); ++i)
            if (model[i].first == k) return static_cast<int>(i);
        return -1;
    };
    for (int step = 0; step < 6000; ++step) {
        std::string k = "k" + std::to_string(rng() % 400);
        int op = rng() % 10;
        // Half of the steps add, three in ten remove and two in ten rekey; with an empty model the
        // last two kinds do nothing.
        if (op < 5) {
            int got = DICT_Add(d, k.c_str(), k.c_str(), step);
            if (find(k) >= 0) {
                ASSERT_EQ(got, -1);
            } else {
                ASSERT_EQ(got, static_cast<int>(model.size()));
                model.emplace_back(k, step);
            }
        } else if (op < 8 && !model.empty()) {
            int i = rng() % model.size();
            ASSERT_EQ(DICT_Remove(d, i), 0);
            model.erase(model.begin() + i);
        } else if (!model.empty()) {
            int i = rng() % model.size();
            int other = find(k);
            int got = DICT_Rekey(d, i, k.c_str(), nullptr, step);
            // A key held by another item is refused. An absent key (-1) or the item's own key
            // (other == i) is accepted.
            if (other >= 0 && other != i) {
                ASSERT_EQ(got, -1);
            } else {
                ASSERT_EQ(got, 0);
                model[i] = {k, static_cast<uintptr_t>(step)};
            }
        }
        // The full comparison looks up each item, so it runs on every 50th step and on the last 99
        // only.
        if (step % 50 == 0 || step > 5900) {
            ASSERT_EQ(DICT_Count(d), static_cast<int>(model.size()));
            for (size_t i = 0; i < model.size(); ++i) {
                uintptr_t data = 0;
                ASSERT_EQ(DICT_Find(d, model[i].first.c_str(), nullptr, &data),
                          static_cast<int>(i));
                ASSERT_EQ(data, model[i].second);
                ASSERT_EQ(Key(d, static_cast<int>(i)), model[i].first);
            }
            // The chain lengths must add up to the item count, which catches a length not adjusted
            // by a removal or rekey even when lookups still succeed.
            int chained = 0;
            for (int b = 0; b < d->bucket_count; ++b) chained += d->buckets[b].length;
            ASSERT_EQ(chained, d->count);
        }
    }
    DICT_Free(d);
}

TEST(Atoms, AreIndexPlusOneOfOneGlobalTable) {
    ATOM_FreeAll();
    EXPECT_EQ(ATOM_ToString(0), nullptr);
    int http = ATOM_FromString("http");
    EXPECT_EQ(http, 1);
    EXPECT_EQ(ATOM_FromString("ftp"), 2);
    EXPECT_EQ(ATOM_FromString("http"), 1);
    EXPECT_STREQ(ATOM_ToString(2), "ftp");
    EXPECT_EQ(ATOM_ToString(3), nullptr);
    EXPECT_EQ(ATOM_FromString(nullptr), 0);
    // "http" and "ftp" hold atoms 1 and 2 and the NULL text added none, so "type/0" becomes 3 and
    // "type/199" becomes 202.
    for (int i = 0; i < 200; ++i) ATOM_FromString(("type/" + std::to_string(i)).c_str());
    EXPECT_STREQ(ATOM_ToString(1), "http");
    EXPECT_STREQ(ATOM_ToString(202), "type/199");
    ATOM_FreeAll();
    EXPECT_EQ(ATOM_ToString(1), nullptr);
    EXPECT_EQ(ATOM_FromString("again"), 1);
    ATOM_FreeAll();
}

}  // namespace
