"""ZMODEM over a pty, varnoket (in tmux, through the File menu) against lrzsz, side by side
with lrzsz against itself on the same kind of pty; and paced at 115200 baud by a relay, the
share of the line's byte rate that varnoket keeps the line busy with, each direction.

  python3 bench/zmodem_transfer.py --varnoket build-bench/varnoket/varnoket
      [--mib 8] [--runs 3] [--paced-kib 512] [--no-paced]

Pairs, each `--runs` times in interleaved rounds, of random bytes; in each the side started
last is timed from its launch to its exit, the other waiting for it already:
  sz -> rz, rz last  lrzsz on both ends of a pty pair (sz on the master, rz on the slave)
  varnoket -> rz     varnoket holds the pty's master (pty:PATH) and waits in its upload, rz
                     runs on the far end
  sz -> rz, sz last  the pair again, rz waiting
  sz -> varnoket     varnoket in its terminal window, sz started on the far end: its start
                     begins the download by itself
Every received file is compared with the sent one, which ZMODEM carries at its exact size.

Paced: a relay between the two ptys lets each direction through at 115200 baud (10 bit times
a byte, 11520 bytes a second). The share is the bytes the data direction carried over the time
from its first byte to its last (the data phase, as the relay saw it) against what the line
could carry in that time; a sender that waits for its receiver, or a receiver that holds the
sender back, leaves the line idle and the share below 100%. The file's own rate is shown
beside it: escaping and the frames' checks are part of what the line carries.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import bench_util as bu  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from line_relay import LineRelay, raw_fd  # noqa: E402

CONFIG = "1 0 1 8 115200 T "  # COM1, no parity, 1 stop bit, 8 data bits


def same(path, data):
    try:
        with open(path, "rb") as f:
            return f.read() == data
    except OSError:
        return False


def clear(path):
    if os.path.exists(path):
        os.unlink(path)


def lrzsz_pair(scratch, data, sender_last):
    """sz on a pty's master, rz on its slave: one started, then after a moment the other, the
    clock on the last one from its launch to its exit."""
    rz_dir = scratch.path("rz-in")
    os.makedirs(rz_dir, exist_ok=True)
    clear(os.path.join(rz_dir, "src"))
    master, slave = os.openpty()
    raw_fd(master)
    raw_fd(slave)
    sz_args = (["sz", "-q", scratch.path("src")], scratch.dir, master, scratch.path("sz.log"))
    rz_args = (["rz", "-q"], rz_dir, slave, scratch.path("rz.log"))
    first = bu.lrzsz(*(rz_args if sender_last else sz_args))
    time.sleep(0.3)
    start = time.monotonic()
    last = bu.lrzsz(*(sz_args if sender_last else rz_args))
    last.wait()  # no time-out: with one, wait polls at up to 50 ms steps
    seconds = time.monotonic() - start
    try:
        first.wait(5)
    except subprocess.TimeoutExpired:
        first.kill()
        first.wait()
    os.close(master)
    os.close(slave)
    return seconds, same(os.path.join(rz_dir, "src"), data)


def varnoket_to_rz(v, scratch, data):
    """The upload waits in varnoket; rz is started last, as in the pair."""
    rz_dir = scratch.path("rz-in")
    os.makedirs(rz_dir, exist_ok=True)
    clear(os.path.join(rz_dir, "src"))
    v.menu("u", "src")
    v.keys("z")
    v.tmux.wait_screen("ZMODEM Upload")
    fd = os.open(v.pty, os.O_RDWR | os.O_NOCTTY)
    start = time.monotonic()
    rz = bu.lrzsz(["rz", "-q"], rz_dir, fd, scratch.path("rz.log"))
    rz.wait()
    seconds = time.monotonic() - start
    os.close(fd)
    outcome = v.wait_done()
    return seconds, outcome == "Transfer Complete" and same(os.path.join(rz_dir, "src"), data)


def sz_to_varnoket(v, scratch, data):
    """varnoket in its terminal window; sz started last, and its start begins the download
    (into the current directory)."""
    got = scratch.path("src.1")  # src itself is there: the download takes the next name
    clear(got)
    fd = os.open(v.pty, os.O_RDWR | os.O_NOCTTY)
    start = time.monotonic()
    sz = bu.lrzsz(["sz", "-q", scratch.path("src")], scratch.dir, fd, scratch.path("sz.log"))
    sz.wait()
    seconds = time.monotonic() - start
    os.close(fd)
    outcome = v.wait_done()
    return seconds, outcome == "Transfer Complete" and same(got, data)


def data_phase(log):
    """From the first byte to the last of one direction, as the relay let them through."""
    return log[0][0], log[-1][0], len(log)


def paced(v, scratch, size, direction):
    """One transfer through a relay paced at 115200 baud each way."""
    data = os.urandom(size)
    with open(scratch.path("paced"), "wb") as f:
        f.write(data)
    relay = LineRelay(v.pty, baud=115200, record=True)
    try:
        if direction == "download":
            got = os.path.join(scratch.path("in"), "paced")
            clear(got)
            v.menu("d", "in")
            sz = bu.lrzsz(["sz", "-q", "paced"], scratch.dir, relay.far_fd(), scratch.path("sz.log"))
            v.keys("z")
            outcome = v.wait_done()
            sz.wait(60)
            carrier = relay.to_near
        else:
            rz_dir = scratch.path("rz-in")
            os.makedirs(rz_dir, exist_ok=True)
            got = os.path.join(rz_dir, "paced")
            clear(got)
            v.menu("u", "paced")
            v.keys("z")
            v.tmux.wait_screen("ZMODEM Upload")
            rz = bu.lrzsz(["rz", "-q"], rz_dir, relay.far_fd(), scratch.path("rz.log"))
            outcome = v.wait_done()
            rz.wait(60)
            carrier = relay.to_far
    finally:
        relay.close()
    ok = outcome == "Transfer Complete" and same(got, data)
    byte_time = 10 / 115200
    # The data phase: the stretch in which the data direction carried the file, its first
    # byte leaving the relay one byte time after it began.
    first, last, n = data_phase(carrier.log)
    seconds = last - first + byte_time
    return {"ok": ok, "seconds": seconds, "bytes": n, "share": n * byte_time / seconds,
            "file_rate": size / seconds}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--varnoket", required=True)
    ap.add_argument("--mib", type=float, default=8)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--paced-kib", type=int, default=512)
    ap.add_argument("--no-paced", action="store_true")
    args = ap.parse_args()
    bu.end_cleanly_on_sigterm()

    scratch = bu.Scratch("vkbench-zmodem-")
    v = None
    try:
        size = int(args.mib * (1 << 20))
        data = os.urandom(size)
        with open(scratch.path("src"), "wb") as f:
            f.write(data)
        os.makedirs(scratch.path("in"), exist_ok=True)
        v = bu.DirectVarnoket(os.path.abspath(args.varnoket), scratch, CONFIG, "ZMODEM")
        results = {"sz -> rz, rz last": [], "varnoket -> rz": [],
                   "sz -> rz, sz last": [], "sz -> varnoket": []}
        for run in range(args.runs):
            results["sz -> rz, rz last"].append(lrzsz_pair(scratch, data, sender_last=False))
            results["varnoket -> rz"].append(varnoket_to_rz(v, scratch, data))
            results["sz -> rz, sz last"].append(lrzsz_pair(scratch, data, sender_last=True))
            results["sz -> varnoket"].append(sz_to_varnoket(v, scratch, data))
        print(f"ZMODEM, {size} bytes over a pty, {args.runs} runs each, interleaved")
        print(f"{'pair':18} {'median s':>9} {'MB/s':>7} {'runs (s)':30} intact")
        medians = {}
        for pair, rs in results.items():
            times = [r[0] for r in rs]
            med = statistics.median(times)
            medians[pair] = med
            print(f"{pair:18} {med:9.3f} {size / med / 1e6:7.1f} "
                  f"{' '.join(f'{t:.3f}' for t in times):30} {all(r[1] for r in rs)}")
        # lrzsz against itself, each arrangement: the faster is the one to beat.
        best = min(medians["sz -> rz, rz last"], medians["sz -> rz, sz last"])
        print(f"lrzsz's faster arrangement: {best:.3f} s")
        for pair in ("varnoket -> rz", "sz -> varnoket"):
            print(f"time {pair} / lrzsz: {medians[pair] / best:.2f}")
        if not args.no_paced:
            print()
            print(f"paced at 115200 baud (11520 B/s), {args.paced_kib} KiB")
            for direction in ("download", "upload"):
                r = paced(v, scratch, args.paced_kib * 1024, direction)
                print(f"  varnoket {direction:8}: {r['bytes']} bytes on the line in "
                      f"{r['seconds']:.2f} s, share of the line {100 * r['share']:.2f} %, "
                      f"file {r['file_rate']:.0f} B/s "
                      f"({100 * r['file_rate'] / 11520:.2f} %), intact {r['ok']}")
    finally:
        if v:
            v.close()
        scratch.close()


if __name__ == "__main__":
    main()
