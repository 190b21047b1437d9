"""Shared pieces of the benchmark scripts: a private tmux server at 80 x 25, the far end of a
pty line, realistic text, and figures read from /proc and perf.

Every tmux server here has its own -L socket and is killed on close; every scratch directory
is removed; every child started here is ended by its own pid.
"""
import os
import random
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import tty

XON, XOFF = 0x11, 0x13
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def end_cleanly_on_sigterm():
    """SIGTERM ends the script through its finally clauses, so tmux servers and scratch
    directories go with it."""
    def handler(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, handler)
    signal.signal(signal.SIGHUP, handler)


def make_text(size, seed=1):
    """`size` bytes of lines 40-80 characters long, words and numbers, each ended by CR LF."""
    rng = random.Random(seed)
    words = ("the line modem carrier of a terminal program to and receive send file transfer "
             "block baud parity in is bits stop remote host system data DOS screen window "
             "status message reply number 1200 2400 ERROR CONNECT OK, called board user").split()
    out = bytearray()
    while len(out) < size:
        width = rng.randint(40, 80)
        line = ""
        while len(line) < width:
            line += (" " if line else "") + rng.choice(words)
        out += line[:width].encode() + b"\r\n"
    return bytes(out[:size])


def marker():
    return "@@END-%08x@@" % random.getrandbits(32)


class Tmux:
    """A private tmux server with one 80 x 25 session running `command` in `cwd`."""

    def __init__(self, command, cwd, env=None, width=80, height=25):
        self.socket = "vkbench-%d-%x" % (os.getpid(), random.getrandbits(24))
        self.env = dict(os.environ)
        self.env.pop("TMUX", None)
        self.env.setdefault("TERM", "xterm-256color")
        args = ["new-session", "-d", "-x", str(width), "-y", str(height), "-c", cwd]
        for k, v in (env or {}).items():
            args += ["-e", f"{k}={v}"]
        self.socket_path = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"),
                                        f"tmux-{os.getuid()}", self.socket)
        try:
            self.run(*args, command)
        except BaseException:
            self.close()
            raise

    def run(self, *args):
        cmd = ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args)
        return subprocess.run(cmd, env=self.env, check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE).stdout.decode(errors="replace")

    def screen(self):
        return self.run("capture-pane", "-p")

    def pane_pid(self):
        return int(self.run("display-message", "-p", "#{pane_pid}").strip())

    def wait_screen(self, needle, timeout=10, interval=0.02):
        end = time.monotonic() + timeout
        while True:
            s = self.screen()
            if needle in s:
                return time.monotonic(), s
            if time.monotonic() > end:
                raise RuntimeError(f"screen never showed {needle!r}:\n{s}")
            time.sleep(interval)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            os.unlink(self.socket_path)  # the server leaves its socket file behind
        except OSError:
            pass


