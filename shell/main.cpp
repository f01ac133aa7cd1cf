#include <cstdio>

int main() {
    std::puts("Ostrel: the browser window is not built yet; the runtime library and its tests are.");
    return 0;
}
