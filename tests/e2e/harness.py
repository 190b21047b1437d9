"""Runs varnoket in a private tmux server at 80 x 25 and plays the far end of its COM1 line.

Each test gets a scratch directory (the program's current directory), its own tmux socket,
and, when asked, a pty line whose far end the test opens as a peer.
"""
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import termios
import traceback
import tty


def wait_path(path, timeout=10):
    """Waits until `path` exists (a pty line's link, made by the program as it starts)."""
    deadline = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > deadline:
            raise AssertionError(f"{path} never appeared")
        time.sleep(0.02)


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on (at the moment of asking)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def gone(pid, timeout):
    """Seconds until process `pid` has ended (a zombie counts as ended), or None if it
    outlives `timeout`."""
    start = time.time()
    while time.time() - start < timeout:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(") ")[1].startswith("Z"):
                    return time.time() - start
        except FileNotFoundError:
            return time.time() - start
        time.sleep(0.005)
    return None


def cpu_ticks(pid):
    """User and system time of process `pid`, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(") ", 1)[1].split()
    return int(fields[11]) + int(fields[12])


class Peer:
    """The far end of a pty:PATH line: what varnoket sends, and bytes to send it."""

    def __init__(self, path, timeout=10):
        wait_path(path, timeout)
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

    def wait_for(self, needle, timeout=10, start=0):
        """Where `needle` first is in what was received from offset `start` on, once it is."""
        end = time.time() + timeout
        while needle not in self.received[start:]:
            if time.time() > end:
                raise AssertionError(f"peer never received {needle!r}; "
                                     f"got {self.received[start:]!r}")
            self.pump(0.05)
        return self.received.index(needle, start)

    def speed(self):
        """The line's input and output speeds, as varnoket last set them."""
        attrs = termios.tcgetattr(self.fd)
        return attrs[4], attrs[5]

    def wait_speed(self, want, timeout=10):
        """Waits until both speeds are `want` (a termios B constant); returns when they were."""
        end = time.time() + timeout
        while self.speed() != (want, want):
            if time.time() > end:
                raise AssertionError(f"speed {self.speed()}, wanted {want}")
            time.sleep(0.02)
        return time.time()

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


RESET = b"ATZ\r"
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


class PtyProgram:
    """The far end of a pty:PATH line running a program on a pty pair of its own, as a login on
    a serial console does: what arrives on the line goes to the program's terminal (a sane one,
    so Ctrl-C interrupts), what the program writes goes back, relayed by a thread. `output` is
    everything the program wrote, in order."""

    def __init__(self, path, argv, env=None, rows=21, columns=78, cwd=None):
        self.line = Peer(path)
        self.output = bytearray()
        self.from_line = bytearray()  # everything that arrived on the line, in order
        self.last_output = time.time()
        self.lock = threading.Lock()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: its own session, the new pty its terminal
            try:
                if cwd:
                    os.chdir(cwd)
                os.execvpe(argv[0], argv, {**os.environ, **(env or {})})
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.set_blocking(self.fd, False)
        self.stop = False
        self.thread = threading.Thread(target=self._relay, daemon=True)
        self.thread.start()

    def _relay(self):
        to_program, to_line = b"", b""
        while not self.stop:
            want_w = ([self.fd] if to_program else []) + ([self.line.fd] if to_line else [])
            try:
                r, w, _ = select.select([self.fd, self.line.fd], want_w, [], 0.05)
            except (OSError, ValueError):
                return
            try:
                if self.line.fd in r:
                    data = os.read(self.line.fd, 65536)
                    with self.lock:
                        self.from_line += data
                    to_program += data
                if self.fd in r:
                    data = os.read(self.fd, 65536)
                    if not data:
                        return
                    with self.lock:
                        self.output += data
                        self.last_output = time.time()
                    to_line += data
                if self.fd in w and to_program:
                    to_program = to_program[os.write(self.fd, to_program):]
                if self.line.fd in w and to_line:
                    to_line = to_line[os.write(self.line.fd, to_line):]
            except BlockingIOError:
                pass
            except OSError:
                return  # the program ended (EIO) or the line went

    def recorded(self):
        with self.lock:
            return bytes(self.output)

    def received(self):
        with self.lock:
            return bytes(self.from_line)

    def wait_quiet(self, seconds=0.5, timeout=20):
        """Waits until the program has written nothing for `seconds`."""
        end = time.time() + timeout
        while True:
            with self.lock:
                idle = time.time() - self.last_output
            if idle >= seconds:
                return
            if time.time() > end:
                raise AssertionError("the far end's program never went quiet")
            time.sleep(0.05)

    def wait_output(self, needle, timeout=10):
        end = time.time() + timeout
        while needle not in self.recorded():
            if time.time() > end:
                raise AssertionError(f"the far end never wrote {needle!r}")
            time.sleep(0.05)

    def close(self):
        self.stop = True
        self.thread.join(2)
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)
        self.line.close()


