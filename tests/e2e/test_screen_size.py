"""varnoket and keld on terminals of other sizes, as a user sees them in tmux: every screen at
80 x 24, 80 x 25, 132 x 43 and 200 x 60; a resize in every state; a storm of resizes while
10 MiB arrive; the far end told the size in the ANSI mode (vi and stty on a pty line's far
end, NAWS to a telnet host); and --size keeping the PC's screen."""
import os
import shutil
import termios
import threading
import time

from harness import (Keld, Peer, Skip, Varnoket, cpu_ticks, keld_binary, run_side_by_side,
                     wait_path)
from test_ansi_remote import call_telnet_host
from transfer_util import connected, finish, lrzsz, padded, read, start_menu_transfer, test_data

BAR = "     File        Connect     Parameters  Editor      Directory"
KELD_BAR = "     File        Edit        Options"
SIZES = [(80, 24), (80, 25), (132, 43), (200, 60)]
# Each menu's first item and hint, in the bar's order.
MENUS = [("Log Input On/Off", "Message File Operations"),
         ("Place Call", "Connections to Remote Processor"),
         ("Com Port:", "Set Communications Parameters for Program Start"),
         (None, "Edit a Text File"),
         (None, "The VARNOKET Telephone Directory")]


def entry(name, phone="5550100"):
    text = f"{name:<20} {phone:<20}    Even    1   7  2400  {'':<8}"
    return text.encode() + b"\0"


def phone_dir(n):
    return b"".join(entry(f"Entry {i}") for i in range(1, n + 1))


def rows_of(p, h):
    rows = p.screen().split("\n")[:h]
    return rows + [""] * (h - len(rows))


def wait_rows(p, h, test, what, timeout=10):
    end = time.time() + timeout
    while True:
        rows = rows_of(p, h)
        if test(rows):
            return rows
        if time.time() > end:
            raise AssertionError(f"never {what}:\n" + "\n".join(rows))
        time.sleep(0.05)


def log_on(v, h):
    v.keys("M-f")
    v.wait_screen("Log Input On/Off")
    v.keys("l")
    wait_rows(v, h, lambda r: "Logging" in r[h - 1], "Logging")


def go_direct(v, h):
    """On line, direct (with --noinit the program is so from the start)."""
    if "On Line Direct" in rows_of(v, h)[h - 1]:
        return
    v.keys("M-c")
    v.wait_screen("Direct Connection")
    v.keys("d")
    wait_rows(v, h, lambda r: "On Line Direct" in r[h - 1], "on line")


def resize(p, w, h):
    p.tmux("resize-window", "-x", str(w), "-y", str(h))


def top(w):
    return "┌" + "─" * (w - 2) + "┐"


def bottom(w):
    return "└" + "─" * (w - 2) + "┘"


def assert_frame(rows, w, h):
    """The terminal (or editor) window over the whole width, rows 2 to h - 1."""
    assert rows[1] == top(w), rows[1]
    for r in range(2, h - 2):
        assert rows[r].startswith("│") and rows[r].endswith("│") and len(rows[r]) == w, \
            (r + 1, rows[r])
    assert rows[h - 2] == bottom(w), rows[h - 2]


def box_at(rows, text):
    """(column, row) from 0 of the box corner above-left of where `text` stands."""
    for r, line in enumerate(rows):
        c = line.find(text)
        if c >= 0:
            c = line.rindex("│", 0, c)
            while r > 0 and rows[r][c] != "┌":
                r -= 1
            return c, r
    raise AssertionError(f"{text!r} not on the screen:\n" + "\n".join(rows))


# --- Every screen at every size --------------------------------------------------------------

