#!/usr/bin/env python3
"""The terminal all day: memory, file descriptors and threads over many counter cycles.

  bench/soak/run.py [--cycles N] [--every N] [--readings N] [--warmup N] [--new-addresses]
                    [--build DIR]

The terminal runs from a private copy of its program folder with a pseudo-terminal as its
customer display and this folder's pages on 127.0.0.1 as the service (start and payment page
on one port, the login page on another, as in a deployment), each page at the same address in
every cycle (with --new-addresses the payment and login pages get a new address in every
cycle instead). One counter cycle:

1. the start page loads and asks the benchmark whether to go on;
2. the login page asks the terminal to fill it from its login memory (2001), checks the
   filled-in login and signs in again with the password remembered (2005: the cipher and a
   settings write);
3. the payment page types an amount one character at a time, each change shown on the
   display (2003), and pays (2004, the display is cleared);
4. back to the start page.

Every --readings cycles (default 100), while the terminal rests on the start page, the
benchmark reads the process tree: memory by kind of process (UI, web, network, sandbox), open file
descriptors and threads. Memory is PSS and the private dirty pages ("own": the heap, the
engine's caches, written data of libraries): PSS and private clean pages also move when other
programs on the machine map the same libraries or stop doing so (seen here as jumps of 50 MiB
while other programs' WebKit processes came and went); dirty private pages are the process's
own. Every --every cycles (default 1000) it prints a line: the cycle, the pace, the tree's
memory, fds and threads, and its own memory's growth since the warm-up so far. At the end it
prints the growth of each after the warm-up (--warmup cycles, default 200): the median of the
last third of the readings against the median of the first third (garbage collection makes
memory a saw-tooth), and the largest value. Goals: own memory growth within 2 %, file
descriptors and threads constant (they move with the connections open at the moment of a
reading, so "constant" means: the median of the second half of the readings is no higher than
the first half's).
It also counts the messages that reached the display and the cycles whose login was not
filled from memory.

Runs on a virtual screen of its own.
"""

import argparse
import json
import os
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import benchlib  # noqa: E402
import startup  # noqa: E402  (process kinds)

GROWTH_GOAL = 0.02
PAGES = {"start.html": "wechat/mdbadmin/index.html", "pay.html": "wechat/mdbadmin/pay.html",
         "login.html": "wechat/memberAdmin/login.html"}


