"""ZMODEM and YMODEM through the built-in modem, against lrzsz on a host the test runs on the
loopback: varnoket places the call, and the host runs sz/rz or sb/rb on it, the connection
itself their standard input and output (raw TCP), or behind a small telnet server that
negotiates BINARY both ways, doubles IAC and relays to them. On both wires, at line speeds
from 2400 to 115200: a ZMODEM download started by sz itself and one from the File menu, a
ZMODEM upload, YMODEM both ways; two of them on a telnet that refuses BINARY (CR NUL then),
two on the telnet port with a server that only answers varnoket's own offers. Files of 0 and
1025 bytes and one of 3 MiB, thick with FFh, CR, NUL and '+' (IAC, CR NUL and the modem's
escape), equal byte for byte. The host hangs up once its program has ended, as a login's end
does. A host that hangs up after half the bytes leaves the run "Carrier lost", a download's
named file untouched and what came kept aside, and an upload's "A/" (the modem's repeat of
its dial) does not call again. The cases run side by side, each with its own varnoket.
"""
import os
import random
import select
import socket
import threading
import time

from harness import Skip, Varnoket, run_side_by_side
from test_batch_transfer import same_files, wait_outcome
from test_builtin_modem import place_call, started
from transfer_util import finish, lrzsz, need_lrzsz, read, start_menu_transfer, test_data

BIG = 3 << 20
SIZES = [0, 1025, BIG]


def config(speed, number):
    """COM1 (the built-in modem), 8N1 at `speed`, the host's address as the phone number."""
    return {"varnoket.cfg": f"1 0 1 8 {speed} T {number}"}


# Input byte values from 0 up, taken in these runs, become the byte named: about half of all.
HAZARDS = [(0xFF, 48), (0x0D, 32), (0x00, 24), (0x0A, 8), (ord("+"), 16)]


def hazardous(data):
    """`data` with about half its bytes made FFh, CR, NUL, LF or '+': telnet's IAC and CR NUL,
    and the modem's escape character, all through the file."""
    table, at = bytearray(range(256)), 0
    for byte, count in HAZARDS:
        table[at:at + count] = bytes([byte]) * count
        at += count
    return data.translate(bytes(table))


def write_files(directory, sizes=SIZES):
    """The case's files in `directory`, as {name: bytes}."""
    os.makedirs(directory, exist_ok=True)
    out = {}
    for n in sizes:
        name = f"f{n}"
        out[name] = hazardous(test_data(n, seed=n + 5))
        with open(os.path.join(directory, name), "wb") as f:
            f.write(out[name])
    return out


# --- Telnet -----------------------------------------------------------------------------------

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31


