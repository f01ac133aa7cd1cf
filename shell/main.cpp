// The browser: the built-in components handed to the conductor, then the
// start-up and the main loop.
#include "conductor/conductor.h"
#include "shell/mainloop.h"
#include "shell/startup.h"
#include "shell/static_component.h"

int main(int argc, char **argv) {
    static const ConductorComponents components = {STATIC_GetComponentEntryPoints, nullptr};
    CD_SetComponents(&components);
    MAIN_Start(argc, argv);
    MAIN_EventLoop(MAIN_AppContext);
}
