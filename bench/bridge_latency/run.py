#!/usr/bin/env python3
"""Page bridge to customer display: latency against this machine's floor, a flood, the window's
main loop meanwhile, and the UI process's memory while the display falls behind.

  bench/bridge_latency/run.py [--runs N] [--calls N] [--gap-ms MS] [--flood N]
                              [--slow-seconds S] [--baud B] [--build DIR] [--trace]

The terminal runs from a private copy of its program folder, with a pseudo-terminal as its
customer display and this folder's page.html as its start page. The page calls
myextension.delphicallback(2003, amount) and the amounts are read back from the pty. One
terminal serves all runs; each run (default 5) takes:

- latency: N spaced calls (default 1000, one every --gap-ms, default 5 ms). Each call is made
  right after the page's wall clock ticks to a new millisecond, so its time is known to a few
  microseconds; the arrival time is taken when the bytes are read from the pty. p50, p99, max.
- the floor: the same number of calls through the same hops with no browser and no program
  (bench_bridge_floor), run just before or just after the terminal's calls (the order turns
  every run), so both see the same machine. The run meets the goal when p99(terminal) is
  within p99(floor) + 0.25 ms and p50(terminal) within p50(floor) + 0.1 ms: what the program
  adds, not what the machine's scheduling costs every program.
- flood: N calls (default 10,000) in one burst: all must arrive, in order. Meanwhile a probe
  pings the window (_NET_WM_PING, which the toolkit answers from the window's main loop) every
  2 ms; the longest wait for an answer is the longest stall (goal: none over 16 ms). The same
  probe on the idle window first shows its own noise.

Then the display is read at a serial display's pace (--baud, default 2400: 240 bytes a second)
while the page floods it for --slow-seconds (default 20): the page's calls must wait, not the
program's memory grow. The UI process's own memory (private dirty) and PSS are read every half
second against their values at the start of this phase (goal: within 4 MiB).

--trace (root): the first run's spaced calls split into stages from the terminal's system
calls (stages.py): the page's channel, the channel reader thread, the bridge thread, the pty
and the reader.

Runs on a virtual screen of its own. Exits 2 with a message when the terminal does not show
amounts yet.
"""

import argparse
import json
import os
import queue
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import benchlib  # noqa: E402
import stages  # noqa: E402

P99_OVER_FLOOR_MS = 0.25
P50_OVER_FLOOR_MS = 0.1
RUNS_GOAL = 4  # of 5
STALL_GOAL_MS = 16.0
SLOW_GROWTH_GOAL_MIB = 4.0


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


def check_display(control, display):
    """The display must show an amount at all."""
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


def spaced_calls(args, control, display, recorder=None):
    """Latencies (ms) of the spaced calls, page call to bytes read at the pty."""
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
    if latencies:
        spaced["p50"] = benchlib.percentile(latencies, 0.50)
        spaced["p99"] = benchlib.percentile(latencies, 0.99)
        spaced["max"] = max(latencies)
    if recorder:
        # Wall clock (the page's and the reader's) to the monotonic clock of the trace.
        offset = time.time() - time.monotonic()
        calls = [(c - offset, a - offset) for c, a in pairs]
        spaced["stages"] = stages.split(calls, recorder.events(), recorder.pid)
    return spaced


FLOOR_LINE = re.compile(r"run \d+: p50 ([0-9.]+) ms\s+p99 ([0-9.]+) ms\s+max ([0-9.]+) ms")


def floor_run(args, floor):
    """One run of the floor with the same calls: p50, p99, max in ms."""
    out = subprocess.run([floor, "--runs", "1", "--calls", str(args.calls), "--gap-ms",
                          str(args.gap_ms)], capture_output=True, text=True, check=False)
    m = FLOOR_LINE.search(out.stdout)
    if not m:
        raise CannotRun("bench_bridge_floor gave no figures: %s" % (out.stdout + out.stderr))
    return {key: float(m.group(i + 1)) for i, key in enumerate(("p50", "p99", "max"))}


def flood_calls(args, control, display):
    """The flood, with the main-loop probe running; the probe on the idle window first."""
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
    return {
        "sent": n,
        "received": len(values),
        "lost": sum(1 for v in expected if v not in received),
        "in_order": values == expected,
        "page_seconds": (page["t1"] - page["t0"]) / 1000.0,
        "last_byte_seconds": (frames[-1][0] - page["t0"] / 1000.0) if frames else None,
        "started": started,
        "idle_probe": idle_probe,
        "probe": flood_probe,
    }


