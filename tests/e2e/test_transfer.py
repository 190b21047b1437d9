"""File transfers end to end, through the File menu, against lrzsz's sx and rx on the far end
of the pty: downloads from sx in CRC mode and (with a relay that keeps the C's from sx) in
checksum mode, uploads to rx -c and to rx, files of 0, 128, 200 bytes and 1 MiB; ASCII both
ways; Esc; and bad input: names that cannot be opened, a directory, a 64-character name, a
download onto a full disk. The cases run side by side, each with its own varnoket.
"""
import os
import subprocess
import time

from line_relay import LineRelay
from harness import Skip, run_side_by_side
from transfer_util import (connected, finish, lrzsz, need_lrzsz, padded, read, start_menu_transfer,
                           test_data, wait_outcome)

SIZES = [0, 128, 200, 1 << 20]


def download_from_sx_crc(binary):
    v, peer = connected(binary)
    try:
        for n in SIZES:
            name = f"d{n}.bin"
            src = os.path.join(v.dir, f"src{n}")
            data = test_data(n)
            with open(src, "wb") as f:
                f.write(data)
            sx = lrzsz(["sx", src], v.dir, path=v.pty_path)
            time.sleep(0.2)
            start_menu_transfer(v, "d", name)
            outcome, rows = wait_outcome(v)
            assert outcome == "Transfer Complete", (n, "\n".join(rows))
            assert finish(sx) == 0, n
            if n:
                assert "XMODEM Download (CRC)" in "\n".join(rows), rows
            assert read(os.path.join(v.dir, name)) == padded(data), n
    finally:
        v.close()


def download_from_sx_checksum(binary, sizes):
    """sx never sees a C: the relay drops them, so only the third start signal, a NAK, gets an
    answer, and the checksum is used."""
    v, peer = connected(binary)
    relay = LineRelay(v.pty_path, drop_to_far=lambda b: b == 0x43)
    peer.close()
    try:
        for n in sizes:
            name = f"k{n}.bin"
            src = os.path.join(v.dir, f"src{n}")
            data = test_data(n, seed=n)
            with open(src, "wb") as f:
                f.write(data)
            sx = lrzsz(["sx", src], v.dir, fd=relay.far_fd())
            start_menu_transfer(v, "d", name)
            outcome, rows = wait_outcome(v, timeout=60)
            assert outcome == "Transfer Complete", (n, "\n".join(rows))
            assert "XMODEM Download (CHKSUM)" in "\n".join(rows), rows
            assert finish(sx) == 0, n
            assert read(os.path.join(v.dir, name)) == padded(data), n
    finally:
        relay.close()
        v.close()


def download_from_sx_checksum_small(binary):
    download_from_sx_checksum(binary, [0, 128])


def download_from_sx_checksum_large(binary):
    download_from_sx_checksum(binary, [200, 1 << 20])


def upload_to_rx(binary, crc):
    v, peer = connected(binary)
    try:
        for n in SIZES:
            name = f"u{n}"
            data = test_data(n, seed=n + 7)
            with open(os.path.join(v.dir, name), "wb") as f:
                f.write(data)
            start_menu_transfer(v, "u", name)
            v.wait_screen("XMODEM Upload")
            out = f"got{n}"  # rx takes no paths: it writes into its current directory
            rx = lrzsz(["rx", "-c", out] if crc else ["rx", out], v.dir, path=v.pty_path)
            outcome, rows = wait_outcome(v)
            assert outcome == "Transfer Completed", (n, "\n".join(rows))
            title = "XMODEM Upload (CRC)" if crc else "XMODEM Upload (CHKSUM)"
            if n:
                assert title in "\n".join(rows), rows
            assert finish(rx) == 0, n
            assert read(os.path.join(v.dir, out)) == padded(data), n
    finally:
        v.close()


def upload_to_rx_crc(binary):
    upload_to_rx(binary, True)


def upload_to_rx_checksum(binary):
    upload_to_rx(binary, False)


def upload_after_a_lost_first_block(binary):
    """rx empties its input just after it sends its start signal; on a loaded machine that can
    come after the first block has arrived, which is then lost, and rx asks again only 13 s
    later. The relay loses block 1 so: the upload must wait for rx to ask, not give up."""
    v, peer = connected(binary, files={"u": test_data(3000, seed=5)})
    said_c = []

    def lost_after_c(b):
        # Bytes toward rx in the first moment after its first C are lost, as to its flush.
        return bool(said_c) and time.time() - said_c[0] < 0.5 and len(said_c) == 1

    def note_c(b):
        if b == 0x43:
            said_c.append(time.time())
        return False

    relay = LineRelay(v.pty_path, drop_to_far=lost_after_c)
    relay.to_near.drop = note_c
    peer.close()
    try:
        start_menu_transfer(v, "u", "u")
        v.wait_screen("XMODEM Upload")
        rx = lrzsz(["rx", "-c", "got"], v.dir, fd=relay.far_fd())
        outcome, rows = wait_outcome(v, timeout=60)
        assert outcome == "Transfer Completed", "\n".join(rows)
        assert finish(rx) == 0
        assert read(os.path.join(v.dir, "got")) == padded(test_data(3000, seed=5))
        return f"completed after rx asked again ({len(said_c)} start signals)"
    finally:
        relay.close()
        v.close()


