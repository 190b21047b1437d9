"""Keys and flow control while a peer floods the line: F10 typed in the middle of 10 MiB opens
the menu at once and nothing more of the flood is shown while it is open; the log holds every
byte in order; XOFF goes out when the 769th unread character is stored, not one sooner."""
import os
import random
import select
import threading
import time

from harness import Varnoket, run

MIB = 1 << 20


def flood_text(size, seed=3):
    rng = random.Random(seed)
    words = [w.encode() for w in "the line modem carrier host data block parity 2400 OK".split()]
    out = bytearray()
    while len(out) < size:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(5, 12)))
        out += line + b"\r\n"
    return bytes(out[:size]) + b"\r\nEND-OF-FLOOD\r\n"


class Flood:
    """Writes `data` to the peer's descriptor on a thread, 64 KiB at most every 3 ms (so that a
    key can be typed while it lasts), as fast as the pty takes it within that; XOFF and XON
    coming back are read as data (this peer does not stop for them: the kernel's buffer holds
    it back)."""

    def __init__(self, fd, data):
        self.fd, self.data, self.sent, self.back = fd, memoryview(data), 0, b""
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.sent < len(self.data):
            r, w, _ = select.select([self.fd], [self.fd], [], 1.0)
            if r:
                try:
                    self.back += os.read(self.fd, 65536)
                except BlockingIOError:
                    pass
            if w:
                try:
                    self.sent += os.write(self.fd, self.data[self.sent:self.sent + 65536])
                except BlockingIOError:
                    pass
                time.sleep(0.003)


def menu_latency(v):
    """Seconds from F10 typed until the menu is on the screen."""
    start = time.time()
    v.keys("F10")
    while "Log Input On/Off" not in v.screen():
        assert time.time() - start < 10, "the menu never opened:\n" + v.screen()
        time.sleep(0.01)
    return time.time() - start


def f10_in_the_middle_of_a_flood(binary):
    v = Varnoket(binary)
    try:
        peer = v.settled_peer()
        v.log_on()
        quiet = menu_latency(v)
        v.keys("Escape")
        v.wait_rows(lambda r: "Log Input On/Off" not in "\n".join(r), "the menu closed")

        data = flood_text(10 * MIB)
        flood = Flood(peer.fd, data)
        while flood.sent < 4 * MIB:
            assert flood.thread.is_alive(), "the flood stopped early"
            time.sleep(0.005)
        busy = menu_latency(v)
        sent_by_then = flood.sent
        # The key came first: while the menu is up the window stands still.
        window = [r[:60] for r in v.rows()[8:23]]
        time.sleep(0.5)
        assert [r[:60] for r in v.rows()[8:23]] == window, "the flood went on under the menu"
        assert "END-OF-FLOOD" not in v.screen(), "the whole flood went by before the menu"
        v.keys("Escape")
        flood.thread.join(60)
        v.wait_screen("END-OF-FLOOD", timeout=60)
        print(f"  F10 to the menu: {quiet:.3f} s on a quiet line, {busy:.3f} s in the flood "
              f"({sent_by_then / MIB:.1f} MiB sent by then)")
        assert busy < 1.0, f"the menu took {busy:.2f} s to open in the flood"
        assert b"\x13" in flood.back, "no XOFF while the menu held the flood up"

        v.log_off()
        log = v.file("varnoket.log")
        assert log == data, f"the log differs from what the peer sent ({len(log)} bytes)"
    finally:
        v.close()


def xoff_after_the_769th_unread_character(binary):
    v = Varnoket(binary)
    try:
        peer = v.settled_peer()
        v.keys("F10")  # the terminal loop takes nothing while the menu is up
        v.wait_screen("Log Input On/Off")
        peer.received = b""
        text = bytes(b"abcdefghijklmnopqrstuvwxyz"[i % 26] for i in range(769))
        peer.send(text[:768])
        peer.pump(0.8)
        assert b"\x13" not in peer.received, "XOFF with only 768 characters held"
        peer.send(text[768:])
        peer.wait_for(b"\x13", timeout=5)
        peer.pump(0.3)
        assert peer.received.count(b"\x13") == 1, peer.received
        v.keys("Escape")
        peer.wait_for(b"\x11", timeout=5)
        v.wait_window(text[-40:].decode())
    finally:
        v.close()


if __name__ == "__main__":
    run([f10_in_the_middle_of_a_flood, xoff_after_the_769th_unread_character])
