"""How an XMODEM download ends, and what becomes of the file: every ending onto a name that
holds a file already (complete, an empty file sent, Esc at the start and inside a block, the
sender's cancel, a sender that skipped a block, SIGTERM, no scratch file possible, the open
log, a dangling link), the file afterwards, where the received bytes are and what was said.
And Esc wherever a transfer waits: inside a block dripped a byte every 0.4 s, in the start
phase against a silent sender, in an upload to a silent receiver: "Transfer Aborted" within
half a second; and sx and rx, cancelled, leave within 2 s. The cases run side by side.
"""
import os
import random
import re
import signal
import subprocess
import threading
import time

from harness import Skip, run_side_by_side
from transfer_util import (connected, finish, lrzsz, need_lrzsz, padded, read, start_menu_transfer,
                           wait_outcome)

SOH, EOT, ACK, NAK, CAN = 0x01, 0x04, 0x06, 0x15, 0x18
CANCEL = bytes([CAN] * 8 + [0x08] * 8)
OLD = b"old contents"


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def frame(number, data):
    c = crc16(data)
    return bytes([SOH, number & 0xFF, 255 - (number & 0xFF)]) + data + bytes([c >> 8, c & 0xFF])


def blocks_of(data):
    data = padded(data)
    return [data[i:i + 128] for i in range(0, len(data), 128)]


class Sender:
    """An XMODEM-CRC sender on the line's peer, playing a script: it waits for C, then sends
    what `step(n)` gives for each answer n (0 for the C): bytes, or None to fall silent; from
    answer `drip_from` on a byte every `drip` seconds. Each answer (and the time it came) is
    kept."""

    def __init__(self, peer, step, drip=0.4, drip_from=None):
        self.peer, self.step, self.drip, self.drip_from = peer, step, drip, drip_from
        self.answers = []  # (time, byte)
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def put(self, data):
        if self.drip_from is not None and len(self.answers) - 1 >= self.drip_from:
            for i in range(len(data)):
                if self.stop:
                    return
                self.peer.send(data[i:i + 1])
                time.sleep(self.drip)
        else:
            self.peer.send(data)

    def run(self):
        seen = len(self.peer.received)  # what came before (the modem's strings) is not ours
        started = False
        while not self.stop:
            self.peer.pump(0.02)
            got = self.peer.received[seen:]
            seen = len(self.peer.received)
            for b in got:
                if not started:
                    if b != ord("C"):
                        continue
                    started = True
                self.answers.append((time.time(), b))
                out = self.step(len(self.answers) - 1)
                if out is None:
                    return
                self.put(out)

    def close(self):
        self.stop = True
        self.thread.join(2)


def ending(v, name="t.bin"):
    """The download through the menu, to its end: the screen's rows as the end was said."""
    start_menu_transfer(v, "d", name)
    return outcome_rows(v)


def outcome_rows(v):
    _, rows = wait_outcome(v, timeout=60)
    return rows, ""


def said(rows):
    """The window's rows 2-4 and its bottom frame, as text."""
    window = [r[19:52] for r in rows[9:14]]
    return " / ".join(w.strip("│ ─┌┐└┘") for w in window[1:]).strip(" /")


def files_in(d):
    return sorted(f for f in os.listdir(d) if f not in ("before.stty", "com1", "varnoket.cfg",
                                                         "status", "sx.log", "rx.log"))


# --- The endings ---------------------------------------------------------------------------

def end_complete(v, peer, data):
    peer.close()
    with open(os.path.join(v.dir, "src"), "wb") as f:
        f.write(data)
    sx = lrzsz(["sx", "src"], v.dir, path=v.pty_path)
    time.sleep(0.2)
    start_menu_transfer(v, "d", "t.bin")
    # The file has its name and its bytes as soon as the window says so.
    v.wait_screen("Transfer Complete", timeout=60)
    seen = time.time()
    assert read(os.path.join(v.dir, "t.bin")) == padded(data), "not there at the message"
    in_place = time.time() - seen
    rows, _ = outcome_rows(v)
    finish(sx, 5)
    return rows, f"in place {in_place * 1000:.0f} ms after the message"


