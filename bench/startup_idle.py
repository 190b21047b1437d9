"""varnoket's start-up time, resident memory, and what it costs while idle.

  python3 bench/startup_idle.py --varnoket build-bench/varnoket/varnoket [--runs 20]
      [--idle-seconds 10] [--picocom] [--peers]

Start-up: the program runs on a pty of ours (80 x 25, TERM=xterm-256color); the clock starts
in the child just before exec and stops when the status line's "F10:Menu" has come out of the
pty, that is when the first frame has been presented. Measured with no line, with a pty
line, and with the built-in modem (the default COM1).

Memory: VmRSS and VmHWM from /proc once start-up is over.

--peers: varnoket, minicom and picocom side by side, each on the far end of a pty as a serial
device (varnoket with --noinit -b 115200, minicom with -o, picocom with --noinit), in
interleaved rounds: the time to each one's first screen (varnoket's status line, minicom's
"Press CTRL-A Z for help on special keys", picocom's "Terminal ready") and its VmRSS then, with
varnoket's ratios to the other two taken round by round.

Idle: varnoket in tmux on a pty line whose far end is open and silent, after start-up,
off line and then in a direct connection: CPU time (schedstat), context switches (/proc) and
system calls (perf stat) over the interval.
"""
import argparse
import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
import bench_util as bu  # noqa: E402

STATUS = b"F10:Menu"


