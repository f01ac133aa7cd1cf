// The component and handler registry: built-in components and drop-in
// shared objects, their handlers, look-ups by kind, key, name and
// interface id, the service list and the per-request parameter list.
#pragma once

#include <cstddef>

#include "include/handler.h"

struct BufferPool;
struct DListIter;

// One loaded component.
struct ComponentRecord {
    char *fileName;  // the library path, or "static_component"
    const ComponentEntryTable *table;
    ComponentInfo info;
    void *library;  // dlopen handle; NULL for a built-in
    int loaded;     // 1 once registration succeeded
};

// One registered (and initialised) handler.
struct HandlerRecord {
    int index;  // within its component
    HandlerInfo *info;
    ComponentRecord *component;
};

using HandlerIterator = DListIter;

// The table offered as API_System in the service list; installed by the
// display services before COMPTABL_Initialize (NULL until then).
void COMPTABL_SetSystemApi(const void *table);

int COMPTABL_Initialize(void);
int COMPTABL_Terminate(void);
int COMPTABL_LoadStaticComponent(ComponentEntryFunction entry);
int COMPTABL_LoadDropIns(const char *directory);
int COMPTABL_LoadDropIn(const char *path);
int COMPTABL_RegisterHandlers(ComponentRecord *component);

// The installation's lib directory for drop-in components: the root named
// by the environment variable of the customisation key CM_EnvName, which
// must be an absolute path, followed by "/lib". 1, or 0 (buffer empty) when
// the installation root is not set: drop-ins are never taken from a
// directory that merely happens to be the working directory.
int COMPTABL_ComponentDirectory(char *buffer, size_t size);

const HandlerInfo *COMPTABL_FindHandler(int kind, const void *key);
const HandlerInfo *COMPTABL_FindHandlerByName(const char *name);
const void *COMPTABL_FindApi(const HandlerInfo *info, int id);
const void *COMPTABL_FindHandlerApi(int kind, const void *key, int id);
const void *COMPTABL_FindApiByName(const char *name, int id);
// The next handler of a type (0: every handler) in registration order;
// NULL at the end. *iterator starts NULL; free it with
// COMPTABL_FreeIterator.
const HandlerInfo *COMPTABL_NextHandler(int type, HandlerIterator **iterator);
const HandlerRecord *COMPTABL_NextHandlerRecord(int type, HandlerIterator **iterator);
void COMPTABL_FreeIterator(HandlerIterator *iterator);

// The shared buffer pool (20 Buffers of 4096 bytes).
BufferPool *COMPTABL_BufferPool(void);

// Builds the parameter list: n + 3 entries, n the authentication handlers.
// 1, 0 out of memory.
int MakeParmList(void);
ParmList COMPTABL_ParmList(int *count);
void COMPTABL_FreeParmList(void);