def varnoket_screens(binary, w, h):
    # 8 data bits, which XMODEM needs.
    v = Varnoket(f"{binary} --noinit -f n", width=w, height=h,
                 files={"phone.dir": phone_dir(30), "varnoket.cfg": "1 0 1 8 2400 T "})
    try:
        rows = wait_rows(v, h, lambda r: "F10:Menu" in r[h - 1] and r[h - 2] == bottom(w),
                         "the first screen")
        # The first screen: the bar, the window over the whole width, the status line.
        assert rows[0] == BAR, rows[0]
        assert_frame(rows, w, h)
        assert rows[h - 1].endswith("No Phone #     F10:Menu"), rows
        # Every menu: the pop-down below its title, its hint centred on the last row.
        v.keys("F10")
        for n, (item, hint) in enumerate(MENUS, start=1):
            rows = wait_rows(v, h, lambda r: hint in r[h - 1], f"the hint {hint!r}")
            assert rows[h - 1].index(hint) == (w - len(hint)) // 2 - 1, (hint, rows[h - 1])
            if item:
                assert rows[2][12 * n - 7:].startswith(item), (item, rows[2])
            v.keys("Right")
        v.keys("Escape")
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        wait_rows(v, h, lambda r: "F10:Menu" in r[h - 1], "the status line back")
        # Help: the topic's box centred on the screen.
        v.keys("F1")
        rows = wait_rows(v, h, lambda r: any("[Any key to return]" in x for x in r), "help")
        left, t = box_at(rows, "VARNOKET - the terminal screen")
        width = rows[t].index("┐", left) - left + 1
        height = next(r for r in range(t, h) if rows[r][left:left + 1] == "└") - t + 1
        assert left == (w - width) // 2, (left, width, w)
        assert t == (h - height + 1) // 2, (t, height, h)
        v.keys("x")
        wait_rows(v, h, lambda r: "[Any key" not in "".join(r), "help gone")
        # The directory: as many entries as fit; its form at its place.
        v.keys("M-d")
        wait_rows(v, h, lambda r: "Directory" in r[h - 1], "the Directory menu")
        v.keys("d")
        rows = wait_rows(v, h, lambda r: r[2].startswith("│Entry 1 "), "the directory")
        shown = min(30, h - 4)
        assert rows[1 + shown].startswith(f"│Entry {shown} "), rows[1 + shown]
        assert rows[0].startswith(" Name ") and "Select" in rows[h - 1], rows
        v.keys("F3")
        rows = wait_rows(v, h, lambda r: "Telephone Directory Entry" in r[4], "the form")
        assert rows[4][19:56] == "┌─── Telephone Directory Entry ─────┐", rows[4]
        assert rows[14][19:56] == "└" + "─" * 35 + "┘", rows[14]
        v.keys("Escape")
        time.sleep(0.2)
        v.keys("Escape")
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        wait_rows(v, h, lambda r: r[0] == BAR, "the bar back")
        # The transfer windows: the name on the last rows, the list and XMODEM's at their places.
        go_direct(v, h)
        v.keys("M-f")
        wait_rows(v, h, lambda r: "Download a File" in "".join(r), "the File menu")
        v.keys("d")
        rows = wait_rows(v, h, lambda r: "File name:" in r[h - 2], "the file name prompt")
        assert rows[h - 3].startswith("┌") and rows[h - 3].endswith("┐") and \
            len(rows[h - 3]) == w, rows[h - 3]
        v.keys("got.bin", "Enter")
        rows = wait_rows(v, h, lambda r: "Select Transfer Protocol" in r[6], "the protocol list")
        assert rows[6][24] == "┌" and rows[6][54] == "┐", rows[6]
        v.keys("x")
        rows = wait_rows(v, h, lambda r: r[9][19:20] == "┌" and r[9][51:52] == "┐" and
                         "XMODEM Download" in r[9], "the XMODEM window")
        v.keys("Escape")
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        wait_rows(v, h, lambda r: r[9][19:20] != "┌", "the XMODEM window closed", timeout=15)
        # The editor: its window over the whole width, its status line on the last row.
        v.keys("M-e")
        wait_rows(v, h, lambda r: "Edit a Text File" in r[h - 1], "the Editor menu")
        v.keys("Enter")
        rows = wait_rows(v, h, lambda r: r[h - 1].startswith("Line:  1"), "the editor")
        assert_frame(rows, w, h)
        for i in range(1, h + 2):
            v.keys(f"text {i}", "Enter")
        rows = wait_rows(v, h, lambda r: r[h - 1].startswith(f"Line:{h + 2:3d}"), "typing")
        assert rows[2].startswith(f"│text {h + 2 - (h - 4) + 1} "), rows[2]
        v.keys("F10")
        wait_rows(v, h, lambda r: "Load   [Alt-L]" in r[2], "the editor's menu")
        v.keys("Escape")
        time.sleep(0.2)
        v.keys("Escape")
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        rows = wait_rows(v, h, lambda r: "Text has changed" in "".join(r), "the question")
        left, t = box_at(rows, "Text has changed")
        assert left == 22 + (w - 80) // 2, (left, w)
        v.keys("y")
        wait_rows(v, h, lambda r: r[0] == BAR and "F10:Menu" in r[h - 1], "varnoket's screen")
    finally:
        v.close()


