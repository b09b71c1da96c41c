#!/usr/bin/env python3
"""Page bridge to customer display: latency, a flood, and the window's main loop meanwhile.

  bench/bridge_latency/run.py [--calls N] [--gap-ms MS] [--flood N] [--build DIR] [--trace]

The terminal runs from a private copy of its program folder, with a pseudo-terminal as its
customer display and this folder's page.html as its start page. The page calls
myextension.delphicallback(2003, amount) and the amounts are read back from the pty:

- latency: N spaced calls (default 1000, one every --gap-ms, default 5 ms). Each call is made
  right after the page's wall clock ticks to a new millisecond, so its time is known to a few
  microseconds; the arrival time is taken when the bytes are read from the pty. p50, p99, max.
- flood: N calls (default 10,000) in one burst: all must arrive, in order.
- main-loop stall: during the flood, a probe pings the window (_NET_WM_PING, which the toolkit
  answers from the window's main loop) every 2 ms; the longest wait for an answer is the longest
  stall. The same probe on the idle window first shows its own noise.
- --trace (root): the spaced calls' latency split into stages from the terminal's system calls
  (stages.py): the page's channel, the channel reader thread, the bridge thread, the pty and
  the reader.

Goals: p99 under 1 ms; no stall over 16 ms (one frame). Runs on a virtual screen of its own.
Exits 2 with a message when the terminal does not show amounts yet.
"""

import argparse
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import benchlib  # noqa: E402
import stages  # noqa: E402

P99_GOAL_MS = 1.0
STALL_GOAL_MS = 16.0


class CannotRun(Exception):
    """The terminal lacks what this benchmark needs; the message says what."""


class PageControl:
    """The page's long poll: each POST /bench/next hands in a result and waits for a command."""

    def __init__(self):
        self.commands = queue.Queue()
        self.results = queue.Queue()

    def route(self, _handler, _query, body):
        try:
            self.results.put(json.loads(body or b"{}"))
        except ValueError:
            pass
        try:
            command = self.commands.get(timeout=20)
        except queue.Empty:
            command = {"phase": "wait"}
        return 200, json.dumps(command).encode(), "application/json"

    def result(self, phase, timeout):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise CannotRun("the page did not finish the phase %r within %.0f s" % (
                    phase, timeout))
            try:
                result = self.results.get(timeout=left)
            except queue.Empty:
                continue
            if result.get("phase") == phase:
                return result


def amount_value(text):
    try:
        return int(round(float(text.replace(",", "."))))
    except ValueError:
        return None


