"""Ending on a signal goes through varnoket's own shut-down: SIGTERM and SIGHUP (sent to the
program, or a real hang-up when its terminal goes away) end it within half a second, the
terminal's mode is as it was before, and the lines leave nothing behind: the pty line's link
and the serial device's lock file are gone. The log is closed whole. Ended in the editor (a
menu command), by SIGTERM or SIGQUIT, it keeps the unsaved text."""
import os
import signal
import time

from harness import Varnoket, gone, run
from test_device import socat_pair, lock_path


def end_case(binary, how):
    scratch = os.path.join("/tmp", f"vk-sig-{os.getpid()}-{how}")
    with socat_pair(scratch) as pair:
        v = None
        try:
            v = Varnoket(binary, env={"VARNOKET_COM1": pair.a, "VARNOKET_COM2": "pty:" +
                                      os.path.join(scratch, "com2")}, with_pty=False)
            v.wait_screen("No Phone #")
            lock = lock_path(pair.a)
            link = os.path.join(scratch, "com2")
            assert os.path.exists(lock) and os.path.islink(link)
            # Logging on, so the shut-down has a file to close.
            v.log_on()
            pid = v.pid()
            if how == "hangup":
                v.tmux("kill-server")  # the terminal goes away: the kernel sends SIGHUP
            else:
                try:
                    os.kill(pid, signal.SIGTERM if how == "TERM" else signal.SIGHUP)
                except ProcessLookupError:
                    time.sleep(0.3)
                    status = v.file("status") if v.exited() else "none yet"
                    raise AssertionError(f"the program (pid {pid}) ended before the signal, "
                                         f"status {status!r}:\n{v.screen()}")
            took = gone(pid, 3)
            assert took is not None, "still running 3 s after the signal"
            assert took < 0.5, f"took {took:.3f} s"
            assert not os.path.exists(lock), "the lock file was left behind"
            assert not os.path.lexists(link), "the pty link was left behind"
            assert os.path.exists(os.path.join(v.dir, "varnoket.log"))
            if how != "hangup":
                status = v.wait_exit(5)
                want = 128 + (signal.SIGTERM if how == "TERM" else signal.SIGHUP)
                assert status == want, f"exit status {status}, wanted {want}"
                before, after = v.file("before.stty"), v.file("after.stty")
                assert before == after, f"terminal mode changed:\n{before}\n{after}"
        finally:
            if v:
                v.close()


def sigterm(binary):
    end_case(binary, "TERM")


def sighup(binary):
    end_case(binary, "HUP")


def terminal_hangs_up(binary):
    end_case(binary, "hangup")


def ended_in_the_editor(binary, how):
    """The editor is a menu command: ended from outside while it runs, varnoket keeps what it
    has not saved (SIGQUIT as SIGTERM) and frees what the menu bar kept (the sanitizer build
    reports no leak, which would make its status 1)."""
    v = Varnoket(f"{binary} --noinit", with_pty=False, env={"VARNOKET_COM1": "modem"})
    try:
        v.wait_screen("F10:Menu")
        v.keys("M-e")
        v.wait_screen("Edit a Text File")
        v.keys("Enter")
        v.wait_screen("F1:Help    F10:Menu")
        v.keys("-l", "unsaved")
        v.wait_screen("Column: 8")
        sig = getattr(signal, "SIG" + how)
        os.kill(v.pid(), sig)
        status = v.wait_exit(5)
        screen = v.screen()
        assert status == 128 + sig, f"exit status {status}, wanted {128 + sig}:\n{screen}"
        assert "LeakSanitizer" not in screen and "ERROR:" not in screen, screen
        assert v.file("varnoket.save") == b"unsaved\r\n"
        assert "varnoket: the unsaved text was kept in varnoket.save" in screen, screen
    finally:
        v.close()


def sigterm_in_the_editor(binary):
    ended_in_the_editor(binary, "TERM")


def sigquit_in_the_editor(binary):
    ended_in_the_editor(binary, "QUIT")


if __name__ == "__main__":
    run([sigterm, sighup, terminal_hangs_up, sigterm_in_the_editor, sigquit_in_the_editor])
