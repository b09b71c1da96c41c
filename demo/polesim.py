#!/usr/bin/env python3
"""A virtual customer pole display on a pseudo-terminal.

  polesim.py [--link PATH] [--hex]

Opens a pseudo-terminal, points the symbolic link PATH at its device (the name to give the
terminal as the display device) and prints what the terminal shows on it: each message
ESC "Q" "A" <text> CR is printed as "display: <text>"; any other bytes are printed in hex.
It keeps the device open itself, so the terminal can close and reopen it without a hang-up.
Stops on SIGINT or SIGTERM and removes the link.
"""

import argparse
import os
import select
import signal
import sys
import time
import tty

ESC_QA = b"\x1bQA"
CR = b"\r"


class PoleDecoder:
    """Splits the byte stream sent to the display into messages.

    feed() returns a list of (kind, value): ("show", text) for a complete ESC "QA" text CR message,
    ("stray", bytes) for bytes outside any message. An unfinished message is kept for later.
    """

    MAX_TEXT = 256

    def __init__(self):
        self._pending = b""

    def feed(self, data):
        buf = self._pending + data
        out = []
        while buf:
            start = buf.find(b"\x1b")
            if start < 0:
                out.append(("stray", buf))
                buf = b""
                break
            if start > 0:
                out.append(("stray", buf[:start]))
                buf = buf[start:]
            if len(buf) < len(ESC_QA):
                if not ESC_QA.startswith(buf):
                    out.append(("stray", buf))
                    buf = b""
                break
            if not buf.startswith(ESC_QA):
                out.append(("stray", buf[:1]))
                buf = buf[1:]
                continue
            end = buf.find(CR, len(ESC_QA))
            if end < 0:
                if len(buf) > len(ESC_QA) + self.MAX_TEXT:
                    out.append(("stray", buf))
                    buf = b""
                break
            out.append(("show", buf[len(ESC_QA) : end].decode("latin-1")))
            buf = buf[end + 1 :]
        self._pending = buf
        return out


def open_display(link):
    """Opens a pseudo-terminal and points link at its device. Returns (master, slave, name)."""
    master, slave = os.openpty()
    tty.setraw(slave)  # no echo, no line editing, bytes pass unchanged
    name = os.ttyname(slave)
    if link:
        os.makedirs(os.path.dirname(os.path.abspath(link)), exist_ok=True)
        tmp = "%s.%d.tmp" % (link, os.getpid())
        os.symlink(name, tmp)
        os.replace(tmp, link)
    return master, slave, name


def remove_link(link, name):
    try:
        if link and os.readlink(link) == name:
            os.unlink(link)
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser(description="Virtual customer pole display on a pty.")
    parser.add_argument("--link", help="symbolic link to create for the display device")
    parser.add_argument("--hex", action="store_true", help="also print every byte received")
    args = parser.parse_args()

    master, slave, name = open_display(args.link)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    signal.signal(signal.SIGINT, lambda *_: stop.append(True))
    print("pole display: %s -> %s" % (args.link, name) if args.link else "pole display: " + name,
          flush=True)

    decoder = PoleDecoder()
    try:
        while not stop:
            try:
                ready, _, _ = select.select([master], [], [], 0.5)
            except InterruptedError:
                continue
            if not ready:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:
                time.sleep(0.1)
                continue
            if args.hex:
                print("bytes: " + data.hex(" "), flush=True)
            for kind, value in decoder.feed(data):
                if kind == "show":
                    print("display: " + value, flush=True)
                else:
                    print("display (other bytes): " + value.hex(" "), flush=True)
    finally:
        remove_link(args.link, name)
        os.close(slave)
        os.close(master)
    return 0


if __name__ == "__main__":
    sys.exit(main())