def probe_main_loop(seconds_or_action):
    """Runs the main-loop probe while seconds_or_action runs (a number: just wait)."""
    probe = subprocess.Popen(
        [sys.executable, os.path.join(benchlib.ROOT, "demo", "x11win.py"), "probe", benchlib.TITLE,
         "--interval-ms", "2", "--timeout", "10"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if probe.stdout.readline().strip() != "probing":
        probe.wait()
        raise CannotRun("the main-loop probe found no window %r: %s" % (
            benchlib.TITLE, probe.stderr.read().strip()))
    try:
        if callable(seconds_or_action):
            outcome = seconds_or_action()
        else:
            time.sleep(seconds_or_action)
            outcome = None
    finally:
        probe.send_signal(signal.SIGINT)
        out, _ = probe.communicate(timeout=10)
    return json.loads(out.strip().splitlines()[-1]), outcome


def measure(args, control, display, recorder=None):
    # 0. The display must show an amount at all.
    display.wait_for(1, 5.0)  # the clear message when the display is opened
    display.take()
    control.commands.put({"phase": "call", "amount": "0.01"})
    control.result("call", 10.0)
    if display.wait_for(1, 10.0) == 0:
        raise CannotRun(
            "the terminal shows no amounts yet: a page call 2003 \"0.01\" put no bytes on the "
            "display within 10 s (this benchmark needs the bridge dispatcher and the customer "
            "display)")
    first = display.take()
    if amount_value(first[0][1]) != 0:
        print("note: the display showed %r for the amount 0.01" % first[0][1])

    # 1. Latency of spaced calls.
    n, base = args.calls, 1
    if recorder:
        recorder.start()
    control.commands.put({"phase": "spaced", "n": n, "gap_ms": args.gap_ms, "base": base})
    result = control.result("spaced", n * (args.gap_ms + 3) / 1000.0 + 30.0)
    display.wait_for(n, 10.0)
    if recorder:
        recorder.stop()
    frames = display.take()
    called = result["times"]
    latencies = []
    pairs = []
    seen = set()
    for arrived, text in frames:
        index = (amount_value(text) or 0) - base
        if 0 <= index < len(called) and index not in seen:
            seen.add(index)
            latencies.append((arrived - called[index] / 1000.0) * 1000.0)
            pairs.append((called[index] / 1000.0, arrived))
    spaced = {"sent": n, "received": len(latencies), "latencies_ms": latencies}
    if recorder:
        # Wall clock (the page's and the reader's) to the monotonic clock of the trace.
        offset = time.time() - time.monotonic()
        calls = [(c - offset, a - offset) for c, a in pairs]
        spaced["stages"] = stages.split(calls, recorder.events(), recorder.pid)


    # 2. The flood, with the main-loop probe running; the probe on the idle window first.
    idle_probe, _ = probe_main_loop(1.0)
    n, base = args.flood, 100001

    def flood():
        started = time.time()
        control.commands.put({"phase": "flood", "n": n, "base": base})
        page = control.result("flood", 120.0)
        display.wait_for(n, 120.0, idle=10.0)
        time.sleep(0.3)
        return started, page

    flood_probe, (started, page) = probe_main_loop(flood)
    frames = display.take()
    values = [amount_value(text) for _, text in frames]
    expected = list(range(base, base + n))
    received = set(values)
    flood_result = {
        "sent": n,
        "received": len(values),
        "lost": sum(1 for v in expected if v not in received),
        "in_order": values == expected,
        "page_seconds": (page["t1"] - page["t0"]) / 1000.0,
        "last_byte_seconds": (frames[-1][0] - page["t0"] / 1000.0) if frames else None,
        "started": started,
    }
    control.commands.put({"phase": "done"})
    return spaced, idle_probe, flood_result, flood_probe


def report(spaced, idle_probe, flood, flood_probe, args):
    ok = True
    lat = spaced["latencies_ms"]
    print("latency, page call -> bytes at the display, %d calls every %g ms:" % (
        spaced["sent"], args.gap_ms))
    if lat:
        p50, p99 = benchlib.percentile(lat, 0.50), benchlib.percentile(lat, 0.99)
        print("  p50 %.3f ms   p99 %.3f ms   max %.3f ms   min %.3f ms   (%d of %d arrived)" % (
            p50, p99, max(lat), min(lat), len(lat), spaced["sent"]))
        if min(lat) < -0.05:
            print("  note: negative latencies: the page's clock and this machine's disagree")
        met = p99 < P99_GOAL_MS and len(lat) == spaced["sent"]
        ok &= met
        print("  goal p99 < %g ms: %s" % (P99_GOAL_MS, "met" if met else "NOT met"))
        if benchlib.memory_sampler_on():
            print("  note: the kernel's memory access sampler (DAMON) is on; it stalls the "
                  "calls about every half second (bench/README)")
        if "stages" in spaced:
            print("where the time goes (system calls of the terminal's threads, --trace):")
            for line in stages.summary(spaced["stages"], benchlib.percentile):
                print(line)
    else:
        ok = False
        print("  no amount arrived")
    print("flood of %d calls in one burst:" % flood["sent"])
    print("  %d arrived, %d lost, order %s; the page made the calls in %.3f s, the last bytes "
          "came %.3f s after the first call" % (
              flood["received"], flood["lost"], "kept" if flood["in_order"] else "NOT kept",
              flood["page_seconds"], flood["last_byte_seconds"] or float("nan")))
    ok &= flood["lost"] == 0 and flood["in_order"]
    print("window main loop (ping answered from the main loop, every 2 ms):")
    print("  idle:  p50 %s ms, p99 %s ms, max %s ms" % (
        idle_probe["p50_ms"], idle_probe["p99_ms"], idle_probe["max_ms"]))
    print("  flood: p50 %s ms, p99 %s ms, longest stall %s ms (%d pings)" % (
        flood_probe["p50_ms"], flood_probe["p99_ms"], flood_probe["max_ms"], flood_probe["sent"]))
    stall = flood_probe["max_ms"]
    met = stall is not None and stall < STALL_GOAL_MS
    ok &= met
    print("  goal longest stall < %g ms: %s" % (STALL_GOAL_MS, "met" if met else "NOT met"))
    return ok


def main():
    parser = argparse.ArgumentParser(description="Bridge latency, flood and main-loop stall.")
    parser.add_argument("--calls", type=int, default=1000, help="spaced calls (default 1000)")
    parser.add_argument("--gap-ms", type=float, default=5.0, help="gap between them (default 5)")
    parser.add_argument("--flood", type=int, default=10000, help="calls in the flood (10000)")
    parser.add_argument("--build", default=os.path.join(benchlib.ROOT, "build"),
                        help="build folder (default: build)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the page")
    parser.add_argument("--trace", action="store_true",
                        help="split the spaced calls' latency into stages with perf (root)")
    args = parser.parse_args()
    benchlib.run_on_virtual_screen(sys.argv)

    tmp = tempfile.mkdtemp(prefix="quillon-bench-bridge-")
    site_root = os.path.join(tmp, "site")
    page_dir = os.path.join(site_root, "wechat", "mdbadmin")
    os.makedirs(page_dir)
    shutil.copy(os.path.join(HERE, "page.html"), os.path.join(page_dir, "index.html"))

    control = PageControl()
    loaded = queue.Queue()
    site, servers = benchlib.serve.start_servers(
        root=site_root, quiet=True, routes={"/bench/next": control.route},
        on_beacon=lambda port, query, t: loaded.put(query))
    display = benchlib.PtyDisplay(os.path.abspath(args.build))
    proc = None
    try:
        folder = os.path.join(tmp, "quillon")
        program = benchlib.copy_program_folder(os.path.abspath(args.build), folder)
        benchlib.write_deployment(folder, site.start_url, site.login_url, display.name)
        benchlib.write_settings(folder, 2)
        log_path = os.path.join(tmp, "quillon.log")
        env = dict(os.environ, NO_AT_BRIDGE="1", LC_ALL="C.UTF-8")
        with open(log_path, "wb") as log:
            proc = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT, env=env)
        try:
            query = loaded.get(timeout=args.timeout)
        except queue.Empty:
            raise CannotRun("the start page did not load within %.0f s; program output:\n%s" % (
                args.timeout, benchlib.tail(log_path)))
        if query.get("bridge") != ["1"]:
            raise CannotRun("the page finds no myextension object: the page extension is not "
                            "loaded into the page")
        control.result("hello", 10.0)
        recorder = stages.Recorder(proc.pid, tmp, display.reader_pid) if args.trace else None
        spaced, idle_probe, flood, flood_probe = measure(args, control, display, recorder)
        if display.stray_bytes:
            print("note: %d bytes on the display were not ESC \"QA\" ... CR messages"
                  % display.stray_bytes)
        ok = report(spaced, idle_probe, flood, flood_probe, args)
        return 0 if ok else 1
    except (CannotRun, stages.CannotTrace) as e:
        print("bridge_latency: cannot measure: %s" % e, file=sys.stderr)
        return 2
    finally:
        benchlib.finish_run(proc, display, servers, tmp)


if __name__ == "__main__":
    sys.exit(main())
