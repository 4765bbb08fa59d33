/* A disk that fills up, for the processes a test starts: preloaded (LD_PRELOAD) into them, it
 * makes write() to a file below KORVID_TEST_FULL_DISK fail with ENOSPC once the process has
 * written KORVID_TEST_FULL_DISK_AFTER bytes there (0 when unset), the last write cut short as a
 * real file system cuts it. Everything else is written as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static atomic_llong written;

static int below(int fd, const char* dir) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    const size_t len = strlen(dir);
    return strncmp(path, dir, len) == 0 && (path[len] == '/' || path[len] == '\0');
}

ssize_t write(int fd, const void* data, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* dir = getenv("KORVID_TEST_FULL_DISK");
    if (!dir || !*dir || size == 0 || !below(fd, dir))
        return real(fd, data, size);
    const char* after = getenv("KORVID_TEST_FULL_DISK_AFTER");
    const long long room = (after ? atoll(after) : 0) - atomic_load(&written);
    if (room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t n = real(fd, data, (size_t)room < size ? (size_t)room : size);
    if (n > 0)
        atomic_fetch_add(&written, n);
    return n;
}
