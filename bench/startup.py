#!/usr/bin/env python3
"""Start-up cost of the terminal against a bare WebKitGTK window loading the same page.

  bench/startup.py [--runs N] [--warmup N] [--build DIR] [--with-default-compositing]
                   [--before DIR] [--smaps DIR]

For each run: start the program and measure from the spawn

- "visible": until the start page is on screen. The demo start page's header is a colour
  nothing else on the screen has; the screen's pixels where the header lands are read every
  --poll-ms (default 2 ms) until they show it. This is what a person at the counter waits for.
- "load": until the start page's load event (its load handler sends a beacon to /loaded, so
  neither program needs instrumenting).

At the visible moment the memory of the program and every process it started is read (PSS from
/proc/<pid>/smaps_rollup), split by kind of process: UI (the program), web, network, sandbox
(the helpers that hold WebKit's sandbox: bwrap, xdg-dbus-proxy), other; and the tree's private
memory (pages only its processes map), which other programs mapping the same libraries do not
move as they move PSS. A second reading
follows --settle seconds later. The CPU time each kind of process has used until the visible
moment is read too: on a shared machine it moves much less than the clock does. --smaps DIR
keeps every process's /proc/<pid>/smaps of that moment.

The bare window (bench/baseline/bare_webkit.c) draws with the same compositing policy as the
terminal's default (none); --with-default-compositing adds a third program, the bare window
with WebKit's default policy, for information; --before DIR adds the terminal of another build
folder (before and after a change in one run). Runs are interleaved, the order turning every
round, each on a fresh start: a new process, an empty web data folder, pages served with
no-store (the system's file cache stays warm; the warm-up runs are not counted).

Prints each run, the medians and the ratios quillon/bare. Goals: visible and memory no more
than the bare window's (ratio <= 1.00); moonshot 0.85 for both.

Runs on a virtual screen (Xvfb) with a private session bus of its own.
"""

import argparse
import os
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

GOAL = 1.00
MOONSHOT_VISIBLE = 0.85
MOONSHOT_MEMORY = 0.85
# The demo start page's header colour (demo/service/assets/demo.css, header.top) and where the
# header lands on the screen: both windows sit at the screen's top left corner, the view at
# the top of the window, and the header's left padding holds no text.
MARKER = (0x1D, 0x4E, 0x89)
MARKER_AREA = (2, 24, 4, 1)  # x, y, width, height
KINDS = ("UI", "web", "network", "sandbox", "other")
PROGRAMS = {
    "quillon": "the terminal (its default deployment settings)",
    "bare": "bare WebKitGTK window, compositing off like the terminal's default",
    "bare-gl": "bare WebKitGTK window, WebKit's default compositing",
    "before": "the terminal from the build folder given with --before",
}


def process_kind(name):
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    if name in ("bwrap", "xdg-dbus-proxy"):
        return "sandbox"
    if name in ("quillon", "quillon-ui", "bench_bare_webk"):
        return "UI"
    return "other"


def save_smaps(pid, folder):
    """Copies /proc/<pid>/smaps of every process of the tree into folder, named kind-pid."""
    os.makedirs(folder, exist_ok=True)
    for p in benchlib.process_tree(pid):
        name = "%s-%d.smaps" % (process_kind(benchlib.process_name(p)), p)
        try:
            with open("/proc/%d/smaps" % p, "rb") as src, \
                    open(os.path.join(folder, name), "wb") as dst:
                dst.write(src.read())
        except OSError:
            pass


def cpu_ms(pid):
    """CPU time (user and system) a process has used so far, in ms; 0 when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return 0.0
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def tree_by_kind(pid):
    """PSS in KiB of the process tree: total, by kind, and the number of processes; the CPU
    time in ms its processes have used, by kind (less moved by other programs than the clock);
    and the tree's private memory in KiB (pages only its processes map, clean and dirty: what
    other programs mapping the same libraries do not move)."""
    by_kind = dict.fromkeys(KINDS, 0)
    cpu = dict.fromkeys(KINDS, 0.0)
    private = 0
    tree = benchlib.process_tree(pid)
    for p in tree:
        kind = process_kind(benchlib.process_name(p))
        memory = benchlib.rollup_kib(p)
        by_kind[kind] += memory["Pss"]
        private += memory["Private_Clean"] + memory["Private_Dirty"]
        cpu[kind] += cpu_ms(p)
    return sum(by_kind.values()), by_kind, len(tree), cpu, private


class Beacons:
    """Arrival times of the start page's load beacon, by run id."""

    def __init__(self):
        self._lock = threading.Lock()
        self._arrived = {}

    def on_beacon(self, port, query, arrived):
        if query.get("page") != ["index"] or "run" not in query:
            return
        with self._lock:
            self._arrived[query["run"][0]] = (arrived, query.get("bridge", ["?"])[0])

    def get(self, run_id):
        with self._lock:
            return self._arrived.get(run_id)