def count_fds(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


def count_threads(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reading(pid):
    """PSS (KiB), fds and threads of the process tree, by kind of process."""
    keys = ("pss", "private", "fds", "threads", "processes")
    result = {kind: dict.fromkeys(keys, 0) for kind in startup.KINDS}
    for p in benchlib.process_tree(pid):
        kind = result[startup.process_kind(benchlib.process_name(p))]
        memory = benchlib.rollup_kib(p)
        kind["pss"] += memory["Pss"]
        kind["private"] += memory["Private_Dirty"]
        kind["fds"] += count_fds(p)
        kind["threads"] += count_threads(p)
        kind["processes"] += 1
    result["all"] = {key: sum(result[k][key] for k in startup.KINDS) for key in keys}
    return result


def amount_text(cycle):
    """The amount typed in a cycle: 10.05, 11.15, ... (4 or 5 characters)."""
    return "%d.%d5" % (10 + cycle % 90, cycle % 10)


class Driver:
    """Answers the start page's question at the start of every cycle and takes the readings."""

    def __init__(self, args, site):
        self.args = args
        self.site = site
        self.pid = None
        self.readings = []
        self.problems = {}
        self.cycle = 0
        self.next_cycle = 0
        self.started = None
        self.done = threading.Event()
        self.lock = threading.Lock()

    def next(self, _handler, _query, _body):
        with self.lock:
            cycle = self.cycle = self.next_cycle
            self.next_cycle += 1
            if self.started is None:
                self.started = time.monotonic()
            last = cycle >= self.args.cycles
            if cycle % self.args.readings == 0 or last:
                self.take_reading(cycle, cycle % self.args.every == 0 or last)
        if cycle >= self.args.cycles:
            self.done.set()
            body = {"action": "stop", "cycle": cycle}
        else:
            pay = self.site.origin(0) + "/" + PAGES["pay.html"]
            if self.args.new_addresses:
                pay += "?order=%d" % cycle
            body = {"action": "go", "cycle": cycle, "login": self.site.login_url, "pay": pay}
        return 200, json.dumps(body).encode(), "application/json"

    def amount(self, _handler, _query, _body):
        with self.lock:
            text = amount_text(self.cycle)
        return 200, json.dumps({"amount": text}).encode(), "application/json"

    def problem(self, _handler, query, _body):
        what = urllib.parse.parse_qs(query).get("what", ["?"])[0]
        with self.lock:
            self.problems[what] = self.problems.get(what, 0) + 1
        return 204, b"", "text/plain"

    def take_reading(self, cycle, printed):
        r = reading(self.pid)
        r["cycle"] = cycle
        r["seconds"] = time.monotonic() - self.started
        self.readings.append(r)
        if not printed:
            return
        kinds = " ".join("%s %.1f/%.1f/%d/%d" % (
            k, r[k]["pss"] / 1024.0, r[k]["private"] / 1024.0, r[k]["fds"], r[k]["threads"])
            for k in startup.KINDS if r[k]["processes"])
        # Own memory against the first reading after the warm-up.
        after = [x["all"]["private"] for x in self.readings if x["cycle"] >= self.args.warmup]
        base = after[0] if after else 0
        growth = "%+6.1f %%" % ((r["all"]["private"] - base) * 100.0 / base) if base else "     -"
        print("%6d %7.0f %5.1f %8.1f %8.1f %7s %5d %5d  %s" % (
            cycle, r["seconds"], cycle / max(0.001, r["seconds"]), r["all"]["pss"] / 1024.0,
            r["all"]["private"] / 1024.0, growth, r["all"]["fds"], r["all"]["threads"], kinds),
            flush=True)


def report(driver, frames, args):
    after = [r for r in driver.readings if r["cycle"] >= args.warmup]
    if len(after) < 2:
        print("not enough readings after the warm-up of %d cycles" % args.warmup)
        return False
    base, last = after[0], after[-1]
    ok = True
    print("from cycle %d to %d (%.0f s, %.1f cycles per second):" % (
        base["cycle"], last["cycle"], last["seconds"] - base["seconds"],
        (last["cycle"] - base["cycle"]) / max(0.001, last["seconds"] - base["seconds"])))
    half = len(after) // 2
    for kind in ("all",) + startup.KINDS:
        if not base[kind]["processes"]:
            continue
        # Garbage collection makes a saw-tooth of memory: the median of the last third of the
        # readings against the median of the first third, not two single readings.
        third = max(1, len(after) // 3)
        growth, start, end = {}, {}, {}
        for key in ("pss", "private"):
            start[key] = benchlib.median([r[kind][key] for r in after[:third]])
            end[key] = benchlib.median([r[kind][key] for r in after[-third:]])
            growth[key] = (end[key] - start[key]) / start[key] if start[key] else 0.0
        # Counts move with transient connections and short-lived worker threads; they must not
        # grow: the median of the second half of the readings stays at or below the first's
        # (a spike of one reading does not count, a leak raises the median).
        steady = {}
        for key in ("fds", "threads"):
            first = benchlib.median([r[kind][key] for r in after[: half + 1]])
            second = benchlib.median([r[kind][key] for r in after[half:]])
            values = [r[kind][key] for r in after]
            steady[key] = second <= first
            steady[key + "_text"] = ("constant %d" % values[0] if min(values) == max(values)
                                     else "%d..%d%s" % (min(values), max(values),
                                                        "" if steady[key] else " GROWING"))
        print("  %-8s PSS %.1f -> %.1f MiB (%+.1f %%, peak %.1f), own %.1f -> %.1f MiB "
              "(%+.1f %%), fds %s, threads %s" % (
                  kind, start["pss"] / 1024.0, end["pss"] / 1024.0,
                  growth["pss"] * 100.0, max(r[kind]["pss"] for r in after) / 1024.0,
                  start["private"] / 1024.0, end["private"] / 1024.0,
                  growth["private"] * 100.0, steady["fds_text"], steady["threads_text"]))
        if kind == "all":
            verdict = lambda met: "met" if met else "NOT met"  # noqa: E731
            own_met = growth["private"] <= GROWTH_GOAL
            counts_met = steady["fds"] and steady["threads"]
            ok &= own_met and counts_met
            print("  goals: own memory growth after the warm-up %+.2f %% against %g %%: %s "
                  "(PSS %+.2f %%, moves with other programs); fds %s and threads %s: %s" % (
                      growth["private"] * 100.0, GROWTH_GOAL * 100, verdict(own_met),
                      growth["pss"] * 100.0, steady["fds_text"], steady["threads_text"],
                      verdict(counts_met)))
    cycles = last["cycle"]
    amounts = sum(len(amount_text(c)) for c in range(cycles))
    # Every cycle ends with the clear of its payment; the display is cleared once as it opens.
    expected = amounts + cycles + 1
    print("display: %d messages, %d expected for %d cycles" % (frames, expected, cycles))
    ok &= frames == expected
    for what, count in sorted(driver.problems.items()):
        print("problem: %s in %d cycles" % (what, count))
        ok = False
    return ok


def main():
    parser = argparse.ArgumentParser(description="Memory, fds and threads over counter cycles.")
    parser.add_argument("--cycles", type=int, default=2000, help="counter cycles (default 2000)")
    parser.add_argument("--every", type=int, default=1000,
                        help="cycles between printed lines (default 1000)")
    parser.add_argument("--readings", type=int, default=100,
                        help="cycles between readings of the process tree (default 100)")
    parser.add_argument("--warmup", type=int, default=200,
                        help="cycles before the reading growth is measured from (200)")
    parser.add_argument("--new-addresses", action="store_true",
                        help="the payment page's address (and so the login page's) carries the "
                        "cycle's number, as with a service whose addresses carry order numbers")
    parser.add_argument("--build", help="build folder (default: build)")
    parser.add_argument("--timeout", type=float, default=60.0,
                        help="seconds without a new cycle before giving up (default 60)")
    args = parser.parse_args()
    if args.cycles < 1 or args.every < 1 or args.readings < 1:
        parser.error("--cycles, --every and --readings must be positive")
    benchlib.run_on_virtual_screen(sys.argv)

    holder = {}
    routes = {"/soak/next": lambda *a: holder["driver"].next(*a),
              "/soak/problem": lambda *a: holder["driver"].problem(*a),
              "/soak/amount": lambda *a: holder["driver"].amount(*a)}
    pages = {os.path.join(HERE, page): path for page, path in PAGES.items()}
    with benchlib.Setup("soak", benchlib.build_folder(args.build), pages=pages, routes=routes,
                        display=True, verbose=os.environ.get("SOAK_VERBOSE") == "1") as setup:
        site, display = setup.site, setup.display
        driver = holder["driver"] = Driver(args, site)
        frames = 0
        folder = setup.program_folder()
        print("load average at the start: %s" % benchlib.load_text())
        print("%6s %7s %5s %8s %8s %7s %5s %5s  %s" % (
            "cycle", "s", "c/s", "PSS MiB", "own MiB", "own +", "fds", "thr",
            "by kind: PSS/own MiB, fds, threads"))
        proc = setup.start([os.path.join(folder, "quillon")],
                           setup.environment(LC_ALL="C.UTF-8"), "quillon.log")
        driver.pid = proc.pid
        last_cycle, last_change = -1, time.monotonic()
        while not driver.done.wait(1.0):
            frames += len(display.take())
            if proc.poll() is not None:
                print("the terminal ended (exit %s); output:\n%s" % (
                    proc.returncode, benchlib.tail(proc.log_path)), file=sys.stderr)
                return 2
            if driver.cycle != last_cycle:
                last_cycle, last_change = driver.cycle, time.monotonic()
            elif time.monotonic() - last_change > args.timeout:
                print("no new cycle for %.0f s at cycle %d; output:\n%s" % (
                    args.timeout, last_cycle, benchlib.tail(proc.log_path)), file=sys.stderr)
                return 2
        time.sleep(0.5)
        frames += len(display.take())
        print("load average at the end: %s" % benchlib.load_text())
        return 0 if report(driver, frames, args) else 1


if __name__ == "__main__":
    sys.exit(main())
