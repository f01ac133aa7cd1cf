// The browser: the built-in components handed to the conductor, then the
// start-up and the main loop.
#include "conductor/conductor.h"
#include "shell/mainloop.h"
#include "shell/startup.h"
#include "shell/static_component.h"
#include "ssl/sslnet.h"

int main(int argc, char **argv) {
    static const ConductorComponents components = {STATIC_GetComponentEntryPoints,
                                                   SSLCOMP_GetEntryPoints};
    CD_SetComponents(&components);
    MAIN_Start(argc, argv);
    MAIN_EventLoop(MAIN_AppContext);
}