class TelnetServer:
    """The server side of a telnet connection, as a typical host's: it offers to echo and to
    suppress go-aheads, asks for the terminal's type and size and, with `binary`, for BINARY
    both ways (without, it refuses BINARY). Strict in BINARY: a CR NUL then is two bytes of
    data, whichever way it goes; outside it, a bare CR travels as CR NUL. Without `offers` it
    only answers: BINARY is then on only if the client asks for it. What it has to say to
    the client collects in `out`."""

    def __init__(self, binary=True, offers=True):
        # What we do when asked, and what we let the client do.
        self.ours = {ECHO, SGA} | ({BINARY} if binary else set())
        self.theirs = {SGA, NAWS} | ({BINARY} if binary else set())
        self.us, self.him = {}, {}  # option -> "asked", "yes", "no" or "refused"
        self.window = None          # (columns, rows), from NAWS
        self.settled = threading.Event()  # BINARY agreed or refused, both ways
        self.state, self.command, self.sub = "data", 0, bytearray()
        self.after_cr = False
        self.out = bytearray()
        asks = [(WILL, ECHO), (WILL, SGA), (DO, TTYPE), (DO, NAWS)]
        if binary:
            asks += [(WILL, BINARY), (DO, BINARY)]
        for command, option in asks if offers else []:
            (self.us if command == WILL else self.him)[option] = "asked"
            self.out += bytes([IAC, command, option])

    def binary(self):
        return self.us.get(BINARY) == "yes", self.him.get(BINARY) == "yes"

    # Negotiation, the plain form of RFC 1143's: answer a change once, never an agreement.
    def _negotiate(self, command, option):
        asked_of_us = command in (DO, DONT)
        table = self.us if asked_of_us else self.him
        allowed = self.ours if asked_of_us else self.theirs
        yes, no = (WILL, WONT) if asked_of_us else (DO, DONT)
        was = table.get(option, "no")
        if command in (DO, WILL):
            if option in allowed:
                if was in ("no", "refused"):
                    self.out += bytes([IAC, yes, option])
                table[option] = "yes"
            elif was != "refused":
                self.out += bytes([IAC, no, option])
                table[option] = "refused"
        else:
            if was == "yes":
                self.out += bytes([IAC, no, option])
            table[option] = "no"
        if all(t.get(BINARY) in ("yes", "refused") for t in (self.us, self.him)):
            self.settled.set()

    def _subnegotiation(self, sub):
        if len(sub) == 5 and sub[0] == NAWS:
            self.window = (sub[1] << 8 | sub[2], sub[3] << 8 | sub[4])

    def from_client(self, data):
        """The data in what the client sent; its commands are taken."""
        out = bytearray()
        i = 0
        while i < len(data):
            if self.state == "data":
                j = data.find(b"\xff", i)
                out += self._cr_nul(data[i:len(data) if j < 0 else j])
                if j < 0:
                    break
                self.state, i = "iac", j + 1
                continue
            b = data[i]
            i += 1
            if self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.after_cr = False
                    self.state = "data"
                elif b in (DO, DONT, WILL, WONT):
                    self.command, self.state = b, "option"
                elif b == SB:
                    self.sub.clear()
                    self.state = "sub"
                else:  # NOP, GA, AYT, ...
                    self.state = "data"
            elif self.state == "option":
                self._negotiate(self.command, b)
                self.state = "data"
            elif self.state == "sub":
                if b == IAC:
                    self.state = "sub-iac"
                else:
                    self.sub.append(b)
            elif self.state == "sub-iac":
                if b == SE:
                    self._subnegotiation(bytes(self.sub))
                    self.state = "data"
                else:
                    self.sub.append(b)
                    self.state = "sub"
        return bytes(out)

    def _cr_nul(self, chunk):
        """Outside BINARY a bare CR comes as CR NUL; inside, every byte is data."""
        if not chunk or self.him.get(BINARY) == "yes":
            return chunk
        if self.after_cr and chunk[0] == 0:
            chunk = chunk[1:]
        self.after_cr = chunk.endswith(b"\r")
        return chunk.replace(b"\r\x00", b"\r")

    def to_client(self, data):
        data = data.replace(b"\xff", b"\xff\xff")
        if self.us.get(BINARY) != "yes":
            data = data.replace(b"\r", b"\r\x00").replace(b"\r\x00\n", b"\r\n")
        return data



class Relay:
    """Between a host's connection and `program` (a socketpair's end for lrzsz), through a
    TelnetServer or as it is; with `cut_after` it hangs up once that many bytes have passed,
    either way. It hangs up too once the program has ended and all it said is out."""

    def __init__(self, conn, telnet=None, cut_after=None):
        self.conn, self.telnet, self.cut_after = conn, telnet, cut_after
        self.relay_end, self.program = socket.socketpair()
        self.passed = 0
        threading.Thread(target=self._run, daemon=True).start()

    def _pass(self, sock, queue):
        n = sock.send(queue)
        del queue[:n]
        self.passed += n

    def _run(self):
        to_program, to_client = bytearray(), bytearray()
        program_open = True
        try:
            while self.cut_after is None or self.passed < self.cut_after:
                if self.telnet:
                    to_client += self.telnet.out
                    self.telnet.out.clear()
                want_w = ([self.conn] if to_client else []) + (
                    [self.relay_end] if to_program else [])
                want_r = [self.conn] + ([self.relay_end] if program_open else [])
                r, w, _ = select.select(want_r, want_w, [], 0.5)
                if self.conn in r:
                    data = self.conn.recv(65536)
                    if not data:
                        return  # the caller hung up: lrzsz's input ends
                    to_program += self.telnet.from_client(data) if self.telnet else data
                if self.relay_end in r:
                    data = self.relay_end.recv(65536)
                    if data:
                        to_client += self.telnet.to_client(data) if self.telnet else data
                    else:
                        program_open = False
                if self.conn in w:
                    self._pass(self.conn, to_client)
                if self.relay_end in w and to_program:
                    self._pass(self.relay_end, to_program)
                if not program_open and not to_client:
                    return
        except OSError:
            return
        finally:
            self.relay_end.close()
            try:
                self.conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Wire:
    """How a host speaks: raw TCP, or telnet with or without BINARY; on the telnet port
    (dialled by its address alone), a telnet that only answers the client's offers."""

    def __init__(self, name, telnet=False, binary=True, telnet_port=False):
        self.name, self.telnet, self.binary, self.telnet_port = name, telnet, binary, telnet_port