def marker_shown(x):
    colours = x.pixels(*MARKER_AREA)
    return bool(colours) and all(c == MARKER for c in colours)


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
    # Every program gets the same environment; web data of the bare ones lands in the scratch
    # folders, which are emptied before every run (the terminal keeps its own beside it).
    clear_folder(ctx["xdg"], keep=("fontconfig",))
    for sub in ("cache", "data", "config"):
        os.makedirs(os.path.join(ctx["xdg"], sub), exist_ok=True)
    setup = ctx["setup"]
    if kind in ("quillon", "before"):
        folder = ctx["folders"][kind]
        setup.deploy(folder, url)
        shutil.rmtree(os.path.join(folder, "Cache"), ignore_errors=True)
        cmd, title = [os.path.join(folder, "quillon")], benchlib.TITLE
    else:
        title = "bench_bare_webkit"
        compositing = "--compositing=default" if kind == "bare-gl" else "--compositing=never"
        cmd = [ctx["bare"], url, title, compositing]
    x = ctx["x"]
    if marker_shown(x):
        print("  the marker colour is on the screen before the start", file=sys.stderr)
        return None
    poll = args.poll_ms / 1000.0
    started = time.monotonic()
    proc = setup.start(cmd, ctx["env"], "%s.log" % run_id)
    try:
        deadline = started + args.timeout
        visible = memory = None
        while time.monotonic() < deadline and proc.poll() is None:
            if visible is None and marker_shown(x):
                visible = time.monotonic()
                memory = tree_by_kind(proc.pid)
                if args.smaps:
                    save_smaps(proc.pid, os.path.join(args.smaps, run_id))
            loaded = ctx["beacons"].get(run_id)
            if visible is not None and loaded is not None:
                break
            time.sleep(poll)
        loaded = ctx["beacons"].get(run_id)
        if visible is None or loaded is None:
            reason = "exited with %s" % proc.returncode if proc.poll() is not None else "timed out"
            what = "the page on screen" if visible is None else "the load beacon"
            print("  %s: no %s (%s); output:\n%s" % (kind, what, reason, benchlib.tail(proc.log_path)),
                  file=sys.stderr)
            return None
        arrived, bridge = loaded
        time.sleep(max(0.0, max(arrived, visible) + args.settle - time.monotonic()))
        settled = tree_by_kind(proc.pid)[0]
        total, by_kind, processes, cpu, private = memory
        return {"load": arrived - started, "visible": visible - started, "pss": total,
                "by_kind": by_kind, "processes": processes, "settled": settled, "bridge": bridge,
                "cpu": cpu, "private": private}
    finally:
        setup.stop(proc, title)


def mib(kib):
    return kib / 1024.0


def print_run(label, kind, r):
    kinds = " ".join("%s %.0f" % (k, mib(r["by_kind"][k])) for k in KINDS if r["by_kind"][k])
    note = "" if kind not in ("quillon", "before") or r["bridge"] == "1" else "  (no page bridge!)"
    print("%-4s %-8s %8.3f %8.3f %8.1f %8.1f %8.1f %3d  %s%s" % (
        label, kind, r["visible"], r["load"], mib(r["pss"]), mib(r["settled"]),
        mib(r["private"]), r["processes"], kinds, note), flush=True)


def summarise(results, args):
    med = {}
    for kind, runs in results.items():
        if not runs:
            continue
        m = {key: benchlib.median([r[key] for r in runs])
             for key in ("visible", "load", "pss", "settled", "processes", "private")}
        for k in KINDS:
            m[k] = benchlib.median([r["by_kind"][k] for r in runs])
            m["cpu " + k] = benchlib.median([r["cpu"][k] for r in runs])
        med[kind] = m
        kinds = ", ".join("%s %.1f" % (k, mib(m[k])) for k in KINDS if m[k])
        cpu = ", ".join("%s %.0f" % (k, m["cpu " + k]) for k in KINDS if m["cpu " + k])
        print("median %-8s visible %.3f s, load %.3f s, PSS at visible %.1f MiB (%s), "
              "%g s later %.1f MiB, private %.1f MiB, %g processes (%d runs); CPU ms until "
              "visible: %s" % (
                  kind, m["visible"], m["load"], mib(m["pss"]), kinds, args.settle,
                  mib(m["settled"]), mib(m["private"]), m["processes"], len(runs), cpu))
    if "quillon" not in med or "bare" not in med:
        print("not enough successful runs to compare", file=sys.stderr)
        return 1
    for other in [k for k in ("bare", "bare-gl", "before") if k in med]:
        q, b = med["quillon"], med[other]
        ratios = {key: q[key] / b[key] for key in ("visible", "load", "pss", "settled", "private")}
        # PSS moves when other programs map the same libraries or stop doing so; the ratio of the
        # two programs' runs of one round (taken seconds apart) moves less than that of medians.
        paired = [r["pss"] / o["pss"] for r in results["quillon"] for o in results[other]
                  if r["round"] == o["round"]]
        cpu_q, cpu_b = (sum(m["cpu " + k] for k in KINDS) for m in (q, b))
        ratios["cpu"] = cpu_q / cpu_b if cpu_b else float("nan")
        by_kind = ", ".join("%s %+.1f MiB" % (k, mib(q[k] - b[k])) for k in KINDS
                            if q[k] or b[k])
        print("ratio quillon/%s: visible %.2f, load %.2f, PSS at visible %.2f (%g s later %.2f; "
              "median of each round's ratio %s), private memory %.2f, CPU until visible %.2f; "
              "difference by kind: %s" % (
                  other, ratios["visible"], ratios["load"], ratios["pss"], args.settle,
                  ratios["settled"],
                  "%.2f" % benchlib.median(paired) if paired else "-", ratios["private"],
                  ratios["cpu"], by_kind))
        if other == "bare":
            verdict = lambda r, moon: (  # noqa: E731
                "moonshot met" if r <= moon else "met" if r <= GOAL else "NOT met")
            print("goal quillon/bare <= %.2f: visible %s, memory %s" % (
                GOAL, verdict(ratios["visible"], MOONSHOT_VISIBLE),
                verdict(ratios["pss"], MOONSHOT_MEMORY)))
    return 0


