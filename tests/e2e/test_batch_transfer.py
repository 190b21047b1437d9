"""ZMODEM, YMODEM and XMODEM-1K end to end, through the File menu and the terminal's
auto-start, against lrzsz (sz/rz, sb/rb, sx -k/rx) on the far end of the pty: each protocol
both ways with files of 0, 1, 1023, 1024 and 1025 bytes and a large one (8 MiB for ZMODEM,
1 MiB for the block protocols, whose peers take a few milliseconds a block), equal byte for
byte (YMODEM and ZMODEM at their exact size); a batch of three named files; sz typed in the
far end's shell starting the download by itself, and --no-autostart; a sender's names with
directories and a name that is there already; a ZMODEM download broken at half and resumed
with sz -r; Esc stopping sz. The cases run side by side, each with its own varnoket.
"""
import os
import subprocess
import time

from harness import Skip, run_side_by_side
from line_relay import LineRelay
from transfer_util import finish, lrzsz, need_lrzsz, read, start_menu_transfer, test_data
from transfer_util import connected as connected_at

SIZES = [0, 1, 1023, 1024, 1025]
# The line at 115200 baud: lrzsz reads the pty's speed for its own time-outs and garbage
# limits, which at 2400 are too tight for a stream that has just been asked to go back.
CONFIG = {"varnoket.cfg": "1 0 1 8 115200 T "}


def connected(binary, **kw):
    files = {**CONFIG, **kw.pop("files", {})}
    return connected_at(binary, files=files, **kw)


def write_files(directory, sizes, stem="f", large_seed=None):
    """Files of the given sizes in `directory`; returns {name: bytes}."""
    os.makedirs(directory, exist_ok=True)
    out = {}
    for i, n in enumerate(sizes):
        name = f"{stem}{n}"
        data = test_data(n, seed=n + 3)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
        out[name] = data
    return out


def wait_outcome(v, title, timeout=240):
    """The window's final message, and its rows; then waits for the window to close."""
    end = time.time() + timeout
    while True:
        s = v.screen()
        for text in ("Transfer Complete", "Transfer Aborted"):
            if text in s:
                rows = v.rows()
                while title in v.screen():
                    if time.time() > end + 10:
                        raise AssertionError("the window stayed up:\n" + v.screen())
                    time.sleep(0.05)
                return text, "\n".join(rows)
        if time.time() > end:
            raise AssertionError("no outcome on screen:\n" + s)
        time.sleep(0.05)


def same_files(directory, files, padded_to=None):
    for name, data in files.items():
        path = os.path.join(directory, name)
        assert os.path.exists(path), (name, sorted(os.listdir(directory)))
        got = read(path)
        want = data + b"\x1a" * (-len(data) % padded_to) if padded_to else data
        assert got == want, (name, len(got), len(want))


def batch_download(binary, letter, sender, title, sizes):
    """The sender on the far end sends a batch; File > Download into a directory named in
    the field."""
    v, peer = connected(binary)
    try:
        src = os.path.join(v.dir, "remote")
        files = write_files(src, sizes)
        os.mkdir(os.path.join(v.dir, "in"))
        peer.close()
        start_menu_transfer(v, "d", "in", protocol=letter)
        p = lrzsz([sender] + sorted(files), src, path=v.pty_path)
        outcome, rows = wait_outcome(v, title)
        assert outcome == "Transfer Complete", rows
        assert finish(p) == 0
        same_files(os.path.join(v.dir, "in"), files)
        return f"{len(files)} files"
    finally:
        v.close()


def batch_upload(binary, letter, receiver, title, sizes, names):
    """File > Upload of the files the field names; the receiver on the far end."""
    v, peer = connected(binary)
    try:
        files = write_files(v.dir, sizes)
        out = os.path.join(v.dir, "out")
        os.mkdir(out)
        peer.close()
        start_menu_transfer(v, "u", names(files), protocol=letter)
        v.wait_screen(title + " Upload")
        p = lrzsz([receiver], out, path=v.pty_path)
        outcome, rows = wait_outcome(v, title)
        assert outcome == "Transfer Complete", rows
        assert finish(p) == 0
        same_files(out, files)
        return f"{len(files)} files"
    finally:
        v.close()


def zmodem_download(binary):
    return batch_download(binary, "z", "sz", "ZMODEM", SIZES + [8 << 20])


def zmodem_upload(binary):
    """A pattern names the files."""
    return batch_upload(binary, "z", "rz", "ZMODEM", SIZES + [8 << 20], lambda files: "f*")


