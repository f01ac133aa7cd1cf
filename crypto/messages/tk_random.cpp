// Random objects.
#include "crypto/messages/tk_random.h"

namespace {

struct RandomData {
    uint32_t needed;  // seed bytes still missing
    TK_AlgorithmObject *generator;
};

// Its address also marks the block as a random object's: creation and Data pass the same pointer,
// so a handle of another kind, such as a list, is refused.
void RandomFinalise(void *data) {
    TK_DestroyAlgorithm(&static_cast<RandomData *>(data)->generator);
}

int Data(RandomData **data, TK_Object *random) {
    void *block = nullptr;
    if (TK_GetObjectData(&block, random, RandomFinalise)) return TK_E_MEMORY_OBJ;
    *data = static_cast<RandomData *>(block);
    return 0;
}

}  // namespace

int TK_CreateRandomObject(TK_Object **random) {
    RandomData *data = nullptr;
    void *block = nullptr;
    if (TK_CreateObject(random, &block, sizeof(RandomData), RandomFinalise)) return TK_E_MEMORY;
    data = static_cast<RandomData *>(block);
    data->needed = TK_RANDOM_SEED_BYTES;
    int status = TK_CreateAlgorithm(&data->generator);
    if (status == 0) status = TK_SetAlgorithmInfo(data->generator, TK_AI_MD5Random, nullptr);
    if (status) {
        // The generator needs no release of its own here, as RandomFinalise belongs to the object
        // being destroyed.
        TK_DestroyObject(random);
        return TK_E_MEMORY;
    }
    if (TK_RandomInit(data->generator, TK_ToolkitChooser, nullptr)) {
        TK_DestroyObject(random);
        return TK_E_HARDWARE;
    }
    return 0;
}

int TK_SeedRandomObject(TK_Object *random, const unsigned char *bytes, unsigned int len,
                        const TK_LogHandler *log) {
    RandomData *data;
    int status = Data(&data, random);
    if (status) return TK_Report("reading random object", status, TK_E_RANDOM_OBJ, log);
    // The count is unsigned, so it is clamped at 0 instead of wrapping: 255 bytes take it from 256
    // to 1, and 300 would take it to 0. Only the length is counted, so repeated or constant bytes
    // count in full.
    data->needed = len >= data->needed ? 0 : data->needed - len;
    return TK_RandomUpdate(data->generator, bytes, len, nullptr) ? TK_E_HARDWARE : 0;
}

int TK_GenerateRandomBytes(unsigned char *out, unsigned int len, TK_Object *random,
                           const TK_LogHandler *log) {
    RandomData *data;
    int status = Data(&data, random);
    if (status) return TK_Report("reading random object", status, TK_E_RANDOM_OBJ, log);
    // Once the count is 0 nothing raises it again, so later seeding adds to the generator without
    // closing this gate.
    if (data->needed) return TK_E_NOT_SEEDED;
    return TK_RandomGenerate(data->generator, out, len, nullptr) ? TK_E_HARDWARE : 0;
}

int TK_GetRandomSeedNeeded(unsigned int *count, TK_Object *random, const TK_LogHandler *log) {
    RandomData *data;
    int status = Data(&data, random);
    if (status) return TK_Report("reading random object", status, TK_E_RANDOM_OBJ, log);
    *count = data->needed;
    return 0;
}

// Sets the result to null first, so a refusal leaves no stale pointer behind. The generator dies
// with the random object and must not be used after that.
int TK_GetRandomAlgorithm(TK_AlgorithmObject **algorithm, TK_Object *random) {
    RandomData *data;
    *algorithm = nullptr;
    if (Data(&data, random)) return TK_E_RANDOM_OBJ;
    if (data->needed) return TK_E_NOT_SEEDED;
    *algorithm = data->generator;
    return 0;
}

void TK_DestroyRandomObject(TK_Object **random) { TK_DestroyObject(random); }
