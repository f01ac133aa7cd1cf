// Conductor start-up and shutdown: the components loaded into the registry
// in their order of precedence, the parameter list, every handler's
// options, the standard request header, the shared request table and the
// handlers registered by content type; and the same taken down at exit.
#pragma once

#include "include/handler.h"

// The built-in components that live outside the conductor, installed by
// the shell before start-up. The static component is required; without an
// SSL component the start-up log notes its absence and start-up goes on.
struct ConductorComponents {
    ComponentEntryFunction staticComponent;
    ComponentEntryFunction sslComponent;
};
void CD_SetComponents(const ConductorComponents *components);

// The internal component: OSTREL_UH (index 0) and Error_UH (index 1).
int CD_GetInternalEntryPoints(const ComponentEntryTable **out);

// 1 on success; 0 after appending the failing step's line to the start-up
// log.
int CD_InitializeConductor(void);
void CD_TerminateConductor(void);