RAW = Wire("raw")
TELNET = Wire("telnet", telnet=True)
TEXT_TELNET = Wire("text_telnet", telnet=True, binary=False)
TELNET_PORT = Wire("telnet_port", telnet=True, telnet_port=True)


class Host:
    """A host on the loopback for one call. It takes varnoket's call and, when told, runs an
    lrzsz program on it; once the program has ended it hangs up. A raw host gives the program
    the connection itself, unless it is to hang up after `cut_after` bytes."""

    def __init__(self, wire, cut_after=None):
        self.wire, self.cut_after = wire, cut_after
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if wire.telnet_port:
            # Port 23 on an address of the loopback's own, as other tests may hold one.
            address = f"127.{random.randrange(1, 255)}.{random.randrange(1, 255)}.23"
            try:
                self.listener.bind((address, 23))
            except OSError as e:
                self.listener.close()
                raise Skip(f"cannot listen on {address} port 23: {e.strerror}")
            self.number = address
        else:
            self.listener.bind(("127.0.0.1", 0))
            self.number = f"127.0.0.1:{self.listener.getsockname()[1]}"
        self.listener.listen(1)
        self.conn = self.telnet = self.relay = None
        self.connected = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        try:
            self.conn, _ = self.listener.accept()
        except OSError:
            return
        if self.wire.telnet:
            self.telnet = TelnetServer(self.wire.binary, offers=not self.wire.telnet_port)
        if self.telnet or self.cut_after:
            self.relay = Relay(self.conn, self.telnet, self.cut_after)
        self.connected.set()

    def start(self, args, cwd):
        """The program on the call, its messages in cwd/PROGRAM.log."""
        assert self.connected.wait(10), "the call never reached the host"
        if not self.relay:
            p = lrzsz(args, cwd, fd=self.conn.fileno())
            threading.Thread(target=self._hang_up_after, args=(p,), daemon=True).start()
            return p
        t = self.telnet
        if t:
            assert t.settled.wait(10), f"telnet never settled BINARY: {t.us} {t.him}"
            assert t.binary() == (self.wire.binary,) * 2, (t.us, t.him)
        p = lrzsz(args, cwd, fd=self.relay.program.fileno())
        self.relay.program.close()  # lrzsz holds it now: its end is the relay's EOF
        return p

    def _hang_up_after(self, p):
        p.wait()
        self.hang_up()

    def called_again(self):
        """Whether a second call has come (the listener queues it unanswered)."""
        self.listener.setblocking(False)
        try:
            self.listener.accept()[0].close()
            return True
        except BlockingIOError:
            return False

    def hang_up(self):
        """The connection goes, whoever else holds it (lrzsz on a raw call)."""
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def close(self):
        self.listener.close()
        if self.conn:
            self.hang_up()
            self.conn.close()


def called(binary, host, speed):
    """varnoket started, its call to `host` placed and up."""
    v = Varnoket(binary, with_pty=False, files=config(speed, host.number))
    try:
        started(v, host.number)
        place_call(v)
        v.wait_screen(f"CONNECT {speed}", timeout=15)
        assert host.connected.wait(5), "the call never reached the host"
        v.wait_status(" On")
        return v
    except Exception:
        v.close()
        raise


# --- The transfers ------------------------------------------------------------------------

def completed(v, host, args, cwd, title):
    """lrzsz's `args` on the host: the transfer is complete, the program has ended well, and
    its hang-up has ended the call. The seconds until the outcome showed."""
    start = time.time()
    p = host.start(args, cwd)
    outcome, rows = wait_outcome(v, title)
    seconds = time.time() - start
    assert outcome == "Transfer Complete", rows
    assert finish(p) == 0
    v.wait_status(" Off", timeout=15)
    return seconds


def download(v, host, program, title, menu_letter=None):
    """The host's sender sends the files; with a menu letter File > Download is waiting
    for it, into a directory, else the sender's start begins the download by itself."""
    src = os.path.join(v.dir, "remote")
    files = write_files(src)
    into = v.dir
    if menu_letter:
        into = os.path.join(v.dir, "in")
        os.mkdir(into)
        start_menu_transfer(v, "d", "in", protocol=menu_letter)
    seconds = completed(v, host, [program] + sorted(files), src, title)
    same_files(into, files)
    return f"{len(files)} files in {seconds:.1f} s"


