// What the handlers of this folder share: the description every handler
// gives the registry, and API_Options over a table of text options.
#pragma once

#include "include/api_options.h"
#include "include/handler.h"

// The version the handlers here report.
constexpr HandlerVersion kProtocolsVersion = {3, 0, 0, 0, 0, 1};

// Fills vendor, name, copyright, version and compile date.
void PROTO_FillIdentity(HandlerInfo *info, const char *name, HandlerVersion version);

// GetHandlerInfo of a handler keyed by a text (a scheme or a net handler
// name): the key is copied, the interfaces listed. 1, -2, -3.
int PROTO_KeyedHandlerInfo(HandlerInfo *info, int32_t kind, int32_t form, const char *key,
                           const ApiEntry *apis, int count, const char *name);

// Its FreeHandlerInfo: frees the key and the interface list. 1, -2.
int PROTO_FreeKeyedHandlerInfo(HandlerInfo *info);

// GetHandlerInfo of an authentication hook asked about responses of one
// status (-1 any) that carry the header with a value matching the pattern.
int PROTO_AuthHandlerInfo(HandlerInfo *info, int32_t category, int32_t status, const char *header,
                          const char *pattern, const ApiEntry *apis, int count, const char *name);
// Its FreeHandlerInfo: the criteria with their trigger and the interfaces.
int PROTO_FreeAuthHandlerInfo(HandlerInfo *info);

// GetHandlerInfo of a stream handler (a converter) that takes and gives the
// pairs (their texts are kept, not copied). 1, -2, -3.
int PROTO_StreamHandlerInfo(HandlerInfo *info, const HeaderPair *inputs, int inputCount,
                            const HeaderPair *outputs, int outputCount, const ApiEntry *apis,
                            int count, const char *name, HandlerVersion version);
// Its FreeHandlerInfo: the criteria and the interfaces.
int PROTO_FreeStreamHandlerInfo(HandlerInfo *info);

// ---- Text options

// One option whose value is a text held in *value (NULL until set).
struct PROTO_TextOption {
    const char *name;
    const char *defaultValue;  // NULL: the handler works it out
    const char *description;
    char **value;
};

struct PROTO_OptionTable {
    const PROTO_TextOption *rows;
    int count;
    // GetOptionLength counts the terminator (1) or gives the bare text
    // length (0), where an empty value must read as 0.
    int lengthWithTerminator;
};

// The row of the name, compared without regard to case; NULL when none.
const PROTO_TextOption *PROTO_FindOption(const PROTO_OptionTable *table, const char *name);
// Frees *slot and puts a copy of value there: 1, or -3 leaving it NULL.
int PROTO_ReplaceText(char **slot, const char *value);
// SetOptions: set() for each entry the table knows, in order; the first
// result other than 1 ends it. -2 for a NULL list.
int PROTO_SetOptions(const PROTO_OptionTable *table, const OptionList *list,
                     int (*set)(const char *name, const char *value));
// GetOptionLength: -2 for NULL, 0 for an unknown or unset option.
int PROTO_GetOptionLength(const PROTO_OptionTable *table, const char *name);
// GetOption: the value, or an empty text when it does not fit; an unknown
// name leaves the buffer alone. 1, -2 for a missing argument.
int PROTO_GetOption(const PROTO_OptionTable *table, const char *name, char *buffer, int size);
// SetDefaults: set() with every row's default; -3 when any ran out of
// memory, else 1.
int PROTO_SetDefaults(const PROTO_OptionTable *table,
                      int (*set)(const char *name, const char *value));
// GetOptionList over the rows; 1, -2, -3.
int PROTO_GetOptionList(const PROTO_OptionTable *table, OptionList **out);
// FreeOptionList; 1, -2 for NULL.
int PROTO_FreeOptionList(OptionList *list);
// Frees every value and leaves it NULL, as at shut-down.
void PROTO_FreeOptionTexts(const PROTO_OptionTable *table);
// SetOption of a table whose values are only kept: 1, -2 for a NULL
// argument or an unknown name, -3 out of memory.
int PROTO_SetTextOption(const PROTO_OptionTable *table, const char *name, const char *value);

// SetOption over the table, for a handler that only keeps its values.
template <const PROTO_OptionTable &table>
int PROTO_KeepOption(const char *name, const char *value) {
    return PROTO_SetTextOption(&table, name, value);
}

// The API_Options slots of one handler's table, as the interface wants them
// (functions without a context). `setOption` is the handler's SetOption when
// it checks or applies a value; SetOptions and SetDefaults go through it.
template <const PROTO_OptionTable &table,
          int (*setOption)(const char *, const char *) = PROTO_KeepOption<table>>
struct PROTO_Options {
    static constexpr int (*SetOption)(const char *, const char *) = setOption;
    static int SetOptions(const OptionList *list) {
        return PROTO_SetOptions(&table, list, setOption);
    }
    static int GetOptionLength(const char *name) { return PROTO_GetOptionLength(&table, name); }
    static int GetOption(const char *name, char *buffer, int size) {
        return PROTO_GetOption(&table, name, buffer, size);
    }
    static int SetDefaults(void) { return PROTO_SetDefaults(&table, setOption); }
    static int GetOptionList(OptionList **out) { return PROTO_GetOptionList(&table, out); }
    // The handler's API_Options; one whose defaults must be worked out
    // gives its own SetDefaults.
    static constexpr API_Options Api(int (*setDefaults)(void) = SetDefaults) {
        return {setOption,   SetOptions,    GetOptionLength,     GetOption,
                setDefaults, GetOptionList, PROTO_FreeOptionList};
    }
};