def ymodem_download(binary):
    return batch_download(binary, "y", "sb", "YMODEM", SIZES + [1 << 20])


def ymodem_upload(binary):
    """Several names separated by blanks."""
    return batch_upload(binary, "y", "rb", "YMODEM", SIZES + [1 << 20],
                        lambda files: " ".join(sorted(files)))


def xmodem1k_download(binary):
    """sx -k, one file at a time; the file keeps the fill of its last block."""
    v, peer = connected(binary)
    try:
        src = os.path.join(v.dir, "remote")
        files = write_files(src, SIZES + [1 << 20])
        peer.close()
        for name in sorted(files):
            sx = lrzsz(["sx", "-k", name], src, path=v.pty_path)
            time.sleep(0.2)
            start_menu_transfer(v, "d", "got-" + name, protocol="1")
            outcome, rows = wait_outcome(v, "XMODEM-1K")
            assert outcome == "Transfer Complete", (name, rows)
            assert finish(sx) == 0
            got = read(os.path.join(v.dir, "got-" + name))
            data = files[name]
            # Whole blocks: 1024 bytes, or 128 for a short end, filled with 1Ah.
            assert got[:len(data)] == data and set(got[len(data):]) <= {0x1A}, name
            assert len(got) - len(data) < 1024, (name, len(got))
        return f"{len(files)} files"
    finally:
        v.close()


def xmodem1k_upload(binary):
    v, peer = connected(binary)
    try:
        files = write_files(v.dir, SIZES + [1 << 20])
        peer.close()
        for name in sorted(files):
            start_menu_transfer(v, "u", name, protocol="1")
            v.wait_screen("XMODEM-1K Upload")
            rx = lrzsz(["rx", "-c", "got-" + name], v.dir, path=v.pty_path)
            outcome, rows = wait_outcome(v, "XMODEM-1K")
            assert outcome == "Transfer Complete", (name, rows)
            assert finish(rx) == 0
            got = read(os.path.join(v.dir, "got-" + name))
            data = files[name]
            assert got[:len(data)] == data and set(got[len(data):]) <= {0x1A}, name
            assert len(got) % 128 == 0 and len(got) - len(data) < 128, (name, len(got))
        return f"{len(files)} files"
    finally:
        v.close()


def far_shell(v, cwd):
    """A shell on the far end of the pty, as a host's login would give."""
    fd = os.open(v.pty_path, os.O_RDWR)
    sh = subprocess.Popen(["bash", "--norc", "--noprofile", "-i"], cwd=cwd, stdin=fd, stdout=fd,
                          stderr=fd, start_new_session=True,
                          env={"PS1": "$ ", "PATH": os.environ["PATH"], "TERM": "dumb"})
    os.close(fd)
    v.wait_window("$ ")
    return sh


def type_line(v, text):
    v.keys("-l", text)
    v.keys("Enter")


def autostart_from_shell(binary):
    """sz typed in the far end's shell: three named files arrive in the current directory;
    what starts the transfer is not shown as text; the shell's prompt comes back."""
    v, peer = connected(binary)
    try:
        src = os.path.join(v.dir, "remote")
        files = write_files(src, [10, 20000, 300000], stem="batch")
        peer.close()
        sh = far_shell(v, src)
        try:
            type_line(v, "sz " + " ".join(sorted(files)))
            outcome, rows = wait_outcome(v, "ZMODEM")
            assert outcome == "Transfer Complete", rows
            same_files(v.dir, files)
            type_line(v, "echo done-$((6*7))")
            v.wait_window("done-42")
            assert "B00000000" not in v.window_text(), v.window_text()
        finally:
            sh.kill()
        return "3 files"
    finally:
        v.close()


def no_autostart(binary):
    """With --no-autostart the start is text, and nothing is stored."""
    v, peer = connected(binary + " --no-autostart")
    try:
        src = os.path.join(v.dir, "remote")
        write_files(src, [100])
        peer.close()
        sz = lrzsz(["sz", "f100"], src, path=v.pty_path)
        v.wait_window("B00000000")
        assert "ZMODEM" not in v.screen()
        sz.kill()
        sz.wait()
        assert not os.path.exists(os.path.join(v.dir, "f100"))
    finally:
        v.close()


