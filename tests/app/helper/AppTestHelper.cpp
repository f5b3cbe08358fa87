// Second process of the application core tests.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "usage: app_test_helper <command> ...\n");
    return 2;
}