class Scratch:
    def __init__(self, prefix="vkbench-"):
        self.dir = tempfile.mkdtemp(prefix=prefix)

    def path(self, name):
        return os.path.join(self.dir, name)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def open_far_end(path, kernel_flow, timeout=10):
    """Opens a pty's far end raw, non-blocking. With `kernel_flow` IXON stays on, so the
    kernel stops our writes at XOFF and resumes them at XON; without it they reach us as
    data."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise RuntimeError(f"{path} never appeared")
        time.sleep(0.01)
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    set_raw(fd, kernel_flow)
    return fd


def set_raw(fd, kernel_flow):
    tty.setraw(fd, termios.TCSANOW)  # TCSAFLUSH would drop what is already queued
    attrs = termios.tcgetattr(fd)
    attrs[0] &= ~(termios.IXON | termios.IXOFF | termios.IXANY)
    if kernel_flow:
        attrs[0] |= termios.IXON
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def read_until(fd, needle, timeout=10):
    got = b""
    end = time.monotonic() + timeout
    while needle not in got:
        left = end - time.monotonic()
        if left <= 0:
            raise RuntimeError(f"never received {needle!r}; got {got[-200:]!r}")
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try:
                got += os.read(fd, 65536)
            except BlockingIOError:
                pass
    return got


class Sender:
    """Writes `data` to a non-blocking descriptor as fast as it takes it, reading and
    discarding what comes back. With `honour_xoff` an XOFF read pauses the writing until an
    XON (the peer's own flow control); counts both either way."""

    def __init__(self, fd, data, honour_xoff=False):
        self.fd, self.data, self.honour_xoff = fd, memoryview(data), honour_xoff
        self.xoffs = self.xons = 0
        self.done_at = None
        self.error = None

    def run(self):
        try:
            self._run()
        except Exception as e:  # noqa: BLE001 - reported by the caller
            self.error = e

    def _run(self):
        pos, held = 0, False
        while pos < len(self.data):
            want_write = not held
            r, w, _ = select.select([self.fd], [self.fd] if want_write else [], [], 1.0)
            if r:
                try:
                    back = os.read(self.fd, 65536)
                except (BlockingIOError, InterruptedError):
                    back = b""
                for b in back:
                    if b == XOFF:
                        self.xoffs += 1
                        held = self.honour_xoff
                    elif b == XON:
                        self.xons += 1
                        held = False
            if w and not held:
                try:
                    pos += os.write(self.fd, self.data[pos:pos + 65536])
                except (BlockingIOError, InterruptedError):
                    pass
        self.done_at = time.monotonic()


def proc_stats(pid):
    """CPU seconds (user + system), context switches (voluntary, involuntary) and memory
    (VmRSS, VmHWM in kB) of a process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    status = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            k, _, v = line.partition(":")
            status[k] = v.strip()
    return {
        "cpu": cpu,
        "vcsw": int(status["voluntary_ctxt_switches"]),
        "ivcsw": int(status["nonvoluntary_ctxt_switches"]),
        "rss_kb": int(status["VmRSS"].split()[0]),
        "hwm_kb": int(status["VmHWM"].split()[0]),
    }


def thread_cpu(pid):
    """CPU seconds of a process precise to its scheduler's nanoseconds (schedstat)."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        return None


class Counter:
    """Counts a process's system calls and wake-ups with `perf stat` (tracepoints, little
    overhead) between start() and stop(); None where perf cannot."""

    EVENTS = "raw_syscalls:sys_enter,context-switches"

    def __init__(self, pid):
        self.pid, self.proc, self.out = pid, None, None

    def start(self):
        if not shutil.which("perf"):
            return self
        self.out = tempfile.NamedTemporaryFile(prefix="vkbench-perf-", delete=False)
        self.proc = subprocess.Popen(["perf", "stat", "-x,", "-e", self.EVENTS, "-p",
                                      str(self.pid)], stdout=subprocess.DEVNULL,
                                     stderr=self.out)
        time.sleep(0.3)  # perf attaches before the measured interval starts
        return self

    def stop(self):
        if not self.proc:
            return None
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        counts = {}
        with open(self.out.name) as f:
            for line in f:
                parts = line.strip().split(",")
                if len(parts) >= 3 and parts[0].isdigit():
                    counts[parts[2]] = int(parts[0])
                elif len(parts) >= 3 and parts[0] == "<not counted>":
                    counts[parts[2]] = 0  # the process never ran while perf watched
        os.unlink(self.out.name)
        if "raw_syscalls:sys_enter" not in counts:
            return None
        return {"syscalls": counts["raw_syscalls:sys_enter"],
                "switches": counts.get("context-switches")}


class Recorder:
    """perf record -g of a process between start() and stop(), into `path`."""

    def __init__(self, pid, path):
        self.pid, self.path, self.proc = pid, path, None

    def start(self):
        self.proc = subprocess.Popen(["perf", "record", "-g", "-F", "4000", "-o", self.path,
                                      "-p", str(self.pid)], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        return self

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def strace_summary(pid, action):
    """Runs `action()` while strace -c -f counts `pid`'s system calls; returns (action's
    result, {call: count}, total) or (result, None, None) without strace."""
    if not shutil.which("strace"):
        return action(), None, None
    out = tempfile.NamedTemporaryFile(prefix="vkbench-strace-", delete=False)
    out.close()
    proc = subprocess.Popen(["strace", "-c", "-f", "-o", out.name, "-p", str(pid)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached
    try:
        result = action()
    finally:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    calls, total = {}, 0
    with open(out.name) as f:
        for line in f:
            parts = line.split()
            # % time, seconds, usecs/call, calls, [errors], syscall
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                try:
                    calls[parts[-1]] = int(parts[3])
                except ValueError:
                    pass
            elif parts and parts[-1] == "total" and len(parts) >= 5:
                total = int(parts[3])
    os.unlink(out.name)
    return result, calls, total or sum(calls.values())


def end_process(pid, timeout=2.0):
    """Ends one process we started, by its pid: SIGTERM, then SIGKILL."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.02)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


SETUP_END = b"S0=0\r"  # the end of the modem set-up string varnoket sends at start-up


class DirectVarnoket:
    """varnoket in tmux on pty:PATH with a direct connection up, the start-up strings read;
    `config` is the varnoket.cfg it starts with, `title` the transfer window's protocol."""

    def __init__(self, binary, scratch, config, title):
        self.scratch = scratch
        self.title = title
        with open(scratch.path("varnoket.cfg"), "w") as f:
            f.write(config)
        self.pty = scratch.path("com1")
        self.tmux = Tmux(binary, scratch.dir, env={"VARNOKET_COM1": "pty:" + self.pty})
        fd = open_far_end(self.pty, kernel_flow=False)
        read_until(fd, SETUP_END)
        self.tmux.wait_screen("F10:Menu")
        time.sleep(1.3)  # the set-up string's own pause, then the buffer is flushed
        os.close(fd)
        self.keys("M-c")
        self.tmux.wait_screen("Direct Connection")
        self.keys("d")
        self.tmux.wait_screen("On Line Direct")

    def keys(self, *k):
        self.tmux.run("send-keys", *k)

    def menu(self, command, name):
        """File, Upload or Download, the name (none: the current directory); the protocol
        list is left up."""
        self.keys("M-f")
        self.tmux.wait_screen("Download a File")
        self.keys(command)
        self.tmux.wait_screen("what file?")
        if name:
            self.keys("-l", name)
        self.keys("Enter")
        self.tmux.wait_screen("Select Transfer Protocol")

    def wait_done(self, timeout=600):
        """The transfer's outcome, once its window has closed."""
        end = time.monotonic() + timeout
        while True:
            s = self.tmux.screen()
            # XMODEM's upload ends "Transfer Completed", the rest "Transfer Complete".
            for text in ("Transfer Completed", "Transfer Complete", "Transfer Aborted"):
                if text in s:
                    while self.title in self.tmux.screen():
                        time.sleep(0.05)
                    return text
            if time.monotonic() > end:
                raise RuntimeError("no outcome:\n" + s)
            time.sleep(0.05)

    def close(self):
        self.tmux.close()


def lrzsz(args, cwd, fd, log):
    """An lrzsz program on `fd`, its messages appended to `log`."""
    with open(log, "ab") as err:
        return subprocess.Popen(args, cwd=cwd, stdin=fd, stdout=fd, stderr=err)
