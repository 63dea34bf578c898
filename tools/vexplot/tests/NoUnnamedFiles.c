/* Preloaded into vexplot by the output tests: a file system that offers no
 * unnamed temporary files, as some network and FUSE file systems do. Every
 * open with O_TMPFILE fails the way the kernel fails it there; everything
 * else goes to the C library as it would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

enum { kNoFolder = -1000 };

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);

static int Forward(const char* real, int folder, const char* path, int flags, mode_t mode) {
  if ((flags & __O_TMPFILE) == __O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (folder == kNoFolder) return ((OpenFn)dlsym(RTLD_NEXT, real))(path, flags, mode);
  return ((OpenAtFn)dlsym(RTLD_NEXT, real))(folder, path, flags, mode);
}

/* The mode argument is there only for a file that may be made. */
#define VEX_MODE(flags, mode)                       \
  mode_t mode = 0;                                  \
  if ((flags) & (O_CREAT | __O_TMPFILE)) {          \
    va_list arguments;                              \
    va_start(arguments, flags);                     \
    mode = (mode_t)va_arg(arguments, int);          \
    va_end(arguments);                              \
  }

int open(const char* path, int flags, ...) {
  VEX_MODE(flags, mode)
  return Forward("open", kNoFolder, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  VEX_MODE(flags, mode)
  return Forward("open64", kNoFolder, path, flags, mode);
}
int openat(int folder, const char* path, int flags, ...) {
  VEX_MODE(flags, mode)
  return Forward("openat", folder, path, flags, mode);
}
int openat64(int folder, const char* path, int flags, ...) {
  VEX_MODE(flags, mode)
  return Forward("openat64", folder, path, flags, mode);
}