def untrusted_names(binary):
    """A name with directories is stored under its last part; one that is there stays, and
    the new file takes the next number, as the window and the log say."""
    v, peer = connected(binary)
    try:
        remote = os.path.join(v.dir, "remote")
        deep = os.path.join(remote, "d1", "d2")
        os.makedirs(deep)
        os.makedirs(os.path.join(remote, "etc"))
        with open(os.path.join(remote, "etc", "x"), "wb") as f:  # ../../etc/x seen from d2
            f.write(b"from the sender")
        files = write_files(deep, [500], stem="y")
        with open(os.path.join(v.dir, "y500"), "wb") as f:
            f.write(b"was there")
        v.log_on()
        peer.close()
        # -f: the names as given, directories and all.
        sz = lrzsz(["sz", "-f", "../../etc/x", "y500"], deep, path=v.pty_path)
        outcome, rows = wait_outcome(v, "ZMODEM")
        assert outcome == "Transfer Complete", rows
        assert "Stored as y500.1" in rows, rows
        assert finish(sz) == 0
        assert read(os.path.join(v.dir, "x")) == b"from the sender"
        assert read(os.path.join(v.dir, "y500")) == b"was there"
        assert read(os.path.join(v.dir, "y500.1")) == files["y500"]
        assert sorted(os.listdir(os.path.join(remote, "etc"))) == ["x"]
        v.keys("M-f")
        v.wait_screen("Log Input")
        v.keys("l")  # the log off, written out
        time.sleep(0.5)
        log = read(os.path.join(v.dir, "varnoket.log"))
        assert b"Stored as x," in log and b"Stored as y500.1" in log, log
    finally:
        v.close()


def resume_after_break(binary):
    """8 MiB from sz through a relay that is closed at about half: the download is left
    aborted, what came kept aside; sz -r then sends only the rest, and the file is whole."""
    v, peer = connected(binary)
    try:
        src = os.path.join(v.dir, "remote")
        files = write_files(src, [8 << 20], stem="big")
        data = files["big8388608"]
        peer.close()
        relay = LineRelay(v.pty_path, max_queue=4096)
        try:
            start_menu_transfer(v, "d", "", protocol="z")
            sz = lrzsz(["sz", "big8388608"], src, fd=relay.far_fd())
            deadline = time.time() + 60
            while relay.to_near.passed < len(data) // 2:
                assert time.time() < deadline, relay.to_near.passed
                time.sleep(0.002)
        finally:
            relay.close()  # the line is gone: sz ends, nothing more arrives
        sz.kill()
        sz.wait()
        v.keys("Escape")
        outcome, rows = wait_outcome(v, "ZMODEM")
        assert outcome == "Transfer Aborted", rows
        assert not os.path.exists(os.path.join(v.dir, "big8388608"))
        kept = os.path.join(v.dir, ".big8388608.part")
        have = os.path.getsize(kept)
        assert 0 < have < len(data) and read(kept) == data[:have], have
        # Again with resume asked: from where the kept file ends.
        relay = LineRelay(v.pty_path, record=True)
        try:
            sz = lrzsz(["sz", "-r", "big8388608"], src, fd=relay.far_fd())
            outcome, rows = wait_outcome(v, "ZMODEM")
            assert outcome == "Transfer Complete", rows
            assert finish(sz) == 0
            carried = relay.to_near.passed
        finally:
            relay.close()
        assert read(os.path.join(v.dir, "big8388608")) == data
        assert not os.path.exists(kept)
        assert carried < len(data) - have + (len(data) - have) // 10, (carried, have)
        return f"{have} bytes kept, {carried} carried on resume"
    finally:
        v.close()


def esc_stops_sz(binary):
    """Esc during a ZMODEM download cancels, and sz leaves within 2 s."""
    v, peer = connected(binary)
    try:
        src = os.path.join(v.dir, "remote")
        write_files(src, [8 << 20], stem="big")
        peer.close()
        relay = LineRelay(v.pty_path, baud=115200)  # slow enough to be stopped midway
        try:
            start_menu_transfer(v, "d", "", protocol="z")
            sz = lrzsz(["sz", "big8388608"], src, fd=relay.far_fd())
            v.wait_screen("K/8192K", timeout=30)
            v.keys("Escape")
            pressed = time.time()
            assert finish(sz, timeout=10) is not None
            left = time.time() - pressed
            outcome, rows = wait_outcome(v, "ZMODEM")
        finally:
            relay.close()
        assert outcome == "Transfer Aborted", rows
        assert left < 2, left
        return f"sz left {left:.2f} s after Esc"
    finally:
        v.close()


CASES = [zmodem_download, zmodem_upload, ymodem_download, ymodem_upload, xmodem1k_download,
         xmodem1k_upload, autostart_from_shell, no_autostart, untrusted_names,
         resume_after_break, esc_stops_sz]


def main():
    need_lrzsz(("sz", "rz", "sb", "rb", "sx", "rx"))
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