def spawn_on_pty(argv, env, cwd):
    """Starts argv on a new 80 x 25 pty; returns (process, master, exec time)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    r, w = os.pipe()

    def before_exec():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        os.write(w, str(time.monotonic_ns()).encode())
        os.close(w)

    proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                            preexec_fn=before_exec, pass_fds=(w,), close_fds=True)
    os.close(slave)
    os.close(w)
    t_exec = int(os.read(r, 64).decode()) / 1e9
    os.close(r)
    return proc, master, t_exec


def read_until(master, needle, timeout=5):
    got, first = b"", None
    end = time.monotonic() + timeout
    while needle not in got:
        left = end - time.monotonic()
        if left <= 0:
            raise RuntimeError(f"never saw {needle!r}; got {got[-300:]!r}")
        rd, _, _ = select.select([master], [], [], left)
        if rd:
            try:
                data = os.read(master, 65536)
            except OSError:
                raise RuntimeError(f"the program ended before {needle!r}; got {got[-300:]!r}")
            if first is None:
                first = time.monotonic()
            got += data
    return first, time.monotonic(), got


def startup_once(argv, env, cwd, needle):
    proc, master, t_exec = spawn_on_pty(argv, env, cwd)
    try:
        first, shown, _ = read_until(master, needle)
        stats = bu.proc_stats(proc.pid)
        return first - t_exec, shown - t_exec, stats
    finally:
        bu.end_process(proc.pid)
        proc.wait()
        os.close(master)


def side_by_side(binary, runs):
    """(name, [(first screen s, VmRSS kB), ...]) for varnoket, minicom and picocom, the runs
    interleaved: one of each in turn."""
    scratch = bu.Scratch("vkbench-peers-")
    env = dict(os.environ)
    env.pop("TMUX", None)
    env["TERM"] = "xterm-256color"
    env["HOME"] = scratch.dir  # no user settings for minicom
    m, s = os.openpty()
    try:
        bu.set_raw(s, kernel_flow=False)
        dev = os.ttyname(s)
        programs = (
            ("varnoket", [binary, "--noinit", "-b", "115200", dev], STATUS),
            ("minicom", ["minicom", "-o", "-b", "115200", "-D", dev], b"special keys"),
            ("picocom", ["picocom", "-b", "115200", "--noinit", "--noreset", "--nolock", dev],
             b"Terminal ready"),
        )
        programs = [p for p in programs if p[0] == "varnoket" or shutil.which(p[0])]
        results = {name: [] for name, _, _ in programs}
        for _ in range(runs):
            for name, argv, needle in programs:
                _, shown, stats = startup_once(argv, env, scratch.dir, needle)
                results[name].append((shown, stats["rss_kb"]))
        return results
    finally:
        os.close(m)
        os.close(s)
        scratch.close()


def show_side_by_side(results):
    for name, runs in results.items():
        t = [r[0] * 1000 for r in runs]
        kb = [r[1] for r in runs]
        print(f"  {name:<9} first screen median {statistics.median(t):6.2f} ms "
              f"(min {min(t):.2f}, max {max(t):.2f}); VmRSS median {statistics.median(kb):.0f} kB "
              f"(min {min(kb)}, max {max(kb)})")
    vk = results["varnoket"]
    for peer in ("minicom", "picocom"):
        if peer not in results:
            continue
        time_ratio = statistics.median(a[0] / b[0] for a, b in zip(vk, results[peer]))
        rss_ratio = statistics.median(a[1] / b[1] for a, b in zip(vk, results[peer]))
        goal = " (goal: at most 1)" if peer == "minicom" else ""
        print(f"  ratio varnoket / {peer}: first screen {time_ratio:.2f}, VmRSS {rss_ratio:.2f}"
              f"{goal}")


def startup(binary, runs, line, picocom=False):
    scratch = bu.Scratch("vkbench-start-")
    env = dict(os.environ)
    env.pop("TMUX", None)
    env["TERM"] = "xterm-256color"
    try:
        if picocom:
            m, s = os.openpty()
            bu.set_raw(s, kernel_flow=False)
            argv = ["picocom", "-b", "2400", "--noinit", "--noreset", "--nolock", os.ttyname(s)]
            needle = b"Terminal ready"
        else:
            if line is None:
                env["VARNOKET_COM1"] = ""
            else:
                env["VARNOKET_COM1"] = line.replace("PATH", scratch.path("com1"))
            argv, needle = [binary], STATUS
        times = [startup_once(argv, env, scratch.dir, needle) for _ in range(runs)]
        if picocom:
            os.close(m)
            os.close(s)
        return times
    finally:
        scratch.close()


def show_startup(name, times):
    first = [t[0] * 1000 for t in times]
    shown = [t[1] * 1000 for t in times]
    print(f"  {name:<28} first byte median {statistics.median(first):6.2f} ms; "
          f"first screen median {statistics.median(shown):6.2f} ms, "
          f"min {min(shown):.2f}, max {max(shown):.2f} ({len(times)} runs)")


def idle(binary, seconds):
    scratch = bu.Scratch("vkbench-idle-")
    path = scratch.path("com1")
    tmux = bu.Tmux(f"exec {binary}", scratch.dir, env={"VARNOKET_COM1": "pty:" + path})
    results = {}
    try:
        fd = bu.open_far_end(path, kernel_flow=True)
        bu.read_until(fd, b"S0=0\r", timeout=15)
        end = time.monotonic() + 10
        while "Initializing Modem" in tmux.screen():
            if time.monotonic() > end:
                raise RuntimeError("the start-up notice never went")
            time.sleep(0.05)
        pid = tmux.pane_pid()
        time.sleep(1.0)
        results["memory"] = bu.proc_stats(pid)
        results["off line"] = idle_interval(pid, fd, seconds)
        tmux.run("send-keys", "M-c")
        tmux.wait_screen("Direct Connection")
        tmux.run("send-keys", "d")
        tmux.wait_screen("Line Direct")
        time.sleep(1.0)
        results["direct connection"] = idle_interval(pid, fd, seconds)
        results["memory after"] = bu.proc_stats(pid)
        os.close(fd)
        return results
    finally:
        tmux.close()
        scratch.close()


def idle_interval(pid, fd, seconds):
    counter = bu.Counter(pid).start()
    before, cpu0 = bu.proc_stats(pid), bu.thread_cpu(pid)
    end = time.monotonic() + seconds
    sent_back = b""
    while time.monotonic() < end:  # keep the far end's input drained, sending nothing
        r, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if r:
            try:
                sent_back += os.read(fd, 4096)
            except BlockingIOError:
                pass
    after, cpu1 = bu.proc_stats(pid), bu.thread_cpu(pid)
    counts = counter.stop()
    return {
        "seconds": seconds,
        "cpu_ms": 1000 * ((cpu1 - cpu0) if cpu0 is not None else after["cpu"] - before["cpu"]),
        "vcsw": after["vcsw"] - before["vcsw"],
        "ivcsw": after["ivcsw"] - before["ivcsw"],
        "syscalls": counts["syscalls"] if counts else None,
        "sent": len(sent_back),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--varnoket", required=True)
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--idle-seconds", type=float, default=10)
    ap.add_argument("--picocom", action="store_true", help="picocom's start-up as the anchor")
    ap.add_argument("--peers", action="store_true",
                    help="varnoket, minicom and picocom side by side, interleaved")
    ap.add_argument("--peers-only", action="store_true", help="only that")
    a = ap.parse_args()
    bu.end_cleanly_on_sigterm()
    binary = os.path.abspath(a.varnoket)

    if a.peers or a.peers_only:
        print(f"start-up and memory side by side, {a.runs} interleaved rounds, each on a pty "
              "far end as a serial device")
        show_side_by_side(side_by_side(binary, a.runs))
        if a.peers_only:
            return 0

    print("start-up, exec to the first presented screen (budget: under 20 ms)")
    rss = []
    for name, line in (("no line", None), ("pty line (pty:PATH)", "pty:PATH"),
                       ("built-in modem (default)", "modem")):
        times = startup(binary, a.runs, line)
        show_startup(name, times)
        rss.append((name, max(t[2]["rss_kb"] for t in times)))
    if a.picocom:
        show_startup("picocom (anchor)", startup(binary, a.runs, None, picocom=True))
    print("  VmRSS at the first screen: " + ", ".join(f"{n} {kb} kB" for n, kb in rss))

    print(f"memory and idle, pty line with a silent far end, {a.idle_seconds:g} s each "
          "(budget: under 8 MB; no CPU, no periodic wake-ups)")
    r = idle(binary, a.idle_seconds)
    m, m2 = r["memory"], r["memory after"]
    print(f"  memory after start-up       VmRSS {m['rss_kb']} kB, VmHWM {m['hwm_kb']} kB; "
          f"after the idle runs VmRSS {m2['rss_kb']} kB, VmHWM {m2['hwm_kb']} kB")
    for state in ("off line", "direct connection"):
        i = r[state]
        sc = "n/a" if i["syscalls"] is None else str(i["syscalls"])
        print(f"  idle, {state:<21} CPU {i['cpu_ms']:.3f} ms, context switches "
              f"{i['vcsw']} voluntary + {i['ivcsw']} involuntary, system calls {sc} "
              f"({(i['vcsw']) / i['seconds']:.1f} wake-ups a second); "
              f"sent to the line {i['sent']} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
