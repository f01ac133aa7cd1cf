// Random objects: an MD5-based generator that gives no output until it has
// been seeded with 256 bytes. Results are toolkit codes: 256 out of memory,
// 283 generator failure, 297 not yet seeded, 315 invalid random object.
#pragma once

#include "crypto/core/tk_algorithm.h"
#include "crypto/core/tk_object.h"

enum { TK_RANDOM_SEED_BYTES = 256 };

int TK_CreateRandomObject(TK_Object **random);
// Counts the bytes towards the 256 needed and feeds them to the generator.
int TK_SeedRandomObject(TK_Object *random, const unsigned char *bytes, unsigned int len,
                        const TK_LogHandler *log);
int TK_GenerateRandomBytes(unsigned char *out, unsigned int len, TK_Object *random,
                           const TK_LogHandler *log);
int TK_GetRandomSeedNeeded(unsigned int *count, TK_Object *random, const TK_LogHandler *log);
// The generator itself, for the toolkit's own key, IV and padding bytes; it
// stays the random object's.
int TK_GetRandomAlgorithm(TK_AlgorithmObject **algorithm, TK_Object *random);
void TK_DestroyRandomObject(TK_Object **random);
