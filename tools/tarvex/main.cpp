#include <cstdio>
int main() {
    std::puts("tarvex");
    return 0;
}
