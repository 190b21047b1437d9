"""Runs varnoket in a private tmux server at 80 x 25 and plays the far end of its COM1 line.

Each test gets a scratch directory (the program's current directory), its own tmux socket,
and, when asked, a pty line whose far end the test opens as a peer.
"""
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import termios
import tty


class Peer:
    """The far end of a pty:PATH line: what varnoket sends, and bytes to send it."""

    def __init__(self, path, timeout=10):
        deadline = time.time() + timeout
        while not os.path.exists(path):
            if time.time() > deadline:
                raise AssertionError(f"{path} never appeared")
            time.sleep(0.02)
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        # Raw, with XON/XOFF as data. Written only when it is not so already (varnoket makes
        # its pty raw): a write puts back the speed read with it, and the program may set a
        # new one in between. TCSANOW, as TCSAFLUSH would drop what is already queued.
        attrs = termios.tcgetattr(self.fd)
        want = list(attrs)
        want[0] &= ~(termios.IGNBRK | termios.BRKINT | termios.PARMRK | termios.ISTRIP |
                     termios.INLCR | termios.IGNCR | termios.ICRNL | termios.IXON |
                     termios.IXOFF)
        want[1] &= ~termios.OPOST
        want[3] &= ~(termios.ECHO | termios.ECHONL | termios.ICANON | termios.ISIG |
                     termios.IEXTEN)
        if want != attrs:
            tty.setraw(self.fd, termios.TCSANOW)
            attrs = termios.tcgetattr(self.fd)
            attrs[0] &= ~(termios.IXON | termios.IXOFF)
            termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.received = b""
        self.times = []  # (time, bytes) of each read

    def pump(self, seconds=0.05):
        """Reads what arrives for `seconds` (0: just what is there now)."""
        end = time.time() + seconds
        while True:
            left = max(0.0, end - time.time())
            r, _, _ = select.select([self.fd], [], [], left)
            data = b""
            if r:
                try:
                    data = os.read(self.fd, 65536)
                except BlockingIOError:
                    pass
                except OSError:
                    break
            if data:
                self.received += data
                self.times.append((time.time(), data))
            elif time.time() >= end:
                break

    def wait_for(self, needle, timeout=10):
        end = time.time() + timeout
        while needle not in self.received:
            if time.time() > end:
                raise AssertionError(f"peer never received {needle!r}; got {self.received!r}")
            self.pump(0.05)
        return self.received.index(needle)

    def send(self, data):
        """Writes all of data as fast as the pty takes it, reading what comes back meanwhile."""
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
                view = view[n:]
                continue
            except BlockingIOError:
                pass
            r, _, _ = select.select([self.fd], [self.fd], [], 1.0)
            if r:
                self.pump(0)

    def close(self):
        os.close(self.fd)


SETUP = b"AT&C1E0M1S7=60S11=55V1X3S0=0\r"


def screen_cells(esc):
    """25 rows of (char, fg, bg) from capture-pane -e, whose colours carry over line ends."""
    fg, bg, rows = 39, 49, []
    for line in esc.split("\n")[:25]:
        row = []
        for part in re.split(r"(\x1b\[[0-9;]*m)", line):
            if part.startswith("\x1b["):
                for c in [int(c) for c in part[2:-1].split(";") if c] or [0]:
                    if c == 0:
                        fg, bg = 39, 49
                    elif 30 <= c <= 37 or 90 <= c <= 97 or c == 39:
                        fg = c
                    elif 40 <= c <= 47 or c == 49:
                        bg = c
            else:
                row += [(ch, fg, bg) for ch in part]
        rows.append(row + [(" ", fg, bg)] * (80 - len(row)))
    return rows


def cells(esc, row):
    """(char, fg, bg) for each cell of screen row `row` (from 1)."""
    return screen_cells(esc)[row - 1]


