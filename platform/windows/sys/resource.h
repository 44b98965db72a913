// <sys/resource.h> for the Windows build: getrusage(RUSAGE_SELF) with the times and the peak
// memory of the process (ru_maxrss in KiB, the peak working set), as the benchmarks read it.
#pragma once

#include <sys/time.h>
// <psapi.h> needs <windows.h> before it:
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#define RUSAGE_SELF 0

struct rusage {
  struct timeval ru_utime;
  struct timeval ru_stime;
  long ru_maxrss;
};

static inline void vostra_filetime_to_timeval(const FILETIME* f, struct timeval* t) {
  unsigned long long units = ((unsigned long long)f->dwHighDateTime << 32) | f->dwLowDateTime;
  t->tv_sec = (long)(units / 10000000ULL);
  t->tv_usec = (long)((units % 10000000ULL) / 10ULL);
}

static inline int getrusage(int /*who*/, struct rusage* usage) {
  FILETIME created, exited, kernel, user;
  PROCESS_MEMORY_COUNTERS memory;
  memset(usage, 0, sizeof *usage);
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    vostra_filetime_to_timeval(&user, &usage->ru_utime);
    vostra_filetime_to_timeval(&kernel, &usage->ru_stime);
  }
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
    usage->ru_maxrss = (long)(memory.PeakWorkingSetSize / 1024);
  return 0;
}
