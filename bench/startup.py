#!/usr/bin/env python3
"""Start-up cost of the terminal against a bare WebKitGTK window loading the same page.

  bench/startup.py [--runs N] [--warmup N] [--build DIR]

For each run: start the program, wait for the demo start page's load beacon (its load handler
sends /loaded, so neither program needs instrumenting), then read the memory of the program and
every process it started (PSS from /proc/<pid>/smaps_rollup: UI, web, network and sandbox
processes). Runs of the two programs are interleaved, each on a fresh start: a new process, an
empty web data folder, pages served with no-store (the system's file cache stays warm; the warm-up
runs are not counted). Prints each run, the medians and the ratios terminal / bare; the goal is
within 10 % on both.

Runs on a virtual screen (Xvfb) with a private session bus of its own.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

GOAL = 1.10


class Beacons:
    """Arrival times of the start page's load beacon, by run id."""

    def __init__(self):
        self._cond = threading.Condition()
        self._arrived = {}

    def on_beacon(self, port, query, arrived):
        if query.get("page") != ["index"] or "run" not in query:
            return
        with self._cond:
            self._arrived[query["run"][0]] = (arrived, query.get("bridge", ["?"])[0])
            self._cond.notify_all()

    def wait(self, run_id, timeout):
        with self._cond:
            self._cond.wait_for(lambda: run_id in self._arrived, timeout)
            return self._arrived.get(run_id)


def clear_folder(path, keep=()):
    for name in os.listdir(path):
        if name in keep:
            continue
        full = os.path.join(path, name)
        if os.path.isdir(full) and not os.path.islink(full):
            shutil.rmtree(full, ignore_errors=True)
        else:
            os.unlink(full)


def one_run(kind, run_id, args, ctx):
    url = ctx["site"].start_url + "?run=" + run_id
    # Both programs get the same environment; web data of the bare one lands in the scratch
    # folders, which are emptied before every run (the terminal keeps its own beside it).
    clear_folder(ctx["xdg"], keep=("fontconfig",))
    for sub in ("cache", "data", "config"):
        os.makedirs(os.path.join(ctx["xdg"], sub), exist_ok=True)
    if kind == "quillon":
        folder = ctx["folder"]
        benchlib.write_deployment(folder, url, ctx["site"].login_url)
        shutil.rmtree(os.path.join(folder, "Cache"), ignore_errors=True)
        cmd, title = [ctx["program"]], benchlib.TITLE
    else:
        cmd, title = [ctx["bare"], url, "bench_bare_webkit"], "bench_bare_webkit"
    log_path = os.path.join(ctx["tmp"], "%s.log" % run_id)
    with open(log_path, "wb") as log:
        started = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, env=ctx["env"])
    try:
        loaded = ctx["beacons"].wait(run_id, args.timeout)
        if loaded is None:
            reason = "exited with %s" % proc.returncode if proc.poll() is not None else "timed out"
            print("  %s: no start page load beacon (%s); output:\n%s" % (
                kind, reason, benchlib.tail(log_path)), file=sys.stderr)
            return None
        arrived, bridge = loaded
        total, by_name = benchlib.tree_memory(proc.pid)
        # The same a moment later, once the page has been drawn and the processes settle.
        time.sleep(max(0.0, arrived + args.settle - time.monotonic()))
        settled, _ = benchlib.tree_memory(proc.pid)
        return {"seconds": arrived - started, "pss_kib": total, "by_name": by_name,
                "bridge": bridge, "settled_kib": settled}
    finally:
        benchlib.stop_program(proc, title)


