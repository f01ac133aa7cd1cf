// Runs the start-up customisation check over a block that lacks keys: a
// build customised like this must list every missing key and refuse to run.
#include <cstdio>
#include <cstring>

#include "conductor/custom.h"

int main(int argc, char **argv) {
    // Two required keys present, one of them empty; everything else missing.
    static char block[] = "CM_ExecutableName\0ostrel\0CM_State\0\0";
    CM_ScrambleBlock(block, sizeof block - 1);
    CM_UseBlock(block);
    if (argc > 1 && strcmp(argv[1], "--lookup") == 0) {
        const char *value = CM_GetResource("CM_ExecutableName", 1);
        printf("%s\n", value ? value : "(null)");
        return 0;
    }
    CM_LoadCustomization();
    printf("still running\n");
    return 0;
}
