"""varnoket's first screen, the menu bar and the quit prompt, as a user sees them in tmux."""
import os
import subprocess
import time

from harness import Peer, Varnoket, cells, cpu_ticks, run

BAR = "     File        Connect     Parameters  Editor      Directory" + " " * 18
STATUS = " Off Line" + " " * 47 + "No Phone #     F10:Menu "


def first_screen(binary):
    v = Varnoket(binary)
    try:
        rows = v.wait_screen("No Phone #").split("\n")
        v.wait_screen(STATUS.rstrip())
        time.sleep(2.5)  # the modem strings take their pauses
        rows = v.rows()
        assert rows[0] == BAR.rstrip(), repr(rows[0])
        assert rows[1] == "┌" + "─" * 78 + "┐", rows[1]
        for r in range(2, 23):
            assert rows[r] == "│" + " " * 78 + "│", (r + 1, rows[r])
        assert rows[23] == "└" + "─" * 78 + "┘"
        assert rows[24] == STATUS.rstrip(), repr(rows[24])
        esc = v.screen(escapes=True)
        bar = cells(esc, 1)
        assert all(fg == 97 and bg == 44 for _, fg, bg in bar[:62]), bar[:8]
        status = cells(esc, 25)
        assert all(fg == 97 and bg == 44 for _, fg, bg in status[:79]), status[:8]
        frame = cells(esc, 2)
        assert frame[0][1] in (37, 39) and frame[0][2] in (40, 49), frame[0]
    finally:
        v.close()


def menus_walk_and_close(binary):
    v = Varnoket(binary)
    try:
        v.wait_screen("No Phone #")
        time.sleep(2.5)
        before = v.rows()
        v.keys("F10")
        s = v.wait_screen("Log Input On/Off")
        rows = s.split("\n")
        assert rows[2] == "│   │Log Input On/Off│" + " " * 57 + "│", repr(rows[2])
        assert rows[5].startswith("│   │Quit            │")
        assert rows[24].strip() == "Message File Operations"
        # Centred: column (80 - 23) / 2 = 28.
        assert rows[24].startswith(" " * 27 + "Message"), repr(rows[24])
        seen = []
        for expect in ["Place Call", "Com Port:", "Edit a Text File", "Telephone Directory",
                       "Log Input On/Off"]:
            v.keys("Right")
            seen.append(v.wait_screen(expect).split("\n")[24].strip())
        assert seen[2] == "Edit a Text File", seen
        esc = v.screen(escapes=True)
        title = "".join(c for c, fg, bg in cells(esc, 1) if bg == 47)
        assert title == "File", title
        v.keys("Escape")
        time.sleep(0.4)
        assert v.rows() == before, "\n".join(v.rows())
    finally:
        v.close()


def quit_prompt_and_restore(binary):
    v = Varnoket(binary)
    try:
        v.wait_screen("No Phone #")
        time.sleep(2.5)
        v.keys("Escape")
        s = v.wait_screen("Exit to DOS?").split("\n")
        assert s[10][31:48] == "┌───────────────┐", repr(s[10])
        assert s[11][31:48] == "│Exit to DOS?   │", repr(s[11])
        v.keys("n")
        time.sleep(0.4)
        assert "Exit to DOS?" not in v.screen()
        v.keys("Escape")
        v.wait_screen("Exit to DOS?")
        v.keys("y")
        assert v.wait_exit() == 0
        before, after = v.file("before.stty"), v.file("after.stty")
        assert before == after, (before, after)
        assert "File" not in v.screen() and "┌" not in v.screen()
    finally:
        v.close()


def help_and_version(binary):
    for arg in ("--help", "--version"):
        out = subprocess.run([binary, arg], stdout=subprocess.PIPE, timeout=5)
        assert out.returncode == 0 and out.stdout, arg


def small_terminal_then_enlarged(binary):
    v = Varnoket(binary, width=60, height=20)
    try:
        s = v.wait_screen("80 x 24")
        assert "File" not in s
        v.tmux("resize-window", "-x", "80", "-y", "25")
        v.wait_screen("No Phone #")
        assert v.rows()[0] == BAR.rstrip()
    finally:
        v.close()


def sigterm_restores_terminal(binary):
    v = Varnoket(binary)
    try:
        v.wait_screen("No Phone #")
        os.kill(v.pid(), 15)
        status = v.wait_exit(timeout=3)
        assert status == 143, status
        assert v.file("before.stty") == v.file("after.stty")
        assert not os.path.exists(v.pty_path), "the pty link outlived the program"
    finally:
        v.close()


def idle_uses_no_cpu(binary):
    v = Varnoket(binary)
    try:
        peer = Peer(v.pty_path)
        v.wait_screen("No Phone #")
        time.sleep(3)
        peer.pump(0.1)
        pid = v.pid()

        def wakeups():
            with open(f"/proc/{pid}/status") as f:
                d = dict(l.split(":", 1) for l in f if ":" in l)
            return int(d["voluntary_ctxt_switches"]) + int(d["nonvoluntary_ctxt_switches"])

        # Connected (a direct connection) to a silent line for ten seconds.
        v.go_direct()
        time.sleep(0.5)
        c0, w0 = cpu_ticks(pid), wakeups()
        time.sleep(10)
        c1, w1 = cpu_ticks(pid), wakeups()
        assert c1 - c0 <= 2, f"{c1 - c0} ticks of CPU in 10 s while idle"  # 1% would be 10
        assert w1 - w0 <= 2, f"{w1 - w0} wake-ups while idle"
        with open(f"/proc/{pid}/status") as f:
            rss = int(next(l for l in f if l.startswith("VmRSS")).split()[1])
        assert rss < 8 * 1024, f"resident {rss} kB"
    finally:
        v.close()


if __name__ == "__main__":
    run([help_and_version, first_screen, menus_walk_and_close, quit_prompt_and_restore,
         small_terminal_then_enlarged, sigterm_restores_terminal, idle_uses_no_cpu])
