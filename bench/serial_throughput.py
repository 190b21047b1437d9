"""Received text from a pty peer into a terminal program in tmux (80 x 25): varnoket through
its serial driver, terminal loop and terminal window, and picocom on the same kind of pty as
the yardstick. The data ends with a unique marker; the time is from the first write until
capture-pane shows the marker.

  python3 bench/serial_throughput.py --varnoket build-bench/varnoket/varnoket [--picocom]
      [--mib 10] [--runs 3] [--flow kernel|peer] [--no-strace] [--emulation tty|ansi|both]
      [--scrollback-cost]

--emulation: the terminal window varnoket runs (-e): tty, the default; ansi; or both, tty then
ansi over the same text, then ansi over the same text with each word in a colour of its own
(SGR sequences, 2.5 times the bytes), with ANSI's rate beside tty's.

--scrollback-cost: varnoket with its scrollback off (--scrollback 0) and on (the default,
10000 lines), runs interleaved, in the emulation asked (tty or ansi), and the rate of the one
beside the other's.

Flow control: varnoket sends XOFF when its ring fills and XON when it drains. With --flow
kernel (the default) the peer's end of the pty keeps IXON on, so the kernel stops the peer's
writes at XOFF and lets them go at XON; with --flow peer the peer reads XOFF/XON as data and
pauses its own writing. picocom sends no flow control; the kernel's pty buffer holds its peer
back.
"""
import argparse
import os
import random
import statistics
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import bench_util as bu  # noqa: E402

SETUP_END = b"S0=0\r"  # the end of the modem set-up string varnoket sends at start-up


def glass_tty(data, columns=78, rows=21):
    """The rows a glass teletype of `columns` x `rows` shows after `data` (CR, LF, wrap)."""
    lines, row, col = [], [" "] * columns, 0

    def new_line():
        nonlocal row, col
        lines.append("".join(row))
        row, col = [" "] * columns, 0

    for b in data:
        if b == 13:
            col = 0
        elif b == 10:
            new_line()
        else:
            row[col] = chr(b)
            col += 1
            if col == columns:
                new_line()
    return [r.rstrip() for r in (lines + ["".join(row)])[-rows:]]


def vt100_screen(data, columns=78, rows=21):
    """The rows an ANSI screen of `columns` x `rows` shows after plain text with CR LF: as the
    teletype, but a character in the last column leaves the wrap pending, so a CR LF right
    after it makes no blank line."""
    lines, row, col, pending = [], [" "] * columns, 0, False

    def new_line():
        nonlocal row
        lines.append("".join(row))
        row = [" "] * columns

    for b in data:
        if b == 13:
            col, pending = 0, False
        elif b == 10:
            new_line()
            pending = False
        else:
            if pending:
                new_line()
                col, pending = 0, False
            row[col] = chr(b)
            if col == columns - 1:
                pending = True
            else:
                col += 1
    return [r.rstrip() for r in (lines + ["".join(row)])[-rows:]]


def colour_text(data, seed=2):
    """The same lines with each word in a colour of its own and a reset at the line's end."""
    rng = random.Random(seed)
    out = bytearray()
    for line in data.split(b"\r\n"):
        words = line.split(b" ")
        coloured = b" ".join(b"\x1b[%s%d;%dm" % (b"1;" if rng.random() < 0.5 else b"",
                                                  30 + rng.randrange(8), 40 + rng.randrange(8)) + w
                             for w in words)
        out += coloured + b"\x1b[0m\r\n"
    return bytes(out[:-2])


def wait_marker(tmux, mark, start, timeout):
    end = start + timeout
    while True:
        s = tmux.screen()
        if mark in s:
            return time.monotonic(), s
        if time.monotonic() > end:
            raise RuntimeError(f"marker never shown; screen:\n{s}")
        time.sleep(0.01)


def transfer(tmux, fd, data, mark, honour_xoff, pid, count=True):
    """Sends `data` from `fd` and waits for the marker; figures of the process `pid`."""
    sender = bu.Sender(fd, data, honour_xoff)
    counter = bu.Counter(pid).start() if count else None
    before = bu.proc_stats(pid)
    cpu0 = bu.thread_cpu(pid)
    start = time.monotonic()
    thread = threading.Thread(target=sender.run, daemon=True)
    thread.start()
    shown_at, screen = wait_marker(tmux, mark, start, timeout=120)
    after = bu.proc_stats(pid)
    cpu1 = bu.thread_cpu(pid)
    counts = counter.stop() if counter else None
    thread.join(10)
    if sender.error:
        raise sender.error
    seconds = shown_at - start
    return {
        "seconds": seconds,
        "rate": len(data) / seconds,
        "writes_done": (sender.done_at - start) if sender.done_at else None,
        "cpu": (cpu1 - cpu0) if cpu0 is not None and cpu1 is not None
               else after["cpu"] - before["cpu"],
        "vcsw": after["vcsw"] - before["vcsw"],
        "ivcsw": after["ivcsw"] - before["ivcsw"],
        "rss_kb": after["rss_kb"],
        "hwm_kb": after["hwm_kb"],
        "xoffs": sender.xoffs,
        "xons": sender.xons,
        "counts": counts,
        "screen": screen,
    }


