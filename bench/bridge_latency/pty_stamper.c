// The benchmarks' reader of the pty display: reads the pty's other end (the descriptor given
// as the only argument) and writes one line per read, "<wall clock in seconds> <bytes in hex>",
// to its standard output. A small program of its own, so that the time is taken as soon as
// the bytes are read: no interpreter runs between the read and the clock.
//
// It asks for the kernel's shortest time slice (6.12 and later; older ones ignore it), as the
// terminal's bridge threads do: woken by the bytes, it runs at once.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "short_slice.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FD\n", argv[0]);
    return 2;
  }
  const int fd = atoi(argv[1]);
  bench_short_slice();
  static unsigned char data[65536];
  static char line[2 * sizeof data + 64];
  static const char hex[] = "0123456789abcdef";
  for (;;) {
    const ssize_t n = read(fd, data, sizeof data);
    if (n <= 0) return 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int used = snprintf(line, 64, "%lld.%06ld ", (long long)now.tv_sec, now.tv_nsec / 1000);
    for (ssize_t i = 0; i < n; ++i) {
      line[used++] = hex[data[i] >> 4];
      line[used++] = hex[data[i] & 15];
    }
    line[used++] = '\n';
    for (int done = 0; done < used;) {
      const ssize_t w = write(STDOUT_FILENO, line + done, (size_t)(used - done));
      if (w <= 0) return 0;
      done += (int)w;
    }
  }
}