# Colours as a PC text screen holds them, from a capture-pane -e: foreground 0-15 (bright by
# SGR 1 or 90-97), background 0-7 (bright backgrounds as their plain colour), reverse swapping
# them with the brightness kept in front, blink. The same rules as the ANSI screen's, so that
# tmux's cells and varnoket's drawn window compare.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


def _palette_256(n):
    if n < 16:
        return n
    levels = [0, 95, 135, 175, 215, 255]
    if n < 232:
        n -= 16
        rgb = (levels[n // 36], levels[n // 6 % 6], levels[n % 6])
    else:
        v = 8 + 10 * (n - 232)
        rgb = (v, v, v)
    base = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 205), (205, 0, 205),
            (0, 205, 205), (192, 192, 192), (127, 127, 127), (255, 0, 0), (0, 255, 0),
            (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, base[i])))


# The DEC line drawing set as tmux shows it.
DEC_LINE_DRAWING = dict(zip("`afgjklmnopqrstuvwxyz{|}~", "◆▒°±┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))


def pc_cells(esc, width, height):
    """`height` rows of `width` (char, fg, bg, blink) from capture-pane -e output."""
    state = {"fg": None, "bg": None, "bold": False, "blink": False, "reverse": False,
             "hidden": False}

    def sgr(codes):
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                state.update(fg=None, bg=None, bold=False, blink=False, reverse=False,
                             hidden=False)
            elif c == 1:
                state["bold"] = True
            elif c in (2, 22):
                state["bold"] = False
            elif c in (5, 6):
                state["blink"] = True
            elif c == 25:
                state["blink"] = False
            elif c == 7:
                state["reverse"] = True
            elif c == 27:
                state["reverse"] = False
            elif c == 8:
                state["hidden"] = True
            elif c == 28:
                state["hidden"] = False
            elif 30 <= c <= 37:
                state["fg"] = c - 30
            elif 90 <= c <= 97:
                state["fg"] = c - 90 + 8
            elif c == 39:
                state["fg"] = None
            elif 40 <= c <= 47:
                state["bg"] = c - 40
            elif 100 <= c <= 107:
                state["bg"] = c - 100
            elif c == 49:
                state["bg"] = None
            elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                state["fg" if c == 38 else "bg"] = _palette_256(codes[i + 2])
                i += 2
            i += 1

    def cell(ch):
        fg = 7 if state["fg"] is None else ANSI_TO_PC[state["fg"] & 7] | (state["fg"] & 8)
        bg = 0 if state["bg"] is None else ANSI_TO_PC[state["bg"] & 7]
        if state["bold"]:
            fg |= 8
        if state["reverse"]:
            fg, bg = bg | (fg & 8), fg & 7
        if state["hidden"]:
            fg = bg
        return (ch, fg, bg, state["blink"])

    rows = []
    line_drawing = False  # tmux marks the DEC line drawing set's cells with SO ... SI
    for line in esc.split("\n")[:height]:
        row = []
        for part in re.split(r"(\x1b\[[0-9;:]*m|[\x0e\x0f])", line):
            if part.startswith("\x1b["):
                sgr([int(c) for c in re.split("[;:]", part[2:-1]) if c] or [0])
            elif part in ("\x0e", "\x0f"):
                line_drawing = part == "\x0e"
            else:
                row += [cell(DEC_LINE_DRAWING.get(ch, ch) if line_drawing else ch)
                        for ch in part]
        # What the capture leaves out: blanks whose colours it does not say (an erase in a
        # background colour leaves such cells at a line's end).
        rows.append((row + [(" ", None, None, None)] * width)[:width])
    while len(rows) < height:
        rows.append([(" ", None, None, None)] * width)
    return rows


def reverse_screen(rows):
    """The cells as a screen in reverse video (DECSCNM) shows them."""
    return [[(ch, bg | (fg & 8), fg & 7, blink) if fg is not None else (ch, fg, bg, blink)
             for ch, fg, bg, blink in row] for row in rows]


def cell_differences(got, want, same_char=lambda a, b: a == b):
    """Rows where two screens of cells differ: the characters compared everywhere, the
    colours and blink where a character shows (a blank's foreground cannot be seen), a
    blank's background where both captures say it."""
    out = []
    for r, (g, w) in enumerate(zip(got, want)):
        bad = []
        for c, (a, b) in enumerate(zip(g, w)):
            if not same_char(a[0], b[0]):
                bad.append(c)
            elif a[0] != " " and a[1:] != b[1:]:
                bad.append(c)
            elif a[0] == " " and None not in (a[2], b[2]) and a[2] != b[2]:
                bad.append(c)
        if bad:
            out.append(f"row {r + 1}, columns {[c + 1 for c in bad][:12]}:\n"
                       f"  varnoket {''.join(x[0] for x in g)!r}\n"
                       f"  tmux     {''.join(x[0] for x in w)!r}\n"
                       f"  varnoket {[x[1:] for x in g][bad[0]]} at column {bad[0] + 1}, "
                       f"tmux {[x[1:] for x in w][bad[0]]}")
    return out


class ReferencePane:
    """A tmux pane of 78 x 21 that is fed byte streams raw (no output processing), the
    emulator varnoket's ANSI window is compared with."""

    def __init__(self, width=78, height=21):
        self.dir = tempfile.mkdtemp(prefix="varnoket-ref-")
        self.pane = None
        self.width, self.height = width, height
        self.count = 0

    def show(self, stream):
        """The pane's cells and cursor (x, y from 0) after `stream` on a fresh screen."""
        self.count += 1
        path = os.path.join(self.dir, f"stream{self.count}")
        done = path + ".done"
        with open(path, "wb") as f:
            f.write(stream)
        self.close_server()
        self.pane = Pane(f"vkref-{os.path.basename(self.dir)}-{self.count}", self.dir,
                         f"stty raw -echo -opost; cat {shlex.quote(path)}; "
                         f"touch {shlex.quote(done)}; sleep 600",
                         width=self.width, height=self.height)  # a fresh server each time
        end = time.time() + 20
        while not os.path.exists(done):
            if time.time() > end:
                raise AssertionError("the reference pane never took the stream")
            time.sleep(0.02)
        # cat has written it all; tmux may still be reading: the same picture twice running.
        last = None
        while True:
            time.sleep(0.15)
            now = (self.pane.screen(escapes=True), self.pane.cursor())
            if now == last or time.time() > end:
                break
            last = now
        esc, cursor = now
        return pc_cells(esc, self.width, self.height), cursor

    def close_server(self):
        if self.pane:
            self.pane.close()
            self.pane = None

    def close(self):
        self.close_server()
        shutil.rmtree(self.dir, ignore_errors=True)


class Pane:
    """A program in a private tmux server (socket name `socket`): its screen, the keys typed
    at it, its process. `script` runs under sh in `directory`."""

    def __init__(self, socket, directory, script, env=None, width=80, height=25):
        self.socket = socket
        self.env = dict(os.environ)
        self.env.pop("TMUX", None)
        self.env["TERM"] = "xterm-256color"
        self.env.update(env or {})
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-c", directory,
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

    def wait_rows(self, test, what, timeout=10):
        """Waits until test(rows) holds; rows are the 25 screen rows."""
        end = time.time() + timeout
        while True:
            rows = self.rows()
            if test(rows):
                return rows
            if time.time() > end:
                raise AssertionError(f"screen never showed {what}:\n" + "\n".join(rows))
            time.sleep(0.03)

    def settled(self, escapes=True, interval=0.1, timeout=10):
        """The screen (with its escapes unless told otherwise) once it is the same twice
        `interval` apart."""
        end = time.time() + timeout
        last = self.screen(escapes)
        while True:
            time.sleep(interval)
            now = self.screen(escapes)
            if now == last:
                return now
            if time.time() > end:
                raise AssertionError(f"the screen never stopped changing:\n{now}")
            last = now

    def cursor(self):
        """The cursor's column and row, from 0."""
        x, y = self.tmux("display-message", "-p", "#{cursor_x},#{cursor_y}",
                         capture=True).split(",")
        return int(x), int(y)

    program = None  # the program's process name, where the pane's shell runs more than it

    def pid(self):
        """The program's process: the child of the pane's shell (of that name, when the
        shell also runs commands before and after it)."""
        shell = self.tmux("display-message", "-p", "#{pane_pid}", capture=True).strip()
        name = ["-x", self.program[:15]] if self.program else []
        out = subprocess.run(["pgrep", "-P", shell] + name, stdout=subprocess.PIPE).stdout.split()
        return int(out[0]) if out else None

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        try:  # the server leaves its socket file behind
            os.unlink(os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"),
                                   f"tmux-{os.getuid()}", self.socket))
        except OSError:
            pass


class Varnoket(Pane):
    def __init__(self, binary, env=None, with_pty=True, width=80, height=25, files=None,
                 directory=None, before=""):
        # `directory`: the program's current directory, when the test makes it itself (it
        # is then the test's to remove).
        self.dir = directory or tempfile.mkdtemp(prefix="varnoket-e2e-")
        self.own_dir = directory is None
        self.pty_path = os.path.join(self.dir, "com1")
        for name, text in (files or {}).items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
        # The program runs under a shell that records the terminal's mode before and after.
        # `before`: shell commands that set up the program's process (limits, signals).
        self.program = os.path.basename(shlex.split(binary)[0])
        script = (f"stty -g > before.stty; {before}{binary}; echo $? > status; "
                  f"stty -g > after.stty; sleep 600")
        line = {"VARNOKET_COM1": "pty:" + self.pty_path} if with_pty else {}
        super().__init__("vk-" + os.path.basename(self.dir), self.dir, script,
                         {**line, **(env or {})}, width, height)

    def status(self):
        """The status line."""
        return self.rows()[24]

    def wait_status(self, text, timeout=10):
        end = time.time() + timeout
        while text not in self.status():
            if time.time() > end:
                raise AssertionError(f"status line never showed {text!r}: {self.status()!r}")
            time.sleep(0.05)

    def quit(self):
        """Esc and "y" at "Exit to DOS?": the program's exit status."""
        self.keys("Escape")
        self.wait_screen("Exit to DOS?")
        self.keys("y")
        return self.wait_exit()

    def window_text(self):
        """The terminal window's interior: 21 rows of 78."""
        return "\n".join(r[1:79] for r in self.rows()[2:23])

    def wait_window(self, needle, timeout=10):
        end = time.time() + timeout
        while needle not in self.window_text():
            if time.time() > end:
                raise AssertionError(f"window never showed {needle!r}:\n{self.window_text()}")
            time.sleep(0.05)

    def window_cells(self):
        """The terminal window's interior (78 x 21) as pc_cells gives them, and the cursor in
        it (x, y from 0)."""
        rows = pc_cells(self.screen(escapes=True), 80, 25)
        x, y = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}",
                         capture=True).split()
        return [row[1:79] for row in rows[2:23]], (int(x) - 1, int(y) - 2)

    def log_on(self):
        """File, Log Input On/Off, until the status line says Logging."""
        self.keys("M-f")
        self.wait_screen("Log Input On/Off")
        self.keys("l")
        self.wait_status("Logging")

    def log_off(self):
        """File, Log Input On/Off again, until the status line no longer says Logging."""
        self.keys("M-f")
        self.wait_screen("Log Input On/Off")
        self.keys("l")
        self.wait_rows(lambda r: "Logging" not in r[24] and "F10:Menu" in r[24], "logging off")

    def go_direct(self):
        """Connect, Direct Connection, until the status line says so (the menu's own
        "Direct Connection" is no sign). A console (--noinit) is on line direct already."""
        if "On Line Direct" in self.status():
            return
        self.keys("M-c")
        self.wait_screen("Direct Connection")
        self.keys("d")
        self.wait_status("On Line Direct")

    def started_peer(self):
        """The line's peer, once the modem's reset and set-up strings have reached it."""
        peer = Peer(self.pty_path)
        peer.wait_for(RESET)
        peer.wait_for(SETUP)
        self.wait_screen("F10:Menu")
        return peer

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

    def close(self):
        super().close()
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
    passed = failed = skipped = 0
    for t in tests:
        try:
            t(binary)
            passed += 1
            print(f"ok   {t.__name__}")
        except Skip as why:
            skipped += 1
            print(f"skip {t.__name__}: {why}")
        except Exception as e:  # noqa: BLE001 - report every failure, keep going
            failed += 1
            print(f"FAIL {t.__name__}: {e}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    sys.exit(exit_status(failed, skipped))


class Skip(Exception):
    """A case that cannot run here (a tool missing); reported, not failed."""


# What a test script exits with when a case was skipped and none failed: ctest reports the
# script as skipped (SKIP_RETURN_CODE in CMakeLists.txt), not as passed.
SKIP_STATUS = 77


def exit_status(failed, skipped):
    return 1 if failed else SKIP_STATUS if skipped else 0


def run_side_by_side(cases):
    """Runs the cases at once, one thread each, with the binary from argv (cases that wait on
    the modem's real pauses take no longer together than the longest alone); prints each
    outcome in the cases' order, with the text a passing case returned, and exits non-zero if
    any failed."""
    binary = os.path.abspath(sys.argv[1])
    results = {}

    def run_case(case):
        start = time.time()
        try:
            note = case(binary)
            results[case.__name__] = ("ok", note, time.time() - start)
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
            note = f": {text}" if isinstance(text, str) else ""
            print(f"ok   {case.__name__}{note} ({seconds:.1f} s)")
        elif kind == "skip":
            print(f"skip {case.__name__}: {text}")
        else:
            print(f"FAIL {case.__name__} ({seconds:.1f} s):\n{text}")
    print(f"{counts['ok']} passed, {counts['fail']} failed, {counts['skip']} skipped")
    sys.exit(exit_status(counts["fail"], counts["skip"]))