def start_varnoket(binary, flow, emulation="tty", args=""):
    scratch = bu.Scratch("vkbench-serial-")
    path = scratch.path("com1")
    tmux = bu.Tmux(f"exec {binary} -e {emulation} {args}", scratch.dir,
                   env={"VARNOKET_COM1": "pty:" + path})
    try:
        fd = bu.open_far_end(path, kernel_flow=(flow == "kernel"))
        bu.read_until(fd, SETUP_END, timeout=15)
        # After the set-up string: its pause, then the notice goes and the buffer is flushed.
        end = time.monotonic() + 10
        while "Initializing Modem" in tmux.screen():
            if time.monotonic() > end:
                raise RuntimeError("the start-up notice never went")
            time.sleep(0.05)
        time.sleep(0.3)
        return scratch, tmux, fd, tmux.pane_pid()
    except BaseException:
        tmux.close()
        scratch.close()
        raise


def run_varnoket(binary, data, mark, flow, strace=False, profile=None, emulation="tty",
                 expected=None, args=""):
    scratch, tmux, fd, pid = start_varnoket(binary, flow, emulation, args)
    try:
        if profile:
            rec = bu.Recorder(pid, profile).start()
            try:
                r = transfer(tmux, fd, data, mark, flow == "peer", pid, count=False)
            finally:
                rec.stop()
        elif strace:
            r, calls, total = bu.strace_summary(
                pid, lambda: transfer(tmux, fd, data, mark, flow == "peer", pid, count=False))
            r["strace_calls"], r["strace_total"] = calls, total
        else:
            r = transfer(tmux, fd, data, mark, flow == "peer", pid)
        rows = r["screen"].split("\n")
        shown = [row[1:79].rstrip() for row in rows[2:23]]
        if expected is None:
            expected = glass_tty(data) if emulation == "tty" else vt100_screen(data)
        r["screen_ok"] = shown == expected
        if not r["screen_ok"]:
            r["screen_diff"] = "\n".join(f"shown    {a!r}\nexpected {b!r}"
                                         for a, b in zip(shown, expected) if a != b)
        os.close(fd)
        return r
    finally:
        tmux.close()
        scratch.close()


def run_picocom(data, mark):
    scratch = bu.Scratch("vkbench-picocom-")
    master, slave = os.openpty()
    tmux = None
    try:
        # --noinit leaves the port as it is found: raw, like a serial line, with no flow control.
        bu.set_raw(slave, kernel_flow=False)
        os.set_blocking(master, False)
        name = os.ttyname(slave)
        tmux = bu.Tmux(f"exec picocom -b 2400 --noinit --noreset --nolock {name}", scratch.dir)
        tmux.wait_screen("Terminal ready", timeout=10)
        pid = tmux.pane_pid()
        os.close(slave)
        slave = None
        r = transfer(tmux, master, data, mark, False, pid)
        r["screen_ok"] = True
        return r
    finally:
        if tmux:
            tmux.close()
        if slave is not None:
            os.close(slave)
        os.close(master)
        scratch.close()


