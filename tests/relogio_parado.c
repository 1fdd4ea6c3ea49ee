/* relogio_parado: a shared library for LD_PRELOAD that holds the calendar
 * clock still. With RELOGIO_PARADO set to a whole number of seconds since the
 * epoch, time(), gettimeofday() and clock_gettime() for CLOCK_REALTIME and
 * CLOCK_REALTIME_COARSE give that second, with no fraction, however long the
 * process runs. The monotonic clocks, every other clock, and every call while
 * the variable is unset or not a number, go to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

typedef time_t (*time_fn)(time_t*);
typedef int (*gettimeofday_fn)(struct timeval*, void*);
typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

/* The C library's functions, found behind this library. memcpy: ISO C has no
 * conversion from an object pointer to a function pointer. */
static void* seguinte(const char* nome) {
  return dlsym(RTLD_NEXT, nome);
}

static time_t time_real(time_t* t) {
  time_fn f;
  void* p = seguinte("time");
  memcpy(&f, &p, sizeof f);
  return f(t);
}

static int clock_gettime_real(clockid_t relogio, struct timespec* ts) {
  clock_gettime_fn f;
  void* p = seguinte("clock_gettime");
  memcpy(&f, &p, sizeof f);
  return f(relogio, ts);
}

/* 1 and the held second in *segundo while RELOGIO_PARADO holds a number. */
static int parado(time_t* segundo) {
  const char* valor = getenv("RELOGIO_PARADO");
  char* fim = NULL;
  long long s;
  if (valor == NULL || *valor == '\0') return 0;
  s = strtoll(valor, &fim, 10);
  if (*fim != '\0') return 0;
  *segundo = (time_t)s;
  return 1;
}

time_t time(time_t* t) {
  time_t s;
  if (!parado(&s)) return time_real(t);
  if (t != NULL) *t = s;
  return s;
}

/* glibc 2.31 and later declare the obsolete time-zone argument as void *. */
int gettimeofday(struct timeval* restrict tv, void* restrict tz) {
  time_t s;
  if (!parado(&s)) {
    gettimeofday_fn f;
    void* p = seguinte("gettimeofday");
    memcpy(&f, &p, sizeof f);
    return f(tv, tz);
  }
  tv->tv_sec = s;
  tv->tv_usec = 0;
  if (tz != NULL) memset(tz, 0, sizeof(struct timezone));
  return 0;
}

int clock_gettime(clockid_t relogio, struct timespec* ts) {
  time_t s;
  if ((relogio == CLOCK_REALTIME || relogio == CLOCK_REALTIME_COARSE) && parado(&s)) {
    ts->tv_sec = s;
    ts->tv_nsec = 0;
    return 0;
  }
  return clock_gettime_real(relogio, ts);
}
