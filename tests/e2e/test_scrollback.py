"""The scrollback in the running program: a flood of numbered lines looked back through
(Home, a search, a second flood while looking, the copy to a file), the scrollback off, the
ANSI mode's lines kept with their colours and vi's alternate screen not, a resize while
looking, the memory it takes
after a million lines, and a time-stamped log."""
import os
import re
import shutil
import time

from harness import Peer, PtyProgram, Skip, Varnoket, pc_cells, run_side_by_side

SHELL = ["bash", "--norc", "--noprofile", "-i"]
HINT = "F7:Find  Alt-F7:Again  Alt-S:Save  Esc:Back"
# What the scrollback's cells take at most by default: 10000 lines of 78 cells of 2 bytes,
# and a line's width.
BOUND_KB = 10000 * (78 * 2 + 2) / 1024


def lines_text(lines):
    return ("\r\n".join(lines) + "\r\n").encode()


def start(binary, args=""):
    v = Varnoket(f"{binary} --noinit {args}")
    v.wait_screen("F10:Menu")
    return v, Peer(v.pty_path)


def window_rows(v):
    return [r.rstrip() for r in v.window_text().split("\n")]


def wait_file(v, name, want, timeout=10):
    end = time.time() + timeout
    while True:
        got = v.file(name) if os.path.exists(os.path.join(v.dir, name)) else b""
        if got == want or time.time() > end:
            return got
        time.sleep(0.1)


def flood_looked_back_through(binary):
    v, peer = start(binary, "--log flood.log")
    try:
        first = [f"line {i:05d}" for i in range(1, 30001)]
        peer.send(lines_text(first))
        v.wait_window("line 30000", timeout=60)
        # A page back, then the oldest kept: the 10000 before the window's 20.
        v.keys("S-PPage")
        v.wait_status("Scrollback 21 of 10000")
        assert v.status().rstrip().endswith(HINT), v.status()
        v.keys("Home")
        v.wait_status("Scrollback 10000 of 10000")
        assert window_rows(v)[0] == "line 19981", window_rows(v)[:2]
        # From the end, backward: the line found is shown mid-view, black on cyan.
        v.keys("End")
        v.wait_status("Scrollback 0 of 10000")
        v.keys("F7")
        v.wait_screen("Find what text?")
        v.keys("line 25000", "Enter")
        v.wait_status("Scrollback 4991 of 10000")
        rows = window_rows(v)
        assert rows[0] == "line 24990" and rows[10] == "line 25000", rows[:11]
        cells = pc_cells(v.screen(escapes=True), 80, 25)[12][1:11]
        assert all(c[1:3] == (0, 3) for c in cells), cells
        # A second flood while looking: the view stays on its lines.
        more = [f"more {i:05d}" for i in range(1, 5001)]
        peer.send(lines_text(more))
        v.wait_status("Scrollback 9991 of 10000", timeout=30)
        assert window_rows(v)[0] == "line 24990", window_rows(v)[0]
        v.keys("Escape")
        v.wait_rows(lambda r: "F10:Menu" in r[24], "the status line")
        rows = window_rows(v)
        assert rows[19] == "more 05000" and rows[20] == "", rows[18:]
        # Kept: a directory refused and left empty, then the whole of it in order.
        v.keys("S-PPage")
        v.wait_status("Scrollback 21 of 10000")
        os.mkdir(os.path.join(v.dir, "adir"))
        v.keys("s")
        v.wait_screen("File name:")
        v.keys("adir", "Enter")
        v.wait_screen("Cannot write adir: Is a directory")
        assert os.listdir(os.path.join(v.dir, "adir")) == []
        v.keys("Escape")
        v.wait_rows(lambda r: "Cannot write" not in "".join(r), "the message gone")
        time.sleep(0.1)  # an Esc and a letter at once would be Alt and the letter
        v.keys("s")
        v.wait_screen("File name:")
        v.keys("all.txt", "Enter")
        v.wait_status("Saved 10020 lines to all.txt")
        everything = first + more
        assert v.file("all.txt") == ("\n".join(everything[-10020:]) + "\n").encode()
        v.keys("Escape")
        # Both floods in the log, byte for byte.
        want = lines_text(first) + lines_text(more)
        got = wait_file(v, "flood.log", want)
        assert got == want, (len(got), len(want))
    finally:
        v.close()


def scrollback_off_keeps_none(binary):
    v, peer = start(binary, "--scrollback 0")
    try:
        peer.send(lines_text([f"line {i:05d}" for i in range(1, 30001)]))
        v.wait_window("line 30000", timeout=60)
        v.keys("S-PPage")
        v.wait_status("Scrollback is off (--scrollback 0)")
        v.keys("Home")
        time.sleep(0.3)
        assert window_rows(v)[0] == "line 29981", window_rows(v)[0]
        assert "Scrollback is off" in v.status()
        v.keys("Escape")
        v.wait_status("F10:Menu")
    finally:
        v.close()


