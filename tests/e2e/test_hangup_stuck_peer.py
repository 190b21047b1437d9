"""Hang up against a caller that never reads: the caller floods text, which an answering
varnoket echoes back until the way to the caller is full and the modem takes no more from us,
so the hang-up string cannot reach it. The hang-up must still really happen (the string, then
DTR, then the connection closed by the program itself), the caller's connection must end, and
the status line must say Off Line only once it has."""
import socket
import threading
import time

from harness import Varnoket, free_port, run
from test_modem_flood import answer


def hang_up_reaches_a_caller_that_never_reads(binary):
    port = free_port()
    v = Varnoket(f"{binary} modem:{port}", with_pty=False)
    caller = None
    try:
        v.wait_screen("F10:Menu")
        time.sleep(2.5)  # the modem's reset and set-up
        answer(v)
        caller = socket.create_connection(("127.0.0.1", port), timeout=10)
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        v.wait_status(" On Line", timeout=15)
        # Text that comes back: the caller never reads it, so our echo fills every queue.
        stop = threading.Event()

        def flood():
            chunk = b"x" * 1000 + b"\r\n"
            caller.settimeout(0.2)
            while not stop.is_set():
                try:
                    caller.send(chunk)
                except (socket.timeout, BlockingIOError):
                    pass
                except OSError:
                    return
        t = threading.Thread(target=flood, daemon=True)
        t.start()
        time.sleep(4)
        stop.set()
        t.join()
        v.keys("M-c")
        v.wait_screen("Hang up")
        began = time.time()
        v.keys("h")
        # The caller's connection ends: reading it, past what is queued, gives end of file or
        # a reset.
        caller.settimeout(1)
        ended = False
        end = time.time() + 40
        while time.time() < end and not ended:
            try:
                if caller.recv(1 << 20) == b"":
                    ended = True
            except socket.timeout:
                pass
            except OSError:
                ended = True
        assert ended, "the call is still up after the hang-up"
        v.wait_status("Off Line", timeout=20)
        took = time.time() - began
        assert took < 30, f"the hang-up took {took:.1f} s"
    finally:
        if caller:
            caller.close()
        v.close()


if __name__ == "__main__":
    run([hang_up_reaches_a_caller_that_never_reads])
