"""XMODEM-CRC over a noisy line: a relay between varnoket and lrzsz flips one bit of a byte at
0.1% and at 1% of the bytes, in each direction. Every transfer must end with the file intact
or with "Transfer Aborted", never with a success message over a damaged file; at 0.1% every
download must complete intact. The runs go side by side, each with its own varnoket.
"""
import os
import shutil
import sys

from harness import SKIP_STATUS, run_side_by_side
from line_relay import LineRelay
from transfer_util import (connected, finish, lrzsz, padded, read, start_menu_transfer,
                           test_data, wait_outcome)

SIZE = 40_000  # 313 blocks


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


def noisy_download(binary, rate, seed, must_complete):
    data = test_data(SIZE, seed=seed)
    v, relay = noisy_line(binary, rate, seed, data)
    try:
        sx = lrzsz(["sx", "src"], v.dir, fd=relay.far_fd())
        start_menu_transfer(v, "d", "got")
        outcome, rows = wait_outcome(v, timeout=240)
        if outcome == "Transfer Complete":
            assert read(os.path.join(v.dir, "got")) == padded(data), "complete, but damaged"
        else:
            assert outcome == "Transfer Aborted", outcome
            assert not must_complete, "aborted at %.1f%%:\n%s" % (rate * 100, "\n".join(rows))
        finish(sx, timeout=1)
        return outcome, relay.to_far.flipped + relay.to_near.flipped
    finally:
        relay.close()
        v.close()


def noisy_upload(binary, rate, seed):
    data = test_data(SIZE, seed=seed)
    v, relay = noisy_line(binary, rate, seed, data)
    try:
        start_menu_transfer(v, "u", "src")
        v.wait_screen("XMODEM Upload")
        rx = lrzsz(["rx", "-c", "got"], v.dir, fd=relay.far_fd())
        outcome, rows = wait_outcome(v, timeout=240)
        if outcome == "Transfer Completed":
            assert finish(rx, timeout=30) == 0, "completed, but the receiver failed"
            assert read(os.path.join(v.dir, "got")) == padded(data), "completed, but damaged"
        else:
            assert outcome == "Transfer Aborted", outcome
            finish(rx, timeout=1)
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
    run("download 0.1% a", noisy_download, 0.001, 11, True),
    run("download 0.1% b", noisy_download, 0.001, 12, True),
    run("download 0.1% c", noisy_download, 0.001, 13, True),
    run("upload 0.1% a", noisy_upload, 0.001, 21),
    run("upload 0.1% b", noisy_upload, 0.001, 22),
    run("download 1% a", noisy_download, 0.01, 31, False),
    run("download 1% b", noisy_download, 0.01, 32, False),
    run("upload 1% a", noisy_upload, 0.01, 41),
    run("upload 1% b", noisy_upload, 0.01, 42),
]


def main():
    if not (shutil.which("sx") and shutil.which("rx")):
        print("skip: lrzsz's sx and rx are not installed (apt-get install lrzsz)")
        sys.exit(SKIP_STATUS)
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
