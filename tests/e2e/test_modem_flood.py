"""A stranger on the built-in modem: a caller to an answering varnoket (modem:PORT, Connect >
Answer Call) that floods telnet negotiations, each asking for an answer, for 30 s and never
reads one. varnoket's resident memory, sampled each second, stays flat; F10 still opens the
menus at once; the caller that takes nothing is dropped (NO CARRIER); and then a normal
caller is answered and talks."""
import os
import socket
import threading
import time

from harness import Varnoket, cpu_ticks, free_port, run

os.environ.pop("VARNOKET_COM2", None)

FLOOD_SECONDS = 30


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def answer(v):
    v.keys("M-c")
    v.wait_screen("Answer Call")
    v.keys("a")
    v.wait_status("Answering")


class Flooder:
    """DO and WILL TERMINAL-TYPE, which the modem refuses, each refusal an answer to queue."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setblocking(False)
        self.sent = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        burst = b"\xff\xfd\x18\xff\xfb\x18" * 2000
        end = time.time() + FLOOD_SECONDS
        while time.time() < end and not self.stop.is_set():
            try:
                self.sent += self.sock.send(burst)
            except BlockingIOError:
                time.sleep(0.002)  # held back: varnoket reads no more of us
            except OSError:
                return  # dropped

    def close(self):
        self.stop.set()
        self.thread.join()
        self.sock.close()


def flood_then_a_normal_caller(binary):
    port = free_port()
    v = Varnoket(binary, with_pty=False, env={"VARNOKET_COM1": f"modem:{port}"})
    flooder = None
    try:
        v.wait_screen("No Phone #")
        time.sleep(2.5)  # the modem's set-up strings
        pid = v.pid()
        answer(v)
        baseline = rss_kib(pid)
        cpu_before = cpu_ticks(pid)
        flooder = Flooder(port)
        v.wait_screen("CONNECT 2400")
        samples = []
        menu_took = None
        start = time.time()
        dropped_at = None
        while time.time() - start < FLOOD_SECONDS + 8:
            samples.append(rss_kib(pid))
            if menu_took is None and time.time() - start > 10:
                t0 = time.time()
                v.keys("F10")
                v.wait_screen("Direct Connection", timeout=2)
                menu_took = time.time() - t0
                v.keys("Escape")
                v.wait_rows(lambda r: "Direct Connection" not in "\n".join(r), "the menus closed",
                            timeout=5)
            if dropped_at is None and "NO CARRIER" in v.screen():
                dropped_at = time.time() - start
                if samples and time.time() - start > FLOOD_SECONDS:
                    break
            time.sleep(1)
        cpu = cpu_ticks(pid) - cpu_before
        print(f"  VmRSS before the call: {baseline} KiB")
        print(f"  CPU over the flood: {cpu} clock ticks")
        print(f"  VmRSS each second of the flood (KiB): {samples}")
        print(f"  flooder sent {flooder.sent} bytes; F10 answered in {menu_took:.2f} s; "
              f"dropped after {dropped_at} s")
        assert max(samples) - baseline < 4096, f"memory grew by {max(samples) - baseline} KiB"
        assert menu_took is not None and menu_took < 1.0, menu_took
        assert cpu < 300, f"{cpu} clock ticks of CPU: the flood kept the program busy"
        assert dropped_at is not None, "the caller that reads nothing was never dropped"
        v.wait_status(" Off", timeout=10)
        flooder.close()
        flooder = None

        # A caller who plays fair is answered as ever.
        answer(v)
        caller = socket.create_connection(("127.0.0.1", port), timeout=5)
        try:
            end = time.time() + 10
            while v.screen().count("CONNECT 2400") < 2:
                assert time.time() < end, "the second caller was not answered:\n" + v.screen()
                time.sleep(0.05)
            v.wait_status(" On")
            caller.sendall(b"hello after the flood\r")
            v.wait_screen("hello after the flood")
            v.keys("from host")
            got = b""
            caller.settimeout(5)
            while b"from host" not in got:
                got += caller.recv(4096)
            assert b"hello after the flood\r" in got, got  # the answer mode's echo
        finally:
            caller.close()
    finally:
        if flooder:
            flooder.close()
        v.close()


if __name__ == "__main__":
    run([flood_then_a_normal_caller])
