// Filling and freeing handler descriptions: every built-in handler names the
// same vendor and builds its criteria and interface list the same few ways.
#pragma once

#include <cstdint>

#include "include/handler.h"

// The vendor and copyright line the built-in handlers and components give.
extern const char HINFO_VENDOR[];
extern const char HINFO_COPYRIGHT[];

// Fills vendor, name, copyright, version and compile date; the rest of the
// record is left alone.
void HINFO_FillIdentity(HandlerInfo *info, const char *name, const char *copyright,
                        HandlerVersion version, const char *compileDate);

// Zeroes a component description and fills it with the built-in vendor and
// copyright line.
void HINFO_FillComponent(ComponentInfo *info, HandlerVersion version, const char *compileDate);

// A copy of `count` interface entries; NULL when out of memory.
ApiEntry *HINFO_CopyInterfaces(const ApiEntry *apis, int count);

// Sets kind, criteria form and criteria, and a copy of the interfaces;
// flags and identity are left alone. 1, or -3 when out of memory (the
// criteria are then the caller's to free and the record is untouched).
int HINFO_SetHandler(HandlerInfo *info, int32_t kind, int32_t form, void *criteria,
                     const ApiEntry *apis, int count);

// As HINFO_SetHandler with a copy of a text key (a scheme or a net handler
// name) as criteria. 1, or -3 with the record untouched.
int HINFO_SetKeyed(HandlerInfo *info, int32_t kind, int32_t form, const char *key,
                   const ApiEntry *apis, int count);

// Frees the interface list and empties it.
void HINFO_FreeInterfaces(HandlerInfo *info);
// Frees a text key and the interface list, leaving them empty.
void HINFO_FreeKeyed(HandlerInfo *info);

// The Query of a document or view object that offers one interface: a new
// list holding {id, table}. 1; -2 for a NULL out; -3 out of memory (*out is
// then NULL).
int HINFO_NewApiList(int32_t id, const void *table, ApiList **out);
// Its FreeList: 1, or -2 for NULL.
int HINFO_FreeApiList(ApiList *list);

// Criteria of an authentication hook with one trigger; the header and
// pattern are copied. NULL when out of memory.
AuthCriteria *HINFO_NewAuthCriteria(int32_t category, int32_t status, const char *header,
                                    const char *pattern);
// Frees criteria from HINFO_NewAuthCriteria; NULL is ignored.
void HINFO_FreeAuthCriteria(AuthCriteria *criteria);

// Criteria of a media handler: {"content-type", type} (the type text is
// kept, not copied) and the suffixes, each cut to 15 characters. NULL when
// out of memory.
MediaCriteria *HINFO_NewMediaCriteria(const char *contentType, const char *const *suffixes,
                                      int suffixCount);
// Frees criteria from HINFO_NewMediaCriteria; NULL is ignored.
void HINFO_FreeMediaCriteria(MediaCriteria *criteria);

// Criteria of a stream handler (a converter): the pairs it takes and gives
// are copied, their texts kept. NULL when out of memory.
StreamCriteria *HINFO_NewStreamCriteria(const HeaderPair *inputs, int inputCount,
                                        const HeaderPair *outputs, int outputCount);
// Frees criteria from HINFO_NewStreamCriteria; NULL is ignored.
void HINFO_FreeStreamCriteria(StreamCriteria *criteria);
