#include <cstdio>

int main() {
    std::puts("Ostrel: the browser window is not built yet; see README.md for what works so far.");
    return 0;
}
