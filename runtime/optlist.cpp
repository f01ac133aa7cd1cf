#include "runtime/optlist.h"

#include "runtime/mem.h"
#include "runtime/str.h"

OptionList *OPTLIST_New(int count) {
    auto *list = static_cast<OptionList *>(MEM_Calloc(1, sizeof(OptionList)));
    if (!list) return nullptr;
    // An empty list still gets a block of its own, so that NULL only ever
    // means out of memory.
    list->entries = static_cast<OptionTriple *>(MEM_Calloc(count > 0 ? size_t(count) : 1, sizeof(OptionTriple)));
    if (!list->entries) {
        MEM_Free(list);
        return nullptr;
    }
    list->count = count > 0 ? count : 0;
    return list;
}

int OPTLIST_Set(OptionList *list, int index, const char *name, const char *value,
                const char *description) {
    OptionTriple &entry = list->entries[index];
    entry.name = STR_Dup(name);
    entry.value = STR_Dup(value ? value : "");
    entry.description = STR_Dup(description ? description : "");
    return entry.name && entry.value && entry.description ? 1 : -3;
}

int OPTLIST_Free(OptionList *list) {
    if (!list) return -2;
    for (int i = 0; i < list->count; ++i) {
        MEM_Free(list->entries[i].name);
        MEM_Free(list->entries[i].value);
        MEM_Free(list->entries[i].description);
    }
    MEM_Free(list->entries);
    MEM_Free(list);
    return 1;
}
