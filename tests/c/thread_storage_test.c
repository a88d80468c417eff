/* The shared library's thread-local storage, which every thread of a program linking it is
 * given and cleared whether it reads or not, stays small: the readers' working structures are
 * made on a thread's first read instead. Threads that read still get a state of their own. */
#define _GNU_SOURCE
#include <codeone/codeone.h>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "check.h"

/* A thread of a program may be given this much of the library's storage at most. */
#define MOST_THREAD_STORAGE (64 * 1024)

struct Found {
    const void* base; /* load address of the library */
    int objects;      /* objects seen with that address */
    size_t storage;   /* the size of its thread-local segment, 0 when it has none */
};

static int Visit(struct dl_phdr_info* info, size_t size, void* data) {
    struct Found* found = data;
    (void)size;
    if ((const void*)info->dlpi_addr != found->base) return 0;
    found->objects += 1;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type == PT_TLS) found->storage = info->dlpi_phdr[i].p_memsz;
    }
    return 1;
}

/* Reads a blank page with every pass on the calling thread. */
static void* ReadBlank(void* result) {
    static unsigned char bits[64 * 64];
    CodeOneReadOptions options;
    CodeOneImage image;
    memset(bits, 0xFF, sizeof bits);
    memset(&image, 0, sizeof image);
    image.width = 64;
    image.height = 64;
    image.bytesPerRow = 64;
    image.planes = 1;
    image.bitsPerPixel = 8;
    image.bits = bits;
    TeqCodeOneReadInit(&options, sizeof options);
    options.searchMask = CODEONE_SEARCH_FINDERS;
    options.passes = CODEONE_PASS_ALL;
    *(int32_t*)result = TeqCodeOneRead(&image, &options);
    return NULL;
}

int main(void) {
    Dl_info library;
    CHECK(dladdr((void*)&TeqCodeOneRead, &library) != 0 && library.dli_fbase != NULL);
    struct Found found = {library.dli_fbase, 0, 0};
    dl_iterate_phdr(Visit, &found);
    CHECK(found.objects == 1);
    printf("thread storage of %s: %zu bytes\n", library.dli_fname, found.storage);
    CHECK(found.storage <= MOST_THREAD_STORAGE);

    int32_t statuses[4] = {-1, -1, -1, -1};
    pthread_t threads[4];
    for (int i = 0; i < 4; ++i)
        CHECK(pthread_create(&threads[i], NULL, ReadBlank, &statuses[i]) == 0);
    for (int i = 0; i < 4; ++i) {
        pthread_join(threads[i], NULL);
        CHECK(statuses[i] == CODEONE_STATUS_NOT_FOUND);
    }

    if (failures == 0) printf("thread storage: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