def keld_screens(w, h):
    k = Keld(keld_binary(), ["notes.txt"], width=w, height=h,
             files={"notes.txt": "".join(f"line {i}\r\n" for i in range(1, 301))})
    try:
        rows = wait_rows(k, h, lambda r: r[h - 1].startswith("Line:  1"), "keld")
        assert rows[0] == KELD_BAR, rows[0]
        assert_frame(rows, w, h)
        assert rows[2].startswith("│line 1 ") and rows[h - 3].startswith(f"│line {h - 4} "), rows
        k.keys("PageDown")
        rows = wait_rows(k, h, lambda r: r[2].startswith(f"│line {h - 3} "), "a page on")
        for item in ("Load   [Alt-L]", "Move         [F3]", "Auto Paragraph Reformat"):
            k.keys("F10" if item.startswith("Load") else "Right")
            wait_rows(k, h, lambda r: item in r[2], f"the menu with {item!r}")
        k.keys("Escape")
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        k.keys("F1")
        rows = wait_rows(k, h, lambda r: any("[Any key to return]" in x for x in r), "help")
        k.keys("x")
        wait_rows(k, h, lambda r: r[2].startswith(f"│line {h - 3} "), "the text back")
        k.keys("F7")
        rows = wait_rows(k, h, lambda r: "Find?" in r[h - 2], "the find prompt on the last rows")
        assert rows[h - 3] == top(w), rows[h - 3]
        k.keys("Escape")
        time.sleep(0.2)
        k.keys("M-q")
        assert k.wait_exit() == 0
    finally:
        k.close()


def at_size(w, h):
    def case(binary):
        varnoket_screens(binary, w, h)
        keld_screens(w, h)
    case.__name__ = f"both_programs_at_{w}x{h}"
    return case


# --- A resize in every state -------------------------------------------------------------------

SCRIPT = """main()
{
  message("Waiting for the host");
  waitfor("never comes");
}
"""


