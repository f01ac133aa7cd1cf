/*
 * Shared helpers for protocol handlers: one half fills and frees HandlerInfo records, the other
 * keeps text options described by a PROTO_OptionTable. The info builders allocate criteria, attach
 * them with the interface list, then stamp flags and identity; each has a matching free function.
 * An option table holds no values itself: its rows point at the handler's own char * slots, whose
 * strings are owned here through STR_Dup and MEM_Free. Setting, listing and freeing work on those
 * slots without a lock, so callers must keep them from overlapping.
 */
#include "protocols/handler_common.h"

#include <cstring>

#include "include/api_auth.h"
#include "runtime/handlerinfo.h"
#include "runtime/mem.h"
#include "runtime/optlist.h"
#include "runtime/str.h"

void PROTO_FillIdentity(HandlerInfo *info, const char *name, HandlerVersion version) {
    HINFO_FillIdentity(info, name, HINFO_COPYRIGHT, version, "Sep  4 1996");
}

int PROTO_KeyedHandlerInfo(HandlerInfo *info, int32_t kind, int32_t form, const char *key,
                           const ApiEntry *apis, int count, const char *name) {
    if (!info) return RC_BAD_ARGUMENT;
    if (HINFO_SetKeyed(info, kind, form, key, apis, count) != 1) return RC_LOW_MEMORY;
    info->flags = 0;
    PROTO_FillIdentity(info, name, kProtocolsVersion);
    return 1;
}

int PROTO_FreeKeyedHandlerInfo(HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    HINFO_FreeKeyed(info);
    return 1;
}

int PROTO_AuthHandlerInfo(HandlerInfo *info, int32_t category, int32_t status, const char *header,
                          const char *pattern, const ApiEntry *apis, int count, const char *name) {
    if (!info) return RC_BAD_ARGUMENT;
    AuthCriteria *criteria = HINFO_NewAuthCriteria(category, status, header, pattern);
    if (!criteria) return RC_LOW_MEMORY;
    // Ownership of criteria passes to info only when this succeeds; until then it has to be freed
    // here.
    if (HINFO_SetHandler(info, HANDLER_AUTH, CRITERIA_AUTH, criteria, apis, count) != 1) {
        HINFO_FreeAuthCriteria(criteria);
        return RC_LOW_MEMORY;
    }
    info->flags = 0;
    PROTO_FillIdentity(info, name, kProtocolsVersion);
    return 1;
}

int PROTO_FreeAuthHandlerInfo(HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    // The form is checked before the cast, because criteria is an untyped pointer. Clearing it
    // afterwards keeps a second call from freeing it again.
    if (info->criteria_form == CRITERIA_AUTH && info->criteria) {
        HINFO_FreeAuthCriteria(static_cast<AuthCriteria *>(info->criteria));
        info->criteria = nullptr;
    }
    HINFO_FreeInterfaces(info);
    return 1;
}

int PROTO_StreamHandlerInfo(HandlerInfo *info, const HeaderPair *inputs, int inputCount,
                            const HeaderPair *outputs, int outputCount, const ApiEntry *apis,
                            int count, const char *name, HandlerVersion version) {
    if (!info) return RC_BAD_ARGUMENT;
    StreamCriteria *criteria = HINFO_NewStreamCriteria(inputs, inputCount, outputs, outputCount);
    if (!criteria) return RC_LOW_MEMORY;
    // As with the auth record, a failure leaves criteria with this function, so it is released
    // before returning.
    if (HINFO_SetHandler(info, HANDLER_STREAM, CRITERIA_STREAM, criteria, apis, count) != 1) {
        HINFO_FreeStreamCriteria(criteria);
        return RC_LOW_MEMORY;
    }
    info->flags = 0;
    PROTO_FillIdentity(info, name, version);
    return 1;
}

int PROTO_FreeStreamHandlerInfo(HandlerInfo *info) {
    if (!info) return RC_BAD_ARGUMENT;
    if (info->criteria_form == CRITERIA_STREAM && info->criteria) {
        HINFO_FreeStreamCriteria(static_cast<StreamCriteria *>(info->criteria));
        info->criteria = nullptr;
    }
    HINFO_FreeInterfaces(info);
    return 1;
}

// ---- Text options ------------------------------------------------------------------------