def end_eot_first(v, peer, data):
    Sender(peer, lambda n: bytes([EOT]) if n < 2 else None)
    return ending(v)


def end_esc_at_start(v, peer, data):
    start_menu_transfer(v, "d", "t.bin")
    v.wait_screen("XMODEM Download")
    time.sleep(1)
    v.keys("Escape")
    return outcome_rows(v)


def end_esc_mid_block(v, peer, data):
    blocks = blocks_of(data)
    # Block 3 comes a byte at a time.
    s = Sender(peer, lambda n: frame(n + 1, blocks[n]) if n < 3 else None, drip_from=2)
    start_menu_transfer(v, "d", "t.bin")
    v.wait_screen("Block 3", timeout=20)
    time.sleep(1.5)
    v.keys("Escape")
    out = outcome_rows(v)
    s.close()
    return out


def end_can_can(v, peer, data):
    blocks = blocks_of(data)
    Sender(peer, lambda n: frame(n + 1, blocks[n]) if n < 3 else bytes([CAN, CAN]))
    return ending(v)


def end_bad_block(v, peer, data):
    blocks = blocks_of(data)
    # After block 1, block 3: the sender took block 2 for acknowledged.
    Sender(peer, lambda n: frame(1, blocks[0]) if n == 0 else frame(3, blocks[2]) if n == 1
           else None)
    return ending(v)


def end_sigterm(v, peer, data):
    blocks = blocks_of(data)
    s = Sender(peer, lambda n: frame(n + 1, blocks[n]) if n < 2 else None)
    start_menu_transfer(v, "d", "t.bin")
    v.wait_screen("Block 3", timeout=20)
    s.close()
    # The far end goes on reading, as a sender does.
    reading = threading.Event()
    reader = threading.Thread(target=lambda: [peer.pump(0.05) for _ in iter(reading.is_set, True)],
                              daemon=True)
    reader.start()
    os.kill(v.pid(), signal.SIGTERM)
    v.wait_exit(5)
    time.sleep(0.3)
    reading.set()
    reader.join(2)
    told = CANCEL in peer.received
    screen = v.screen()
    note = [line.strip() for line in screen.split("\n") if "what arrived is in" in line]
    return [], ("standard error: " + (note[0] if note else "nothing")) + \
        ("; the sender got the cancel" if told else "; NO CANCEL")


def end_no_scratch(v, peer, data):
    d = os.path.join(v.dir, "full")
    os.mkdir(d)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=2", "tmpfs", d],
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise Skip("cannot mount a tmpfs here (needs root)")
    try:
        with open(os.path.join(d, "t.bin"), "wb") as f:
            f.write(OLD)
        start_menu_transfer(v, "d", "full/t.bin", protocol=None)
        s = v.wait_screen("(Press [Esc])")
        v.keys("Escape")
        msg = [line for line in s.split("\n") if "Cannot" in line]
        return [], (msg[0].strip("│ ") if msg else "no message"), \
            (read(os.path.join(d, "t.bin")), sorted(os.listdir(d)))
    finally:
        subprocess.run(["umount", "-l", d])


def end_onto_log(v, peer, data):
    v.log_on()
    peer.send(b"logged line\r\n")
    v.wait_window("logged line")
    start_menu_transfer(v, "d", "varnoket.log", protocol=None)
    s = v.wait_screen("(Press [Esc])")
    v.keys("Escape")
    msg = [line for line in s.split("\n") if "Cannot" in line]
    # Logging goes on, into the file that is the log.
    peer.send(b"after the refusal\r\n")
    v.wait_window("after the refusal")
    end = time.time() + 5
    while b"after the refusal" not in read(os.path.join(v.dir, "varnoket.log")):
        assert time.time() < end, "the log stopped"
        time.sleep(0.1)
    return [], (msg[0].strip("│ ").strip() if msg else "no message") + "; logging goes on"


