/*
 * Fills handler and component descriptions and builds the interface lists and matching criteria
 * that go with them. Most calls that allocate return 1 or an RC_ code, while those that return a
 * record give nullptr when memory runs out. The criteria kinds are laid out differently in memory,
 * so each has to be released by its own free function. Pointers inside a record often refer to its
 * own block, so a record cannot be copied byte by byte and outlive the original.
 */
#include "runtime/handlerinfo.h"

#include <cstdio>
#include <cstring>

#include "runtime/mem.h"
#include "runtime/str.h"

const char HINFO_VENDOR[] = "Velmarch";
const char HINFO_COPYRIGHT[] = "Copyright (c) Velmarch. All rights reserved.";

// Sets only these five fields; unlike HINFO_FillComponent it does not zero the record first, so
// the others keep what they held.
void HINFO_FillIdentity(HandlerInfo *info, const char *name, const char *copyright,
                        HandlerVersion version, const char *compileDate) {
    STR_CopyN(info->vendor, HINFO_VENDOR, sizeof info->vendor);
    STR_CopyN(info->name, name, sizeof info->name);
    STR_CopyN(info->copyright, copyright, sizeof info->copyright);
    info->version = version;
    STR_CopyN(info->compile_date, compileDate, sizeof info->compile_date);
}

void HINFO_FillComponent(ComponentInfo *info, HandlerVersion version, const char *compileDate) {
    memset(info, 0, sizeof *info);
    STR_CopyN(info->vendor, HINFO_VENDOR, sizeof info->vendor);
    STR_CopyN(info->copyright, HINFO_COPYRIGHT, sizeof info->copyright);
    info->version = version;
    STR_CopyN(info->compile_date, compileDate, sizeof info->compile_date);
}

// Copies the entries themselves; the tables they point to stay the caller's.
ApiEntry *HINFO_CopyInterfaces(const ApiEntry *apis, int count) {
    auto *copy = static_cast<ApiEntry *>(MEM_Calloc(size_t(count), sizeof(ApiEntry)));
    if (copy && count > 0) memcpy(copy, apis, size_t(count) * sizeof(ApiEntry));
    return copy;
}

int HINFO_SetHandler(HandlerInfo *info, int32_t kind, int32_t form, void *criteria,
                     const ApiEntry *apis, int count) {
    // The list is copied before info is touched, so a failure leaves info as it was. On success
    // the old list and criteria pointers are overwritten without being freed, and criteria is
    // stored as passed.
    ApiEntry *list = HINFO_CopyInterfaces(apis, count);
    if (!list) return RC_LOW_MEMORY;
    info->iHandlerType = kind;
    info->criteria_form = form;
    info->criteria = criteria;
    info->interface_count = count;
    info->interfaces = list;
    return 1;
}

int HINFO_SetKeyed(HandlerInfo *info, int32_t kind, int32_t form, const char *key,
                   const ApiEntry *apis, int count) {
    // info gets its own copy of the key, which HINFO_FreeKeyed releases later. If the handler
    // cannot be set, info has not taken the copy and it is freed here.
    char *copy = STR_Dup(key);
    if (!copy) return RC_LOW_MEMORY;
    if (HINFO_SetHandler(info, kind, form, copy, apis, count) != 1) {
        MEM_Free(copy);
        return RC_LOW_MEMORY;
    }
    return 1;
}

// Clears pointer and count together so that no loop runs over a freed list. The criteria are left
// alone.
void HINFO_FreeInterfaces(HandlerInfo *info) {
    MEM_Free(info->interfaces);
    info->interfaces = nullptr;
    info->interface_count = 0;
}

// Fits criteria that are a single block, as HINFO_SetKeyed makes them. Media criteria own a second
// block for their suffixes, which this would not release.
void HINFO_FreeKeyed(HandlerInfo *info) {
    MEM_Free(info->criteria);
    info->criteria = nullptr;
    HINFO_FreeInterfaces(info);
}

int HINFO_NewApiList(int32_t id, const void *table, ApiList **out) {
    if (!out) return RC_BAD_ARGUMENT;
    *out = nullptr;
    auto *list = static_cast<ApiList *>(MEM_Calloc(1, sizeof(ApiList)));
    auto *entries = static_cast<ApiEntry *>(MEM_Calloc(1, sizeof(ApiEntry)));
    // One of the two allocations may have succeeded, so both are released.
    if (!list || !entries) {
        MEM_Free(list);
        MEM_Free(entries);
        return RC_LOW_MEMORY;
    }
    entries[0] = ApiEntry{id, table};
    list->count = 1;
    list->entries = entries;
    *out = list;
    return 1;
}

