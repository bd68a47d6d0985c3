// zel: runs the library's operations from the command line.
#include <cstdio>
#include <cstring>

#include "zel.h"

int main(int argc, char **argv) {
    if (argc < 2 || std::strcmp(argv[1], "demo") == 0) {
        std::printf("zel demo: nothing to run yet\n");
        return 0;
    }
    std::fprintf(stderr, "usage: zel demo [DIR]\n");
    return 2;
}
