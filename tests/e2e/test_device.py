"""varnoket on a serial device (one end of a socat pty pair): it programs and talks, holds a
UUCP lock while it runs, and a second varnoket on the same device is told who has it."""
import contextlib
import os
import shutil
import subprocess
import termios
import time

from harness import SETUP, Peer, Skip, Varnoket, run


class SocatPair:
    """Two ptys joined by socat, linked as ttyA and ttyB in `directory`: a serial device (a)
    and the far end of its cable (b). close() pulls the device out, open() plugs it back in
    under the same names."""

    def __init__(self, directory):
        self.a = os.path.join(directory, "ttyA")
        self.b = os.path.join(directory, "ttyB")
        self.proc = None
        self.open()

    def open(self):
        self.proc = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.a}", f"pty,raw,echo=0,link={self.b}"],
            stderr=subprocess.DEVNULL)
        end = time.time() + 5
        while not (os.path.exists(self.a) and os.path.exists(self.b)):
            if time.time() > end:
                self.close()
                raise AssertionError("socat made no pty pair")
            time.sleep(0.02)

    def close(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None


@contextlib.contextmanager
def socat_pair(scratch):
    """A SocatPair in the directory `scratch` (made here; both gone at the end). Skips the
    case where socat is not installed."""
    if not shutil.which("socat"):
        raise Skip("socat is not installed")
    os.makedirs(scratch, exist_ok=True)
    pair = SocatPair(scratch)
    try:
        yield pair
    finally:
        pair.close()
        shutil.rmtree(scratch, ignore_errors=True)


def lock_name(real):
    """The lock's name as the lock convention has it: the path below /dev, "/" made "_"."""
    if real.startswith("/dev/"):
        return "LCK.." + real[len("/dev/"):].replace("/", "_")
    return "LCK.." + os.path.basename(real)


def lock_path(device):
    real = os.path.realpath(device)
    for d in ("/var/lock", "/run/lock"):
        if os.path.isdir(d):
            return os.path.join(d, lock_name(real))


def programs_talks_and_locks(binary):
    scratch = os.path.join("/tmp", f"vk-dev-{os.getpid()}")
    with socat_pair(scratch) as pair:
        first = second = peer = None
        try:
            peer = Peer(pair.b)
            first = Varnoket(binary, env={"VARNOKET_COM1": pair.a}, with_pty=False)
            peer.wait_for(SETUP)
            first.wait_screen("No Phone #")
            lock = lock_path(pair.a)
            assert os.path.exists(lock), lock
            with open(lock) as f:
                assert int(f.read().split()[0]) == first.pid(), "the lock names another process"
            # The UART's speed reached the device: 2400 baud.
            device = os.open(pair.a, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                attrs = termios.tcgetattr(device)
            finally:
                os.close(device)
            assert attrs[4] == termios.B2400, attrs[4]
            time.sleep(1.2)
            peer.send(b"hello over the device\r\n")
            first.wait_screen("hello over the device")

            second = Varnoket(binary, env={"VARNOKET_COM1": pair.a}, with_pty=False)
            s = second.wait_screen("in use by PID")
            assert f"in use by PID {first.pid()}" in s, s
            assert second.quit() == 0
            assert os.path.exists(lock), "the second program took the first one's lock away"

            assert first.quit() == 0
            assert not os.path.exists(lock), "the lock outlived the program"
        finally:
            for v in (first, second):
                if v:
                    v.close()
            if peer:
                peer.close()


def unopenable_port_is_reported(binary):
    v = Varnoket(binary, env={"VARNOKET_COM1": "/dev/no-such-tty"}, with_pty=False)
    try:
        s = v.wait_screen("/dev/no-such-tty")
        line = next(r for r in s.split("\n") if "/dev/no-such-tty" in r)
        assert "No such file or directory" in line, line
        assert "No Phone #" in s  # the program goes on without a line
    finally:
        v.close()


if __name__ == "__main__":
    run([programs_talks_and_locks, unopenable_port_is_reported])
