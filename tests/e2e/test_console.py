"""varnoket as a board's console (--noinit): on line at once with a shell on the far end of a
socat pty pair, typed keys going as the far end expects them; the fast and odd speeds read back
on the far end through termios2, of a device and of a pty:PATH line; the line's signals on a
pty, seen through strace; --list; and a directory entry at a fast speed put in force."""
import fcntl
import os
import pty
import shutil
import struct
import subprocess
import time

from harness import PtyProgram, Skip, Varnoket, run, wait_path
from test_device import socat_pair

TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2): 44 bytes, the speeds at 36 and 40


def far_end_speeds(fd):
    """The input and output speeds a pty's master (or its tty) reads, through termios2."""
    return struct.unpack_from("II", fcntl.ioctl(fd, TCGETS2, bytes(44)), 36)


def wait_far_end_speeds(fd, speed, timeout=5):
    end = time.time() + timeout
    while far_end_speeds(fd) != (speed, speed) and time.time() < end:
        time.sleep(0.05)
    assert far_end_speeds(fd) == (speed, speed), (speed, far_end_speeds(fd))


class PtyPair:
    """A pty whose tty varnoket opens as a device (`path`, /dev/pts/N) and whose master the
    test holds: the far end, where the tty's settings read back."""

    def __init__(self):
        self.master, slave = pty.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)

    def read(self):
        try:
            return os.read(self.master, 65536)
        except (BlockingIOError, OSError):
            return b""

    def close(self):
        os.close(self.master)

    def wait_speeds(self, speed, timeout=5):
        """Until the tty's input and output speeds read back as `speed`."""
        wait_far_end_speeds(self.master, speed, timeout)


def leave_menus(v):
    """Esc on a pop-down closes the menu bar too."""
    v.keys("Escape")
    v.wait_status("F10:Menu")


def parameters_show_speed(v, speed):
    """The Parameters menu's Baud Rate is `speed`; the menus closed again."""
    v.keys("M-p")
    s = v.wait_screen("Baud Rate:")
    assert f"Baud Rate:{speed:>22}" in s, s
    leave_menus(v)


def console_types_at_once(binary):
    scratch = f"/tmp/vk-console-{os.getpid()}"
    with socat_pair(scratch) as pair:
        v = far = None
        try:
            device = os.path.realpath(pair.a)
            v = Varnoket(f"{binary} -b 115200 --noinit {device}", with_pty=False)
            v.wait_status("On Line Direct")  # at once: no Connect menu
            far = PtyProgram(pair.b, ["bash", "--norc", "--noprofile", "-i"], cwd=v.dir,
                             env={"TERM": "dumb", "PS1": "far$ ", "HOME": v.dir})
            v.wait_window("far$")
            v.keys("echo hi", "Enter")
            end = time.time() + 10
            while b"\r" not in far.received() and time.time() < end:
                time.sleep(0.05)
            assert far.received() == b"echo hi\r", far.received()
            v.wait_rows(lambda rows: [r.strip("│ ") for r in rows[2:5]] == ["far$ echo hi", "hi",
                                                                             "far$"],
                        "the command, its output and the next prompt")
            window = v.window_text()
            assert window.count("echo hi") == 1, window
            assert [r.strip() for r in window.split("\n")].count("hi") == 1, window
            v.keys("M-p")
            s = v.wait_screen("Data Bits:")
            for item in ("Data Bits:                     8", "Parity:                     None",
                         "Baud Rate:                115200"):
                assert f"│{item}│" in s, s
            leave_menus(v)
            assert v.quit() == 0
        finally:
            for p in (far, v):
                if p:
                    p.close()


def speeds_read_back_on_the_far_end(binary):
    for speed in (921600, 1500000, 250000):
        pair = PtyPair()
        v = None
        try:
            v = Varnoket(f"{binary} -b {speed} --noinit {pair.path}", with_pty=False)
            v.wait_status("On Line Direct")
            pair.wait_speeds(speed)
            parameters_show_speed(v, speed)
            assert v.quit() == 0
        finally:
            if v:
                v.close()
            pair.close()


