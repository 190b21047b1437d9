"""What a new user met on the line, end to end: a stray XOFF from the far side must not freeze
the program or cut the modem's commands; the last words of a host that hangs up at once are
shown; a port without a line says so; the log grows while it is on and says so when it
cannot be written."""
import os
import shutil
import socket
import subprocess
import threading
import time

from harness import SETUP, Skip, Varnoket, run
from test_connection import CONFIG, place_call, status_is

XOFF = b"\x13"


def stray_xoff_leaves_the_program_answering(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        time.sleep(1.3)  # the set-up string's pause
        peer.send(XOFF)  # line noise: no XON ever follows
        time.sleep(0.2)
        t = time.time()
        v.keys("M-c")
        v.wait_screen("Direct Connection", timeout=2)
        v.keys("d")
        v.wait_screen("Direct", timeout=2)
        v.keys("a", "b", "c")
        v.wait_screen("abc", timeout=2)  # echoed at once; sent when the hold ends
        v.keys("F10")
        v.wait_screen("Place Call", timeout=2)
        v.keys("Escape")
        mark = len(peer.received)
        v.keys("Escape")
        v.wait_screen("Exit to DOS?", timeout=2)
        v.keys("y")
        took = time.time() - t
        assert took < 5, f"menus and quit took {took:.1f} s under a held line"  # not the hold's 10
        # Read while it ends: a pty's master gone takes unread bytes with it.
        end = time.time() + 5
        while not v.exited() and time.time() < end:
            peer.pump(0.02)
        peer.pump(0)
        assert v.wait_exit(5) == 0
        # What was typed under the hold still reaches the far side when the program ends.
        assert peer.received[mark:] == b"abc", (peer.received, mark)
    finally:
        v.close()


def modem_commands_go_whole_after_a_stray_xoff(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        time.sleep(1.3)
        end = place_call(v, peer)
        peer.send(b"\r\nCONNECT 2400\r\n")
        status_is(v, " On")
        peer.send(b"noise" + XOFF)
        time.sleep(0.3)
        mark = len(peer.received)
        v.keys("M-c")
        v.wait_screen("Hang up")
        v.keys("h")
        peer.wait_for(b"ATS0=0\r", 8, start=mark)
        assert peer.received[mark:] == b"+++ATH0\rATS0=0\r", peer.received[mark:]
        status_is(v, "Off")

        peer.send(XOFF)
        mark = len(peer.received)
        v.keys("M-c")
        v.wait_screen("Answer Call")
        v.keys("a")
        peer.wait_for(b"ATS0=1\r", 3, start=mark)
        v.keys("Escape")
        peer.wait_for(SETUP, 8, start=mark)

        peer.send(XOFF)
        mark = len(peer.received)
        v.keys("M-c")
        v.wait_screen("Place Call")
        v.keys("p")
        peer.wait_for(b"ATDT5551234\r", 3, start=mark)
        v.keys("Escape")
        peer.wait_for(SETUP, 8, start=mark)
    finally:
        v.close()


def goodbye_host(message):
    """A TCP host that says `message` to its caller and hangs up at once."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def serve():
        try:
            conn, _ = server.accept()
            conn.sendall(message)
            conn.close()
        except OSError:
            pass
    threading.Thread(target=serve, daemon=True).start()
    return server


def last_words_before_the_hang_up_are_shown(binary):
    server = goodbye_host(b"Sorry, all lines are busy\r\n")
    port = server.getsockname()[1]
    v = Varnoket(binary, with_pty=False, env={"VARNOKET_COM1": "modem"},
                 files={"varnoket.cfg": f"1 2 1 8 2400 T 127.0.0.1:{port}"})
    try:
        v.wait_screen("127.0.0.1")
        time.sleep(2.5)  # the modem's reset and set-up
        v.keys("M-c")
        v.wait_screen("Place Call")
        v.keys("p")
        s = v.wait_screen("NO CARRIER", timeout=15)
        assert "CONNECT" in s and "Sorry, all lines are busy" in s, s
        assert s.index("Sorry") < s.index("NO CARRIER"), s
        status_is(v, "Off")
    finally:
        v.close()
        server.close()


def port_without_a_line_says_so(binary):
    v = Varnoket(binary, files={"varnoket.cfg": "2 2 1 7 2400 T 5551234"})
    try:
        v.wait_screen("F10:Menu")
        time.sleep(2.5)  # start-up's modem strings and their pauses are over
        t = time.time()
        v.keys("M-c")
        v.wait_screen("Place Call")
        v.keys("p")
        v.wait_screen("COM2 has no line", timeout=3)
        assert time.time() - t < 3  # not the minute the modem wait would take
        v.keys("Escape")
        v.keys("M-c")
        v.wait_screen("Answer Call")
        v.keys("a")
        v.wait_screen("COM2 has no line", timeout=3)
        v.keys("Escape")
    finally:
        v.close()


def log_grows_while_logging(binary):
    v = Varnoket(binary, files=CONFIG)
    try:
        peer = v.started_peer()
        time.sleep(1.3)
        v.log_on()
        v.go_direct()
        log = os.path.join(v.dir, "varnoket.log")
        for n in range(3):
            line = f"line {n} of the log\r\n".encode()
            peer.send(line)
            t = time.time()
            while line not in open(log, "rb").read():
                assert time.time() - t < 1.0, f"{line!r} not in the log after a second"
                time.sleep(0.02)
        assert open(log, "rb").read() == b"".join(
            f"line {n} of the log\r\n".encode() for n in range(3))
    finally:
        v.close()


def log_on_a_full_disk_says_so(binary):
    if os.geteuid() != 0 or not shutil.which("mount"):
        raise Skip("mounting a tmpfs needs root")
    mnt = f"/tmp/vk-full-{os.getpid()}"
    os.makedirs(mnt, exist_ok=True)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt],
                      stderr=subprocess.DEVNULL).returncode != 0:
        os.rmdir(mnt)
        raise Skip("cannot mount a tmpfs here")
    v = None
    try:
        # The program runs on the tiny disk, so its log goes there.
        v = Varnoket(binary, files=CONFIG, directory=mnt)
        peer = v.started_peer()
        time.sleep(1.3)
        v.log_on()
        v.go_direct()
        # More than the disk holds, a little at a time: once the error box is up the program
        # reads the line no more, and a blocking sender would wait for ever.
        chunk = (b"y" * 78 + b"\r\n") * 50
        message = "Cannot write varnoket.log: No space left on device"
        end = time.time() + 20
        while message not in v.screen():
            assert time.time() < end, "no message for the full disk:\n" + v.screen()
            try:
                os.write(peer.fd, chunk)
            except BlockingIOError:
                pass
            peer.pump(0.05)
        v.keys("Escape")
        time.sleep(0.3)
        assert "Logging" not in v.rows()[24], v.rows()[24]
    finally:
        if v:
            v.close()
        subprocess.run(["umount", "-l", mnt])
        shutil.rmtree(mnt, ignore_errors=True)


if __name__ == "__main__":
    run([stray_xoff_leaves_the_program_answering, modem_commands_go_whole_after_a_stray_xoff,
         last_words_before_the_hang_up_are_shown, port_without_a_line_says_so,
         log_grows_while_logging, log_on_a_full_disk_says_so])
