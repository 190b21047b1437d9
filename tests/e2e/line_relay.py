"""A relay between varnoket's pty line and a second pty for another program (sx, rx): it can
flip one bit of a byte at a given rate in each direction, drop chosen bytes, pace each
direction at a baud rate (10 bit times a byte), hold no more than a line's worth of bytes in
each direction (`max_queue`: it reads on only when fewer wait, so a sender that streams is held
back as a modem's buffer holds it, not buffered without end), and record when each byte went
through, so that tests and benchmarks can put a noisy or slow line between the two ends.

    relay = LineRelay(v.pty_path, flip_to_far=0.001, flip_to_near=0.001, seed=3)
    subprocess.Popen(["sx", "f"], stdin=relay.far_fd(), stdout=relay.far_fd())
"""
import os
import random
import select
import termios
import threading
import time
import tty

from harness import wait_path


def raw_fd(fd):
    tty.setraw(fd, termios.TCSANOW)
    attrs = termios.tcgetattr(fd)
    attrs[0] &= ~(termios.IXON | termios.IXOFF | termios.IXANY)
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


class Direction:
    """Bytes on their way one way: the noise, the filter and the pacing of that direction."""

    def __init__(self, flip, rng, drop=None, baud=None, record=False):
        self.flip = flip
        self.log = [] if record else None  # (time through the relay, byte)
        self.rng = rng
        self.drop = drop  # function(byte) -> bool, or None
        self.byte_time = 10.0 / baud if baud else 0.0
        self.queue = bytearray()   # ready to write
        self.timed = []            # (release time, byte) while pacing
        self.next_free = 0.0
        self.flipped = 0
        self.passed = 0

    def take(self, data, now):
        out = bytearray()
        for b in data:
            if self.drop and self.drop(b):
                continue
            if self.flip and self.rng.random() < self.flip:
                b ^= 1 << self.rng.randrange(8)
                self.flipped += 1
            out.append(b)
        self.passed += len(out)
        if not self.byte_time:
            self.queue += out
            if self.log is not None:
                self.log += [(now, b) for b in out]
            return
        for b in out:
            self.next_free = max(self.next_free, now) + self.byte_time
            self.timed.append((self.next_free, b))
            if self.log is not None:
                self.log.append((self.next_free, b))

    def release(self, now):
        i = 0
        while i < len(self.timed) and self.timed[i][0] <= now:
            self.queue.append(self.timed[i][1])
            i += 1
        del self.timed[:i]

    def next_release(self):
        return self.timed[0][0] if self.timed else None


class LineRelay:
    def __init__(self, near_path, flip_to_far=0.0, flip_to_near=0.0, seed=1, baud=None,
                 drop_to_far=None, record=False, timeout=10, max_queue=None):
        wait_path(near_path, timeout)
        self.near = os.open(near_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        raw_fd(self.near)
        self.master, self.slave = os.openpty()
        raw_fd(self.slave)
        os.set_blocking(self.master, False)
        self.slave_path = os.ttyname(self.slave)
        rng = random.Random(seed)
        self.to_far = Direction(flip_to_far, rng, drop_to_far, baud, record)
        self.to_near = Direction(flip_to_near, rng, None, baud, record)
        self.max_queue = max_queue
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def far_fd(self):
        """A descriptor of the far pty for the other program's stdin and stdout."""
        return self.slave

    def _run(self):
        pairs = ((self.near, self.master, self.to_far), (self.master, self.near, self.to_near))
        while not self._stop:
            now = time.time()
            timeout = 0.05
            for _, _, d in pairs:
                d.release(now)
                t = d.next_release()
                if t is not None:
                    timeout = min(timeout, max(0.0, t - now))
            readers = [src for src, _, d in pairs
                       if self.max_queue is None or len(d.queue) + len(d.timed) < self.max_queue]
            writers = [dst for _, dst, d in pairs if d.queue]
            try:
                r, w, _ = select.select(readers, writers, [], timeout)
            except (OSError, ValueError):
                return
            now = time.time()
            for src, dst, d in pairs:
                if src in r:
                    room = 65536 if self.max_queue is None else self.max_queue - len(d.queue)
                    try:
                        data = os.read(src, max(1, room))
                    except (BlockingIOError, OSError):
                        data = b""
                    if data:
                        d.take(data, now)
                    else:
                        time.sleep(0.01)  # an end that has gone away reads as always ready
                if dst in w and d.queue:
                    try:
                        n = os.write(dst, d.queue)
                        del d.queue[:n]
                    except (BlockingIOError, OSError):
                        pass

    def close(self):
        self._stop = True
        self._thread.join(timeout=2)
        for fd in (self.near, self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
