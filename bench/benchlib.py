"""Helpers shared by the benchmarks: a virtual screen, the set-up of a run (a scratch folder, the
served pages, private copies of the program folder with their deployment and settings, the
programs' environment, a pseudo-terminal as the customer display, and the clean-up of all of
them: `Setup`), process trees and their memory, stopping programs, small statistics."""

import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "demo"))

from polesim import PoleDecoder  # noqa: E402  (demo/polesim.py)
import serve  # noqa: E402  (demo/serve.py)
import x11win  # noqa: E402  (demo/x11win.py)

TITLE = "Vellumo"
SCREEN = "1600x1000x24"


def run_on_virtual_screen(argv):
    """Re-runs this script under Xvfb with a private session bus, once. Benchmarks always run on
    a virtual screen of their own so that runs compare."""
    if os.environ.get("QUILLON_BENCH_INNER") == "1":
        return
    for tool in ("xvfb-run", "dbus-run-session"):
        if shutil.which(tool) is None:
            sys.exit("bench: %s is missing (scripts/install-deps installs it)" % tool)
    env = dict(os.environ, QUILLON_BENCH_INNER="1")
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 " + SCREEN, "dbus-run-session", "--",
           sys.executable] + argv
    sys.exit(subprocess.call(cmd, env=env))


def program_paths(build):
    folder = os.path.join(build, "quillon")
    return folder, os.path.join(folder, "quillon")


def copy_program_folder(build, dest):
    """A private program folder: the built program and its files, without settings, deployment
    or web data, so a benchmark never touches the build's own program folder."""
    folder, program = program_paths(build)
    if not os.access(program, os.X_OK):
        sys.exit("bench: %s is not built yet (cmake --build %s)" % (program, build))
    skip = {"Cache", "Softconfig.ini", "Deployment.ini"}
    shutil.copytree(folder, dest, symlinks=True,
                    ignore=lambda d, names: [n for n in names if d == folder and (
                        n in skip or n.endswith(".before-demo"))])
    return os.path.join(dest, "quillon")