def main():
    parser = argparse.ArgumentParser(description="Start-up time and memory: terminal vs bare WebKit.")
    parser.add_argument("--runs", type=int, default=5, help="counted runs per program (default 5)")
    parser.add_argument("--warmup", type=int, default=1, help="uncounted runs first (default 1)")
    parser.add_argument("--build", default=os.path.join(benchlib.ROOT, "build"),
                        help="build folder (default: build)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for a load")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds after the load for the second memory reading (default 1)")
    args = parser.parse_args()
    benchlib.run_on_virtual_screen(sys.argv)

    build = os.path.abspath(args.build)
    bare = os.path.join(build, "bench", "baseline", "bench_bare_webkit")
    if not os.access(bare, os.X_OK):
        sys.exit("bench: %s is not built yet (cmake --build %s --target bench_bare_webkit)"
                 % (bare, build))

    tmp = tempfile.mkdtemp(prefix="quillon-bench-startup-")
    beacons = Beacons()
    site, servers = benchlib.serve.start_servers(quiet=True, on_beacon=beacons.on_beacon)
    xdg = os.path.join(tmp, "xdg")
    os.makedirs(xdg)
    env = dict(os.environ, NO_AT_BRIDGE="1", XDG_CACHE_HOME=os.path.join(xdg, "cache"),
               XDG_DATA_HOME=os.path.join(xdg, "data"), XDG_CONFIG_HOME=os.path.join(xdg, "config"))
    ctx = {"site": site, "beacons": beacons, "tmp": tmp, "xdg": xdg, "env": env, "bare": bare}
    ctx["folder"] = os.path.join(tmp, "quillon")
    ctx["program"] = benchlib.copy_program_folder(build, ctx["folder"])
    benchlib.write_settings(ctx["folder"], 0)  # no customer display in this benchmark

    results = {"quillon": [], "bare": []}
    print("page: %s" % site.start_url)
    print("%-4s %-8s %12s %10s %10s  %s" % (
        "run", "program", "start->load", "PSS MiB", "+%gs" % args.settle, "MiB by process at load"))
    try:
        for i in range(args.warmup + args.runs):
            counted = i >= args.warmup
            order = ("quillon", "bare") if i % 2 == 0 else ("bare", "quillon")
            for kind in order:
                run_id = "%s-%d" % (kind, i)
                r = one_run(kind, run_id, args, ctx)
                if r is None:
                    print("%-4s %-8s %12s" % (i + 1 - args.warmup if counted else "w", kind, "failed"))
                    continue
                label = str(i + 1 - args.warmup) if counted else "w"
                names = ", ".join("%s %.0f" % (n, k / 1024.0) for n, k in sorted(
                    r["by_name"].items(), key=lambda item: -item[1]))
                note = "" if kind == "bare" or r["bridge"] == "1" else "  (no page bridge!)"
                print("%-4s %-8s %10.3f s %10.1f %10.1f  %s%s" % (
                    label, kind, r["seconds"], r["pss_kib"] / 1024.0, r["settled_kib"] / 1024.0,
                    names, note), flush=True)
                if counted:
                    results[kind].append(r)
                time.sleep(0.5)
    finally:
        benchlib.serve.stop_servers(servers)
        shutil.rmtree(tmp, ignore_errors=True)

    if not results["quillon"] or not results["bare"]:
        print("not enough successful runs to compare", file=sys.stderr)
        return 1
    med = {}
    for kind in ("quillon", "bare"):
        med[kind] = [benchlib.median([r[key] for r in results[kind]])
                     for key in ("seconds", "pss_kib", "settled_kib")]
        print("median %-8s start->load %.3f s, memory at load %.1f MiB PSS, %g s later %.1f MiB"
              " (%d runs)" % (kind, med[kind][0], med[kind][1] / 1024.0, args.settle,
                              med[kind][2] / 1024.0, len(results[kind])))
    time_ratio, mem_ratio, settled_ratio = (
        med["quillon"][i] / med["bare"][i] for i in range(3))
    verdict = lambda r: "met" if r <= GOAL else "NOT met"  # noqa: E731
    print("ratio quillon/bare: start->load %.2f, memory at load %.2f (%g s later %.2f)" % (
        time_ratio, mem_ratio, args.settle, settled_ratio))
    print("goal within 10 %%: start->load %s, memory %s" % (verdict(time_ratio), verdict(mem_ratio)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
