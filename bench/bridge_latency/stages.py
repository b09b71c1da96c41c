"""Where the time of a bridge call goes, from the kernel's record of the terminal's system calls.

While the spaced calls run, `perf record` notes three system calls of the terminal's threads
(timestamps of the monotonic clock):

- the program's channel reader thread ("bridge-channels") reading a packet from a page's
  channel (recvfrom returning data): the message has crossed from the web process;
- the reader thread waking the bridge thread (futex wake): the message is read, judged and
  handed over;
- the bridge thread writing to the display (write), or the reader writing it itself while the
  bridge thread is idle (then the hand-over stage is 0 and "bridge -> write" is the reader's
  own work).

With the page's call time and the arrival time at the display, each call splits into four
stages:

  web -> reader    page call until the reader thread has read the packet (the page
                   extension's work, the socket, waking the reader)
  reader -> bridge until the reader has handed the message to the bridge thread
  bridge -> write  until the bridge thread writes (its wake-up and its own work)
  write -> read    until the bytes are read from the pseudo-terminal (kernel and this
                   benchmark's reader)

Needs perf and the right to trace (root, or kernel.perf_event_paranoid <= 1).
"""

import bisect
import os
import re
import shutil
import signal
import subprocess
import time

EVENTS = ("syscalls:sys_exit_recvfrom", "syscalls:sys_enter_futex", "syscalls:sys_enter_write")
READER = "bridge-channels"
FUTEX_WAKE = 1
FUTEX_PRIVATE_FLAG = 128
STAGES = ("web -> reader", "reader -> bridge", "bridge -> write", "write -> read")
LINE = re.compile(r"^\s*(?P<comm>.+?)\s+(?P<tid>\d+)\s+(?P<time>\d+\.\d+):\s+(?P<event>\S+):\s*(?P<args>.*)$")


class CannotTrace(Exception):
    pass


class Recorder:
    """perf record of the terminal's three system calls, from start() to stop()."""

    def __init__(self, pid, folder):
        if shutil.which("perf") is None:
            raise CannotTrace("perf is missing (apt-get install linux-perf)")
        self.pid = pid
        self.path = os.path.join(folder, "stages.data")
        self.proc = None

    def start(self):
        cmd = ["perf", "record", "-q", "-k", "monotonic", "-p", str(self.pid), "-o", self.path]
        for event in EVENTS:
            cmd += ["-e", event]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(1.0)  # perf attaches to every thread
        if self.proc.poll() is not None:
            raise CannotTrace("perf record failed: %s" % self.proc.stderr.read().decode().strip())

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(30)

    def events(self):
        out = subprocess.run(["perf", "script", "-i", self.path, "-F", "comm,tid,time,event,trace"],
                             capture_output=True, text=True, check=False).stdout
        by_kind = {"recv": [], "wake": [], "write": {}, "reader_write": []}
        for line in out.splitlines():
            m = LINE.match(line)
            if not m:
                continue
            tid, t, event, args = int(m["tid"]), float(m["time"]), m["event"], m["args"]
            if event.endswith("sys_exit_recvfrom"):
                ret = re.search(r"0x([0-9a-f]+)", args)
                if m["comm"] == READER and ret and 0 < int(ret.group(1), 16) < 1 << 31:
                    by_kind["recv"].append(t)
            elif event.endswith("sys_enter_futex") and m["comm"] == READER:
                op = re.search(r"op:\s*0x([0-9a-f]+)", args)
                if op and int(op.group(1), 16) & ~FUTEX_PRIVATE_FLAG == FUTEX_WAKE:
                    by_kind["wake"].append(t)
            elif event.endswith("sys_enter_write") and m["comm"] == READER:
                # The reader writes to the display itself while the bridge thread is idle.
                by_kind["reader_write"].append(t)
            elif event.endswith("sys_enter_write") and m["comm"] == "quillon":
                # Threads that WebKit and GLib start carry names of their own; the bridge
                # thread keeps the program's.
                by_kind["write"].setdefault(tid, []).append(t)
        return by_kind


def first_after(times, t, before):
    i = bisect.bisect_left(times, t)
    return times[i] if i < len(times) and times[i] <= before else None


def last_before(times, t, after):
    i = bisect.bisect_right(times, t) - 1
    return times[i] if i >= 0 and times[i] >= after else None


def split(calls, events, window_tid):
    """calls: (called, arrived) pairs in monotonic seconds. Returns the stage lengths in ms of
    every call whose four marks were all found."""
    recv = sorted(events["recv"])
    wakes = sorted(events["wake"])
    # The bridge thread: the unnamed thread besides the window thread that writes most.
    writers = {tid: sorted(ts) for tid, ts in events["write"].items() if tid != window_tid}
    writes = writers[max(writers, key=lambda tid: len(writers[tid]))] if writers else []
    reader_writes = sorted(events.get("reader_write", []))
    rows = []
    for called, arrived in calls:
        write = last_before(writes, arrived, called)
        own = last_before(reader_writes, arrived, called)
        if own is not None and (write is None or own > write):
            # Written by the reader itself: no hand-over to the bridge thread.
            received = last_before(recv, own, called)
            if received is None:
                continue
            marks = (called, received, received, own, arrived)
            rows.append([(marks[i + 1] - marks[i]) * 1000.0 for i in range(4)])
            continue
        if write is None:
            continue
        wake = last_before(wakes, write, called)
        if wake is None:
            continue
        received = first_after(recv, called, wake)
        if received is None:
            continue
        marks = (called, received, wake, write, arrived)
        rows.append([(marks[i + 1] - marks[i]) * 1000.0 for i in range(4)])
    return rows


def summary(rows, percentile):
    """Lines that show each stage's p50, p99 and max, and which stage the slowest calls lost
    their time in."""
    lines = []
    if not rows:
        return ["  no call could be split into stages"]
    totals = [sum(r) for r in rows]
    for i, name in enumerate(STAGES):
        values = [r[i] for r in rows]
        lines.append("  %-17s p50 %7.3f ms   p99 %7.3f ms   max %7.3f ms" % (
            name, percentile(values, 0.5), percentile(values, 0.99), max(values)))
    slow_limit = percentile(totals, 0.99)
    slow = [r for r, total in zip(rows, totals) if total >= slow_limit]
    share = [sum(r[i] for r in slow) / max(1e-9, sum(sum(r) for r in slow)) for i in range(4)]
    at_pty = [r[0] + r[1] + r[2] for r in rows]
    lines.append("  call -> bytes written to the pty: p50 %.3f ms, p99 %.3f ms, max %.3f ms" % (
        percentile(at_pty, 0.5), percentile(at_pty, 0.99), max(at_pty)))
    lines.append("  the slowest 1 %% (%d calls, %.3f ms and more) spent: %s" % (
        len(slow), slow_limit, ", ".join("%s %.0f %%" % (name, s * 100.0)
                                         for name, s in zip(STAGES, share))))
    lines.append("  (%d of the calls split into stages)" % len(rows))
    return lines
