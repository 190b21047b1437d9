"""Helpers for the file-transfer cases: varnoket up on a direct connection at 8 data bits,
the File menu's Upload and Download, lrzsz's sx and rx on the far end, file contents."""
import os
import random
import shutil
import subprocess
import sys
import time

from harness import SKIP_STATUS, Varnoket

CONFIG = {"varnoket.cfg": "1 0 1 8 2400 T "}  # COM1, no parity, 1 stop bit, 8 data bits
FILL = b"\x1a"


def padded(data):
    """A file as XMODEM carries it: filled with 1Ah to a whole number of 128-byte blocks."""
    return data + FILL * (-len(data) % 128)


def test_data(n, seed=1):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(n)) if n < 65536 else os.urandom(n)


def need_lrzsz(programs=("sx", "rx")):
    """Ends the test program as skipped when lrzsz's `programs` are not there."""
    if not all(shutil.which(p) for p in programs):
        print(f"skip: lrzsz's {', '.join(programs)} are not installed (apt-get install lrzsz)")
        sys.exit(SKIP_STATUS)


def connected(binary, files=None, env=None):
    """varnoket with a direct connection up, its start-up strings read off the line. Returns
    the program and the line's peer (left open, so the far end stays open)."""
    v = Varnoket(binary, files={**CONFIG, **(files or {})}, env=env)
    try:
        peer = v.settled_peer()
        v.go_direct()
        return v, peer
    except Exception:
        v.close()
        raise


def start_menu_transfer(v, command, name, protocol="x"):
    """File menu, Upload (u) or Download (d), the name, Enter, the protocol's letter."""
    v.keys("M-f")
    v.wait_screen("Download a File")
    v.keys(command)
    v.wait_screen("what file?")
    if name:
        v.keys("-l", name)
    v.keys("Enter")
    if protocol:
        v.wait_screen("Select Transfer Protocol")
        v.keys(protocol)


def wait_outcome(v, timeout=180):
    """The XMODEM window's final message, then waits for the window to close. The time-out
    leaves room for a megabyte block by block on a loaded machine."""
    end = time.time() + timeout
    outcome = None
    while outcome is None:
        s = v.screen()
        for text in ("Transfer Completed", "Transfer Complete", "Transfer Aborted"):
            if text in s:
                outcome = text
                break
        else:
            if time.time() > end:
                raise AssertionError("no outcome on screen:\n" + s)
            time.sleep(0.05)
    rows = v.rows()
    while "XMODEM" in v.screen():
        if time.time() > end + 10:
            raise AssertionError("the progress window stayed up:\n" + v.screen())
        time.sleep(0.05)
    return outcome, rows


def lrzsz(args, cwd, fd=None, path=None):
    """sx or rx on the far end: its stdin and stdout the given descriptor, or the pty at
    `path` opened for it. Its messages go to a log file in `cwd`."""
    own = fd is None
    if own:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    log = open(os.path.join(cwd, args[0] + ".log"), "ab")
    p = subprocess.Popen(args, cwd=cwd, stdin=fd, stdout=fd, stderr=log)
    if own:
        os.close(fd)
    log.close()
    return p


def finish(p, timeout=30):
    """The program's exit status; one still running after `timeout` is ended."""
    try:
        return p.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return None


def read(path):
    with open(path, "rb") as f:
        return f.read()
