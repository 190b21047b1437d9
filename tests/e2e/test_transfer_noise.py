"""XMODEM-CRC over a noisy line: a relay between varnoket and lrzsz flips one bit of a byte at
0.1% and at 1% of the bytes, in each direction. At 0.1% every transfer must end intact; at 1%
intact or "Transfer Aborted", never with a success message over a damaged file.

Downloads of 1 MiB from sx, with sx started before the download is chosen and after (7 s
after: two start signals wait for it, which it reads as a request and a NAK, and sends the
first block twice). Uploads to rx -c are smaller: rx waits a second of quiet before it answers
each damaged block, so 1 MiB at 0.1% takes it over twenty minutes; pass NOISE_UPLOAD_KIB to
change the size. The runs go side by side, each with its own varnoket.
"""
import os
import random
import time

from harness import run_side_by_side
from line_relay import LineRelay
from transfer_util import (connected, finish, lrzsz, need_lrzsz, padded, read, start_menu_transfer,
                           wait_outcome)

DOWNLOAD_SIZE = 1 << 20
UPLOAD_SIZE = int(os.environ.get("NOISE_UPLOAD_KIB", "64")) * 1024
SX_LATE = 7  # seconds after the download's window opens: past its second start signal


def data_for(seed, size):
    return random.Random(seed).randbytes(size)


def noisy_line(binary, rate, seed, data):
    """varnoket on line with `data` as its file "src", and the relay that flips bits at `rate`
    each way between it and the far end (the harness's peer closed for it)."""
    v, peer = connected(binary, files={"src": data})
    try:
        relay = LineRelay(v.pty_path, flip_to_far=rate, flip_to_near=rate, seed=seed)
    except Exception:
        v.close()
        raise
    peer.close()
    return v, relay


def noisy_download(binary, rate, seed, sx_first, must_complete, size=DOWNLOAD_SIZE):
    data = data_for(seed, size)
    v, relay = noisy_line(binary, rate, seed, data)
    try:
        if sx_first:
            sx = lrzsz(["sx", "src"], v.dir, fd=relay.far_fd())
            time.sleep(0.3)
        start_menu_transfer(v, "d", "got")
        if not sx_first:
            v.wait_screen("XMODEM Download")
            time.sleep(SX_LATE)
            sx = lrzsz(["sx", "src"], v.dir, fd=relay.far_fd())
        outcome, rows = wait_outcome(v, timeout=360)
        if outcome == "Transfer Complete":
            assert read(os.path.join(v.dir, "got")) == padded(data), "complete, but damaged"
        else:
            assert outcome == "Transfer Aborted", outcome
            assert not must_complete, "aborted at %.1f%%:\n%s" % (rate * 100, "\n".join(rows))
            assert not os.path.exists(os.path.join(v.dir, "got")), "an aborted run made the file"
        finish(sx, timeout=2)
        return outcome, relay.to_far.flipped + relay.to_near.flipped
    finally:
        relay.close()
        v.close()


def noisy_upload(binary, rate, seed, must_complete):
    data = data_for(seed, UPLOAD_SIZE)
    v, relay = noisy_line(binary, rate, seed, data)
    try:
        start_menu_transfer(v, "u", "src")
        v.wait_screen("XMODEM Upload")
        rx = lrzsz(["rx", "-c", "got"], v.dir, fd=relay.far_fd())
        # rx's second of quiet for each damaged block: about 100 s for 64 KiB.
        outcome, rows = wait_outcome(v, timeout=360 + UPLOAD_SIZE // 64)
        if outcome == "Transfer Completed":
            assert finish(rx, timeout=30) == 0, "completed, but the receiver failed"
            assert read(os.path.join(v.dir, "got")) == padded(data), "completed, but damaged"
        else:
            assert outcome == "Transfer Aborted", outcome
            assert not must_complete, "aborted at %.1f%%:\n%s" % (rate * 100, "\n".join(rows))
            finish(rx, timeout=2)
        return outcome, relay.to_far.flipped + relay.to_near.flipped
    finally:
        relay.close()
        v.close()


def run(name, transfer, *args):
    """A case: the transfer, reported with its outcome and the bytes the relay damaged."""
    def case(binary):
        outcome, flips = transfer(binary, *args)
        return f"{outcome}, {flips} bytes flipped"
    case.__name__ = name
    return case


CASES = [
    run("download 0.1% sx first a", noisy_download, 0.001, 11, True, True),
    run("download 0.1% sx first b", noisy_download, 0.001, 12, True, True),
    run("download 0.1% sx first c", noisy_download, 0.001, 13, True, True),
    run("download 0.1% sx late a", noisy_download, 0.001, 14, False, True),
    run("download 0.1% sx late b", noisy_download, 0.001, 15, False, True),
    run("download 0.1% sx late c", noisy_download, 0.001, 16, False, True),
    run("upload 0.1% a", noisy_upload, 0.001, 21, True),
    run("upload 0.1% b", noisy_upload, 0.001, 22, True),
    run("upload 0.1% c", noisy_upload, 0.001, 23, True),
    run("download 1% sx first", noisy_download, 0.01, 31, True, False),
    run("download 1% sx late", noisy_download, 0.01, 32, False, False),
    # Small enough to come through now and then, so that a success at 1% is looked at too.
    run("download 1% 2 KiB a", noisy_download, 0.01, 33, True, False, 2048),
    run("download 1% 2 KiB b", noisy_download, 0.01, 34, True, False, 2048),
    run("upload 1% a", noisy_upload, 0.01, 41, False),
    run("upload 1% b", noisy_upload, 0.01, 42, False),
]


def main():
    need_lrzsz()
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
