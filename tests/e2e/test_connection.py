"""varnoket's connection commands end to end: a test peer plays a Hayes modem on the pty line.

Place Call and Hang up with the speed a CONNECT brings, failed calls, Answer Call with its
echo, the carrier lost when the peer closes, Direct Connection, the log, Quit while
connected, a damaged configuration file and the Parameters menu's speed cycle. The modem's
pauses are real seconds here, so the cases run side by side, each in its own tmux.
"""
import termios
import time

from harness import RESET, SETUP, Peer, Varnoket, run_side_by_side

CONFIG = {"varnoket.cfg": "1 2 1 7 2400 T 5551234"}


# --- helpers --------------------------------------------------------------------------------

def arrival(peer, needle, start=0):
    """When the chunk holding the first byte of `needle` (searched from `start`) was read."""
    at = peer.received.index(needle, start)
    offset = 0
    for t, data in peer.times:
        if offset + len(data) > at:
            return t
        offset += len(data)
    raise AssertionError(f"{needle!r} not in the peer's reads")


def status_is(v, on_off, timeout=10):
    return v.wait_rows(lambda r: r[24][1:4] == on_off, f"status {on_off!r}", timeout)


def state_field(rows):
    return rows[24][25:36]


def place_call(v, peer):
    """Connect, Place Call: the notice and the dial string. Returns where the dial ends."""
    v.keys("M-c")
    v.wait_screen("Place Call")
    v.keys("p")
    v.wait_screen("Dialing")
    return peer.wait_for(b"ATDT5551234\r") + len(b"ATDT5551234\r")


def quit_program(v):
    assert v.quit() == 0


# --- cases ----------------------------------------------------------------------------------