def upload(v, host, program, title, letter):
    """File > Upload of the files; the host's receiver takes them."""
    files = write_files(v.dir)
    out = os.path.join(v.dir, "out")
    os.mkdir(out)
    start_menu_transfer(v, "u", " ".join(sorted(files)), protocol=letter)
    v.wait_screen(title + " Upload")
    seconds = completed(v, host, [program], out, title)
    same_files(out, files)
    return f"{len(files)} files in {seconds:.1f} s"


TRANSFERS = [
    # name, what happens on the call
    ("zmodem_autostart", lambda v, h: download(v, h, "sz", "ZMODEM")),
    ("zmodem_download", lambda v, h: download(v, h, "sz", "ZMODEM", menu_letter="z")),
    ("zmodem_upload", lambda v, h: upload(v, h, "rz", "ZMODEM", "z")),
    ("ymodem_download", lambda v, h: download(v, h, "sb", "YMODEM", menu_letter="y")),
    ("ymodem_upload", lambda v, h: upload(v, h, "rb", "YMODEM", "y")),
]


# --- A host that hangs up at half ----------------------------------------------------------

def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def cut_download(v, host, program, letter, title):
    """The named file is not made; what came is kept in its scratch file."""
    src = os.path.join(v.dir, "remote")
    files = write_files(src, [BIG])
    data = files[f"f{BIG}"]
    start_menu_transfer(v, "d", "", protocol=letter)
    finish(host.start([program, f"f{BIG}"], src), timeout=60)
    outcome, rows = wait_outcome(v, title, timeout=60)
    assert outcome == "Transfer Aborted" and "Carrier lost" in rows, rows
    assert not os.path.exists(os.path.join(v.dir, f"f{BIG}"))
    part = os.path.join(v.dir, f".f{BIG}.part")
    have = size_of(part)
    assert 0 < have < len(data) and read(part) == data[:have], have
    v.wait_status(" Off", timeout=15)
    return f"{have} bytes kept"


def cut_upload(v, host, program, letter, title):
    """The file is "A/" over and over, the modem's repeat of its last command line (the
    dial): what the sender sends on after the hang-up must not call the host again."""
    with open(os.path.join(v.dir, f"f{BIG}"), "wb") as f:
        f.write(b"A/" * (BIG // 2))
    out = os.path.join(v.dir, "out")
    os.mkdir(out)
    start_menu_transfer(v, "u", f"f{BIG}", protocol=letter)
    v.wait_screen(title + " Upload")
    finish(host.start([program], out), timeout=60)
    outcome, rows = wait_outcome(v, title, timeout=60)
    assert outcome == "Transfer Aborted" and "Carrier lost" in rows, rows
    v.wait_status(" Off", timeout=15)
    return "aborted"


CUTS = [
    # name, wire, what happens on the call
    ("zmodem_download_cut", RAW, lambda v, h: cut_download(v, h, "sz", "z", "ZMODEM")),
    ("zmodem_upload_cut", TELNET, lambda v, h: cut_upload(v, h, "rz", "z", "ZMODEM")),
    ("ymodem_download_cut", TELNET, lambda v, h: cut_download(v, h, "sb", "y", "YMODEM")),
    ("ymodem_upload_cut", RAW, lambda v, h: cut_upload(v, h, "rb", "y", "YMODEM")),
]


def on_call(name, wire, run, speed=115200, cut_after=None):
    """A case: varnoket calls a host of its own at `speed`, and `run` says what happens on
    the call. The host is called once only."""
    def case(binary):
        host = Host(wire, cut_after)
        v = None
        try:
            v = called(binary, host, speed)
            note = run(v, host)
            assert not host.called_again(), "the host was called again"
            return f"{speed} baud, {note}"
        finally:
            if v:
                v.close()
            host.close()
    case.__name__ = f"{wire.name}_{name}"
    return case


# Each transfer on both wires, at a different speed on each; two each on a telnet that
# refuses BINARY and on the telnet port.
SPEEDS = [2400, 9600, 38400, 57600, 115200]
TRANSFER = dict(TRANSFERS)
CASES = ([on_call(name, RAW, run, speed) for (name, run), speed in zip(TRANSFERS, SPEEDS)] +
         [on_call(name, TELNET, run, speed)
          for (name, run), speed in zip(TRANSFERS, reversed(SPEEDS))] +
         [on_call(name, TEXT_TELNET, TRANSFER[name]) for name in ("zmodem_download",
                                                                  "ymodem_upload")] +
         [on_call(name, TELNET_PORT, TRANSFER[name]) for name in ("zmodem_upload",
                                                                  "ymodem_download")] +
         [on_call(name, wire, run, cut_after=BIG // 2) for name, wire, run in CUTS])


def main():
    need_lrzsz(("sz", "rz", "sb", "rb"))
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