def ui_memory(pid):
    values = benchlib.rollup_kib(pid, ("Pss", "Private_Dirty"))
    return values["Private_Dirty"] / 1024.0, values["Pss"] / 1024.0


def slow_display(args, control, display, pid):
    """The page floods a display read at a serial line's pace; the UI process's memory
    meanwhile against its start (MiB)."""
    display.pace(args.baud / 10.0)  # 8 data bits, a start and a stop bit
    display.take()
    own0, pss0 = ui_memory(pid)
    samples = []
    control.commands.put({"phase": "flood", "n": 1000000, "base": 1000000})
    deadline = time.monotonic() + args.slow_seconds
    while time.monotonic() < deadline:
        time.sleep(0.5)
        samples.append(ui_memory(pid))
    own1, pss1 = samples[-1]
    return {"own_start": own0, "own_peak": max(s[0] for s in samples), "own_end": own1,
            "pss_start": pss0, "pss_peak": max(s[1] for s in samples), "pss_end": pss1,
            "shown": len(display.take())}


def verdict(met):
    return "met" if met else "NOT met"


def report_run(number, order, spaced, floor, flood):
    """Prints one run; returns (latency goal met, stall goal met, flood complete)."""
    lat_ok = False
    if spaced.get("p99") is not None:
        d99, d50 = spaced["p99"] - floor["p99"], spaced["p50"] - floor["p50"]
        lat_ok = (d99 <= P99_OVER_FLOOR_MS and d50 <= P50_OVER_FLOOR_MS
                  and spaced["received"] == spaced["sent"])
        print("run %d (%s), load %s: terminal p50 %.3f p99 %.3f max %.2f ms (%d of %d); floor "
              "p50 %.3f p99 %.3f max %.2f ms; p99 %+.3f ms (<= +%.2f), p50 %+.3f ms (<= %.1f): "
              "%s" % (number, order, benchlib.load_text().split()[0], spaced["p50"],
                      spaced["p99"], spaced["max"], spaced["received"], spaced["sent"],
                      floor["p50"], floor["p99"], floor["max"], d99, P99_OVER_FLOOR_MS, d50,
                      P50_OVER_FLOOR_MS, verdict(lat_ok)), flush=True)
    else:
        print("run %d: no amount arrived" % number, flush=True)
    probe, idle = flood["probe"], flood["idle_probe"]
    stall = probe["max_ms"]
    stall_ok = stall is not None and stall <= STALL_GOAL_MS
    complete = flood["lost"] == 0 and flood["in_order"]
    print("  flood of %d: %d arrived, %d lost, order %s, page's calls %.3f s, last bytes after "
          "%.3f s; main loop idle max %s ms, in the flood p99 %s ms, longest stall %s ms "
          "(<= %g): %s" % (
              flood["sent"], flood["received"], flood["lost"],
              "kept" if flood["in_order"] else "NOT kept", flood["page_seconds"],
              flood["last_byte_seconds"] or float("nan"), idle["max_ms"], probe["p99_ms"],
              stall, STALL_GOAL_MS, verdict(stall_ok)), flush=True)
    if "stages" in spaced:
        print("  where the time goes (system calls of the terminal's threads, --trace):")
        for line in stages.summary(spaced["stages"], benchlib.percentile):
            print("  " + line)
    return lat_ok, stall_ok, complete


