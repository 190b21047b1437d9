"""Received text into a terminal program in tmux (80 x 25), side by side in one run: varnoket
in its two window modes, picocom, minicom, and `cat` in a raw pane (what the emulator itself
can take). Each program reads the far end of a socat pty pair, as it would a serial device;
the sender writes the text into the near end as fast as the link takes it. The rate is from
the first write until capture-pane shows the text's closing marker; the CPU is the program's
own (schedstat) over the same interval, given per MiB received.

  python3 bench/ingest.py --varnoket build-bench/varnoket/varnoket [--mib 32] [--rounds 5]
      [--programs tty,ansi,picocom,minicom,cat] [--link]

Rounds are interleaved (every program once a round, in turn), so the machine's load falls on
all of them alike; ratios are taken round by round against `cat` and picocom, and the medians
printed. --link also times dd reading the far end into /dev/null: what the link alone carries,
and the CPU that merely reading it costs (the kernel's share of every program's figure).

varnoket runs with -b 115200 --noinit and its XON/XOFF on; the sender pauses at its XOFF and
goes on at its XON. The other programs send no flow control: the pty buffers hold the sender
back. varnoket's window is compared with what a glass teletype (or, in the ANSI mode, a VT100)
shows for the text's tail; a wrong screen is reported.
"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import bench_util as bu  # noqa: E402
from serial_throughput import glass_tty, vt100_screen  # noqa: E402

PROGRAMS = ("tty", "ansi", "picocom", "minicom", "cat")


class PtyPair:
    """A socat pty pair: the sender writes `near`, the program reads `far` (a /dev/pts path)."""

    def __init__(self, scratch):
        near, far = scratch.path("near"), scratch.path("far")
        self.proc = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={near}", f"pty,raw,echo=0,link={far}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not (os.path.exists(near) and os.path.exists(far)):
            if time.monotonic() > end or self.proc.poll() is not None:
                self.close()
                raise RuntimeError("socat made no pty pair")
            time.sleep(0.01)
        self.near = os.path.realpath(near)
        self.far = os.path.realpath(far)

    def close(self):
        if self.proc.poll() is None:
            bu.end_process(self.proc.pid)
        self.proc.wait()


def command_for(program, binary, far):
    if program in ("tty", "ansi"):
        return f"exec {binary} -e {program} -b 115200 --noinit {far}", "F10:Menu"
    if program == "picocom":
        return f"exec picocom -b 115200 --noinit --noreset --nolock {far}", "Terminal ready"
    if program == "minicom":
        # -o: no modem initialisation; HOME is the scratch folder, so no user settings.
        return f"exec minicom -o -b 115200 -D {far}", "CTRL-A Z for help"
    return f"stty raw -echo; exec cat {far}", None


def wait_marker(tmux, mark, start, timeout=180):
    while True:
        s = tmux.screen()
        if mark in s:
            return time.monotonic(), s
        if time.monotonic() > start + timeout:
            raise RuntimeError(f"marker never shown; screen:\n{s}")
        time.sleep(0.01)


def run_once(program, binary, data, mark):
    scratch = bu.Scratch("vkbench-ingest-")
    pair = tmux = None
    try:
        pair = PtyPair(scratch)
        fd = bu.open_far_end(pair.near, kernel_flow=False)
        command, ready = command_for(program, binary, pair.far)
        tmux = bu.Tmux(command, scratch.dir, env={"HOME": scratch.dir})
        if ready:
            tmux.wait_screen(ready, timeout=10)
        time.sleep(0.3)  # start-up's own work is over
        pid = tmux.pane_pid()
        sender = bu.Sender(fd, data, honour_xoff=True)
        cpu0 = bu.thread_cpu(pid)
        split0 = user_system(pid)
        before = bu.proc_stats(pid)
        start = time.monotonic()
        thread = threading.Thread(target=sender.run, daemon=True)
        thread.start()
        shown_at, screen = wait_marker(tmux, mark, start)
        cpu1 = bu.thread_cpu(pid)
        split1 = user_system(pid)
        after = bu.proc_stats(pid)
        thread.join(10)
        if sender.error:
            raise sender.error
        os.close(fd)
        r = {"rate": len(data) / (shown_at - start), "cpu": cpu1 - cpu0,
             "user": split1[0] - split0[0], "system": split1[1] - split0[1],
             "switches": after["vcsw"] - before["vcsw"] + after["ivcsw"] - before["ivcsw"],
             "xoffs": sender.xoffs, "screen_ok": True}
        if program in ("tty", "ansi"):
            rows = screen.split("\n")
            shown = [row[1:79].rstrip() for row in rows[2:23]]
            expected = glass_tty(data) if program == "tty" else vt100_screen(data)
            r["screen_ok"] = shown == expected
        return r
    finally:
        if tmux:
            tmux.close()
        if pair:
            pair.close()
        scratch.close()


def user_system(pid):
    """User and system CPU seconds of a process (/proc, clock ticks)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) / bu.CLOCK_TICKS, int(fields[12]) / bu.CLOCK_TICKS