def show(name, runs, size):
    rates = [r["rate"] for r in runs]
    best = max(runs, key=lambda r: r["rate"])
    med = statistics.median(rates)
    print(f"{name}: {size} bytes, {len(runs)} runs")
    print(f"  rate          median {med / 1e6:.1f} MB/s, best {max(rates) / 1e6:.1f}, "
          f"worst {min(rates) / 1e6:.1f}  ({', '.join(f'{x / 1e6:.1f}' for x in rates)})")
    print(f"  time to show  median {statistics.median(r['seconds'] for r in runs):.3f} s")
    cpu = statistics.median(r["cpu"] for r in runs)
    print(f"  its CPU       median {cpu:.3f} s ({100 * cpu / statistics.median(r['seconds'] for r in runs):.0f}% of a core)")
    print(f"  switches      voluntary {best['vcsw']}, involuntary {best['ivcsw']} (best run)")
    print(f"  memory after  VmRSS {best['rss_kb']} kB, VmHWM {best['hwm_kb']} kB")
    c = best["counts"]
    if c:
        print(f"  syscalls      {c['syscalls']} ({c['syscalls'] / (size / 1024):.2f} per KiB, perf stat, best run)")
    if best["xoffs"] or best["xons"]:
        print(f"  flow control  {best['xoffs']} XOFF, {best['xons']} XON seen by the peer")
    bad = [r for r in runs if not r["screen_ok"]]
    if bad:
        print(f"  SCREEN WRONG in {len(bad)} run(s):\n{bad[0]['screen_diff']}")
    return med


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--varnoket", required=True)
    ap.add_argument("--picocom", action="store_true", help="measure picocom side by side")
    ap.add_argument("--mib", type=float, default=10)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--flow", choices=("kernel", "peer"), default="kernel")
    ap.add_argument("--emulation", choices=("tty", "ansi", "both"), default="tty")
    ap.add_argument("--no-strace", action="store_true")
    ap.add_argument("--scrollback-cost", action="store_true",
                    help="the scrollback off and on, side by side")
    ap.add_argument("--profile", metavar="PERF_DATA",
                    help="only record one varnoket transfer with perf record -g into this file")
    a = ap.parse_args()
    bu.end_cleanly_on_sigterm()
    binary = os.path.abspath(a.varnoket)
    size = int(a.mib * (1 << 20))
    mark = bu.marker()
    data = bu.make_text(size - len(mark)) + mark.encode()

    if a.profile:
        r = run_varnoket(binary, data, mark, a.flow, profile=os.path.abspath(a.profile))
        print(f"recorded {a.profile}: {r['rate'] / 1e6:.1f} MB/s under perf record; see "
              f"perf report -i {a.profile} --no-children")
        return 0
    if a.scrollback_cost:
        return compare_scrollback(binary, data, mark, a, size)
    if a.emulation == "both":
        return compare_emulations(binary, data, mark, a, size)
    vk = [run_varnoket(binary, data, mark, a.flow, emulation=a.emulation)
          for _ in range(a.runs)]
    vk_med = show(f"varnoket -e {a.emulation} (flow {a.flow})", vk, size)
    if not a.no_strace:
        r = run_varnoket(binary, data, mark, a.flow, strace=True)
        calls, total = r["strace_calls"], r["strace_total"]
        if calls:
            top = sorted(calls.items(), key=lambda kv: -kv[1])[:6]
            print(f"  under strace  {total} syscalls, {total / (size / 1024):.2f} per KiB "
                  f"({', '.join(f'{k} {v}' for k, v in top)}); "
                  f"rate under strace {r['rate'] / 1e6:.1f} MB/s")
    if a.picocom:
        pc = [run_picocom(data, mark) for _ in range(a.runs)]
        pc_med = show("picocom", pc, size)
        print(f"ratio varnoket / picocom: {vk_med / pc_med:.2f} (goal: at least 2)")
    return 0


def compare_emulations(binary, data, mark, a, size):
    """tty and ansi over the same text, runs interleaved so that the machine's load falls on
    both alike; then ansi over the coloured text."""
    tty, ansi = [], []
    for _ in range(a.runs):
        tty.append(run_varnoket(binary, data, mark, a.flow, emulation="tty"))
        ansi.append(run_varnoket(binary, data, mark, a.flow, emulation="ansi"))
    tty_med = show(f"varnoket -e tty (flow {a.flow})", tty, size)
    ansi_med = show(f"varnoket -e ansi (flow {a.flow})", ansi, size)
    text = data[:-len(mark)]
    coloured = colour_text(text) + mark.encode()
    expected = vt100_screen(text + mark.encode())
    col = [run_varnoket(binary, coloured, mark, a.flow, emulation="ansi", expected=expected)
           for _ in range(a.runs)]
    col_med = show(f"varnoket -e ansi, each word coloured (flow {a.flow})", col, len(coloured))
    lines = (col_med / len(coloured)) / (tty_med / len(data))
    print(f"ratio ansi / tty, bytes a second: {ansi_med / tty_med:.2f} (goal: at least 0.75); "
          f"coloured text {col_med / tty_med:.2f} in bytes, {lines:.2f} in lines a second")
    return 0


def compare_scrollback(binary, data, mark, a, size):
    """The scrollback off and on over the same text, runs interleaved so that the machine's
    load falls on both alike. Every line of the text scrolls off the window, so with it on
    each one is copied into the ring."""
    emulation = "tty" if a.emulation == "both" else a.emulation
    off, on = [], []
    for _ in range(a.runs):
        off.append(run_varnoket(binary, data, mark, a.flow, emulation=emulation,
                                args="--scrollback 0"))
        on.append(run_varnoket(binary, data, mark, a.flow, emulation=emulation))
    off_med = show(f"varnoket -e {emulation} --scrollback 0 (flow {a.flow})", off, size)
    on_med = show(f"varnoket -e {emulation}, scrollback of 10000 lines (flow {a.flow})", on,
                  size)
    cpu_off = statistics.median(r["cpu"] for r in off)
    cpu_on = statistics.median(r["cpu"] for r in on)
    # Run by run, each on beside the off before it: the machine's drift falls on both.
    pairs = statistics.median(b["rate"] / a["rate"] for a, b in zip(off, on))
    print(f"ratio on / off, bytes a second: {on_med / off_med:.3f} of the medians, {pairs:.3f} "
          f"the median run by run (goal: at least 0.95); CPU on / off {cpu_on / cpu_off:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
