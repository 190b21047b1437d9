"""varnoket's command line as a Linux user types it: the line and its speed as arguments,
flow control off, no modem strings, and a clear message with exit status 2 for a mistake,
the terminal untouched."""
import os
import socket
import subprocess
import termios
import threading
import time

from harness import Peer, Varnoket, run
from test_device import socat_pair


def device_at_115200(binary):
    scratch = f"/tmp/vk-cl-{os.getpid()}"
    with socat_pair(scratch) as pair:
        v = None
        try:
            device = os.path.realpath(pair.a)  # /dev/pts/N, as a user would give it
            peer = Peer(pair.b)
            v = Varnoket(f"{binary} -b 115200 {device}", with_pty=False)
            peer.wait_for(b"AT&C1E0M1S7=60S11=55V1X3S0=0\r")
            fd = os.open(pair.a, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                attrs = termios.tcgetattr(fd)
            finally:
                os.close(fd)
            assert attrs[4] == termios.B115200 and attrs[5] == termios.B115200, attrs[4:6]
            time.sleep(1.3)
            v.go_direct()
            peer.send(b"from the board\r\n")
            v.wait_screen("from the board")
            v.keys("h", "i")
            peer.wait_for(b"hi")
            v.keys("M-p")
            s = v.wait_screen("Baud Rate:")
            assert "115200" in s, s
        finally:
            if v:
                v.close()


def tcp_peer_at_9600(binary):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    got = []

    def serve():
        conn, _ = server.accept()
        conn.sendall(b"hello from tcp\r\n")
        conn.settimeout(10)
        data = b""
        while b"ok" not in data:
            chunk = conn.recv(100)
            if not chunk:
                break
            data += chunk
        got.append(data)
        conn.close()
    threading.Thread(target=serve, daemon=True).start()
    port = server.getsockname()[1]
    # A TCP cable has no modem behind it: --noinit, so no modem string goes to the peer.
    v = Varnoket(f"{binary} -b 9600 --noinit tcp:127.0.0.1:{port}", with_pty=False)
    try:
        v.wait_screen("hello from tcp", timeout=10)
        v.go_direct()
        v.keys("o", "k")
        end = time.time() + 5
        while not got and time.time() < end:
            time.sleep(0.05)
        assert got and b"ok" in got[0], got
        v.keys("M-p")
        assert "9600" in v.wait_screen("Baud Rate:")
    finally:
        v.close()
        server.close()


def built_in_modem_answers_on_its_port(binary):
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    v = Varnoket(f"{binary} modem:{port}", with_pty=False)
    try:
        v.wait_screen("F10:Menu")
        time.sleep(2.5)
        v.keys("M-c")
        v.wait_screen("Answer Call")
        v.keys("a")
        v.wait_screen("Answering")
        caller = socket.create_connection(("127.0.0.1", port), timeout=10)
        v.wait_screen("CONNECT", timeout=15)
        caller.sendall(b"caller here\r\n")
        v.wait_screen("caller here")
        caller.close()
    finally:
        v.close()


def noinit_sends_nothing(binary):
    v = Varnoket(f"{binary} --noinit", env={})
    try:
        peer = Peer(v.pty_path)
        v.wait_screen("F10:Menu")
        peer.pump(2.5)
        assert peer.received == b"", peer.received
        v.keys("M-p")
        v.wait_screen("Write Parameters")
        v.keys("w")
        time.sleep(0.5)
        v.keys("Escape")
        peer.pump(2.5)
        assert peer.received == b"", peer.received
        v.keys("Escape")
        v.wait_screen("Exit to DOS?")
        v.keys("y")
        end = time.time() + 5
        while not v.exited() and time.time() < end:
            peer.pump(0.05)
        assert v.wait_exit() == 0
        assert peer.received == b"", peer.received
    finally:
        v.close()


def flow_off_passes_xon_and_xoff(binary):
    v = Varnoket(f"{binary} -f n")
    try:
        peer = v.settled_peer()
        v.log_on()
        v.go_direct()
        peer.send(b"a\x11b\x13c\r\n")
        v.wait_screen("a\u25c4b")
        row = next(r for r in v.rows() if "a\u25c4b" in r)
        assert "a\u25c4b\u203cc" in row, repr(row[:8])  # CP437 glyphs of 11h and 13h
        log = os.path.join(v.dir, "varnoket.log")
        end = time.time() + 2
        while b"c" not in open(log, "rb").read() and time.time() < end:
            time.sleep(0.05)
        assert open(log, "rb").read() == b"a\x11b\x13c\r\n", open(log, "rb").read()
        v.keys("x")
        peer.wait_for(b"x")  # sending was not held by the 13h
    finally:
        v.close()


BAD = [
    (["-b"], "varnoket: -b needs a value"),
    (["-b", "0"], "varnoket: 0 is not a line speed (50 to 4000000"),
    (["-b", "-1"], "varnoket: -1 is not a line speed (50 to 4000000"),
    (["-b", "4000001"], "varnoket: 4000001 is not a line speed (50 to 4000000"),
    (["-b", "fast"], "varnoket: fast is not a line speed (50 to 4000000"),
    (["-f", "s"], "varnoket: -f takes x (XON/XOFF), h (RTS/CTS) or n (none), not s"),
    (["--line", "9N1"], "varnoket: --line takes data bits (5-8)"),
    (["--com3", "x"], "varnoket: unknown option --com3"),
    (["/dev/null", "modem"], "varnoket: one LINE only"),
    (["/dev/no-such-tty"], "varnoket: /dev/no-such-tty: no such device"),
]


def mistakes_are_one_line_and_status_2(binary):
    for args, message in BAD:
        r = subprocess.run([binary] + args, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=5)
        err = r.stderr.decode()
        assert r.returncode == 2, (args, r.returncode, err)
        assert err.startswith(message) and err.count("\n") == 1, (args, err)
        assert r.stdout == b"", (args, r.stdout)
    # In a terminal: the mode as it was, nothing drawn.
    v = Varnoket(f"{binary} -b 4000001", with_pty=False)
    try:
        assert v.wait_exit() == 2
        assert v.file("before.stty") == v.file("after.stty")
        assert "not a line speed" in v.screen()
    finally:
        v.close()


if __name__ == "__main__":
    run([device_at_115200, tcp_peer_at_9600, built_in_modem_answers_on_its_port,
         noinit_sends_nothing, flow_off_passes_xon_and_xoff, mistakes_are_one_line_and_status_2])
