/* Helpers shared by the stand-in device libraries (private to platform/). */
#ifndef ZK_STAND_IN_H
#define ZK_STAND_IN_H

#include <stdio.h>
#include <stdlib.h>

/* The built-in version text, or the value of the environment variable envName
   when it is set (also when it is empty), so that the loaders' version checks
   can be tried against any version. Read on every call. */
static inline const char* zkStandInVersion(const char* envName, const char* builtIn) {
    const char* text = getenv(envName);
    return text != NULL ? text : builtIn;
}

/* Copies text, cut to fit and zero-terminated, into a caller's buffer of size
   bytes. 0 on success, -1 when there is no room at all. */
static inline int zkStandInCopyText(char* buffer, unsigned int size, const char* text) {
    if (buffer == NULL || size == 0) return -1;
    snprintf(buffer, size, "%s", text);
    return 0;
}

#endif
