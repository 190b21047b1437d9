"""ZMODEM, YMODEM and XMODEM-1K over a noisy line: a relay between varnoket and lrzsz flips
one random bit in 0.1% and in 1% of the bytes, each direction, and holds no more than a
modem's buffer. ZMODEM must complete with the file intact in every run (lrzsz's rz may give
ZMODEM up before the first data, on damaged offers; after that, never); YMODEM and
XMODEM-1K, whose 1024-byte blocks rarely pass whole at 1%, must end intact or "Transfer
Aborted", never with a success over a damaged file. At 1% lrzsz's sz is given the short
subpackets and window its manual asks for on a bad line (against itself it makes 30 bytes a
second there; to varnoket, which answers its every wait at once, some 15 KiB a second).
NOISE_KIB sets the size (default 256; 2048 for the full run by hand). The runs go side by
side, each with its own varnoket.
"""
import os

from harness import run_side_by_side
from line_relay import LineRelay
from test_batch_transfer import connected, wait_outcome
from transfer_util import finish, lrzsz, need_lrzsz, read, start_menu_transfer, test_data

SIZE = int(os.environ.get("NOISE_KIB", "256")) * 1024
TITLES = {"z": "ZMODEM", "y": "YMODEM", "1": "XMODEM-1K"}


def noisy(binary, rate, seed, size):
    v, peer = connected(binary, files={"src": test_data(size, seed=seed)})
    try:
        relay = LineRelay(v.pty_path, flip_to_far=rate, flip_to_near=rate, seed=seed,
                          max_queue=4096)
    except Exception:
        v.close()
        raise
    peer.close()
    return v, relay


def download(binary, protocol, rate, seed, must_complete, sender_options=(), size=SIZE):
    v, relay = noisy(binary, rate, seed, size)
    data = read(os.path.join(v.dir, "src"))
    try:
        os.mkdir(os.path.join(v.dir, "in"))
        if protocol == "1":
            start_menu_transfer(v, "d", "in/src", protocol=protocol)
            sender = ["sx", "-k"]
        else:
            start_menu_transfer(v, "d", "in", protocol=protocol)
            sender = {"z": ["sz"], "y": ["sb"]}[protocol]
        p = lrzsz(sender + list(sender_options) + ["src"], v.dir, fd=relay.far_fd())
        outcome, rows = wait_outcome(v, TITLES[protocol], timeout=900)
        got = os.path.join(v.dir, "in", "src")
        check(outcome, rows, got, data, protocol, must_complete)
        finish(p, timeout=5)
        return f"{outcome}, {relay.to_far.flipped + relay.to_near.flipped} bytes flipped"
    finally:
        relay.close()
        v.close()


def upload(binary, protocol, rate, seed, must_complete):
    v, relay = noisy(binary, rate, seed, SIZE)
    data = read(os.path.join(v.dir, "src"))
    try:
        out = os.path.join(v.dir, "out")
        os.mkdir(out)
        start_menu_transfer(v, "u", "src", protocol=protocol)
        v.wait_screen(TITLES[protocol] + " Upload")
        receiver = {"z": ["rz"], "y": ["rb"], "1": ["rx", "-c", "src"]}[protocol]
        p = lrzsz(receiver, out, fd=relay.far_fd())
        outcome, rows = wait_outcome(v, TITLES[protocol], timeout=900)
        check(outcome, rows, os.path.join(out, "src"), data, protocol, must_complete)
        finish(p, timeout=5)
        return f"{outcome}, {relay.to_far.flipped + relay.to_near.flipped} bytes flipped"
    finally:
        relay.close()
        v.close()


def check(outcome, rows, got, data, protocol, must_complete):
    if outcome == "Transfer Complete":
        assert os.path.exists(got), "complete, but no file"
        have = read(got)
        if protocol == "1":  # whole blocks, the last filled
            assert have[:len(data)] == data and set(have[len(data):]) <= {0x1A}, "damaged"
        else:
            assert have == data, "complete, but damaged"
    else:
        assert outcome == "Transfer Aborted", outcome
        if must_complete == RECEIVER_MAY_QUIT_AT_START:
            assert " 0%" in rows and ("Cancelled by the other side" in rows or "No answer" in rows), \
                "aborted:\n" + rows
        else:
            assert not must_complete, "aborted:\n" + rows


# At 1% lrzsz's rz, receiving, may give ZMODEM up at the very start after too many damaged
# offers, and take the line for XMODEM: that run may end before any data went, by its cancel
# or its silence. Once the data goes, the upload must complete.
RECEIVER_MAY_QUIT_AT_START = "receiver may quit at the start"


def case(name, transfer, *args, **kwargs):
    def run(binary):
        return transfer(binary, *args, **kwargs)
    run.__name__ = name
    return run


BAD_LINE = ("-L", "64", "-w", "2048")  # sz's subpacket length and window for a rotten line

CASES = [
    case("zmodem download 0.1%", download, "z", 0.001, 11, True),
    case("zmodem upload 0.1%", upload, "z", 0.001, 12, True),
    case("zmodem download 1%", download, "z", 0.01, 13, True, sender_options=BAD_LINE),
    case("zmodem upload 1%", upload, "z", 0.01, 14, RECEIVER_MAY_QUIT_AT_START),
    case("ymodem download 0.1%", download, "y", 0.001, 21, False),
    case("ymodem upload 1%", upload, "y", 0.01, 22, False),
    case("xmodem-1k download 1%", download, "1", 0.01, 31, False),
    case("xmodem-1k upload 0.1%", upload, "1", 0.001, 32, False),
]


def main():
    need_lrzsz(("sz", "rz", "sb", "rb", "sx", "rx"))
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
