"""XMODEM-CRC over a pty, varnoket (in tmux, through the File menu) against lrzsz, side by side
with lrzsz against itself on the same kind of pty; and at a paced 2400 baud, the share of the
stop-and-wait ceiling that varnoket reaches in the block phase.

  python3 bench/xmodem_transfer.py --varnoket build-bench/varnoket/varnoket
      [--mib 1] [--runs 3] [--paced-kib 8] [--no-paced]

Pairs, each `--runs` times, 1 MiB of random bytes:
  sx -> rx -c       lrzsz on both ends of a pty pair (sx on the master, rx on the slave)
  varnoket -> rx -c varnoket holds the pty's master (pty:PATH), rx runs on its far end
  sx -> varnoket    the same pty, sx on the far end
The clock runs from the moment the receiving side is started (rx launched; varnoket's protocol
key sent) until the transfer is over: rx's exit where rx receives (it leaves as it acknowledges
the end, after a second's wait of its own for anything more), sx's exit where varnoket
receives. Every received file is compared with the sent one
(padded with 1Ah to whole blocks). lrzsz's rx empties its input right after each ACK; over a
pty a block that arrives in that instant is lost and rx waits 5 s before asking again: the
"stalls" column counts those waits from rx's own log.

Paced: a relay between the two ptys lets each direction through at 2400 baud (10 bit times a
byte). A block and its answer take (133 + 1) byte times, so the stop-and-wait ceiling is
240 * 128 / 134 bytes of file a second; the share is that ideal over the time from the first
block's first byte to the answer to the last block, as the relay saw them. The end of
transmission's answer is shown apart: rx waits a second for anything more before it answers,
and empties the line as it leaves, that answer now and then with it.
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

CONFIG = "1 0 1 8 2400 T "  # COM1, no parity, 1 stop bit, 8 data bits


def padded(data):
    return data + b"\x1a" * (-len(data) % 128)


def intact(path, data):
    """Whether the received file is the sent one, padded to whole blocks."""
    with open(path, "rb") as f:
        return f.read() == padded(data)


def stalls(log_path):
    try:
        with open(log_path, "rb") as f:
            return f.read().count(b"TIMEOUT")
    except OSError:
        return 0


def sx_to_rx(scratch, data):
    src, out = scratch.path("src"), scratch.path("rx-out")
    if os.path.exists(out):
        os.unlink(out)
    master, slave = os.openpty()
    raw_fd(master)
    raw_fd(slave)
    log = scratch.path("rx.log")
    open(log, "wb").close()
    sx = bu.lrzsz(["sx", src], scratch.dir, master, scratch.path("sx.log"))
    time.sleep(0.3)
    start = time.monotonic()
    rx = bu.lrzsz(["rx", "-c", "rx-out"], scratch.dir, slave, log)
    rx.wait(600)
    seconds = time.monotonic() - start
    # rx empties the line as it leaves, and its last ACK with it now and then: sx would wait
    # for it in vain.
    try:
        sx.wait(2)
    except subprocess.TimeoutExpired:
        sx.kill()
        sx.wait()
    os.close(master)
    os.close(slave)
    return seconds, intact(out, data), stalls(log)


def varnoket_to_rx(v, scratch, data):
    out = scratch.path("rx-out")
    if os.path.exists(out):
        os.unlink(out)
    v.menu("u", "src")
    v.keys("x")
    v.tmux.wait_screen("XMODEM Upload")
    fd = os.open(v.pty, os.O_RDWR | os.O_NOCTTY)
    log = scratch.path("rx.log")
    open(log, "wb").close()
    start = time.monotonic()
    rx = bu.lrzsz(["rx", "-c", "rx-out"], scratch.dir, fd, log)
    rx.wait(600)
    seconds = time.monotonic() - start
    os.close(fd)
    outcome = v.wait_done()
    return seconds, outcome == "Transfer Completed" and intact(out, data), stalls(log)


def sx_to_varnoket(v, scratch, data):
    out = scratch.path("vk-out")
    if os.path.exists(out):
        os.unlink(out)
    fd = os.open(v.pty, os.O_RDWR | os.O_NOCTTY)
    sx = bu.lrzsz(["sx", scratch.path("src")], scratch.dir, fd, scratch.path("sx.log"))
    time.sleep(0.3)
    v.menu("d", "vk-out")
    start = time.monotonic()
    v.keys("x")
    sx.wait(600)
    seconds = time.monotonic() - start
    os.close(fd)
    outcome = v.wait_done()
    return seconds, outcome == "Transfer Complete" and intact(out, data), 0


def paced(v, scratch, size, direction):
    """One transfer through a relay paced at 2400 baud each way; the share of the ceiling."""
    data = os.urandom(size)
    with open(scratch.path("paced"), "wb") as f:
        f.write(data)
    relay = LineRelay(v.pty, baud=2400, record=True)
    try:
        if direction == "download":
            sx = bu.lrzsz(["sx", "paced"], scratch.dir, relay.far_fd(), scratch.path("sx.log"))
            v.menu("d", "paced-in")
            v.keys("x")
            outcome = v.wait_done()
            sx.wait(60)
            got = scratch.path("paced-in")
            data_dir, answer_dir = relay.to_near, relay.to_far
        else:
            v.menu("u", "paced")
            v.keys("x")
            v.tmux.wait_screen("XMODEM Upload")
            rx = bu.lrzsz(["rx", "-c", "paced-out"], scratch.dir, relay.far_fd(),
                       scratch.path("rx.log"))
            outcome = v.wait_done()
            rx.wait(60)
            got = scratch.path("paced-out")
            data_dir, answer_dir = relay.to_far, relay.to_near
    finally:
        relay.close()
    ok = intact(got, data) and outcome.startswith("Transfer Complete")
    blocks = len(padded(data)) // 128
    byte_time = 10 / 2400
    # The block phase: from the first block's first byte (it leaves the relay one byte time
    # after it started) to the answer to the last block, the answer before the one to EOT.
    # With no noise every block goes once, so the end of transmission follows the blocks.
    soh = next(i for i, (_, b) in enumerate(data_dir.log) if b == 0x01)
    eot_at = soh + blocks * 133
    if eot_at >= len(data_dir.log) or data_dir.log[eot_at][1] != 0x04:
        raise RuntimeError("blocks were sent again on a line without noise")
    first = data_dir.log[soh][0] - byte_time
    last_byte = data_dir.log[eot_at - 1][0]
    answers = [t for t, _ in answer_dir.log if t > last_byte]
    last = answers[0]
    eot = data_dir.log[eot_at][0]
    later = [t for t in answers if t > eot]
    ideal = blocks * 134 * byte_time
    measured = last - first
    return {"ok": ok, "blocks": blocks, "seconds": measured, "ideal": ideal,
            "share": ideal / measured, "rate": blocks * 128 / measured,
            "eot_answer": later[0] - eot if later else None}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--varnoket", required=True)
    ap.add_argument("--mib", type=float, default=1)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--paced-kib", type=int, default=8)
    ap.add_argument("--no-paced", action="store_true")
    args = ap.parse_args()
    bu.end_cleanly_on_sigterm()

    scratch = bu.Scratch("vkbench-xmodem-")
    v = None
    try:
        size = int(args.mib * (1 << 20))
        data = os.urandom(size)
        with open(scratch.path("src"), "wb") as f:
            f.write(data)
        v = bu.DirectVarnoket(os.path.abspath(args.varnoket), scratch, CONFIG, "XMODEM")
        results = {"sx -> rx -c": [], "varnoket -> rx -c": [], "sx -> varnoket": []}
        for run in range(args.runs):
            results["sx -> rx -c"].append(sx_to_rx(scratch, data))
            results["varnoket -> rx -c"].append(varnoket_to_rx(v, scratch, data))
            results["sx -> varnoket"].append(sx_to_varnoket(v, scratch, data))
        print(f"XMODEM-CRC, {size} bytes over a pty, {args.runs} runs each, interleaved")
        print(f"{'pair':20} {'median s':>9} {'KB/s':>8} {'runs (s)':30} {'stalls':>7}  intact")
        medians = {}
        for pair, rs in results.items():
            times = [r[0] for r in rs]
            med = statistics.median(times)
            medians[pair] = med
            print(f"{pair:20} {med:9.2f} {size / med / 1000:8.1f} "
                  f"{' '.join(f'{t:.2f}' for t in times):30} {sum(r[2] for r in rs):7d}  "
                  f"{all(r[1] for r in rs)}")
        base = medians["sx -> rx -c"]
        for pair in ("varnoket -> rx -c", "sx -> varnoket"):
            print(f"ratio {pair} / sx -> rx -c (rate): {base / medians[pair]:.2f}")
        if not args.no_paced:
            print()
            print(f"paced at 2400 baud, {args.paced_kib} KiB, stop-and-wait ceiling "
                  f"{240 * 128 / 134:.1f} B/s")
            for direction in ("download", "upload"):
                r = paced(v, scratch, args.paced_kib * 1024, direction)
                print(f"  varnoket {direction:8}: {r['blocks']} blocks in {r['seconds']:.2f} s "
                      f"(ideal {r['ideal']:.2f} s), {r['rate']:.1f} B/s, share "
                      f"{100 * r['share']:.2f} %, EOT answered "
                      + (f"in {r['eot_answer']:.2f} s" if r["eot_answer"] is not None
                         else "(the answer was lost as rx left)")
                      + f", intact {r['ok']}")
    finally:
        if v:
            v.close()
        scratch.close()


if __name__ == "__main__":
    main()
