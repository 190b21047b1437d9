"""Placing calls on the built-in modem where the call cannot be made, or the alias file is odd:
the reason a dial failed is shown on a line of its own before the result, and the program
knows the result at once; an alias file with comments and blanks is read; an alias file that
is a FIFO does not stall Place Call."""
import os
import time

from harness import Varnoket, free_port, run
from test_builtin_modem import EchoServer, call, config, place_call, started


def wait_off_line_after(v, started_at, within):
    """The call attempt is over (Off Line again, no longer Dialing) within `within` seconds."""
    end = started_at + within
    while time.time() < end:
        if "NO CARRIER" in v.window_text() or "BUSY" in v.window_text():
            return time.time() - started_at
        time.sleep(0.05)
    raise AssertionError(f"no result within {within} s:\n{v.screen()}\n{v.status()!r}")


def result_lines(v):
    return [r.strip() for r in v.window_text().split("\n") if r.strip()]


def dial_failures_say_why(binary):
    cases = [
        (f"127.0.0.1:{free_port()}", "connection refused", "BUSY"),
        ("nosuch.invalid:23", "no such host", "NO CARRIER"),
        ("5551234", "no alias for the number 5551234", "NO CARRIER"),
    ]
    for number, reason, result in cases:
        v = Varnoket(binary, with_pty=False, files={"varnoket.cfg": config(number)})
        try:
            started(v, number)
            t0 = time.time()
            place_call(v)
            took = wait_off_line_after(v, t0, 15)
            lines = result_lines(v)
            want_reason = reason if number == "5551234" else f"{number}: {reason}"
            if reason == "no such host" and want_reason not in lines:
                # A machine whose name server cannot be reached says that instead.
                want_reason = f"{number}: the name server does not answer"
            assert lines[-2:] == [want_reason, result], lines
            v.wait_status(" Off", timeout=5)
            print(f"  {number}: {lines[-2]!r} then {lines[-1]!r} after {took:.2f} s")
        finally:
            v.close()


def aliases_with_comments_and_blanks(binary):
    server = EchoServer()
    aliases = ("# the systems we call\n"
               f"\t555-1234  =  127.0.0.1:{server.port}    # the test host\n"
               "555-1234 = 127.0.0.1:1   # a second line for it is never read\n")
    v = Varnoket(binary, with_pty=False,
                 files={"varnoket.cfg": config("555-1234"), "modem.aliases": aliases})
    try:
        started(v, "555-1234")
        call(v, server)
    finally:
        v.close()
        server.close()


def alias_fifo_does_not_stall(binary):
    server = EchoServer()
    number = f"127.0.0.1:{server.port}"
    v = Varnoket(binary, with_pty=False, files={"varnoket.cfg": config(number)})
    try:
        os.mkfifo(os.path.join(v.dir, "modem.aliases"))
        started(v, number)
        t0 = time.time()
        place_call(v)
        v.wait_screen("CONNECT 2400", timeout=5)
        # Place Call's own pauses take some seconds; a FIFO that was opened would stall for ever.
        assert time.time() - t0 < 8, f"Place Call took {time.time() - t0:.1f} s"
        assert server.connected.wait(5)
        v.wait_screen("COM1: modem.aliases is not read: not a regular file")
        # Still responsive: the menus open.
        v.keys("F10")
        v.wait_screen("Direct Connection", timeout=2)
        v.keys("Escape")
    finally:
        v.close()
        server.close()


if __name__ == "__main__":
    run([dial_failures_say_why, aliases_with_comments_and_blanks, alias_fifo_does_not_stall])