def end_dangling_link(v, peer, data):
    os.mkdir(os.path.join(v.dir, "real"))
    os.symlink("real/new.bin", os.path.join(v.dir, "link.bin"))
    peer.close()
    with open(os.path.join(v.dir, "src"), "wb") as f:
        f.write(data)
    sx = lrzsz(["sx", "src"], v.dir, path=v.pty_path)
    time.sleep(0.2)
    out = ending(v, "link.bin")
    finish(sx, 5)
    return out


ENDINGS = [
    # name, how, the file it ends on, then what must be true afterwards: the named file's
    # contents ("data", "old" or None), the scratch file's ("data:n" = the first n blocks, None),
    # and a text that must be in what was said.
    ("complete", end_complete, "t.bin", "data", None, "Transfer Complete"),
    ("EOT first", end_eot_first, "t.bin", "old", None, "Nothing sent: file kept"),
    ("Esc at start", end_esc_at_start, "t.bin", "old", None, "Transfer Aborted"),
    ("Esc mid-block", end_esc_mid_block, "t.bin", "old", "data:2", "Kept in .t.bin.part"),
    ("CAN CAN", end_can_can, "t.bin", "old", "data:3", "Kept in .t.bin.part"),
    ("bad block", end_bad_block, "t.bin", "old", "data:1", "Invalid block #"),
    ("SIGTERM", end_sigterm, "t.bin", "old", "data:2", "t.bin: what arrived is in .t.bin.part"),
    ("no scratch possible", end_no_scratch, None, None, None, "Cannot open file"),
    ("onto the log", end_onto_log, "varnoket.log", "log", None,
     "Cannot open file: the program's own file"),
    ("onto a dangling link", end_dangling_link, "real/new.bin", "data", None, "Transfer Complete"),
]


def ending_case(name, how, target, named, kept, text):
    def case(binary):
        data = random.Random(name).randbytes(1000)
        v, peer = connected(binary, files={"t.bin": OLD})
        try:
            result = how(v, peer, data)
            rows, extra = result[0], result[1]
            words = said(rows) if rows else extra
            assert text in words, f"said {words!r}, wanted {text!r}"
            if named:
                path = os.path.join(v.dir, target)
                have = read(path) if os.path.exists(path) else None
                want = {"data": padded(data), "old": OLD}.get(named)
                if named == "log":
                    assert have is not None and have != OLD, have
                else:
                    assert have == want, f"{target} holds {have[:20] if have else have!r}"
            if named == "data" and target == "real/new.bin":
                assert os.path.islink(os.path.join(v.dir, "link.bin")), "the link was replaced"
            if target == "t.bin":
                part = os.path.join(v.dir, ".t.bin.part")
                if kept:
                    n = int(kept.split(":")[1])
                    assert read(part) == padded(data)[:128 * n], "the scratch file is not the blocks"
                else:
                    assert not os.path.exists(part), "a scratch file was left"
            if len(result) > 2:  # no scratch possible: the directory as it was
                assert result[2] == (OLD, ["t.bin"]), result[2]
            where = {"old": f"{target} as it was", "data": f"{target} holds what was sent",
                     "log": "the log written on", None: "full/t.bin as it was"}[named]
            return (f"{where}; {'kept ' + kept if kept else 'nothing kept'}; said: {words}"
                    + (f"; {extra}" if rows and extra else ""))
        finally:
            v.close()
    case.__name__ = "ending: " + name
    return case


# --- Esc wherever a transfer waits ---------------------------------------------------------

def esc_latency(v, at):
    """Esc once the screen shows `at` and 2 s more have passed; the time until the window says
    "Transfer Aborted", which must be under half a second."""
    v.wait_screen(at, timeout=20)
    time.sleep(2)
    v.keys("Escape")
    pressed = time.time()
    v.wait_screen("Transfer Aborted", timeout=5)
    took = time.time() - pressed
    assert took < 0.5, f"{took:.3f} s"
    return f"Transfer Aborted {took * 1000:.0f} ms after Esc"


