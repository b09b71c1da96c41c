"""Where the time of a bridge call goes, from the kernel's record of system calls and wake-ups.

While the spaced calls run, `perf record` notes:

- the page's web process sending a packet on its channel (sendto): the page extension's work
  is done;
- the program's channel reader thread ("bridge-channels") reading a packet from a page's
  channel (recvfrom returning data): the message has crossed from the web process;
- the reader thread waking the bridge thread ("bridge-worker", futex wake): the message is
  read, judged and handed over;
- the bridge thread writing to the display (write), or the reader writing it itself while the
  bridge thread is idle (then the hand-over stage is 0 and "bridge -> write" is the reader's
  own work);
- the kernel waking this benchmark's pty reader (sched_wakeup): the bytes can be read at the
  pty's other end.

With the page's call time and the arrival time at the display, each call splits into six
stages:

  page -> sent      page call until the extension has sent the packet (the extension's work)
  sent -> reader    until the reader thread has read it (the socket, waking the reader)
  reader -> bridge  until the reader has handed the message to the bridge thread
  bridge -> write   until the bridge thread writes (its wake-up and its own work)
  write -> pty      until the bytes can be read at the pty (the kernel's pty work, which runs
                    on a kernel worker thread)
  pty -> read       until this benchmark's reader has read them (its own wake-up)

Needs perf and the right to trace (root, or kernel.perf_event_paranoid <= 1).
"""

import bisect
import os
import re
import shutil
import signal
import subprocess
import time

import benchlib

EVENTS = ("syscalls:sys_exit_recvfrom", "syscalls:sys_enter_futex", "syscalls:sys_enter_write")
WEB_EVENTS = ("syscalls:sys_enter_sendto",)
READER = "bridge-channels"
WORKER = "bridge-worker"
FUTEX_WAKE = 1
FUTEX_PRIVATE_FLAG = 128
STAGES = ("page -> sent", "sent -> reader", "reader -> bridge", "bridge -> write", "write -> pty",
          "pty -> read")
WRITTEN = 4  # stages up to the program's write to the pty
AT_PTY = 5  # ... and up to the bytes being readable there
LINE = re.compile(r"^\s*(?P<comm>.+?)\s+(?P<tid>\d+)\s+(?P<time>\d+\.\d+):\s+(?P<event>\S+):\s*(?P<args>.*)$")


class CannotTrace(Exception):
    pass


class Recorder:
    """perf records of the terminal's, its web processes' and the pty reader's events, from
    start() to stop()."""

    def __init__(self, pid, folder, pty_reader):
        if shutil.which("perf") is None:
            raise CannotTrace("perf is missing (apt-get install linux-perf)")
        self.pid = pid
        self.pty_reader = pty_reader
        self.folder = folder
        self.procs = []

    def _path(self, name):
        return os.path.join(self.folder, "stages-%s.data" % name)

    def start(self):
        web = [p for p in benchlib.process_tree(self.pid)
               if benchlib.process_name(p).startswith("WebKitWebProc")]
        if not web:
            raise CannotTrace("the terminal has no web process")
        program = ["-p", str(self.pid)] + sum((["-e", e] for e in EVENTS), [])
        pages = ["-p", ",".join(map(str, web))] + sum((["-e", e] for e in WEB_EVENTS), [])
        # The wake-up is noted in the waker's context (a kernel worker): all CPUs, one pid.
        pty = ["-a", "-e", "sched:sched_wakeup", "--filter", "pid == %d" % self.pty_reader]
        for name, args in (("program", program), ("web", pages), ("pty", pty)):
            cmd = ["perf", "record", "-q", "-k", "monotonic", "-o", self._path(name)] + args
            self.procs.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.PIPE))
        time.sleep(1.0)  # perf attaches to every thread
        for proc in self.procs:
            if proc.poll() is not None:
                raise CannotTrace("perf record failed: %s" % proc.stderr.read().decode().strip())

    def stop(self):
        for proc in self.procs:
            proc.send_signal(signal.SIGINT)
        for proc in self.procs:
            proc.wait(30)

    def _lines(self, name):
        out = subprocess.run(["perf", "script", "-i", self._path(name), "-F",
                              "comm,tid,time,event,trace"],
                             capture_output=True, text=True, check=False).stdout
        for line in out.splitlines():
            m = LINE.match(line)
            if m:
                yield m

    def events(self):
        by_kind = {"sent": [], "recv": [], "wake": [], "write": {}, "reader_write": [],
                   "readable": []}
        for m in self._lines("web"):
            by_kind["sent"].append(float(m["time"]))
        for m in self._lines("pty"):
            by_kind["readable"].append(float(m["time"]))
        for m in self._lines("program"):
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
            elif event.endswith("sys_enter_write") and m["comm"] == WORKER:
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
    every call whose marks were all found."""
    sent = sorted(events["sent"])
    recv = sorted(events["recv"])
    wakes = sorted(events["wake"])
    readable = sorted(events["readable"])
    # The bridge thread (one per program; a restarted program's has another id).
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
            wake, written = received, own
        else:
            if write is None:
                continue
            wake = last_before(wakes, write, called)
            received = first_after(recv, called, wake) if wake is not None else None
            written = write
        if received is None:
            continue
        packet = last_before(sent, received, called)
        ready = first_after(readable, written, arrived)
        if packet is None or ready is None:
            continue
        marks = (called, packet, received, wake, written, ready, arrived)
        rows.append([(marks[i + 1] - marks[i]) * 1000.0 for i in range(len(STAGES))])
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
    share = [sum(r[i] for r in slow) / max(1e-9, sum(sum(r) for r in slow))
             for i in range(len(STAGES))]
    for label, upto in (("written to the pty", WRITTEN), ("readable at the pty", AT_PTY)):
        part = [sum(r[:upto]) for r in rows]
        lines.append("  call -> bytes %s: p50 %.3f ms, p99 %.3f ms, max %.3f ms" % (
            label, percentile(part, 0.5), percentile(part, 0.99), max(part)))
    lines.append("  the slowest 1 %% (%d calls, %.3f ms and more) spent: %s" % (
        len(slow), slow_limit, ", ".join("%s %.0f %%" % (name, s * 100.0)
                                         for name, s in zip(STAGES, share))))
    lines.append("  (%d of the calls split into stages)" % len(rows))
    return lines