def pty_line_speeds_read_back_on_its_far_end(binary):
    """A pty:PATH line the program makes gives the program at its far end the speed whole,
    one of no termios constant too."""
    for speed in (250000, 31250):
        v = Varnoket(f"{binary} -b {speed} --noinit")
        try:
            v.wait_status("On Line Direct")
            wait_path(v.pty_path)
            far = os.open(v.pty_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                wait_far_end_speeds(far, speed)
            finally:
                os.close(far)
            assert v.quit() == 0
        finally:
            v.close()


def ioctls(log):
    """The ioctl lines of an strace log."""
    with open(log) as f:
        return [line for line in f if "ioctl(" in line]


def line_signals_on_a_pty(binary):
    """-f h, --dtr off and the BREAK, DTR and RTS keys on a pty, which has no modem-control
    lines: every one of them is said, and strace shows what reached the device."""
    if not shutil.which("strace"):
        raise Skip("strace is not installed")
    pair = PtyPair()
    v = None
    try:
        log = f"/tmp/vk-console-strace-{os.getpid()}"
        v = Varnoket(f"strace -f -qq -e trace=ioctl -o {log} {binary} -f h --dtr off --noinit "
                     f"{pair.path}", with_pty=False)
        v.wait_status("On Line Direct", timeout=20)
        v.wait_window("cannot do RTS/CTS flow control")  # the line's name may wrap the rest
        v.keys("C-F5")
        v.wait_screen("This line cannot send a BREAK")
        v.keys("C-F6")
        v.wait_screen("This line has no DTR or RTS")
        v.keys("C-F7")
        v.wait_screen("This line has no DTR or RTS")
        assert v.quit() == 0
        calls = ioctls(log)
        assert any("TIOCMGET" in c and "ENOTTY" in c for c in calls), "".join(calls)
        # DTR low from the open on: lowered, never raised; RTS raised as asked.
        assert any("TIOCMBIC" in c and "TIOCM_DTR" in c for c in calls), "".join(calls)
        assert not any("TIOCMBIS" in c and "TIOCM_DTR" in c for c in calls), "".join(calls)
        assert any("TIOCMBIS" in c and "TIOCM_RTS" in c for c in calls), "".join(calls)
        # A pty has no lines to obey or to hold in a break: nothing is asked of it.
        assert not any("TIOCSBRK" in c or "TCSBRK" in c for c in calls), "".join(calls)
        os.unlink(log)
    finally:
        if v:
            v.close()
        pair.close()


def list_says_what_there_is(binary):
    r = subprocess.run([binary, "--list"], stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=5)
    out = r.stdout.decode()
    assert r.returncode == 0 and r.stderr == b"", (r.returncode, r.stderr)
    lines = out.splitlines()
    assert lines, "nothing printed"
    assert (lines == ["No serial devices found (no ttyUSB, ttyACM or ttyS with a UART)."] or
            all(line.startswith("/dev/") or line.startswith(" ") for line in lines)), out
    print(out, end="")


def record(name, number, parity, stop, length, baud):
    return (f"{name:<20} {number:<20}    {parity:<4}    {stop}   {length}  {baud:>4}  " +
            " " * 8).encode() + b"\0"


def directory_entry_at_a_fast_speed(binary):
    old = record("Old board", "1", "Even", 1, 7, "1200")
    fast = record("Fast board", "2", "None", 1, 8, "115K")
    pair = PtyPair()
    v = None
    try:
        v = Varnoket(f"{binary} --noinit {pair.path}", with_pty=False,
                     files={"phone.dir": old + fast})
        v.wait_status("On Line Direct")
        assert far_end_speeds(pair.master) == (2400, 2400)
        v.keys("M-d")
        v.wait_screen("The VARNOKET Telephone Directory")
        v.keys("Enter")
        v.wait_screen("Fast board")
        v.keys("F2")  # written back as it was read
        time.sleep(0.5)
        assert v.file("phone.dir") == old + fast, v.file("phone.dir")
        v.keys("Down", "Enter")
        v.wait_screen("F10:Menu")
        pair.wait_speeds(115200)
        parameters_show_speed(v, 115200)
        assert v.quit() == 0
    finally:
        if v:
            v.close()
        pair.close()


if __name__ == "__main__":
    run([console_types_at_once, speeds_read_back_on_the_far_end,
         pty_line_speeds_read_back_on_its_far_end, line_signals_on_a_pty,
         list_says_what_there_is, directory_entry_at_a_fast_speed])
