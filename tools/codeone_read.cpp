// codeone-read: reads Code One symbols from image files.
#include <codeone/codeone.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    uint32_t version = TeqCodeOneReadGetVersion();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("codeone-read %u.%u\n", version >> 16, version & 0xFFFFu);
        return 0;
    }
    std::fprintf(stderr, "usage: codeone-read --version\n");
    return 2;
}