def ascii_both_ways(binary):
    text = b"first line\r\nsecond line\r\n\ttabbed\r\n"
    v, peer = connected(binary, files={"note.txt": text})
    try:
        # Upload: the bytes exactly, then FFh.
        peer.received = b""
        start_menu_transfer(v, "u", "note.txt", protocol="a")
        peer.wait_for(b"\xff")
        assert peer.received == text + b"\xff", peer.received
        v.wait_screen("No Phone #")
        # Download: bit 7 cleared, up to the NUL; what follows shows in the terminal.
        start_menu_transfer(v, "d", "cap.txt", protocol="a")
        time.sleep(0.5)
        peer.send(b"captured \xe1\xe2\xe3 text\r\n\x00after the end")
        v.wait_screen("after the end")
        assert read(os.path.join(v.dir, "cap.txt")) == b"captured abc text\r\n"
    finally:
        v.close()


def esc_during_download(binary):
    """Esc in the middle of a download: aborted at once, sx told (it leaves), the name never
    made, what had come kept beside it and the window saying where."""
    v, peer = connected(binary)
    try:
        src = os.path.join(v.dir, "big")
        with open(src, "wb") as f:
            f.write(test_data(4 << 20))
        sx = lrzsz(["sx", src], v.dir, path=v.pty_path)
        time.sleep(0.2)
        start_menu_transfer(v, "d", "part.bin")
        v.wait_screen("Block 3", timeout=30)  # sx and this case share a loaded machine
        v.keys("Escape")
        pressed = time.time()
        outcome, rows = wait_outcome(v)
        assert outcome == "Transfer Aborted", "\n".join(rows)
        assert "Kept in .part.bin.part" in "\n".join(rows), rows
        assert finish(sx, timeout=max(0.1, pressed + 2 - time.time())) is not None, \
            "sx still running 2 s after Esc"
        assert not os.path.exists(os.path.join(v.dir, "part.bin"))
        size = os.path.getsize(os.path.join(v.dir, ".part.bin.part"))
        assert 0 < size < 4 << 20 and size % 128 == 0, size
    finally:
        v.close()


def error_box(v, command, name, protocol=None):
    start_menu_transfer(v, command, name, protocol=protocol)
    s = v.wait_screen("(Press [Esc])")
    v.keys("Escape")
    v.wait_screen("No Phone #")
    return s


def bad_names(binary):
    v, peer = connected(binary)
    try:
        os.mkdir(os.path.join(v.dir, "adir"))
        for command, name in (("u", "missing.txt"), ("u", "adir"), ("d", "adir"),
                              ("d", "nodir/x.bin")):
            # A directory is for a batch download: the protocol is asked first.
            batch_dir = (command, name) == ("d", "adir")
            s = error_box(v, command, name, protocol="x" if batch_dir else None)
            assert "Cannot open file" in s, (command, name, s)
        assert sorted(os.listdir(os.path.join(v.dir, "adir"))) == []
        # A name that fills the whole field (64 characters) ends the field and is used whole.
        long_name = "n" * 60 + ".bin"
        src = os.path.join(v.dir, "src")
        with open(src, "wb") as f:
            f.write(test_data(300))
        sx = lrzsz(["sx", src], v.dir, path=v.pty_path)
        time.sleep(0.2)
        v.keys("M-f")
        v.wait_screen("Download a File")
        v.keys("d")
        v.wait_screen("what file?")
        v.keys("-l", long_name)
        v.wait_screen("Select Transfer Protocol")
        v.wait_screen("Downloading nnnnnnnnnnnn")  # cut to 12 on the status line
        v.keys("x")
        outcome, rows = wait_outcome(v)
        assert outcome == "Transfer Complete", "\n".join(rows)
        assert finish(sx) == 0
        assert read(os.path.join(v.dir, long_name)) == padded(test_data(300))
    finally:
        v.close()


def full_disk(binary):
    """A download onto a full tmpfs: aborted, with the reason; the old file as it was, what
    fitted kept beside it."""
    v, peer = connected(binary)
    small = os.path.join(v.dir, "small")
    os.mkdir(small)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                             stderr=subprocess.DEVNULL).returncode == 0
    try:
        if not mounted:
            raise Skip("cannot mount a tmpfs here (needs root); the fake platform's test of "
                       "/dev/full covers the engine")
        with open(os.path.join(small, "old.bin"), "wb") as f:
            f.write(b"old contents")
        src = os.path.join(v.dir, "src")
        with open(src, "wb") as f:
            f.write(test_data(256 * 1024))
        sx = lrzsz(["sx", src], v.dir, path=v.pty_path)
        time.sleep(0.2)
        start_menu_transfer(v, "d", "small/old.bin")
        outcome, rows = wait_outcome(v)
        assert outcome == "Transfer Aborted", "\n".join(rows)
        assert "Write failed: disk full" in "\n".join(rows), rows
        sx.kill()
        sx.wait()
        assert read(os.path.join(small, "old.bin")) == b"old contents"
        assert sorted(os.listdir(small)) == [".old.bin.part", "old.bin"], os.listdir(small)
        # Still answering.
        v.keys("Escape")
        v.wait_screen("Exit to DOS?")
        v.keys("y")
        assert v.wait_exit() == 0
    finally:
        if mounted:
            subprocess.run(["umount", "-l", small])
        v.close()


CASES = [download_from_sx_crc, download_from_sx_checksum_small, download_from_sx_checksum_large,
         upload_to_rx_crc, upload_to_rx_checksum, upload_after_a_lost_first_block,
         ascii_both_ways, esc_during_download, bad_names, full_disk]


def main():
    need_lrzsz()
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
