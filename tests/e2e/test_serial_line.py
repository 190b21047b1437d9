"""varnoket on a pty line with a test peer: modem strings, received text, flow control."""
import time

from harness import SETUP, Peer, Varnoket, run


def modem_strings_and_received_text(binary):
    v = Varnoket(binary)
    try:
        peer = Peer(v.pty_path)
        at = peer.wait_for(b"ATZ\r")
        peer.wait_for(SETUP)
        t_reset = next(t for t, d in peer.times if b"ATZ" in d)
        t_setup = next(t for t, d in peer.times if b"AT&C1" in d)
        assert peer.received[:at + 4] == b"ATZ\r", peer.received
        assert t_setup - t_reset >= 0.95, t_setup - t_reset
        v.wait_screen("No Phone #")
        time.sleep(1.2)  # the set-up string's own pause, then the buffer is flushed
        peer.send(b"hello from the far end\r\n")
        v.wait_screen("hello from the far end")
        v.keys("Escape")
        v.wait_screen("Exit to DOS?")
        peer.received = b""
        v.keys("y")
        peer.wait_for(b"ATZ\r")
        assert v.wait_exit() == 0
    finally:
        v.close()


def flow_control_while_menu_open(binary):
    v = Varnoket(binary)
    try:
        peer = v.settled_peer()
        v.keys("F10")
        v.wait_screen("Log Input On/Off")
        peer.received = b""
        text = bytes((b"0123456789abcdefghijklmnopqrstuvwxyz"[i % 36]) for i in range(1000))
        peer.send(text)
        peer.wait_for(b"\x13")
        peer.pump(0.5)  # room for a second one, which must not come
        assert peer.received.count(b"\x13") == 1, peer.received
        assert b"\x11" not in peer.received
        v.keys("Escape")
        peer.wait_for(b"\x11")
        peer.pump(0.5)
        assert peer.received.count(b"\x11") == 1 and peer.received.count(b"\x13") == 1
        rows = v.rows()
        shown = "".join(r[1:79] for r in rows[2:23]).rstrip()
        assert shown == text.decode(), shown[:100]
    finally:
        v.close()


def flood_with_menu_held_open(binary):
    """1 MiB from a peer that ignores XON/XOFF, a menu held open in the middle: all of it
    arrives, in order (checked through the log)."""
    v = Varnoket(binary)
    try:
        peer = v.settled_peer()
        v.keys("F10")
        v.wait_screen("Log Input On/Off")
        v.keys("Enter")  # Log Input On
        v.wait_status("Logging")
        import random
        rng = random.Random(7)
        data = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789 \r\n") for _ in range(1 << 20))
        data += b"\r\nEND-OF-FLOOD\r\n"
        half = len(data) // 2
        peer.send(data[:half])
        v.keys("F10")
        peer.send(data[half:half + 4096])
        time.sleep(2.5)  # the menu stays open while the peer keeps sending
        import threading
        t = threading.Thread(target=peer.send, args=(data[half + 4096:],))
        t.start()
        time.sleep(0.5)
        v.keys("Escape")
        t.join(timeout=60)
        v.wait_screen("END-OF-FLOOD", timeout=60)
        v.keys("F10")
        v.wait_screen("Log Input On/Off")
        v.keys("Enter")  # Log Input Off
        v.wait_rows(lambda r: "Logging" not in r[24] and "F10:Menu" in r[24], "logging off")
        log = v.file("varnoket.log")
        assert len(log) == len(data), (len(log), len(data))
        assert log == data, "the log differs from what the peer sent"
    finally:
        v.close()


def peer_xoff_holds_output(binary):
    """An XOFF from the peer holds what varnoket sends until XON; with no XON the hold ends by
    the time-out (10 s). Held or not, the program answers at once: what is typed waits in the
    transmit queue, the menus open."""
    v = Varnoket(binary)
    try:
        peer = v.settled_peer()
        v.go_direct()
        peer.received = b""
        peer.send(b"\x13")
        time.sleep(0.3)
        v.keys("a", "b", "c")
        peer.pump(1.0)
        assert peer.received == b"", peer.received
        peer.send(b"\x11")
        peer.wait_for(b"abc", timeout=3)
        peer.send(b"\x13")
        time.sleep(0.3)
        peer.received = b""
        held = time.time()
        v.keys("x")
        time.sleep(0.3)
        v.keys("F10")  # opens on the menu used last: Connect
        v.wait_screen("Place Call", timeout=3)
        answered = time.time() - held
        assert answered < 1.5, f"the menus took {answered:.1f} s to open while held"
        v.keys("Escape")
        peer.wait_for(b"x", timeout=15)
        waited = time.time() - held
        assert 8 <= waited <= 13, f"the hold lasted {waited:.1f} s"
    finally:
        v.close()


if __name__ == "__main__":
    import sys
    only = sys.argv[2:] 
    tests = [modem_strings_and_received_text, flow_control_while_menu_open,
             flood_with_menu_held_open, peer_xoff_holds_output]
    run([t for t in tests if not only or t.__name__ in only])