def ansi_keeps_scrolled_lines_with_their_colours_but_not_vi(binary):
    if not shutil.which("vim.tiny"):
        raise Skip("vim.tiny is not installed (scripts/setup.sh installs it)")
    v, _ = start(binary, "-e ansi --charset utf-8")
    far = None
    try:
        with open(os.path.join(v.dir, "big.txt"), "w") as f:
            f.write("".join(f"content {i:03d}\n" for i in range(1, 201)))
        far = PtyProgram(v.pty_path, SHELL, cwd=v.dir,
                         env={"TERM": "xterm", "PS1": "far$ ", "LANG": "C.UTF-8", "HOME": v.dir})
        v.wait_screen("far$")
        v.keys("for i in $(seq 1 40); do printf '\\033[31mred %02d\\033[0m\\n' $i; done",
               "Enter")
        v.wait_window("red 40")
        v.keys("vim.tiny -u NONE -N big.txt", "Enter")
        v.wait_window("content 001")
        for _ in range(4):  # pages through the file on vi's own screen
            v.keys("C-f")
            time.sleep(0.3)
        v.wait_window("content 0")
        v.keys(":q", "Enter")
        v.wait_rows(lambda r: "content" not in "".join(r), "the shell's screen again")
        v.keys("S-PPage")
        v.wait_status("Scrollback")
        v.keys("Home")
        time.sleep(0.3)
        screen = v.screen(escapes=True)
        rows = [r[1:79].rstrip() for r in v.rows()[2:23]]
        at = rows.index("red 01")
        cell = pc_cells(screen, 80, 25)[2 + at][1]
        assert cell[0] == "r" and cell[1] == 4, cell  # red, as the host drew it
        v.keys("s")
        v.wait_screen("File name:")
        v.keys("kept.txt", "Enter")
        v.wait_status("Saved")
        kept = v.file("kept.txt").decode().split("\n")
        reds = [line for line in kept if re.fullmatch(r"red \d\d", line)]
        assert reds == [f"red {i:02d}" for i in range(1, 41)], reds
        assert not any("content" in line for line in kept), [l for l in kept if "content" in l]
        v.keys("Escape")
    finally:
        if far:
            far.close()
        v.close()


def wait_all_rows(v, test, what, timeout=10):
    """Waits until test(rows) holds for all the pane's rows (Pane.rows gives 25)."""
    end = time.time() + timeout
    while True:
        rows = v.screen().rstrip("\n").split("\n")
        if test(rows):
            return rows
        if time.time() > end:
            raise AssertionError(f"screen never showed {what}:\n" + "\n".join(rows))
        time.sleep(0.05)


def resized_while_looking(binary):
    """The view follows the terminal's size; its lines keep theirs, cut or padded."""
    v, peer = start(binary)
    try:
        lines = [f"line {i:03d} " + "x" * 60 for i in range(1, 201)]
        peer.send(lines_text(lines))
        v.wait_window("line 200")
        v.keys("S-PPage")
        v.wait_status("Scrollback 21 of 180")
        v.tmux("resize-window", "-x", "120", "-y", "40")
        # Drawn anew: the status line as wide as the screen (tmux shows the old one cut or
        # padded until then).
        screen = wait_all_rows(v, lambda r: len(r) == 40 and r[39].rstrip().endswith(HINT) and
                               len(r[39].rstrip()) == 119, "the view at 120 x 40")
        assert screen[2][1:].startswith(lines[159] + " " * 40), screen[2]
        v.tmux("resize-window", "-x", "80", "-y", "24")
        # One row fewer for the window than at the start: its first line went to the
        # scrollback.
        screen = wait_all_rows(v, lambda r: len(r) == 24 and
                               r[23].startswith(" Scrollback 22 of 181 "), "the view at 80 x 24")
        assert screen[2][1:79].rstrip() == lines[159], "\n".join(screen)
        v.keys("Escape")
        rows = wait_all_rows(v, lambda r: len(r) == 24 and "F10:Menu" in r[23],
                             "the status line at 80 x 24")
        assert rows[20][1:79].rstrip() == lines[199], "\n".join(rows)
    finally:
        v.close()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def memory_stays_bounded(binary):
    v, peer = start(binary)
    try:
        time.sleep(0.5)
        pid = v.pid()
        before = rss_kb(pid)
        peer.send(lines_text([f"line {i:07d}" for i in range(1, 1000001)]))
        v.wait_window("line 1000000", timeout=90)
        after = rss_kb(pid)
        assert after < before + BOUND_KB, (before, after, BOUND_KB)
        return f"VmRSS {before} kB at the start, {after} kB after a million lines (bound {BOUND_KB:.0f} kB)"
    finally:
        v.close()


def log_time_stamps_every_line(binary):
    v, peer = start(binary, "--log stamped.log --log-time")
    try:
        v.wait_status("Logging")
        burst = b"alpha\r\nbeta \x1b[1mbold\r\ngamma\r\n"
        sent_at = time.time()
        peer.send(burst)
        v.wait_window("gamma")
        stamp = rb"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\.\d{3} "
        want = re.compile(stamp + rb"alpha\r\n" + stamp + rb"beta \x1b\[1mbold\r\n" + stamp +
                          rb"gamma\r\n")
        end = time.time() + 5
        while not want.fullmatch(v.file("stamped.log")):
            assert time.time() < end, v.file("stamped.log")
            time.sleep(0.1)
        first = want.fullmatch(v.file("stamped.log")).group(1).decode()
        logged = time.mktime(time.strptime(first, "%Y-%m-%d %H:%M:%S"))
        assert abs(logged - sent_at) < 5, (first, time.ctime(sent_at))
    finally:
        v.close()


if __name__ == "__main__":
    run_side_by_side([flood_looked_back_through, scrollback_off_keeps_none,
                      ansi_keeps_scrolled_lines_with_their_colours_but_not_vi,
                      resized_while_looking, memory_stays_bounded, log_time_stamps_every_line])
