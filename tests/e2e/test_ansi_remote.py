"""Using a remote system through the ANSI window: vi on the far end of a pty line (a shell on
a pty pair of its own, as a serial console's login), Ctrl-C interrupting a command there, the
keys arriving as their sequences, the far end's terminal told the window's size; and a telnet
host reached through the built-in modem told 78 x 21 by NAWS."""
import fcntl
import os
import shutil
import socket
import struct
import termios
import threading
import time

from harness import PtyProgram, Skip, Varnoket, run_side_by_side

SHELL = ["bash", "--norc", "--noprofile", "-i"]

# The telnet calls go through the built-in modem, COM1's default; the pty tests name their line.
os.environ.pop("VARNOKET_COM1", None)
os.environ.pop("VARNOKET_COM2", None)


def start(binary, args="-e ansi --charset utf-8"):
    v = Varnoket(f"{binary} --noinit {args}")
    v.wait_screen("F10:Menu")
    v.go_direct()
    return v


def shell(v, term):
    far = PtyProgram(v.pty_path, SHELL, cwd=v.dir,
                     env={"TERM": term, "PS1": "far$ ", "LANG": "C.UTF-8", "HOME": v.dir})
    v.wait_screen("far$")
    return far


def vi_edits_a_file(binary):
    if not shutil.which("vim.tiny"):
        raise Skip("vim.tiny is not installed (scripts/setup.sh installs it)")
    v = start(binary)
    far = None
    try:
        with open(os.path.join(v.dir, "notes.txt"), "w") as f:
            f.write("line one\nline two\nline three\n")
        far = shell(v, "xterm")
        v.keys("vim.tiny -u NONE -N notes.txt", "Enter")
        v.wait_window('"notes.txt" 3L')
        # Full screen: the file at the top, the tildes below, the message on the last line.
        rows = v.window_text().split("\n")
        assert rows[0].rstrip() == "line one" and rows[2].rstrip() == "line three", rows
        assert rows[3].startswith("~") and rows[19].startswith("~"), rows
        # Cursor keys to line 3, column 3; insert; Esc; up a line, End, append.
        v.keys("Down", "Down", "Right", "Right")
        time.sleep(0.3)
        v.keys("i", "NEW ", "Escape")
        time.sleep(0.3)
        v.keys("Up", "End")
        time.sleep(0.3)
        v.keys("a", "!", "Escape")
        v.wait_window("liNEW ne three")
        v.wait_window("line two!")
        v.keys(":wq", "Enter")
        v.wait_window("far$")
        with open(os.path.join(v.dir, "notes.txt")) as f:
            text = f.read()
        assert text == "line one\nline two!\nliNEW ne three\n", repr(text)
        # vi ran on the alternate screen: the shell's screen is back as it was.
        assert "vim.tiny -u NONE -N notes.txt" in v.window_text(), v.window_text()
        assert "line three" not in v.window_text(), v.window_text()
    finally:
        if far:
            far.close()
        v.close()


def ctrl_c_and_the_keys_reach_the_far_end(binary):
    v = start(binary)
    far = None
    try:
        far = shell(v, "vt100")
        v.keys("sleep 100; echo finished", "Enter")
        time.sleep(0.5)
        v.keys("C-c")
        v.wait_window("^C")
        start_time = time.time()
        v.keys("echo interrupted", "Enter")
        v.wait_window("\ninterrupted", timeout=5)
        assert time.time() - start_time < 5
        assert "finished" not in v.window_text().replace("echo finished", "")
        # Esc and the cursor keys arrive as their bytes: cat -v shows them.
        v.keys("cat -v", "Enter")
        time.sleep(0.3)
        v.keys("Escape")
        time.sleep(0.2)  # a lone Esc, not the Alt of the key after it
        v.keys("Up", "Home", "PageDown", "Enter")
        v.wait_window("^[^[[A^[[H^[[6~")
        v.keys("C-d")
        v.wait_window("far$ ", timeout=5)
        # The line's far end was given the window's size.
        size = fcntl.ioctl(far.line.fd, termios.TIOCGWINSZ, b"\0" * 8)
        rows, columns = struct.unpack("HHHH", size)[:2]
        assert (columns, rows) == (78, 21), (columns, rows)
    finally:
        if far:
            far.close()
        v.close()


def tty_mode_keeps_its_keys_and_sets_no_size(binary):
    """The teletype mode as it was: Ctrl-C clears the window and sends nothing, no size."""
    v = start(binary, "")
    far = None
    try:
        far = shell(v, "dumb")
        v.keys("C-c")
        time.sleep(0.5)
        assert "far$" not in v.window_text(), v.window_text()
        size = fcntl.ioctl(far.line.fd, termios.TIOCGWINSZ, b"\0" * 8)
        assert struct.unpack("HHHH", size)[:2] == (0, 0)
    finally:
        if far:
            far.close()
        v.close()


class TelnetHost:
    """A telnet host on a free port of 127.0.0.1 that asks for the window's size (DO NAWS)
    and keeps every byte the caller sends."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.conn = None
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            self.conn, _ = self.listener.accept()
            self.conn.sendall(bytes([255, 253, 31]) + b"welcome\r\n")  # IAC DO NAWS
            while True:
                data = self.conn.recv(4096)
                if not data:
                    return
                self.received += data
        except OSError:
            return

    def wait_for(self, needle, timeout=10):
        end = time.time() + timeout
        while needle not in self.received:
            if time.time() > end:
                raise AssertionError(f"the host never got {needle!r}: {self.received!r}")
            time.sleep(0.05)

    def close(self):
        for s in (self.conn, self.listener):
            if s:
                try:
                    s.close()
                except OSError:
                    pass


NAWS_78_21 = bytes([255, 250, 31, 0, 78, 0, 21, 255, 240])  # IAC SB NAWS 0 78 0 21 IAC SE


def call_telnet_host(binary, args):
    host = TelnetHost()
    number = f"127.0.0.1:{host.port}"
    v = Varnoket(f"{binary} {args}", with_pty=False,
                 files={"varnoket.cfg": f"1 2 1 7 2400 T {number}"})
    try:
        v.wait_screen(number[:14])
        time.sleep(2.5)  # the modem's set-up strings and their pauses
        v.keys("M-c")
        v.wait_screen("Place Call")
        v.keys("p")
        v.wait_screen("welcome", timeout=15)
        return v, host
    except BaseException:
        v.close()
        host.close()
        raise


def telnet_host_gets_the_window_size(binary):
    v, host = call_telnet_host(binary, "-e ansi")
    try:
        host.wait_for(NAWS_78_21)
    finally:
        v.close()
        host.close()


def telnet_host_gets_no_size_from_the_teletype(binary):
    v, host = call_telnet_host(binary, "")
    try:
        host.wait_for(bytes([255, 252, 31]))  # IAC WONT NAWS
        assert bytes([255, 250, 31]) not in host.received, host.received
    finally:
        v.close()
        host.close()


if __name__ == "__main__":
    run_side_by_side([vi_edits_a_file, ctrl_c_and_the_keys_reach_the_far_end,
         tty_mode_keeps_its_keys_and_sets_no_size, telnet_host_gets_the_window_size,
         telnet_host_gets_no_size_from_the_teletype])