def link_once(data):
    """The far end read by dd into /dev/null, 4 KiB a read, until every byte has come: the
    link's own rate, and the CPU a reader that does nothing with the bytes pays the kernel."""
    scratch = bu.Scratch("vkbench-link-")
    pair = PtyPair(scratch)
    try:
        fd = bu.open_far_end(pair.near, kernel_flow=False)
        far = os.open(pair.far, os.O_RDONLY | os.O_NOCTTY)
        bu.set_raw(far, kernel_flow=False)
        reader = subprocess.Popen(["dd", "of=/dev/null", "bs=4096", "iflag=count_bytes",
                                   f"count={len(data)}", "status=none"], stdin=far)
        os.close(far)
        time.sleep(0.2)
        sender = bu.Sender(fd, data)
        start = time.monotonic()
        thread = threading.Thread(target=sender.run, daemon=True)
        thread.start()
        _, _, usage = os.wait4(reader.pid, 0)
        seconds = time.monotonic() - start
        reader.returncode = 0
        thread.join(10)
        os.close(fd)
        return {"rate": len(data) / seconds, "cpu": usage.ru_utime + usage.ru_stime}
    finally:
        pair.close()
        scratch.close()


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--varnoket", required=True)
    ap.add_argument("--mib", type=float, default=32)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--programs", default=",".join(PROGRAMS))
    ap.add_argument("--link", action="store_true")
    a = ap.parse_args()
    bu.end_cleanly_on_sigterm()
    binary = os.path.abspath(a.varnoket)
    programs = [p for p in a.programs.split(",") if p]
    for p in programs:
        if p not in PROGRAMS:
            ap.error(f"no program {p!r} (one of {', '.join(PROGRAMS)})")
    size = int(a.mib * (1 << 20))
    mib = size / (1 << 20)
    mark = bu.marker()
    # The marker on a line of its own, so that it never wraps (capture-pane would split it).
    data = bu.make_text(size - len(mark) - 2) + b"\r\n" + mark.encode()

    results = {p: [] for p in programs}
    links = []
    print(f"{mib:g} MiB into tmux 80 x 25 through socat pty pairs, {a.rounds} interleaved rounds; "
          f"load average {os.getloadavg()[0]:.1f} at the start")
    for rnd in range(a.rounds):
        line = []
        for p in programs:
            r = run_once(p, binary, data, mark)
            results[p].append(r)
            line.append(f"{p} {r['rate'] / 1e6:.1f}")
        if a.link:
            links.append(link_once(data))
            line.append(f"link {links[-1]['rate'] / 1e6:.1f}")
        print(f"  round {rnd + 1}: " + ", ".join(line) + " MB/s")

    print(f"{'program':<18} {'MB/s median':>11} {'(min-max)':>13} {'CPU ms/MiB':>11} "
          f"{'(user + system)':>16} {'switches/MiB':>13}")
    for p in programs:
        rates = [r["rate"] / 1e6 for r in results[p]]
        cpu = [1000 * r["cpu"] / mib for r in results[p]]
        user = median([1000 * r["user"] / mib for r in results[p]])
        system = median([1000 * r["system"] / mib for r in results[p]])
        switches = median([r["switches"] / mib for r in results[p]])
        label = {"tty": "varnoket -e tty", "ansi": "varnoket -e ansi"}.get(p, p)
        print(f"{label:<18} {median(rates):11.1f} ({min(rates):5.1f}-{max(rates):5.1f}) "
              f"{median(cpu):11.1f} ({user:5.1f} + {system:5.1f}) {switches:13.0f}")
        bad = sum(not r["screen_ok"] for r in results[p])
        if bad:
            print(f"  SCREEN WRONG in {bad} round(s)")
    if links:
        print(f"{'the link alone (dd)':<18} {median([x['rate'] / 1e6 for x in links]):11.1f} "
              f"{'':13} {median([1000 * x['cpu'] / mib for x in links]):11.1f}")

    def ratio(p, q):
        pairs = [x["rate"] / y["rate"] for x, y in zip(results[p], results[q])]
        return median(pairs), min(pairs), max(pairs)

    for p in ("tty", "ansi"):
        if p not in results:
            continue
        for q, goal in (("cat", 0.95), ("picocom", 2.5), ("minicom", None)):
            if q in results:
                m, lo, hi = ratio(p, q)
                g = f" (goal: at least {goal})" if goal else ""
                print(f"ratio varnoket -e {p} / {q}: {m:.2f} median of rounds "
                      f"({lo:.2f}-{hi:.2f}){g}")
        cpu = median([1000 * r["cpu"] / mib for r in results[p]])
        print(f"varnoket -e {p} CPU per MiB: {cpu:.1f} ms (goal: at most 8)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