def place_call_connect_and_hang_up(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        v.wait_screen("5551234")  # the number from the configuration file
        assert peer.speed() == (termios.B2400, termios.B2400), peer.speed()
        place_call(v, peer)
        peer.send(b"\r\nCONNECT 1200\r\n")
        status_is(v, " On")
        v.wait_screen("CONNECT 1200")  # the modem's line, shown in the terminal
        peer.wait_speed(termios.B1200)

        mark = len(peer.received)
        v.keys("M-c")
        v.wait_screen("Hang up")
        t_key = time.time()
        v.keys("h")
        v.wait_screen("Hanging up")
        peer.wait_for(b"ATS0=0\r")
        assert peer.received[mark:] == b"+++ATH0\rATS0=0\r", peer.received[mark:]
        t_plus = arrival(peer, b"+++", mark)
        t_ath = arrival(peer, b"ATH0\r", mark)
        t_s0 = arrival(peer, b"ATS0=0\r", mark)
        assert t_plus - t_key >= 0.95, t_plus - t_key
        assert t_ath - t_plus >= 0.95, t_ath - t_plus
        assert t_s0 - t_ath >= 0.95, t_s0 - t_ath
        t_back = peer.wait_speed(termios.B2400)
        assert t_back - t_s0 >= 0.9, t_back - t_s0  # after the last pause
        status_is(v, "Off")

        mark = len(peer.received)
        v.keys("Escape")
        v.wait_screen("Exit to DOS?")
        v.keys("y")
        peer.wait_for(RESET, start=mark)
        assert v.wait_exit() == 0
        assert peer.received[mark:] == RESET, peer.received[mark:]  # no hang-up: not connected
    finally:
        v.close()


def failed_calls_reinitialise_the_modem(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        # The modem reports NO CARRIER.
        end = place_call(v, peer)
        peer.send(b"\r\nNO CARRIER\r\n")
        # The status line is redrawn before the modem is set up again, not only when the
        # menu bar closes two pauses later.
        peer.wait_for(RESET, start=end)
        rows = v.rows()
        assert rows[24][1:4] == "Off", rows[24]
        peer.wait_for(SETUP, start=end)
        assert peer.received[end:] == RESET + SETUP, peer.received[end:]
        v.wait_screen("NO CARRIER")

        # Esc while waiting for the modem's answer.
        v.wait_screen("F10:Menu")
        end = place_call(v, peer)
        v.wait_rows(lambda r: "Dialing" not in "\n".join(r), "the notice closed")
        t_esc = time.time()
        v.keys("Escape")
        peer.wait_for(SETUP, start=end)
        assert peer.received[end:] == RESET + SETUP, peer.received[end:]
        assert arrival(peer, RESET, end) - t_esc < 1.0
        status_is(v, "Off")
        v.wait_screen("F10:Menu")
        quit_program(v)
    finally:
        v.close()


def answer_call_echoes_then_quit_hangs_up(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        mark = len(peer.received)
        v.keys("M-c")
        v.wait_screen("Answer Call")
        v.keys("a")
        v.wait_rows(lambda r: state_field(r) == "Answering  ", "Answering")
        peer.wait_for(b"ATS0=1\r")
        assert peer.received[mark:] == b"ATS0=1\r", peer.received[mark:]
        for _ in range(2):
            peer.send(b"\r\nRING\r\n")
            time.sleep(0.3)
        assert v.rows()[24][1:4] == "Off"
        peer.send(b"\r\nCONNECT 2400\r\n")
        rows = status_is(v, " On")
        assert state_field(rows) == " " * 11, rows[24]

        # What the caller sends comes back to it; Enter here is a new line and CR LF.
        mark = len(peer.received)
        peer.send(b"hello")
        peer.wait_for(b"hello")
        v.wait_screen("hello")
        v.keys("Enter")
        v.keys("k")
        peer.wait_for(b"hello\r\nk")
        assert peer.received[mark:] == b"hello\r\nk", peer.received[mark:]
        rows = v.wait_screen("│k ").split("\n")
        at = next(i for i, r in enumerate(rows) if r.startswith("│hello"))
        assert rows[at + 1].startswith("│k "), rows[at:at + 2]

        # Quit while connected: the hang-up first, with its notice, then the reset.
        mark = len(peer.received)
        v.keys("Escape")
        v.wait_screen("Exit to DOS?")
        v.keys("y")
        v.wait_screen("Hanging up")
        peer.wait_for(RESET, start=mark)
        assert v.wait_exit() == 0
        assert peer.received[mark:] == b"+++ATH0\rATS0=0\r" + RESET, peer.received[mark:]
    finally:
        v.close()


def peer_closing_drops_the_carrier(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        place_call(v, peer)
        peer.send(b"\r\nCONNECT 1200\r\n")
        status_is(v, " On")
        peer.wait_speed(termios.B1200)
        peer.close()
        status_is(v, "Off", timeout=5)
        # The line is hung up: the far end, back at once, sees the end of the hang-up string,
        # and once its pauses are over the port is back at 2400.
        peer = Peer(v.pty_path)
        peer.wait_speed(termios.B2400, timeout=6)
        peer.wait_for(b"ATS0=0\r")
        quit_program(v)
    finally:
        v.close()


def direct_connection(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        time.sleep(1.1)  # the set-up string's pause
        mark = len(peer.received)
        v.keys("M-c")
        v.wait_screen("Direct Connection")
        v.keys("d")
        rows = status_is(v, " On")
        assert rows[24][10:16] == "Direct", rows[24]
        v.keys("h", "i")
        peer.wait_for(b"hi")
        v.wait_screen("│hi ")
        # The carrier is not watched: the far end going away leaves the line up.
        peer.close()
        time.sleep(0.5)
        assert v.rows()[24][1:4] == " On", v.rows()[24]
        peer2 = Peer(v.pty_path)
        v.keys("x")
        peer2.wait_for(b"x")
        assert peer.received[mark:] == b"hi" and peer2.received == b"x", \
            (peer.received[mark:], peer2.received)
        # Shut-down sends no modem string either: each would cost a second's pause (the
        # far end cannot be relied on to read bytes written just before the pty closes).
        v.keys("Escape")
        v.wait_screen("Exit to DOS?")
        t_y = time.time()
        v.keys("y")
        assert v.wait_exit() == 0
        assert time.time() - t_y < 0.9, time.time() - t_y
    finally:
        v.close()


def log_toggle_takes_exactly_what_arrives(binary):
    v = Varnoket(binary, files=dict(CONFIG, **{"varnoket.log": b"old\n"}))
    try:
        peer = v.started_peer()
        time.sleep(1.1)  # the buffer is flushed after the set-up string's pause
        v.keys("M-f")
        v.wait_screen("Log Input On/Off")
        v.keys("l")
        v.wait_rows(lambda r: r[24][17:24] == "Logging", "Logging")
        for c in (b"a", b"b", b"c"):
            peer.send(c)
            time.sleep(0.05)
        v.wait_screen("│abc ")
        v.keys("M-f")
        v.wait_screen("Log Input On/Off")
        v.keys("l")
        v.wait_rows(lambda r: "Logging" not in r[24] and "F10:Menu" in r[24], "logging off")
        peer.send(b"d")
        v.wait_screen("│abcd ")
        assert v.file("varnoket.log") == b"old\nabc", v.file("varnoket.log")
        quit_program(v)
        assert v.file("varnoket.log") == b"old\nabc", v.file("varnoket.log")
    finally:
        v.close()


def damaged_config_and_baud_cycle(binary):
    junk = bytes([0x01, 0xFF, 0x00, 0x7F, 0x80, 0x1A, 0x0D]) + bytes(range(256)) * 4
    v = Varnoket(binary, files={"varnoket.cfg": junk})
    try:
        v.started_peer()
        rows = v.rows()
        assert rows[0].split() == ["File", "Connect", "Parameters", "Editor", "Directory"], rows[0]
        assert rows[24].startswith(" Off Line") and "No Phone #" in rows[24], rows[24]
        v.keys("M-p")
        v.wait_screen("Write Parameters")

        def item(rows, label):
            return next(r[29:61] for r in rows if r[29:61].startswith(label))

        assert item(v.rows(), "Baud Rate:") == "Baud Rate:" + " " * 18 + "2400"
        for value in ("110", "150", "300", "600", "1200", "2400"):
            v.keys("b")
            want = "Baud Rate:" + value.rjust(22)
            rows = v.wait_rows(lambda r: want in "\n".join(r), want)
            assert item(rows, "Baud Rate:") == want
            assert "Write Parameters" in "\n".join(rows)  # the pop-down stays open
        v.keys("Escape")
        v.wait_rows(lambda r: "Write Parameters" not in "\n".join(r), "the menu closed")
        quit_program(v)
    finally:
        v.close()


CASES = [place_call_connect_and_hang_up, failed_calls_reinitialise_the_modem,
         answer_call_echoes_then_quit_hangs_up, peer_closing_drops_the_carrier,
         direct_connection, log_toggle_takes_exactly_what_arrives,
         damaged_config_and_baud_cycle]


def main():
    # Every case waits on the modem's real pauses; they run side by side.
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
