/* The checks of the C tests: a failed one is printed with its place and counted. */
#ifndef CODEONE_TESTS_C_CHECK_H
#define CODEONE_TESTS_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            failures += 1;                                                                \
        }                                                                                 \
    } while (0)

#endif