def resize_in_every_state(binary):
    """Each state, resized to 132 x 43 and to 80 x 24, then left: the screen is a fresh
    start's at that size."""
    v = Varnoket(binary, files={"phone.dir": entry("Host", "5550100")[:-9] + b"wait    \0",
                                "wait.scr": SCRIPT})
    try:
        peer = v.started_peer()
        time.sleep(1.3)
        sizes = [(132, 43), (80, 24)]

        def through_sizes(check):
            for w, h in sizes:
                resize(v, w, h)

                def holds(rows):
                    try:
                        check(rows, w, h)
                        return True
                    except (AssertionError, IndexError, ValueError):
                        return False
                rows = wait_rows(v, h, holds, f"the state laid out at {w}x{h}", timeout=5)
                check(rows, w, h)
            resize(v, 80, 25)
            wait_rows(v, 25, lambda r: len(r[1]) == 80 and r[23].startswith("└"), "80 x 25")

        # The terminal window with text in it: the last lines stay.
        peer.send(b"".join(b"line %d\r\n" % i for i in range(1, 31)))
        v.wait_window("line 30")

        def terminal(rows, w, h):
            # Consecutive lines down to the last, then the cursor's empty line.
            shown = [r[1:-1].rstrip() for r in rows[2:h - 2]]
            last = shown.index("line 30")
            assert shown[last + 1] == "" and last == min(h - 6, 19), shown
            assert shown[:last + 1] == [f"line {30 - last + i}" for i in range(last + 1)], shown
        through_sizes(terminal)
        # A menu open.
        v.keys("M-p")
        v.wait_screen("Com Port:")

        def menu(rows, w, h):
            assert rows[2][29:].startswith("Com Port:"), rows[2]
            hint = "Set Communications Parameters for Program Start"
            assert rows[h - 1].index(hint) == (w - len(hint)) // 2 - 1, rows[h - 1]
        through_sizes(menu)
        v.keys("Escape")
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        # Help.
        v.keys("F1")
        v.wait_screen("[Any key to return]")

        def help_box(rows, w, h):
            left, t = box_at(rows, "VARNOKET - the terminal screen")
            width = rows[t].index("┐", left) - left + 1
            assert left == (w - width) // 2, (left, width, rows)
        through_sizes(help_box)
        v.keys("x")
        # The directory and its form.
        v.keys("M-d")
        v.wait_screen("The VARNOKET Telephone Directory")
        v.keys("d")
        v.wait_screen("Phone Number")
        v.keys("F3")
        v.wait_screen("Telephone Directory Entry")

        def form(rows, w, h):
            assert rows[4][19:56] == "┌─── Telephone Directory Entry ─────┐", rows[4]
            assert rows[2].startswith("│Host ") and "Esc:Ignore Entry" in rows[h - 1], rows
        through_sizes(form)
        v.keys("Escape")
        time.sleep(0.2)
        # The script waiting: Place Call on the entry, its message on the last row.
        v.keys("Enter")
        v.wait_screen("5550100")
        v.keys("M-c")
        v.wait_screen("Place Call")
        v.keys("p")
        peer.wait_for(b"ATDT5550100")
        peer.send(b"\r\nCONNECT 2400\r\n")
        v.wait_screen("Waiting for the host")

        def script(rows, w, h):
            assert rows[h - 1].startswith("Waiting for the host"), rows[h - 1]
        through_sizes(script)
        peer.send(b"more text from the host\r\n")
        v.wait_window("more text from the host")
        v.keys("Escape")  # gives up the wait: the script ends
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        v.wait_rows(lambda r: "F10:Menu" in r[24], "the status line back")
        # The editor.
        v.keys("M-e")
        v.wait_screen("Edit a Text File")
        v.keys("Enter")
        v.wait_screen("Line:  1")
        for i in range(1, 31):
            v.keys(f"text {i}", "Enter")
        v.wait_screen("Line: 31")

        def editor(rows, w, h):
            assert rows[h - 1].startswith("Line: 31"), rows[h - 1]
            # The view where it was when it grows, the cursor's line kept when it shrinks.
            at = min(21, h - 4)
            assert rows[at].startswith("│text 30 "), rows[at]
            assert rows[at + 1] == "│" + " " * (w - 2) + "│", rows[at + 1]  # the cursor's line
        through_sizes(editor)
        v.keys("Escape")
        time.sleep(0.3)  # a lone Esc, not the Alt of the next key
        v.wait_screen("Text has changed")
        v.keys("y")
        # Back in the terminal window: a fresh start's layout, the text kept.
        rows = v.wait_rows(lambda r: "F10:Menu" in r[24] and r[0] == BAR, "varnoket's screen")
        assert_frame(rows, 80, 25)
        assert "more text from the host" in v.window_text(), v.window_text()
    finally:
        v.close()


def transfer_under_way_through_resizes(binary):
    """An XMODEM download from sx while the terminal is resized: its window stays at its place
    (and shows the blocks counting), the file arrives whole."""
    if not shutil.which("sx"):
        raise Skip("lrzsz is not installed")
    v, peer = connected(binary)
    try:
        data = test_data(4 * 1024 * 1024, seed=25)
        with open(os.path.join(v.dir, "src"), "wb") as f:
            f.write(data)
        sx = lrzsz(["sx", "src"], v.dir, path=v.pty_path)
        time.sleep(0.2)
        start_menu_transfer(v, "d", "got.bin")
        seen = 0
        for w, h in [(132, 43), (80, 24), (200, 60), (81, 30), (80, 25)] * 2:
            resize(v, w, h)
            rows = wait_rows(v, h, lambda r: len(r[1]) == w and r[h - 2].startswith("└"),
                             f"the layout at {w}x{h}")
            if "XMODEM Download" in rows[9] and "Transfer" not in rows[11]:  # under way
                assert rows[9][19] == "┌" and rows[13][19] == "└", rows
                seen += 1
        assert seen >= 3, "the transfer ended before the resizes"
        assert finish(sx, timeout=120) == 0
        wait_rows(v, 25, lambda r: "XMODEM" not in "".join(r), "the window closed", timeout=30)
        assert read(os.path.join(v.dir, "got.bin")) == padded(data)
        return f"{seen} resizes seen in the window"
    finally:
        v.close()


