"""varnoket on its built-in modem (VARNOKET_COM1 unset, or modem:PORT) against TCP peers the
tests run on 127.0.0.1: placing a call, the remote hanging up, dialling by alias, answering."""
import os
import socket
import threading
import time

from harness import Skip, Varnoket, free_port, run

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The built-in modem is what a new user gets: nothing may set COM1 for these programs.
os.environ.pop("VARNOKET_COM1", None)
os.environ.pop("VARNOKET_COM2", None)


class EchoServer:
    """Accepts one caller on a free port and sends back what it receives, until told to hang up."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.received = b""
        self.connected = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            self.conn, _ = self.listener.accept()
        except OSError:
            return
        self.connected.set()
        while True:
            try:
                data = self.conn.recv(4096)
            except OSError:
                return
            if not data:
                return
            self.received += data
            try:
                self.conn.sendall(data)
            except OSError:
                return

    def hang_up(self):
        self.conn.shutdown(socket.SHUT_RDWR)
        self.conn.close()

    def close(self):
        self.listener.close()
        if self.conn:
            try:
                self.conn.close()
            except OSError:
                pass


def config(number):
    # port, parity, stop bits, data bits, speed, dial mode, phone number
    return f"1 2 1 7 2400 T {number}"


def started(v, number):
    """Waits until start-up is over (the modem's set-up strings take their pauses)."""
    v.wait_screen(number[:14])  # the status line shows 14 characters of it
    time.sleep(2.5)
    text = v.window_text().strip()
    # Nothing about a missing device, no modem reply to the set-up strings.
    assert text == "", text


def place_call(v):
    v.keys("M-c")
    v.wait_screen("Place Call")
    v.keys("p")


def call(v, server):
    """Place Call, until the server has its caller and the status line says On."""
    place_call(v)
    v.wait_screen("CONNECT 2400", timeout=15)
    assert server.connected.wait(5), "the call never reached the server"
    v.wait_status(" On")


def call_echo_and_remote_hang_up(binary):
    server = EchoServer()
    number = f"127.0.0.1:{server.port}"
    v = Varnoket(binary, with_pty=False, files={"varnoket.cfg": config(number)})
    try:
        started(v, number)
        assert v.status().startswith(" Off Line"), v.status()
        call(v, server)
        v.keys("echo me")
        v.keys("Enter")
        v.wait_screen("echo me")
        end = time.time() + 5
        while server.received != b"echo me\r\n" and time.time() < end:
            time.sleep(0.05)
        assert server.received == b"echo me\r\n", server.received
        # Not echoed locally: once by the server only.
        assert v.window_text().count("echo me") == 1, v.window_text()

        server.hang_up()
        v.wait_status(" Off", timeout=15)
        v.wait_screen("NO CARRIER")
        assert v.window_text().count("NO CARRIER") == 1, v.window_text()
        # Hung up: typed keys go nowhere now.
        v.keys("after")
        time.sleep(0.5)
        assert "after" not in v.window_text()
    finally:
        v.close()
        server.close()


def readme_command_places_a_call(binary):
    """./scripts/run, as the README starts varnoket: it builds, then runs build/varnoket/varnoket.
    Only where that is the program under test, so that its build has nothing left to do."""
    script = os.path.join(REPO, "scripts", "run")
    built = os.path.join(REPO, "build", "varnoket", "varnoket")
    if not os.path.exists(built) or not os.path.samefile(built, binary):
        raise Skip(f"the program under test is not {built}")
    # The build's own type, so that the script's configure step changes nothing.
    with open(os.path.join(REPO, "build", "CMakeCache.txt")) as f:
        build_type = next((line.split("=", 1)[1].strip() for line in f
                           if line.startswith("CMAKE_BUILD_TYPE:")), "")
    server = EchoServer()
    number = f"127.0.0.1:{server.port}"
    v = Varnoket(script, with_pty=False, files={"varnoket.cfg": config(number)},
                 env={"BUILD_TYPE": build_type})
    try:
        v.wait_screen(number[:14], timeout=90)  # a stale build is brought up to date first
        time.sleep(2.5)
        assert v.window_text().strip() == "", v.window_text()
        call(v, server)
    finally:
        v.close()
        server.close()


def call_by_alias(binary):
    server = EchoServer()
    aliases = f"# test systems\n5551234=127.0.0.1:{server.port}\n"
    v = Varnoket(binary, with_pty=False,
                 files={"varnoket.cfg": config("5551234"), "modem.aliases": aliases})
    try:
        started(v, "5551234")
        call(v, server)
        v.keys("via alias")
        v.wait_screen("via alias")
    finally:
        v.close()
        server.close()


def answer_call(binary):
    port = free_port()
    v = Varnoket(binary, with_pty=False, env={"VARNOKET_COM1": f"modem:{port}"})
    try:
        started(v, "No Phone #")
        v.keys("M-c")
        v.wait_screen("Answer Call")
        v.keys("a")
        v.wait_status("Answering")
        time.sleep(0.5)
        caller = socket.create_connection(("127.0.0.1", port), timeout=5)
        try:
            v.wait_screen("RING")
            v.wait_screen("CONNECT 2400")
            v.wait_status(" On")
            text = v.window_text()
            assert text.index("RING") < text.index("CONNECT 2400"), text
            caller.sendall(b"hello host\r")
            v.wait_screen("hello host")
            got = b""
            caller.settimeout(5)
            while b"hello host\r" not in got:
                got += caller.recv(4096)
            # Answer mode echoes what the caller sends, exactly.
            assert got == b"hello host\r", got
            v.keys("from host")
            v.wait_screen("from host")
            while b"from host" not in got:
                got += caller.recv(4096)
        finally:
            caller.close()
        v.wait_status(" Off", timeout=15)
        assert v.window_text().count("NO CARRIER") == 1, v.window_text()
    finally:
        v.close()


if __name__ == "__main__":
    run([call_echo_and_remote_hang_up, call_by_alias, answer_call, readme_command_places_a_call])
