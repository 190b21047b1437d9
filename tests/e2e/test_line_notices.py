"""What the lines tell, on the screen as the user meets it: a serial device that vanishes and
comes back under a direct connection (no CPU spent meanwhile, and varnoket started again on
the same device finds it free), a TCP cable refused, connected and lost, and the built-in
modem asked to answer with no port to answer on."""
import os
import socket
import time

from harness import Varnoket, cpu_ticks, free_port, run
from test_device import socat_pair


def window_text(v):
    """The terminal window's rows run together, so a message wrapped at its edge reads whole."""
    return "".join(r[1:79].ljust(78) for r in v.rows()[1:23])


def wait_text(v, needle, timeout=10):
    end = time.time() + timeout
    while needle not in window_text(v):
        if time.time() > end:
            raise AssertionError(f"the window never showed {needle!r}:\n{v.screen()}")
        time.sleep(0.05)


def device_gone_and_back(binary):
    scratch = f"/tmp/vkn{os.getpid()}"  # short: the notice names the path and fits one row
    with socat_pair(scratch) as pair:
        v = again = None
        try:
            v = Varnoket(binary, env={"VARNOKET_COM1": pair.a}, with_pty=False)
            v.wait_screen("No Phone #")
            v.go_direct()
            pid = v.pid()

            pair.close()  # the adapter is pulled out
            wait_text(v, f"COM1: {pair.a} is gone; it is reopened when it comes back")
            before = cpu_ticks(pid)
            time.sleep(4)  # two tries at reopening fall in here
            spent = cpu_ticks(pid) - before
            assert spent <= 5, f"{spent} clock ticks of CPU in 4 s while the device was gone"
            print(f"  CPU while gone: {spent} ticks in 4 s")

            pair.open()  # plugged in again, under the same name
            wait_text(v, f"COM1: {pair.a} is back", timeout=10)
            assert v.quit() == 0

            # The device is left as others expect it: a new varnoket opens it.
            again = Varnoket(binary, env={"VARNOKET_COM1": pair.a}, with_pty=False)
            again.wait_screen("No Phone #")
            time.sleep(3)  # start-up's modem strings are over: a line error would show by now
            s = again.screen()
            assert "in use" not in s and pair.a not in s, s
        finally:
            for x in (v, again):
                if x:
                    x.close()


def tcp_refused_connected_and_lost(binary):
    port = free_port()
    name = f"tcp:127.0.0.1:{port}"
    v = Varnoket(binary, env={"VARNOKET_COM1": name}, with_pty=False)
    listener = None
    try:
        wait_text(v, f"COM1: {name}: Connection refused (trying again every 3 s)")
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(1)
        listener.settimeout(10)
        conn, _ = listener.accept()
        wait_text(v, f"COM1: {name}: connected")
        conn.close()
        wait_text(v, f"COM1: {name}: connection closed by the peer (trying again every 3 s)")
    finally:
        if listener:
            listener.close()
        v.close()


def answering_without_a_port(binary):
    v = Varnoket(binary, env={"VARNOKET_COM1": "modem"}, with_pty=False)
    try:
        v.wait_screen("No Phone #")
        time.sleep(2.5)  # the modem's set-up strings
        v.keys("M-c")
        v.wait_screen("Answer Call")
        v.keys("a")
        wait_text(v, "COM1: modem cannot be called: it listens on no port", timeout=5)
        wait_text(v, "COM1: start varnoket with VARNOKET_COM1=modem:2323 to answer on port 2323")
    finally:
        v.close()


if __name__ == "__main__":
    run([device_gone_and_back, tcp_refused_connected_and_lost, answering_without_a_port])
