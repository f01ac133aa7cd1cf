/*
 * Checks that a random object holds back both its output and its generator until the full seed has
 * arrived, and that a handle of another kind is turned away. The tests use fixed seed bytes and
 * look at result codes, not at the values of the random bytes. Each test destroys what it created.
 */
#include "crypto/messages/tk_random.h"

#include <gtest/gtest.h>

namespace {

TEST(RandomObject, GivesNothingUntilSeededWith256Bytes) {
    TK_Object *random = nullptr;
    ASSERT_EQ(0, TK_CreateRandomObject(&random));
    unsigned char seed[255] = {1}, out[32];
    unsigned needed = 0;
    // 255 of 256 bytes leave one missing, the last count at which output must still be refused.
    ASSERT_EQ(0, TK_SeedRandomObject(random, seed, sizeof seed, nullptr));
    ASSERT_EQ(0, TK_GetRandomSeedNeeded(&needed, random, nullptr));
    EXPECT_EQ(1u, needed);
    EXPECT_EQ(TK_E_NOT_SEEDED, TK_GenerateRandomBytes(out, sizeof out, random, nullptr));
    TK_AlgorithmObject *generator = nullptr;
    EXPECT_EQ(TK_E_NOT_SEEDED, TK_GetRandomAlgorithm(&generator, random));
    ASSERT_EQ(0, TK_SeedRandomObject(random, seed, 1, nullptr));
    EXPECT_EQ(0, TK_GenerateRandomBytes(out, sizeof out, random, nullptr));
    EXPECT_EQ(0, TK_GetRandomAlgorithm(&generator, random));
    EXPECT_NE(nullptr, generator);
    TK_DestroyRandomObject(&random);
    EXPECT_EQ(nullptr, random);
}

TEST(RandomObject, ForeignHandlesAreRefused) {
    TK_Object *list = nullptr;
    ASSERT_EQ(0, TK_CreateList(&list));
    int logged = 0;
    TK_LogHandler log = {[](const char *, int, int, void *user) { ++*static_cast<int *>(user); },
                         &logged};
    unsigned char out[4];
    TK_AlgorithmObject *generator = nullptr;
    EXPECT_EQ(TK_E_RANDOM_OBJ, TK_GenerateRandomBytes(out, 4, list, &log));
    EXPECT_EQ(TK_E_RANDOM_OBJ, TK_GetRandomAlgorithm(&generator, list));
    // One entry, not two, because TK_GetRandomAlgorithm takes no log handler.
    EXPECT_EQ(1, logged);
    TK_DestroyList(&list);
}

}  // namespace
