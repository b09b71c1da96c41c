// The floor of the bridge benchmark's path on this machine: the same hops as a page's call to
// the customer display, with no browser and no program logic in between.
//
//   bench_bridge_floor [--calls N] [--gap-ms MS] [--runs R] [--no-slice]
//
// A "page" process waits for its wall clock to tick to a new millisecond (as the benchmark's
// page does), sends the time on a sequenced-packet socket and then keeps its CPU for 0.1 ms (the
// page's script going on after its call). A "reader" thread in this process waits on the socket
// and writes 10 bytes to a pseudo-terminal, and a third process reads the pty's other end and
// takes the time. Reader thread and pty reader ask for the kernel's shortest time slice, as the
// terminal's bridge threads and the benchmark's reader do (--no-slice: not).
//
// Prints p50, p99 and max of each run: what no implementation of the path can beat here.
#define _GNU_SOURCE
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "short_slice.h"

static int g_slice = 1;

static void short_slice(void) {
  if (g_slice) bench_short_slice();
}

static double mono_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static long long wall_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

static int cmp(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

struct reader_args {
  int sock, pty;
};

// Socket to pty, one packet at a time, until the page closes its end.
static void* reader(void* p) {
  const struct reader_args* a = p;
  short_slice();
  for (;;) {
    struct pollfd fd = {a->sock, POLLIN, 0};
    if (poll(&fd, 1, -1) < 0) continue;
    double t;
    const ssize_t n = recv(a->sock, &t, sizeof t, MSG_DONTWAIT);
    if (n == 0) return NULL;
    if (n != sizeof t) continue;
    char msg[10];
    memcpy(msg, &t, sizeof t);
    msg[8] = '\r';
    msg[9] = '\n';
    if (write(a->pty, msg, sizeof msg) != (ssize_t)sizeof msg) return NULL;
  }
}

static void page(int sock, int calls, double gap_ms) {
  for (int i = 0; i < calls; ++i) {
    const struct timespec gap = {0, (long)(gap_ms * 1e6)};
    nanosleep(&gap, NULL);
    const long long tick = wall_ms();
    while (wall_ms() == tick) {
    }
    const double t = mono_us();
    send(sock, &t, sizeof t, MSG_NOSIGNAL);
    while (mono_us() - t < 100) {
    }
  }
}

// Reads the pty's other end and writes each latency (in us) to out.
static void pty_reader(int master, int calls, int out) {
  short_slice();
  char buf[10];
  size_t have = 0;
  for (int done = 0; done < calls;) {
    const ssize_t n = read(master, buf + have, sizeof buf - have);
    if (n <= 0) break;
    const double now = mono_us();
    have += (size_t)n;
    if (have < sizeof buf) continue;
    double t;
    memcpy(&t, buf, sizeof t);
    const double latency = now - t;
    if (write(out, &latency, sizeof latency) != sizeof latency) break;
    have = 0;
    ++done;
  }
}

static int run(int calls, double gap_ms, double* out) {
  int master, slave;
  if (openpty(&master, &slave, NULL, NULL, NULL) != 0) return -1;
  struct termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  int sv[2], results[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0 || pipe(results) != 0) return -1;

  const pid_t stamper = fork();
  if (stamper == 0) {
    close(slave);
    pty_reader(master, calls, results[1]);
    _exit(0);
  }
  const pid_t sender = fork();
  if (sender == 0) {
    close(sv[1]);
    page(sv[0], calls, gap_ms);
    _exit(0);
  }
  close(sv[0]);
  close(results[1]);
  struct reader_args args = {sv[1], slave};
  pthread_t thread;
  pthread_create(&thread, NULL, reader, &args);
  int got = 0;
  while (got < calls && read(results[0], &out[got], sizeof out[got]) == sizeof out[got]) ++got;
  waitpid(sender, NULL, 0);
  pthread_join(thread, NULL);
  kill(stamper, SIGKILL);
  waitpid(stamper, NULL, 0);
  close(sv[1]);
  close(results[0]);
  close(master);
  close(slave);
  return got;
}

int main(int argc, char** argv) {
  int calls = 1000, runs = 5;
  double gap_ms = 5;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--calls") == 0 && i + 1 < argc)
      calls = atoi(argv[++i]);
    else if (strcmp(argv[i], "--gap-ms") == 0 && i + 1 < argc)
      gap_ms = atof(argv[++i]);
    else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = atoi(argv[++i]);
    else if (strcmp(argv[i], "--no-slice") == 0)
      g_slice = 0;
    else {
      fprintf(stderr, "usage: %s [--calls N] [--gap-ms MS] [--runs R] [--no-slice]\n", argv[0]);
      return 2;
    }
  }
  if (calls < 1 || runs < 1) return 2;
  double* lat = calloc((size_t)calls, sizeof *lat);
  printf(
      "floor: page process -> socket -> reader thread -> pty -> reader process, %d calls "
      "every %g ms%s\n",
      calls, gap_ms, g_slice ? "" : ", default slices");
  int under = 0;
  for (int r = 1; r <= runs; ++r) {
    const int got = run(calls, gap_ms, lat);
    if (got < calls) {
      printf("  run %d: only %d of %d arrived\n", r, got, calls);
      return 1;
    }
    qsort(lat, (size_t)got, sizeof *lat, cmp);
    const double p99 = lat[got * 99 / 100] / 1000.0;
    under += p99 < 1.0;
    printf("  run %d: p50 %.3f ms   p99 %.3f ms   max %.3f ms\n", r, lat[got / 2] / 1000.0, p99,
           lat[got - 1] / 1000.0);
  }
  printf("p99 under 1 ms in %d of %d runs\n", under, runs);
  free(lat);
  return 0;
}
