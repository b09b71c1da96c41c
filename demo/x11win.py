#!/usr/bin/env python3
"""Small X11 tools for the demo and the benchmarks, on libX11 through ctypes (no extra packages).

  x11win.py wait TITLE [--timeout S]      wait until a window with this title is shown
  x11win.py close TITLE                   ask the window to close, as its close box does
  x11win.py screenshot OUT.png [--window TITLE]
                                          save the screen (or one window) as PNG
  x11win.py probe TITLE [--interval-ms N] measure how quickly the window's main loop answers,
                                          until SIGINT/SIGTERM; prints one JSON line

The probe uses the window manager's ping (_NET_WM_PING): the toolkit answers it from its main
loop, so the time to the answer is the time that loop was busy. The program needs no support.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import select
import signal
import struct
import sys
import time
import zlib

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
IS_VIEWABLE = 2
Z_PIXMAP = 2


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", Window),
        ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _load():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    sig = {
        "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
        "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
        "XDefaultRootWindow": (Window, [ctypes.c_void_p]),
        "XInternAtom": (Atom, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
        "XQueryTree": (
            ctypes.c_int,
            [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
             ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)],
        ),
        "XFree": (ctypes.c_int, [ctypes.c_void_p]),
        "XGetWindowProperty": (
            ctypes.c_int,
            [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
             ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)],
        ),
        "XGetWindowAttributes": (
            ctypes.c_int, [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]),
        "XSendEvent": (
            ctypes.c_int,
            [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]),
        "XSelectInput": (ctypes.c_int, [ctypes.c_void_p, Window, ctypes.c_long]),
        "XFlush": (ctypes.c_int, [ctypes.c_void_p]),
        "XSync": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        "XPending": (ctypes.c_int, [ctypes.c_void_p]),
        "XNextEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(XEvent)]),
        "XConnectionNumber": (ctypes.c_int, [ctypes.c_void_p]),
        "XSetErrorHandler": (ctypes.c_void_p, [ERROR_HANDLER]),
        "XDestroyImage": (ctypes.c_int, [ctypes.c_void_p]),
        "XGetImage": (
            ctypes.POINTER(XImage),
            [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
             ctypes.c_ulong, ctypes.c_int],
        ),
    }
    for name, (restype, argtypes) in sig.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


class X11:
    """One connection to the X server named by $DISPLAY."""

    def __init__(self):
        self.lib = _load()
        self.dpy = self.lib.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the X display %r" % os.environ.get("DISPLAY"))
        # Windows may vanish while we look at them; the default handler would end the process.
        self.errors = 0

        def on_error(_dpy, _event):
            self.errors += 1
            return 0

        self._handler = ERROR_HANDLER(on_error)
        self.lib.XSetErrorHandler(self._handler)
        self.root = self.lib.XDefaultRootWindow(self.dpy)

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name.encode(), 0)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)

    def children(self, window):
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not self.lib.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(kids), ctypes.byref(count)):
            return []
        result = [kids[i] for i in range(count.value)]
        if kids:
            self.lib.XFree(kids)
        return result

    def _property(self, window, name, req_type):
        actual, fmt = Atom(), ctypes.c_int()
        nitems, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(
            self.dpy, window, self.atom(name), 0, 1024, 0, req_type, ctypes.byref(actual),
            ctypes.byref(fmt), ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        try:
            if fmt.value != 8:
                return None
            return ctypes.string_at(data.value, nitems.value)
        finally:
            self.lib.XFree(data)

    def title(self, window):
        raw = self._property(window, "_NET_WM_NAME", self.atom("UTF8_STRING"))
        if raw is None:
            raw = self._property(window, "WM_NAME", 0)
        return raw.decode("utf-8", "replace") if raw is not None else None

    def attributes(self, window):
        attrs = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return None
        return attrs

    def find(self, title):
        """A shown top-level window (or the client window inside a window manager's frame)."""
        level = self.children(self.root)
        for _ in range(2):
            below = []
            for window in level:
                attrs = self.attributes(window)
                if attrs is None or attrs.map_state != IS_VIEWABLE:
                    continue
                if self.title(window) == title:
                    return window
                below.extend(self.children(window))
            level = below
        return None

    def wait_for(self, title, timeout):
        deadline = time.monotonic() + timeout
        while True:
            window = self.find(title)
            if window or time.monotonic() >= deadline:
                return window
            time.sleep(0.1)

    def client_message(self, window, message_type, values, mask=0, target=None):
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = message_type
        event.xclient.format = 32
        for i, value in enumerate(values):
            event.xclient.l[i] = value
        self.lib.XSendEvent(self.dpy, target or window, 0, mask, ctypes.byref(event))
        self.lib.XFlush(self.dpy)

    def request_close(self, window):
        self.client_message(window, self.atom("WM_PROTOCOLS"), [self.atom("WM_DELETE_WINDOW"), 0])

    def pixels(self, x, y, width, height, window=None):
        """The colours (r, g, b) of a small area of the screen (or of a window), row by row;
        None when it cannot be read (a window that is not shown yet, or gone)."""
        image = self.lib.XGetImage(self.dpy, window or self.root, x, y, width, height,
                                   ctypes.c_ulong(-1).value, Z_PIXMAP)
        if not image:
            return None
        try:
            img = image.contents
            if img.bits_per_pixel != 32 or img.red_mask != 0xFF0000 or img.blue_mask != 0xFF:
                return None
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            colours = []
            for row in range(img.height):
                line = data[row * img.bytes_per_line : row * img.bytes_per_line + img.width * 4]
                colours.extend((line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4))
            return colours
        finally:
            self.lib.XDestroyImage(image)

    def screenshot_png(self, path, window=None):
        window = window or self.root
        attrs = self.attributes(window)
        image = self.lib.XGetImage(self.dpy, window, 0, 0, attrs.width, attrs.height,
                                   ctypes.c_ulong(-1).value, Z_PIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        img = image.contents
        if img.bits_per_pixel != 32 or img.red_mask != 0xFF0000 or img.blue_mask != 0xFF:
            raise RuntimeError("unsupported screen format (%d bits per pixel)" % img.bits_per_pixel)
        width, height, stride = img.width, img.height, img.bytes_per_line
        data = ctypes.string_at(img.data, stride * height)
        rows = []
        for y in range(height):
            line = data[y * stride : y * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows.append(b"\x00" + bytes(rgb))
        write_png(path, width, height, b"".join(rows))


def write_png(path, width, height, filtered_rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(filtered_rows, 6)) + chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, path)


def percentile(values, fraction):
    if not values:
        return None
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def probe(x, window, interval, stop):
    """Pings the window every interval seconds until stop() is true. Returns the statistics."""
    protocols, ping = x.atom("WM_PROTOCOLS"), x.atom("_NET_WM_PING")
    x.lib.XSelectInput(x.dpy, x.root, SUBSTRUCTURE_NOTIFY_MASK)
    fd = x.lib.XConnectionNumber(x.dpy)
    outstanding, rtts = {}, []
    worst, worst_at, seq = 0.0, None, 0
    started = time.monotonic()
    next_send = started
    event = XEvent()
    while not stop():
        now = time.monotonic()
        if now >= next_send and len(outstanding) < 1000:
            seq += 1
            outstanding[seq] = now
            x.client_message(window, protocols, [ping, seq, window])
            next_send = now + interval
        while x.lib.XPending(x.dpy):
            x.lib.XNextEvent(x.dpy, ctypes.byref(event))
            msg = event.xclient
            if event.type != CLIENT_MESSAGE or msg.message_type != protocols or msg.l[0] != ping:
                continue
            sent = outstanding.pop(msg.l[1], None)
            if sent is not None:
                rtt = time.monotonic() - sent
                if rtt > worst:
                    worst, worst_at = rtt, sent - started
                rtts.append(rtt)
        wait = max(0.0, next_send - time.monotonic())
        try:
            select.select([fd], [], [], wait)
        except InterruptedError:
            pass
    now = time.monotonic()
    pending = [now - sent for sent in outstanding.values()]
    all_waits = rtts + pending
    ms = lambda v: None if v is None else round(v * 1000.0, 3)  # noqa: E731
    return {
        "sent": seq,
        "answered": len(rtts),
        "unanswered": len(pending),
        "duration_s": round(now - started, 3),
        "p50_ms": ms(percentile(rtts, 0.50)),
        "p99_ms": ms(percentile(rtts, 0.99)),
        "max_ms": ms(max(all_waits) if all_waits else None),
        "max_at_s": None if worst_at is None else round(worst_at, 3),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("wait")
    p.add_argument("title")
    p.add_argument("--timeout", type=float, default=30.0)
    p = sub.add_parser("close")
    p.add_argument("title")
    p = sub.add_parser("screenshot")
    p.add_argument("path")
    p.add_argument("--window", metavar="TITLE", help="only this window")
    p = sub.add_parser("probe")
    p.add_argument("title")
    p.add_argument("--interval-ms", type=float, default=2.0)
    p.add_argument("--timeout", type=float, default=30.0, help="wait this long for the window")
    args = parser.parse_args()

    x = X11()
    if args.command == "screenshot":
        window = x.find(args.window) if args.window else None
        if args.window and not window:
            print("no window titled %r; saving the whole screen" % args.window, file=sys.stderr)
        x.screenshot_png(args.path, window)
        return 0
    window = x.wait_for(args.title, getattr(args, "timeout", 0.0))
    if not window:
        print("no window titled %r" % args.title, file=sys.stderr)
        return 1
    if args.command == "wait":
        print(window)
    elif args.command == "close":
        x.request_close(window)
    elif args.command == "probe":
        stopping = []
        signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
        signal.signal(signal.SIGINT, lambda *_: stopping.append(True))
        print("probing", flush=True)
        stats = probe(x, window, args.interval_ms / 1000.0, lambda: bool(stopping))
        print(json.dumps(stats), flush=True)
    x.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
