"""Esc ends a running script in whatever it is doing, at once, and the call stays up; what a
script sends reaches the line as it is sent.

Each script puts a message on row 25 first: the row comes back as the status line when the
run ends, which is the moment measured. Cases run side by side, each in its own tmux.
"""
import os
import time

from harness import run_side_by_side
from test_script import choose_and_call, setup

# Each script's message row, gone once the run has ended.
BUSY = "script busy"


def busy(body):
    return f'main() {{\n  int i, j;\n  message("{BUSY}");\n{body}\n  sendstring("after");\n}}\n'


def started(binary, script):
    v, peer = setup(binary, script)
    choose_and_call(v, peer)
    v.wait_rows(lambda r: r[24].startswith(BUSY), "the script's message", timeout=15)
    return v, peer


def escape_and_time(v):
    """Esc, and the seconds until the status line is back on row 25."""
    time.sleep(0.5)  # well into whatever the script does
    pressed = time.time()
    v.keys("Escape")
    v.wait_rows(lambda r: r[24].startswith("  On Line"), "the status line", timeout=5)
    return time.time() - pressed


def line_stays_up(v, peer, took):
    """The run ended within 0.5 s of Esc, went no further, and typing reaches the line."""
    assert took < 0.5, f"{took:.2f} s from Esc to the end of the script"
    assert not v.exited()
    assert "Exit to DOS?" not in v.screen()  # the Esc was the script's, not the Quit key
    mark = len(peer.received)
    v.keys("z")
    peer.wait_for(b"z", start=mark, timeout=3)
    assert b"after" not in peer.received
    return f"{took * 1000:.0f} ms"


def esc_ends(name, body):
    """A case: the script busy with `body` ends on Esc."""
    def case(binary):
        v, peer = started(binary, busy(body))
        try:
            return line_stays_up(v, peer, escape_and_time(v))
        finally:
            v.close()
    case.__name__ = "esc_ends_" + name
    return case


def esc_ends_a_message_loop(binary):
    v, peer = setup(binary, busy('  while (1) message("x");'))
    try:
        choose_and_call(v, peer)
        v.wait_rows(lambda r: r[24].rstrip() == "x", "the loop's message", timeout=15)
        return line_stays_up(v, peer, escape_and_time(v))
    finally:
        v.close()


def esc_ends_a_shell_command_and_its_children(binary):
    v, peer = started(binary, busy('  system("sleep 300; echo late > late.txt");'))
    try:
        program = v.pid()
        end = time.time() + 5
        shells = []
        while not shells and time.time() < end:
            shells = children(program)
            time.sleep(0.05)
        assert shells, "the command never started"
        group = shells + [c for s in shells for c in children(s)]
        assert len(group) >= 2, group  # the shell and its sleep
        note = line_stays_up(v, peer, escape_and_time(v))
        end = time.time() + 2
        while any(alive(p) for p in group) and time.time() < end:
            time.sleep(0.05)
        assert not any(alive(p) for p in group), [p for p in group if alive(p)]
        assert children(program) == []
        assert not os.path.exists(os.path.join(v.dir, "late.txt"))
        return note
    finally:
        v.close()


def sent_text_goes_out_at_once(binary):
    # About a second of computing between the two sends.
    script = busy('  waitfor("go");\n  sendstring("x");\n'
                  '  for (j = 0; j < 600; j++) for (i = 0; i < 30000; i++) { }\n'
                  '  sendstring("y");')
    v, peer = started(binary, script)
    try:
        time.sleep(0.3)
        sent = time.time()
        peer.send(b"go")
        at = peer.wait_for(b"x", timeout=5)
        x_time = arrival(peer, at)
        at = peer.wait_for(b"y", start=at, timeout=20)
        y_time = arrival(peer, at)
        assert x_time - sent < 0.05, f"x arrived {x_time - sent:.3f} s after go"
        assert y_time - x_time > 0.4, f"y only {y_time - x_time:.3f} s after x"
        return f"x {1000 * (x_time - sent):.0f} ms after go, y {y_time - x_time:.2f} s after x"
    finally:
        v.close()


def arrival(peer, offset):
    """When the byte at `offset` of what the peer received was read."""
    seen = 0
    for t, data in peer.times:
        seen += len(data)
        if seen > offset:
            return t
    raise AssertionError("no read holds that byte")


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def alive(pid):
    """A process that exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[1].split()[0] != "Z"
    except OSError:
        return False


CASES = [esc_ends("a_computing_loop", "  while (1) { i = i + 1; }"),
         esc_ends("a_wait", '  waitfor("never");'),
         esc_ends_a_message_loop, esc_ends_a_shell_command_and_its_children,
         sent_text_goes_out_at_once]


def main():
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