class Varnoket:
    def __init__(self, binary, env=None, with_pty=True, width=80, height=25, files=None,
                 shell_wrapper=True, directory=None, before=""):
        # `directory`: the program's current directory, when the test makes it itself (it
        # is then the test's to remove).
        self.dir = directory or tempfile.mkdtemp(prefix="varnoket-e2e-")
        self.own_dir = directory is None
        self.socket = "vk-" + os.path.basename(self.dir)
        self.pty_path = os.path.join(self.dir, "com1")
        self.env = dict(os.environ)
        self.env.pop("TMUX", None)
        self.env["TERM"] = "xterm-256color"
        if with_pty:
            self.env["VARNOKET_COM1"] = "pty:" + self.pty_path
        self.env.update(env or {})
        for name, text in (files or {}).items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
        # The program runs under a shell that records the terminal's mode before and after.
        # `before`: shell commands that set up the program's process (limits, signals).
        script = (f"stty -g > before.stty; {before}{binary}; echo $? > status; "
                  f"stty -g > after.stty; sleep 600")
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-c", self.dir,
                  "sh", "-c", script)

    def tmux(self, *args, capture=False):
        cmd = ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args)
        if capture:
            return subprocess.run(cmd, env=self.env, check=True, stdout=subprocess.PIPE).stdout.decode()
        subprocess.run(cmd, env=self.env, check=True)

    def screen(self, escapes=False):
        args = ["capture-pane", "-p"] + (["-e"] if escapes else [])
        return self.tmux(*args, capture=True)

    def rows(self):
        return self.screen().split("\n")[:25]

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def wait_screen(self, needle, timeout=10):
        end = time.time() + timeout
        while True:
            s = self.screen()
            if needle in s:
                return s
            if time.time() > end:
                raise AssertionError(f"screen never showed {needle!r}:\n{s}")
            time.sleep(0.05)

    def log_on(self):
        """File, Log Input On/Off, until the status line says Logging."""
        self.keys("M-f")
        self.wait_screen("Log Input On/Off")
        self.keys("l")
        self.wait_screen("Logging")

    def go_direct(self):
        """Connect, Direct Connection, until the status line says Direct."""
        self.keys("M-c")
        self.wait_screen("Direct Connection")
        self.keys("d")
        self.wait_screen("Direct")

    def settled_peer(self):
        """The line's peer, once start-up's modem strings and their last pause are over."""
        peer = Peer(self.pty_path)
        peer.wait_for(SETUP)
        self.wait_screen("F10:Menu")
        time.sleep(1.3)
        peer.pump(0)
        return peer

    def file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def exited(self):
        return os.path.exists(os.path.join(self.dir, "status"))

    def wait_exit(self, timeout=15):
        end = time.time() + timeout
        while not self.exited():
            if time.time() > end:
                raise AssertionError("varnoket did not end:\n" + self.screen())
            time.sleep(0.05)
        time.sleep(0.1)
        return int(self.file("status").decode().strip() or "-1")

    def pid(self):
        """The program's process: the child of the pane's shell."""
        shell = self.tmux("display-message", "-p", "#{pane_pid}", capture=True).strip()
        out = subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE).stdout.split()
        return int(out[0]) if out else None

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


class Keld(Varnoket):
    """keld in the same kind of private tmux, with `args` on its command line and no line."""

    def __init__(self, binary, args=(), **kwargs):
        command = " ".join(shlex.quote(a) for a in [binary, *args])
        super().__init__(command, with_pty=False, **kwargs)


def keld_binary():
    """keld's path: $KELD, else beside the varnoket being tested (build/keld/keld)."""
    path = os.environ.get("KELD") or os.path.join(
        os.path.dirname(os.path.abspath(sys.argv[1])), "..", "keld", "keld")
    return os.path.abspath(path)


def run(tests):
    """Runs the named test functions with the binary from argv; prints a closing line."""
    binary = os.path.abspath(sys.argv[1])
    passed = failed = 0
    for t in tests:
        try:
            t(binary)
            passed += 1
            print(f"ok   {t.__name__}")
        except Exception as e:  # noqa: BLE001 - report every failure, keep going
            failed += 1
            print(f"FAIL {t.__name__}: {e}")
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


class Skip(Exception):
    """A case that cannot run here (a tool missing); reported, not failed."""


def run_side_by_side(cases):
    """Runs the cases at once, one thread each, with the binary from argv (cases that wait on
    the modem's real pauses take no longer together than the longest alone); prints each
    outcome in the cases' order and exits non-zero if any failed."""
    import threading
    import traceback
    binary = os.path.abspath(sys.argv[1])
    results = {}

    def run_case(case):
        start = time.time()
        try:
            case(binary)
            results[case.__name__] = ("ok", None, time.time() - start)
        except Skip as why:
            results[case.__name__] = ("skip", str(why), time.time() - start)
        except Exception:  # noqa: BLE001 - report every failure, keep going
            results[case.__name__] = ("fail", traceback.format_exc(), time.time() - start)

    threads = [threading.Thread(target=run_case, args=(c,)) for c in cases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts = {"ok": 0, "fail": 0, "skip": 0}
    for case in cases:
        kind, text, seconds = results[case.__name__]
        counts[kind] += 1
        if kind == "ok":
            print(f"ok   {case.__name__} ({seconds:.1f} s)")
        elif kind == "skip":
            print(f"skip {case.__name__}: {text}")
        else:
            print(f"FAIL {case.__name__} ({seconds:.1f} s):\n{text}")
    print(f"{counts['ok']} passed, {counts['fail']} failed, {counts['skip']} skipped")
    sys.exit(1 if counts["fail"] else 0)
