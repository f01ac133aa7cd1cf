/*
 * Builds option lists that own their texts, and answers queries from a table of option rows.
 * OPT_GetAll counts the rows, makes a list with OPTLIST_New, asks each row's getter for its value
 * and copies the result in through OPTLIST_Set. A filled entry owns one block, reached through its
 * name, and OPTLIST_Free relies on that. The formatters write nothing to the buffer when they
 * refuse.
 */
#include "runtime/optlist.h"

#include <cstdio>
#include <cstring>

#include "include/api_ids.h"
#include "runtime/mem.h"
#include "runtime/str.h"

OptionList *OPTLIST_New(int count) {
    auto *list = static_cast<OptionList *>(MEM_Calloc(1, sizeof(OptionList)));
    if (!list) return nullptr;
    // An empty list still gets a block of its own, so that NULL only ever
    // means out of memory.
    list->entries = static_cast<OptionTriple *>(
        MEM_Calloc(count > 0 ? size_t(count) : 1, sizeof(OptionTriple)));
    if (!list->entries) {
        MEM_Free(list);
        return nullptr;
    }
    list->count = count > 0 ? count : 0;
    return list;
}

int OPTLIST_Set(OptionList *list, int index, const char *name, const char *value,
                const char *description) {
    // The index is not checked here, and the texts passed in must not lie in this entry's old
    // block, which is freed before they are read.
    OptionTriple &entry = list->entries[index];
    // The three texts share one block, the name's: every handler's list is
    // made as the browser starts.
    MEM_Free(entry.name);
    // Cleared before anything can fail, so that a refused name or a failed allocation leaves no
    // pointer to the freed block for OPTLIST_Free to release again.
    entry = OptionTriple{};
    if (!name) return RC_BAD_ARGUMENT;
    if (!value) value = "";
    if (!description) description = "";
    // Sizes count the terminators: "proxy", "host:8080" and "The proxy" take 6 + 10 + 10 = 26
    // bytes, the value at offset 6 and the description at 16.
    const size_t nameSize = strlen(name) + 1, valueSize = strlen(value) + 1;
    const size_t descriptionSize = strlen(description) + 1;
    auto *block = static_cast<char *>(MEM_Alloc(nameSize + valueSize + descriptionSize));
    if (!block) return RC_LOW_MEMORY;
    entry.name = static_cast<char *>(memcpy(block, name, nameSize));
    entry.value = static_cast<char *>(memcpy(block + nameSize, value, valueSize));
    entry.description =
        static_cast<char *>(memcpy(block + nameSize + valueSize, description, descriptionSize));
    return 1;
}

int OPTLIST_Free(OptionList *list) {
    if (!list) return RC_BAD_ARGUMENT;
    // Value and description point into the name's block, so they must not be freed themselves.
    for (int i = 0; i < list->count; ++i) MEM_Free(list->entries[i].name);
    MEM_Free(list->entries);
    MEM_Free(list);
    return 1;
}

// ---- option rows ----

// A row value as listed, and as measured for GetOptionLength.
enum { OPTION_TEXT = 255, LENGTH_TEXT = 1023 };

OptionList *OPT_GetAll(const OptionRow *rows) {
    int count = 0;
    while (rows && rows[count].name) ++count;
    OptionList *list = OPTLIST_New(count);
    if (!list) return nullptr;
    for (int i = 0; i < count; ++i) {
        char value[OPTION_TEXT] = "";
        // A getter that fails may leave part of a text behind, so the value is emptied again.
        if (rows[i].get && rows[i].get(rows[i].name, value, sizeof value) != 1) value[0] = '\0';
        if (OPTLIST_Set(list, i, rows[i].name, value, rows[i].description) != 1) {
            OPTLIST_Free(list);
            return nullptr;
        }
    }
    return list;
}

int OPT_FreeAll(OptionList *list) { return OPTLIST_Free(list); }

int OPT_FindRow(const OptionRow *rows, const char *name) {
    if (!rows || !name) return -1;
    for (int i = 0; rows[i].name; ++i)
        if (strcmp(rows[i].name, name) == 0) return i;
    return -1;
}

int OPT_GetValueLength(const OptionRow *rows, const char *name) {
    if (!name) return -1;
    int index = OPT_FindRow(rows, name);
    if (index < 0 || !rows[index].get) return 0;
    char value[LENGTH_TEXT] = "";
    if (rows[index].get(name, value, sizeof value) != 1) return 0;
    return static_cast<int>(strlen(value));
}

int OPT_ParseBool(const char *text) {
    return text && (text[0] == 'T' || text[0] == 't' || text[0] == '1');
}

int OPT_FormatInt(char *buffer, int size, int value) {
    char text[16];
    int length = snprintf(text, sizeof text, "%d", value);
    if (!buffer || length + 1 > size) return RC_BAD_ARGUMENT;
    memcpy(buffer, text, length + 1);
    return 1;
}

int OPT_FormatBool(char *buffer, int size, int flag) {
    // Higher bits are ignored: 0x101 reads as on, while 2 and 0x100 read as off.
    bool on = (flag & 0xff) == 1;
    if (!buffer || size < (on ? 5 : 7)) return RC_BAD_ARGUMENT;
    memcpy(buffer, on ? "TRUE" : "FALSE", on ? 5 : 6);
    return 1;
}

int OPT_FormatColor(char *buffer, int size, unsigned short red, unsigned short green,
                    unsigned short blue) {
    if (!buffer || size < 8) return RC_BAD_ARGUMENT;
    // The shift keeps each high byte: 0xffff, 0x8000, 0x1234 give "#ff8012", which fills 8 bytes
    // with its terminator.
    snprintf(buffer, size, "#%02x%02x%02x", red >> 8, green >> 8, blue >> 8);
    return 1;
}