int HINFO_FreeApiList(ApiList *list) {
    if (!list) return RC_BAD_ARGUMENT;
    // The list holds the pointer to its entries, so they go first.
    MEM_Free(list->entries);
    MEM_Free(list);
    return 1;
}

namespace {

// One allocation holds the criteria, their trigger and both texts, so a
// single free releases the lot.
struct AuthRecord {
    // Must stay the first member: HINFO_FreeAuthCriteria casts the criteria pointer back to the
    // record, which works only at offset 0.
    AuthCriteria criteria;
    AuthTrigger trigger;
};

struct MediaRecord {
    // First for the same reason, as HINFO_FreeMediaCriteria casts back too.
    MediaCriteria criteria;
    HeaderPair pair;
};

}  // namespace

AuthCriteria *HINFO_NewAuthCriteria(int32_t category, int32_t status, const char *header,
                                    const char *pattern) {
    // Sizes include the terminators: a header "ab" and a pattern "c" take 3 + 2 bytes behind the
    // record, and the pattern starts at offset 3.
    size_t headerSize = strlen(header) + 1;
    size_t patternSize = strlen(pattern) + 1;
    auto *record =
        static_cast<AuthRecord *>(MEM_Calloc(1, sizeof(AuthRecord) + headerSize + patternSize));
    if (!record) return nullptr;
    char *texts = reinterpret_cast<char *>(record + 1);
    memcpy(texts, header, headerSize);
    memcpy(texts + headerSize, pattern, patternSize);
    // The trigger points at the texts and the criteria at the trigger, all within this one block.
    record->trigger = AuthTrigger{status, texts, texts + headerSize};
    record->criteria = AuthCriteria{category, 1, &record->trigger};
    return &record->criteria;
}

void HINFO_FreeAuthCriteria(AuthCriteria *criteria) {
    MEM_Free(reinterpret_cast<AuthRecord *>(criteria));
}

MediaCriteria *HINFO_NewMediaCriteria(const char *contentType, const char *const *suffixes,
                                      int suffixCount) {
    auto *record = static_cast<MediaRecord *>(MEM_Calloc(1, sizeof(MediaRecord)));
    auto *slots = static_cast<char(*)[16]>(MEM_Calloc(size_t(suffixCount), 16));
    if (!record || !slots) {
        MEM_Free(record);
        MEM_Free(slots);
        return nullptr;
    }
    // A slot holds 15 characters and the terminator; a longer suffix is cut.
    for (int i = 0; i < suffixCount; ++i) snprintf(slots[i], 16, "%s", suffixes[i]);
    // The suffixes were copied, but contentType is kept as a pointer and must outlive the
    // criteria.
    record->pair = HeaderPair{"content-type", contentType};
    record->criteria = MediaCriteria{1, &record->pair, suffixCount, slots};
    return &record->criteria;
}

void HINFO_FreeMediaCriteria(MediaCriteria *criteria) {
    // Needed because the suffix block is reached through the criteria, and it has to be freed
    // before the record that points to it.
    if (!criteria) return;
    MEM_Free(criteria->suffixes);
    MEM_Free(reinterpret_cast<MediaRecord *>(criteria));
}

StreamCriteria *HINFO_NewStreamCriteria(const HeaderPair *inputs, int inputCount,
                                        const HeaderPair *outputs, int outputCount) {
    // The pairs follow the criteria in one allocation.
    const size_t pairs = size_t(inputCount) + size_t(outputCount);
    auto *criteria = static_cast<StreamCriteria *>(
        MEM_Calloc(1, sizeof(StreamCriteria) + pairs * sizeof(HeaderPair)));
    if (!criteria) return nullptr;
    // With 2 inputs and 1 output, in covers pairs 0 and 1 and out starts at pair 2. A count of 0
    // skips its memcpy, so that array may be NULL.
    auto *in = reinterpret_cast<HeaderPair *>(criteria + 1);
    HeaderPair *out = in + inputCount;
    if (inputCount > 0) memcpy(in, inputs, size_t(inputCount) * sizeof(HeaderPair));
    if (outputCount > 0) memcpy(out, outputs, size_t(outputCount) * sizeof(HeaderPair));
    *criteria = StreamCriteria{inputCount, in, outputCount, out, 0};
    return criteria;
}

// The pairs lie in the same block and go with it; texts they point to are not freed.
void HINFO_FreeStreamCriteria(StreamCriteria *criteria) { MEM_Free(criteria); }
