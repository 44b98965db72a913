// The few POSIX calls of the host that MinGW's C runtime lacks, for the Windows build only.
//
// The Windows build puts this header in front of every source file of the host (-include, see
// cmake/windows.cmake), so the host's code stays one text for both systems. Each function
// does on Windows what its POSIX namesake promises the host: fsync flushes a descriptor's
// data to the disk, fchmod is a no-op success (Windows keeps no permission bits beyond
// "read-only", which the host never sets), fnmatch matches a file name pattern, mkdtemp makes
// a new folder from a "XXXXXX" pattern, setenv and unsetenv change the environment; and
// localtime_r and gmtime_r are switched on.
#pragma once

// localtime_r and gmtime_r of MinGW's <time.h>.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#ifdef __cplusplus
#include <cctype>
#include <cstring>
#else
#include <ctype.h>
#include <string.h>
#endif
// <windows.h> comes in with the C libraries' headers (curl's among them) in some files and
// not in others: take it everywhere, first, so that the names its macros rename are renamed
// alike in every file, and drop the macros that rename the host's own names.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// <winsock2.h> must come before <windows.h>, whatever the order of names:
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#undef ReplaceFile

#include <direct.h>
#include <errno.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static inline int fsync(int fd) { return _commit(fd); }

static inline int fchmod(int /*fd*/, mode_t /*mode*/) { return 0; }

static inline char* mkdtemp(char* pattern) {
  size_t length = strlen(pattern);
  if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return NULL;
  }
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned seed = (unsigned)time(NULL) ^ (unsigned)clock() ^ ((unsigned)_getpid() << 16);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (int i = 0; i < 6; ++i) {
      seed = seed * 1103515245u + 12345u + (unsigned)attempt;
      pattern[length - 6 + i] = letters[(seed >> 16) % 36];
    }
    if (_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return NULL;
  }
  return NULL;
}

static inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

static inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

#define FNM_NOMATCH 1
#define FNM_CASEFOLD 16

// "*", "?" and "[...]" (with "!" or "^" for a complement and "a-z" ranges), as fnmatch with
// no flags but FNM_CASEFOLD. "/" and "\" are ordinary characters here.
static inline int vostra_fnmatch_at(const char* p, const char* s, int fold) {
  for (;; ++p, ++s) {
    char pc = *p;
    if (pc == 0) return *s == 0 ? 0 : FNM_NOMATCH;
    if (pc == '*') {
      while (p[1] == '*') ++p;
      if (p[1] == 0) return 0;
      for (; *s; ++s)
        if (vostra_fnmatch_at(p + 1, s, fold) == 0) return 0;
      return FNM_NOMATCH;
    }
    if (*s == 0) return FNM_NOMATCH;
    unsigned char sc = (unsigned char)*s;
    if (fold) sc = (unsigned char)tolower(sc);
    if (pc == '?') continue;
    if (pc == '[') {
      const char* q = p + 1;
      int negate = (*q == '!' || *q == '^');
      if (negate) ++q;
      int matched = 0;
      int first = 1;
      while (*q && (first || *q != ']')) {
        unsigned char lo = (unsigned char)*q, hi = lo;
        if (q[1] == '-' && q[2] && q[2] != ']') {
          hi = (unsigned char)q[2];
          q += 2;
        }
        if (fold) {
          lo = (unsigned char)tolower(lo);
          hi = (unsigned char)tolower(hi);
        }
        if (lo <= sc && sc <= hi) matched = 1;
        ++q;
        first = 0;
      }
      if (*q != ']') {  // no closing bracket: "[" is an ordinary character
        if ((unsigned char)'[' != sc) return FNM_NOMATCH;
        continue;
      }
      if (matched == negate) return FNM_NOMATCH;
      p = q;
      continue;
    }
    unsigned char c = (unsigned char)pc;
    if (fold) c = (unsigned char)tolower(c);
    if (c != sc) return FNM_NOMATCH;
  }
}

static inline int fnmatch(const char* pattern, const char* name, int flags) {
  return vostra_fnmatch_at(pattern, name, (flags & FNM_CASEFOLD) != 0);
}
