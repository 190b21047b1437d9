"""XMODEM-CRC over a noisy line: a relay between varnoket and lrzsz flips one bit of a byte at
0.1% and at 1% of the bytes, in each direction. Every transfer must end with the file intact
or with "Transfer Aborted", never with a success message over a damaged file; at 0.1% every
download must complete intact. The runs go side by side, each with its own varnoket.
"""
import os
import shutil
import sys
import threading
import time
import traceback

from line_relay import LineRelay
from transfer_util import (connected, finish, lrzsz, padded, read, start_menu_transfer,
                           test_data, wait_outcome)

SIZE = 40_000  # 313 blocks


def noisy_download(binary, rate, seed, must_complete):
    v, peer = connected(binary)
    relay = LineRelay(v.pty_path, flip_to_far=rate, flip_to_near=rate, seed=seed)
    peer.close()
    try:
        data = test_data(SIZE, seed=seed)
        with open(os.path.join(v.dir, "src"), "wb") as f:
            f.write(data)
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
    v, peer = connected(binary)
    relay = LineRelay(v.pty_path, flip_to_far=rate, flip_to_near=rate, seed=seed)
    peer.close()
    try:
        data = test_data(SIZE, seed=seed)
        with open(os.path.join(v.dir, "src"), "wb") as f:
            f.write(data)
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


RUNS = [
    ("download 0.1% a", lambda b: noisy_download(b, 0.001, 11, True)),
    ("download 0.1% b", lambda b: noisy_download(b, 0.001, 12, True)),
    ("download 0.1% c", lambda b: noisy_download(b, 0.001, 13, True)),
    ("upload 0.1% a", lambda b: noisy_upload(b, 0.001, 21)),
    ("upload 0.1% b", lambda b: noisy_upload(b, 0.001, 22)),
    ("download 1% a", lambda b: noisy_download(b, 0.01, 31, False)),
    ("download 1% b", lambda b: noisy_download(b, 0.01, 32, False)),
    ("upload 1% a", lambda b: noisy_upload(b, 0.01, 41)),
    ("upload 1% b", lambda b: noisy_upload(b, 0.01, 42)),
]


def main():
    if not (shutil.which("sx") and shutil.which("rx")):
        print("skip: lrzsz's sx and rx are not installed (apt-get install lrzsz)")
        sys.exit(0)
    binary = os.path.abspath(sys.argv[1])
    results = {}

    def run_one(name, fn):
        start = time.time()
        try:
            outcome, flips = fn(binary)
            results[name] = (None, f"{outcome}, {flips} bytes flipped", time.time() - start)
        except Exception:  # noqa: BLE001 - report every failure, keep going
            results[name] = (traceback.format_exc(), "", time.time() - start)

    threads = [threading.Thread(target=run_one, args=r) for r in RUNS]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = 0
    for name, _ in RUNS:
        error, note, seconds = results[name]
        if error:
            failed += 1
            print(f"FAIL {name} ({seconds:.1f} s):\n{error}")
        else:
            print(f"ok   {name}: {note} ({seconds:.1f} s)")
    print(f"{len(RUNS) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