def main():
    parser = argparse.ArgumentParser(description="Start-up time and memory: terminal vs bare WebKit.")
    parser.add_argument("--runs", type=int, default=5, help="counted runs per program (default 5)")
    parser.add_argument("--warmup", type=int, default=1, help="uncounted runs first (default 1)")
    parser.add_argument("--build", default=os.path.join(benchlib.ROOT, "build"),
                        help="build folder (default: build)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds to wait for a start")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds after the start for the second memory reading (default 1)")
    parser.add_argument("--poll-ms", type=float, default=2.0,
                        help="how often the screen is read for the page (default 2 ms)")
    parser.add_argument("--with-default-compositing", action="store_true",
                        help="also run the bare window with WebKit's default compositing")
    parser.add_argument("--before", metavar="DIR",
                        help="also run the terminal built in DIR (figures before a change)")
    parser.add_argument("--smaps", metavar="DIR",
                        help="save each process's smaps at the visible moment into DIR/<run>/")
    parser.add_argument("--only", choices=sorted(PROGRAMS), action="append",
                        help="run only this program (may be given more than once)")
    args = parser.parse_args()
    benchlib.run_on_virtual_screen(sys.argv)

    build = benchlib.build_folder(args.build)
    bare = benchlib.bench_program(build, "baseline/bench_bare_webkit", "bench_bare_webkit")
    kinds = ["quillon", "bare"] + (["bare-gl"] if args.with_default_compositing else []) + (
        ["before"] if args.before else [])
    if args.only:
        kinds = [k for k in PROGRAMS if k in args.only]

    beacons = Beacons()
    setup = benchlib.Setup("startup", build, on_beacon=beacons.on_beacon)
    xdg = os.path.join(setup.tmp, "xdg")
    os.makedirs(xdg)
    env = setup.environment(XDG_CACHE_HOME=os.path.join(xdg, "cache"),
                            XDG_DATA_HOME=os.path.join(xdg, "data"),
                            XDG_CONFIG_HOME=os.path.join(xdg, "config"))
    ctx = {"setup": setup, "site": setup.site, "beacons": beacons, "xdg": xdg, "env": env,
           "bare": bare, "x": benchlib.x11win.X11()}
    # No customer display in this benchmark.
    ctx["folders"] = {kind: setup.program_folder(kind, os.path.abspath(folder_build))
                      for kind, folder_build in (("quillon", build), ("before", args.before))
                      if folder_build}

    results = {kind: [] for kind in kinds}
    print("page: %s" % setup.site.start_url)
    for kind in kinds:
        print("  %-8s %s" % (kind, PROGRAMS[kind]))
    print("load average at the start: %s" % benchlib.load_text())
    print("%-4s %-8s %8s %8s %8s %8s %8s %3s  %s" % (
        "run", "program", "visible", "load", "PSS MiB", "+%gs" % args.settle, "private", "ps",
        "MiB by kind at visible"))
    try:
        for i in range(args.warmup + args.runs):
            counted = i >= args.warmup
            shift = i % len(kinds)
            order = kinds[shift:] + kinds[:shift]
            if i % 2:
                order.reverse()
            for kind in order:
                run_id = "%s-%d" % (kind, i)
                label = str(i + 1 - args.warmup) if counted else "w"
                r = one_run(kind, run_id, args, ctx)
                if r is not None:
                    r["round"] = i
                if r is None:
                    print("%-4s %-8s %8s" % (label, kind, "failed"), flush=True)
                    continue
                print_run(label, kind, r)
                if counted:
                    results[kind].append(r)
                time.sleep(0.5)
    finally:
        ctx["x"].close()
        setup.close()
    print("load average at the end: %s" % benchlib.load_text())
    return summarise(results, args)


if __name__ == "__main__":
    sys.exit(main())