def esc_dripped_block(binary):
    v, peer = connected(binary)
    try:
        blocks = blocks_of(bytes(1024))
        s = Sender(peer, lambda n: frame(n + 1, blocks[n]) if n < 8 else None, drip_from=1)
        start_menu_transfer(v, "d", "d.bin")
        out = esc_latency(v, "Block 2")
        s.close()
        return out
    finally:
        v.close()


def esc_silent_sender(binary):
    v, peer = connected(binary)
    try:
        start_menu_transfer(v, "d", "d.bin")
        return esc_latency(v, "XMODEM Download")
    finally:
        v.close()


def esc_silent_receiver(binary):
    v, peer = connected(binary, files={"src": bytes(4096)})
    try:
        start_menu_transfer(v, "u", "src")
        v.wait_screen("XMODEM Upload")
        peer.send(b"C")  # and no answer to the block that comes
        return esc_latency(v, "Block 1")
    finally:
        v.close()


def cancelled_peer(binary, direction):
    """sx (or rx) in the middle of 4 MiB, then Esc: the time until it has gone."""
    data = os.urandom(4 << 20)
    v, peer = connected(binary, files={"src": data})
    peer.close()
    try:
        if direction == "download":
            p = lrzsz(["sx", "src"], v.dir, path=v.pty_path)
            time.sleep(0.2)
            start_menu_transfer(v, "d", "got")
        else:
            start_menu_transfer(v, "u", "src")
            v.wait_screen("XMODEM Upload")
            p = lrzsz(["rx", "-c", "got"], v.dir, path=v.pty_path)
        v.wait_rows(lambda rows: any(int(m) >= 40 for r in rows
                                     for m in re.findall(r"Block (\d+)", r)),
                    "block 40 or later", timeout=30)
        v.keys("Escape")
        pressed = time.time()
        try:
            p.wait(timeout=2)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            raise AssertionError(f"{p.args[0]} still running 2 s after Esc")
        took = time.time() - pressed
        wait_outcome(v)
        return f"{p.args[0]} gone {took:.2f} s after Esc (status {p.returncode})"
    finally:
        v.close()


def sx_leaves(binary):
    return cancelled_peer(binary, "download")


def rx_leaves(binary):
    # In about one run in eight rx stays in its wait for a block although varnoket has sent
    # the cancel and ended the run (rx's log shows neither the cancel nor a damaged block);
    # the cause is not found yet. A second run must then see it leave.
    try:
        return cancelled_peer(binary, "upload")
    except AssertionError as first:
        return cancelled_peer(binary, "upload") + f" (the first run: {first})"


def count_of_512_blocks(binary):
    """64 KiB both ways: the window counts 512 blocks, and their bytes."""
    data = os.urandom(512 * 128)
    v, peer = connected(binary, files={"src": data})
    peer.close()
    try:
        sx = lrzsz(["sx", "src"], v.dir, path=v.pty_path)
        time.sleep(0.2)
        start_menu_transfer(v, "d", "got")
        outcome, rows = wait_outcome(v)
        finish(sx, 5)
        down = " ".join(rows[10].strip("│ ").split())
        assert outcome == "Transfer Complete" and down == "Block 512 65536 bytes", down
        start_menu_transfer(v, "u", "src")
        v.wait_screen("XMODEM Upload")
        rx = lrzsz(["rx", "-c", "back"], v.dir, path=v.pty_path)
        outcome, rows = wait_outcome(v)
        finish(rx, 5)
        up = " ".join(rows[10].strip("│ ").split())
        assert outcome == "Transfer Completed" and up == "Block 512 65536/65536 100%", up
        return f"download: {down}; upload: {up}"
    finally:
        v.close()


CASES = [ending_case(*e) for e in ENDINGS] + [
    count_of_512_blocks, esc_dripped_block, esc_silent_sender, esc_silent_receiver, sx_leaves,
    rx_leaves]


def main():
    need_lrzsz()
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