def main():
    parser = argparse.ArgumentParser(description="Bridge latency against the floor, flood, "
                                     "main-loop stall, memory with a slow display.")
    parser.add_argument("--runs", type=int, default=5, help="runs (default 5)")
    parser.add_argument("--calls", type=int, default=1000, help="spaced calls (default 1000)")
    parser.add_argument("--gap-ms", type=float, default=5.0, help="gap between them (default 5)")
    parser.add_argument("--flood", type=int, default=10000, help="calls in the flood (10000)")
    parser.add_argument("--slow-seconds", type=float, default=20.0,
                        help="seconds of the flood against the slow display (default 20; 0: "
                        "none)")
    parser.add_argument("--baud", type=int, default=2400,
                        help="the slow display's speed in bit/s (default 2400)")
    parser.add_argument("--build", help="build folder (default: build)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for the page")
    parser.add_argument("--trace", action="store_true",
                        help="split the first run's spaced calls into stages with perf (root)")
    args = parser.parse_args()
    if args.runs < 1 or args.calls < 100:
        parser.error("--runs must be positive and --calls at least 100")
    benchlib.run_on_virtual_screen(sys.argv)

    build = benchlib.build_folder(args.build)
    floor = benchlib.bench_program(build, "bridge_latency/bench_bridge_floor", "bench_bridge_floor")
    control = PageControl()
    loaded = queue.Queue()
    pages = {os.path.join(HERE, "page.html"): "wechat/mdbadmin/index.html"}
    with benchlib.Setup("bridge", build, pages=pages, routes={"/bench/next": control.route},
                        on_beacon=lambda port, query, t: loaded.put(query),
                        display=True) as setup:
        display = setup.display
        try:
            folder = setup.program_folder()
            proc = setup.start([os.path.join(folder, "quillon")],
                               setup.environment(LC_ALL="C.UTF-8"), "quillon.log")
            try:
                query = loaded.get(timeout=args.timeout)
            except queue.Empty:
                raise CannotRun("the start page did not load within %.0f s; program output:\n%s"
                                % (args.timeout, benchlib.tail(proc.log_path)))
            if query.get("bridge") != ["1"]:
                raise CannotRun("the page finds no myextension object: the page extension is "
                                "not loaded into the page")
            control.result("hello", 10.0)
            check_display(control, display)
            print("load average at the start: %s; %d runs of %d calls every %g ms, the floor "
                  "interleaved" % (benchlib.load_text(), args.runs, args.calls, args.gap_ms))
            if benchlib.memory_sampler_on():
                print("note: the kernel's memory access sampler (DAMON) is on; it stalls calls "
                      "about every half second, the floor's too (bench/RESULTS.md)")
            lat_met = stall_met = complete = 0
            stalls = []
            for i in range(args.runs):
                recorder = None
                if args.trace and i == 0:
                    recorder = stages.Recorder(proc.pid, setup.tmp, display.reader_pid)
                floor_first = i % 2 == 1
                if floor_first:
                    floor_figures = floor_run(args, floor)
                spaced = spaced_calls(args, control, display, recorder)
                if not floor_first:
                    floor_figures = floor_run(args, floor)
                flood = flood_calls(args, control, display)
                ok = report_run(i + 1, "floor first" if floor_first else "terminal first",
                                spaced, floor_figures, flood)
                lat_met += ok[0]
                stall_met += ok[1]
                complete += ok[2]
                stalls.append(flood["probe"]["max_ms"] or float("nan"))
            needed = min(args.runs, round(RUNS_GOAL * args.runs / 5.0))
            print("goal p99 <= floor + %.2f ms and p50 <= floor + %.1f ms: met in %d of %d runs "
                  "(goal %d): %s" % (P99_OVER_FLOOR_MS, P50_OVER_FLOOR_MS, lat_met, args.runs,
                                     needed, verdict(lat_met >= needed)))
            print("goal no main-loop stall over %g ms in the flood: longest %.1f ms, met in %d "
                  "of %d runs: %s" % (STALL_GOAL_MS, max(stalls), stall_met, args.runs,
                                      verdict(stall_met == args.runs)))
            print("floods complete and in order: %d of %d" % (complete, args.runs))
            ok = lat_met >= needed and stall_met == args.runs and complete == args.runs
            if args.slow_seconds > 0:
                slow = slow_display(args, control, display, proc.pid)
                growth = slow["own_peak"] - slow["own_start"]
                met = growth <= SLOW_GROWTH_GOAL_MIB
                ok &= met
                print("display read at %d bit/s, the page flooding it for %g s (%d amounts "
                      "shown): UI own memory %.1f -> peak %.1f, end %.1f MiB (%+.1f MiB, goal "
                      "<= %g): %s; PSS %.1f -> peak %.1f MiB" % (
                          args.baud, args.slow_seconds, slow["shown"], slow["own_start"],
                          slow["own_peak"], slow["own_end"], growth, SLOW_GROWTH_GOAL_MIB,
                          verdict(met), slow["pss_start"], slow["pss_peak"]))
            if display.stray_bytes:
                print("note: %d bytes on the display were not ESC \"QA\" ... CR messages"
                      % display.stray_bytes)
            print("load average at the end: %s" % benchlib.load_text())
            return 0 if ok else 1
        except (CannotRun, stages.CannotTrace) as e:
            print("bridge_latency: cannot measure: %s" % e, file=sys.stderr)
            return 2


if __name__ == "__main__":
    sys.exit(main())