const PROTO_TextOption *PROTO_FindOption(const PROTO_OptionTable *table, const char *name) {
    // Names match without regard to case, and the first matching row wins.
    for (int i = 0; i < table->count; i++)
        if (STR_CaseCompare(table->rows[i].name, name) == 0) return &table->rows[i];
    return nullptr;
}

int PROTO_ReplaceText(char **slot, const char *value) {
    // The copy is made before the old text is freed, so value may point into the slot itself. If
    // the copy fails, the slot ends up null and the old value is lost.
    char *copy = STR_Dup(value);
    MEM_Free(*slot);
    *slot = copy;
    return copy ? 1 : RC_LOW_MEMORY;
}

int PROTO_SetOptions(const PROTO_OptionTable *table, const OptionList *list,
                     int (*set)(const char *, const char *)) {
    if (!list) return RC_BAD_ARGUMENT;
    for (int i = 0; i < list->count; i++) {
        const OptionTriple &e = list->entries[i];
        // Unnamed and unknown entries are skipped, so one list can serve several handlers. The
        // first setter failure stops the loop, and options set before it stay changed.
        if (!e.name || !PROTO_FindOption(table, e.name)) continue;
        int rc = set(e.name, e.value);
        if (rc != 1) return rc;
    }
    return 1;
}

int PROTO_GetOptionLength(const PROTO_OptionTable *table, const char *name) {
    if (!name) return RC_BAD_ARGUMENT;
    const PROTO_TextOption *row = PROTO_FindOption(table, name);
    if (!row || !*row->value) return 0;
    // For "proxy.test" this gives 10, or 11 if the table counts the terminator. Unknown names and
    // unset values give 0.
    return int(strlen(*row->value)) + (table->lengthWithTerminator ? 1 : 0);
}

int PROTO_GetOption(const PROTO_OptionTable *table, const char *name, char *buffer, int size) {
    if (!name || !buffer || size <= 0) return RC_BAD_ARGUMENT;
    const PROTO_TextOption *row = PROTO_FindOption(table, name);
    if (!row) return 1;
    const char *value = *row->value ? *row->value : "";
    size_t length = strlen(value);
    // The value is copied whole or not at all: "proxy.test" needs a size of 11, and with 10 the
    // buffer becomes an empty string. The result is 1 in both cases, so callers should ask for the
    // length first.
    if (length < size_t(size)) memcpy(buffer, value, length + 1);
    else buffer[0] = '\0';
    return 1;
}

int PROTO_SetDefaults(const PROTO_OptionTable *table, int (*set)(const char *, const char *)) {
    int result = 1;
    // A failing row does not stop the others, and only a memory shortage is reported.
    for (int i = 0; i < table->count; i++)
        if (set(table->rows[i].name, table->rows[i].defaultValue) == RC_LOW_MEMORY)
            result = RC_LOW_MEMORY;
    return result;
}

int PROTO_FreeOptionList(OptionList *list) { return OPTLIST_Free(list); }

int PROTO_GetOptionList(const PROTO_OptionTable *table, OptionList **out) {
    if (!out) return RC_BAD_ARGUMENT;
    OptionList *list = OPTLIST_New(table->count);
    if (!list) return RC_LOW_MEMORY;
    for (int i = 0; i < table->count; i++) {
        const PROTO_TextOption &row = table->rows[i];
        // On failure the partly filled list is freed and *out stays untouched.
        if (OPTLIST_Set(list, i, row.name, *row.value, row.description) != 1) {
            OPTLIST_Free(list);
            return RC_LOW_MEMORY;
        }
    }
    *out = list;
    return 1;
}

void PROTO_FreeOptionTexts(const PROTO_OptionTable *table) {
    // The slots are set to null so that later reads see unset options, not freed text.
    for (int i = 0; i < table->count; i++) {
        MEM_Free(*table->rows[i].value);
        *table->rows[i].value = nullptr;
    }
}

int PROTO_SetTextOption(const PROTO_OptionTable *table, const char *name, const char *value) {
    if (!name || !value) return RC_BAD_ARGUMENT;
    const PROTO_TextOption *row = PROTO_FindOption(table, name);
    // Unlike the getters, an unknown name is an error here. An empty value is stored as it is.
    return row ? PROTO_ReplaceText(row->value, value) : RC_BAD_ARGUMENT;
}