def write_deployment(folder, start_url, login_url, display=None):
    lines = ["[Service]", "StartPageUrl=" + start_url, "LoginPageUrl=" + login_url,
             "[Security]", "PasswordKey=20180611", "[Display]"]
    if display:
        lines.append("COM2=" + display)
    with open(os.path.join(folder, "Deployment.ini"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_settings(folder, com):
    path = os.path.join(folder, "Softconfig.ini")
    with open(path, "w") as f:
        f.write("[ClientShow]\nCom=%d\n" % com)
    os.chmod(path, 0o600)


def _parent_map():
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold blanks; the fields after it are plain.
        fields = stat[stat.rfind(")") + 2 :].split()
        parents[int(entry)] = int(fields[1])
    return parents


def process_tree(pid):
    """pid and all its descendants (web process, network process, sandbox helpers)."""
    parents = _parent_map()
    tree, frontier = [pid], [pid]
    while frontier:
        frontier = [child for child, parent in parents.items() if parent in frontier]
        tree.extend(frontier)
    return tree


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rollup_kib(pid, fields=("Pss", "Private_Clean", "Private_Dirty")):
    """Fields of /proc/<pid>/smaps_rollup in KiB (0 for a process that is gone)."""
    values = dict.fromkeys(fields, 0)
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                name = line.split(":", 1)[0]
                if name in values:
                    values[name] = int(line.split()[1])
    except OSError:
        pass
    return values


def tree_memory(pid):
    """PSS in KiB summed over the process tree, and per process name."""
    by_name = {}
    total = 0
    for p in process_tree(pid):
        kib = pss_kib(p)
        total += kib
        name = process_name(p)
        by_name[name] = by_name.get(name, 0) + kib
    return total, by_name


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def wait_gone(pids, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not any(alive(p) for p in pids):
            return True
        time.sleep(0.05)
    return not any(alive(p) for p in pids)


def stop_program(proc, title=None, timeout=10.0):
    """Stops a program and every process it started: first by closing its window (the orderly
    way), then SIGTERM, then SIGKILL; waits until all of them are gone."""
    tree = process_tree(proc.pid)
    if title and proc.poll() is None:
        try:
            x = x11win.X11()
            window = x.find(title)
            if window:
                x.request_close(window)
            x.close()
        except RuntimeError:
            pass
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            pass
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in tree:
            if alive(p):
                try:
                    os.kill(p, sig)
                except ProcessLookupError:
                    pass
        if proc.poll() is None:
            try:
                proc.wait(3.0)
            except subprocess.TimeoutExpired:
                pass
        if wait_gone(tree, 3.0):
            break
    proc.poll()


def build_folder(path):
    """The build folder a benchmark was given (default: build/ of this checkout)."""
    return os.path.abspath(path or os.path.join(ROOT, "build"))


def bench_program(build, relative, target):
    """Path of a benchmark program of the build; exits with how to build it when missing."""
    path = os.path.join(build, "bench", relative)
    if not os.access(path, os.X_OK):
        sys.exit("bench: %s is not built yet (configure with -DQUILLON_BENCHMARKS=ON, then "
                 "cmake --build %s --target %s)" % (path, build, target))
    return path


def load_text():
    return " ".join("%.2f" % v for v in os.getloadavg())


class Setup:
    """One benchmark run's set-up, undone by close() (or the end of a with block):

    - a scratch folder (`tmp`);
    - the pages served on 127.0.0.1 (`site`; demo/service by default, or `pages`, a map of
      files to their paths on the site, copied into a folder of their own);
    - with display=True a pseudo-terminal as the customer display (`display`);
    - private copies of program folders (`program_folder`), each with its deployment and
      settings; the environment the programs run in (`environment`); the programs started
      (`start`), stopped with every process they started."""

    def __init__(self, name, build, pages=None, routes=None, on_beacon=None, display=False,
                 **site_options):
        self.build = build
        self.tmp = tempfile.mkdtemp(prefix="quillon-bench-%s-" % name)
        self.display = None
        self.servers = []
        self._procs = []
        try:
            options = dict(site_options, quiet=True, routes=routes or {}, on_beacon=on_beacon)
            if pages:
                root = os.path.join(self.tmp, "site")
                for source, path in pages.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    shutil.copy(source, os.path.join(root, path))
                options["root"] = root
            self.site, self.servers = serve.start_servers(**options)
            if display:
                self.display = PtyDisplay(build)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def program_folder(self, name="quillon", build=None, start_url=None, com=None):
        """A private copy of a build's program folder under tmp/name, its deployment naming the
        served start and login pages (and the display, if any) and its settings the display's
        port (none without a display). Returns the folder."""
        folder = os.path.join(self.tmp, name)
        copy_program_folder(build or self.build, folder)
        self.deploy(folder, start_url)
        if com is None:
            com = 2 if self.display else 0
        write_settings(folder, com)
        return folder

    def deploy(self, folder, start_url=None):
        """(Re)writes a program folder's deployment, e.g. for a new start page address."""
        write_deployment(folder, start_url or self.site.start_url, self.site.login_url,
                         self.display.name if self.display else None)

    def environment(self, **extra):
        """The programs' environment: no accessibility bridge (nothing on the virtual screen
        reads it, and it would add the bus's start to each run), plus extra."""
        return dict(os.environ, NO_AT_BRIDGE="1", **extra)

    def start(self, cmd, env=None, log_name="program.log"):
        """Starts a program with its output in tmp/log_name; it is stopped by close() if it
        still runs then."""
        log_path = os.path.join(self.tmp, log_name)
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT,
                                    env=env or self.environment())
        proc.log_path = log_path
        self._procs.append(proc)
        return proc

    def stop(self, proc, title=TITLE):
        """Stops a started program and every process it started."""
        stop_program(proc, title)
        if proc in self._procs:
            self._procs.remove(proc)

    def close(self):
        for proc in list(self._procs):
            self.stop(proc)
        if self.display:
            self.display.close()
        serve.stop_servers(self.servers)
        shutil.rmtree(self.tmp, ignore_errors=True)


def memory_sampler_on():
    """True when a DAMON monitor of the kernel runs (its sampling stalls short calls)."""
    root = "/sys/kernel/mm/damon/admin/kdamonds"
    try:
        names = os.listdir(root)
    except OSError:
        return False
    for name in names:
        try:
            with open(os.path.join(root, name, "state")) as f:
                if f.read().strip() == "on":
                    return True
        except OSError:
            pass
    return False


def percentile(values, fraction):
    """Nearest-rank percentile of a non-empty list."""
    ordered = sorted(values)
    rank = max(1, math.ceil(fraction * len(ordered)))
    return ordered[min(rank, len(ordered)) - 1]


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2.0


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


class PtyDisplay:
    """A pseudo-terminal standing in for the customer display. A reader process stamps the
    arrival time (wall clock, the page's clock too) of every read; a thread here decodes them
    into messages. build: the build folder, which holds the reader."""

    def __init__(self, build):
        # The reader is a small program of the build (bridge_latency/pty_stamper.c): a process
        # of its own, so no interpreter runs between the read and the clock.
        self._reader = bench_program(build, "bridge_latency/bench_pty_stamper", "bench_pty_stamper")
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.name = os.ttyname(self.slave)
        self._decoder = PoleDecoder()
        self._frames = []
        self._cond = threading.Condition()
        self.stray_bytes = 0
        self._start_reader()

    def _start_reader(self, bytes_per_second=None):
        cmd = [self._reader, str(self.master)]
        if bytes_per_second:
            cmd.append(str(bytes_per_second))
        self._stamper = subprocess.Popen(cmd, pass_fds=(self.master,),
                                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self._thread = threading.Thread(target=self._read, args=(self._stamper,), daemon=True)
        self._thread.start()

    def _stop_reader(self):
        self._stamper.kill()
        self._stamper.wait()
        self._thread.join(1.0)

    def pace(self, bytes_per_second):
        """From now on the display is read no faster than bytes_per_second (None: at once), as
        a slow serial display would take them."""
        self._stop_reader()
        self._start_reader(bytes_per_second)

    def _read(self, stamper):
        for line in stamper.stdout:
            try:
                stamp, data = line.split()
                arrived, data = float(stamp), bytes.fromhex(data.decode())
            except ValueError:
                continue
            events = self._decoder.feed(data)
            with self._cond:
                for kind, value in events:
                    if kind == "show":
                        self._frames.append((arrived, value))
                    else:
                        self.stray_bytes += len(value)
                self._cond.notify_all()

    @property
    def reader_pid(self):
        """The process that reads the pty and stamps the bytes."""
        return self._stamper.pid

    def take(self):
        with self._cond:
            frames, self._frames = self._frames, []
            return frames

    def wait_for(self, count, timeout, idle=None):
        """Waits until count messages are held, timeout passes, or (with idle) nothing new has
        come for idle seconds. Returns the number held."""
        deadline = time.monotonic() + timeout
        with self._cond:
            last_count, last_change = len(self._frames), time.monotonic()
            while len(self._frames) < count:
                now = time.monotonic()
                if now >= deadline or (idle and now - last_change >= idle):
                    break
                self._cond.wait(0.1)
                if len(self._frames) != last_count:
                    last_count, last_change = len(self._frames), time.monotonic()
            return len(self._frames)

    def close(self):
        self._stop_reader()
        os.close(self.slave)
        os.close(self.master)