# --- The storm ---------------------------------------------------------------------------------

def storm_of_resizes_while_10_mib_arrive(binary):
    v = Varnoket(f"{binary} --noinit -f n")
    fresh = None
    try:
        peer = Peer(v.pty_path)
        v.wait_screen("F10:Menu")
        log_on(v, 25)
        go_direct(v, 25)
        pid = v.pid()
        line = lambda i: b"%08d the quick brown fox jumps over the lazy dog %08d\r\n" % (i, i)  # noqa: E731
        data = b"".join(line(i) for i in range(1, 10 * 1024 * 1024 // len(line(0)) + 1))

        def rss():
            with open(f"/proc/{pid}/status") as f:
                return int(next(l for l in f if l.startswith("VmRSS")).split()[1])

        # 50 resizes in 10 s, between 80 x 24 and 200 x 60, the last to 200 x 60.
        sizes = [(80, 24), (200, 60)] * 25
        rss_after_first = []

        def storm():
            for n, (w, h) in enumerate(sizes):
                resize(v, w, h)
                time.sleep(0.2)
                if n == 1:
                    rss_after_first.append(rss())
        t = threading.Thread(target=storm)
        t.start()
        # The bytes paced over the storm's first 9 s, in 64 KiB pieces.
        start = time.time()
        piece = 64 * 1024
        for k in range(0, len(data), piece):
            peer.send(data[k:k + piece])
            due = start + 9.0 * (k + piece) / len(data)
            if due > time.time():
                time.sleep(due - time.time())
        t.join()
        last = (len(data) // len(line(0)))
        # What the 80 x 24 window held before the last resize, at the top: consecutive lines
        # down to the last.
        rows = wait_rows(v, 60, lambda r: any(x.startswith("│%08d" % last) for x in r),
                         "the last line", timeout=30)
        shown = [int(r[1:9]) for r in rows[2:58] if r[1:9].isdigit()]
        assert shown == list(range(shown[0], last + 1)) and len(shown) >= 19, shown
        # The log holds every byte, in order.
        end = time.time() + 10
        while len(v.file("varnoket.log")) < len(data) and time.time() < end:
            time.sleep(0.1)
        log = v.file("varnoket.log")
        assert log == data, f"log {len(log)} bytes of {len(data)}; first difference at " \
            f"{next((i for i, (a, b) in enumerate(zip(log, data)) if a != b), min(len(log), len(data)))}"
        # No CPU once it is over, and no memory kept from the storm.
        time.sleep(0.5)
        c0 = cpu_ticks(pid)
        time.sleep(2)
        assert cpu_ticks(pid) - c0 <= 2, "CPU used after the storm"
        grown = rss() - rss_after_first[0]
        assert grown < 1024, f"resident memory grew {grown} kB over the storm"
        # The screen is a fresh start's at 200 x 60 given the last lines.
        screen = v.screen(escapes=True)
        fresh = Varnoket(f"{binary} --noinit -f n", width=200, height=60)
        fresh_peer = Peer(fresh.pty_path)
        fresh.wait_screen("F10:Menu")
        log_on(fresh, 60)
        go_direct(fresh, 60)
        fresh_peer.send(b"".join(line(i) for i in range(shown[0], last + 1)))
        wait_rows(fresh, 60, lambda r: any(x.startswith("│%08d" % last) for x in r),
                  "the fresh start")
        time.sleep(0.3)
        assert fresh.screen(escapes=True) == screen, "\n".join(rows)
        return f"{len(data)} bytes, 50 resizes; RSS {rss_after_first[0]} kB after the first two, " \
            f"{rss()} kB at the end"
    finally:
        v.close()
        if fresh:
            fresh.close()


# --- The far end told the size -------------------------------------------------------------------

def far_terminal(path, argv, cwd):
    """Runs argv with the pty line's far end as its controlling terminal, as a getty on a
    serial console would: it hears of a new size as SIGWINCH."""
    wait_path(path)
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.setsid()
            fd = os.open(path, os.O_RDWR)  # a session leader's first terminal: its own
            for n in (0, 1, 2):
                os.dup2(fd, n)
            attrs = termios.tcgetattr(0)
            attrs[0] |= termios.ICRNL
            attrs[1] |= termios.OPOST | termios.ONLCR
            attrs[3] |= termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN
            termios.tcsetattr(0, termios.TCSANOW, attrs)
            os.execvpe(argv[0], argv, {**os.environ, "TERM": "xterm", "LANG": "C.UTF-8"})
        finally:
            os._exit(127)
    return pid


def vi_on_a_pty_fills_the_window_and_follows_a_resize(binary):
    if not shutil.which("vim.tiny"):
        raise Skip("vim.tiny is not installed (scripts/setup.sh installs it)")
    v = Varnoket(f"{binary} --noinit -e ansi --charset utf-8", width=200, height=60)
    pid = None
    try:
        with open(os.path.join(v.dir, "long.txt"), "w") as f:
            for i in range(1, 200):
                f.write(f"{i:03d}" + "x" * 194 + "AB" + "y" * 60 + "\n")
        wait_rows(v, 60, lambda r: "F10:Menu" in r[59] and r[58] == bottom(200), "200 x 60")
        go_direct(v, 60)
        pid = far_terminal(v.pty_path, ["sh", "-c", "stty size > size1; "
                                        "exec vim.tiny -u NONE -N long.txt"], v.dir)
        # 198 columns: a line's 198th character ends the window's row, the rest wraps.
        rows = wait_rows(v, 60, lambda r: r[2].startswith("│001x") and r[2][198] == "A",
                         "vi at 198 x 56")
        assert rows[3].startswith("│B" + "y" * 60), rows[3]
        assert '"long.txt"' in rows[57], rows[57]  # vi's last line: the window's 56th row
        with open(os.path.join(v.dir, "size1")) as f:
            size = f.read().split()
        assert size == ["56", "198"], size
        resize(v, 132, 43)
        rows = wait_rows(v, 43, lambda r: len(r[1]) == 132 and r[2].startswith("│001x") and
                         r[3].startswith("│" + "x" * 67 + "AB"), "vi at 130 x 39")
        v.keys(":!stty size > size2", "Enter")
        time.sleep(0.5)
        v.keys("Enter")
        end = time.time() + 10
        while not os.path.exists(os.path.join(v.dir, "size2")) and time.time() < end:
            time.sleep(0.05)
        time.sleep(0.2)
        with open(os.path.join(v.dir, "size2")) as f:
            size = f.read().split()
        assert size == ["39", "130"], size
        v.keys(":q!", "Enter")
    finally:
        if pid:
            try:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        v.close()


def telnet_host_hears_the_new_size(binary):
    v, host = call_telnet_host(binary, "-e ansi")
    try:
        host.wait_for(bytes([255, 250, 31, 0, 78, 0, 21, 255, 240]))
        resize(v, 132, 43)
        host.wait_for(bytes([255, 250, 31, 0, 130, 0, 39, 255, 240]))
        resize(v, 200, 60)
        host.wait_for(bytes([255, 250, 31, 0, 198, 0, 56, 255, 240]))
    finally:
        v.close()
        host.close()


def fixed_size_keeps_the_pcs_screen(binary):
    v = Varnoket(f"{binary} --noinit --size 80x25", width=132, height=43)
    try:
        rows = wait_rows(v, 43, lambda r: "F10:Menu" in r[24], "the PC's screen")
        assert rows[0] == BAR and rows[1] == top(80) and rows[23] == bottom(80), rows
        assert all(r == "" for r in rows[25:]), rows[25:]
        resize(v, 100, 30)
        rows = wait_rows(v, 30, lambda r: "F10:Menu" in r[24], "the screen after a resize")
        assert rows[1] == top(80), rows[1]
        resize(v, 80, 24)
        v.wait_screen("at least 80 x 25; this one is 80 x 24")
        resize(v, 80, 25)
        wait_rows(v, 25, lambda r: r[1] == top(80) and "F10:Menu" in r[24], "the screen back")
    finally:
        v.close()


if __name__ == "__main__":
    run_side_by_side([at_size(w, h) for w, h in SIZES] +
                     [resize_in_every_state, transfer_under_way_through_resizes,
                      storm_of_resizes_while_10_mib_arrive,
                      vi_on_a_pty_fills_the_window_and_follows_a_resize,
                      telnet_host_hears_the_new_size, fixed_size_keeps_the_pcs_screen])
