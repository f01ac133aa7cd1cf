// API_Options (0x200C): a handler's options as (name, value, description)
// texts, and the option rows handlers build their tables from.
#pragma once

#include <cstdint>

struct OptionTriple {
    char *name;
    char *value;
    char *description;
};

// Made by GetOptionList (all texts owned by the list), freed by
// FreeOptionList of the same table.
struct OptionList {
    int32_t count;
    OptionTriple *entries;
};

// One row of a handler's option table; a row with a NULL name ends it.
struct OptionRow {
    const char *name;
    const char *description;
    // Writes the value as text into the buffer; 1, -2 when it does not fit.
    int (*get)(const char *name, char *buffer, int size);
    // Takes the value from text; 1, or negative when refused.
    int (*set)(const char *name, const char *value);
};

struct API_Options {
    // Sets one option (the value is copied); 1, -2 unknown name or NULL,
    // -3 out of memory (some handlers -1 for a refused value).
    int (*SetOption)(const char *name, const char *value);
    // SetOption for each entry in order; 1.
    int (*SetOptions)(const OptionList *list);
    // Length of the option's value text; -2 unknown name, -1 NULL.
    int (*GetOptionLength)(const char *name);
    // Copies the value into the buffer; 1, -2 unknown name, missing
    // argument or a value that does not fit.
    int (*GetOption)(const char *name, char *buffer, int size);
    // Every option back to its default; 1, -3.
    int (*SetDefaults)(void);
    // *list gets a new list of every option; 1, -3 (nothing returned).
    int (*GetOptionList)(OptionList **list);
    // Frees a list from GetOptionList; 1, -2 for NULL.
    int (*FreeOptionList)(OptionList *list);
};
