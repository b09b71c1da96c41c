// The benchmarks' reader of the pty display: reads the pty's other end (the descriptor given
// as the only argument) and writes one line per read, "<wall clock in seconds> <bytes in hex>",
// to its standard output. A small program of its own, so that the time is taken as soon as
// the bytes are read: no interpreter runs between the read and the clock.
//
// It asks for the kernel's shortest time slice (6.12 and later; older ones ignore it), as the
// terminal's bridge threads do: woken by the bytes, it runs at once.
//
// With a second argument, BYTES_PER_SECOND, it reads no faster than a serial line of that speed
// (a 2400-baud display takes 240 bytes a second): a display that falls behind the page.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "short_slice.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s FD [BYTES_PER_SECOND]\n", argv[0]);
    return 2;
  }
  const int fd = atoi(argv[1]);
  const double pace = argc == 3 ? atof(argv[2]) : 0;
  bench_short_slice();
  static unsigned char data[65536];
  // Paced, a read takes at most a tenth of a second's bytes and is followed by their time.
  size_t chunk = sizeof data;
  if (pace > 0 && pace / 10 < (double)sizeof data) chunk = pace >= 10 ? (size_t)(pace / 10) : 1;
  static char line[2 * sizeof data + 64];
  static const char hex[] = "0123456789abcdef";
  for (;;) {
    const ssize_t n = read(fd, data, chunk);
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
    if (pace > 0) {
      const double seconds = (double)n / pace;
      const struct timespec wait = {(time_t)seconds,
                                    (long)((seconds - (double)(time_t)seconds) * 1e9)};
      nanosleep(&wait, NULL);
    }
  }
}
