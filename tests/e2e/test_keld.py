"""keld as a user runs it in tmux: the file's first window and the cursor, no argument and a
missing file, the 800-line grid and what does not fit, damaged and unreadable files, a save
that fails on a full file system, help from an installation, the command line, and ending:
the terminal as it was, and unsaved text kept on SIGHUP, SIGTERM and SIGQUIT."""
import os
import signal
import subprocess
import tempfile
import shutil
import time

from harness import Keld, gone, keld_binary, run

STATUS_START = "Line:  1   Column: 1"


def numbered(n, end="\r\n"):
    return "".join(f"line {i}{end}" for i in range(1, n + 1))


def same_terminal_mode(k):
    before, after = k.file("before.stty"), k.file("after.stty")
    assert before == after, f"terminal mode changed:\n{before}\n{after}"


def error_box(k, text):
    s = k.wait_screen("(Press [Esc])")
    assert text in s, s
    k.keys("Escape")
    time.sleep(0.2)


def shows_the_first_window_of_a_file(_):
    k = Keld(keld_binary(), ["text.txt"], files={"text.txt": numbered(30)})
    try:
        k.wait_screen(STATUS_START)
        rows = k.rows()
        assert rows[0].rstrip() == "     File        Edit        Options", rows[0]
        assert rows[1] == "┌" + "─" * 78 + "┐"
        assert rows[2] == "│line 1" + " " * 72 + "│", rows[2]
        assert rows[22] == "│line 21" + " " * 71 + "│", rows[22]
        assert rows[23] == "└" + "─" * 78 + "┘"
        assert rows[24].startswith(STATUS_START + "   Insert")
        assert rows[24].rstrip().endswith("F1:Help    F10:Menu")
        assert "line 22" not in "".join(rows)
        assert k.cursor() == (1, 2), k.cursor()
        k.keys("Escape")
        assert k.wait_exit() == 0
        same_terminal_mode(k)
        assert k.screen().strip() == "", "the screen is cleared after"
    finally:
        k.close()


def no_argument_gives_an_empty_text_and_an_empty_save_prompt(_):
    k = Keld(keld_binary())
    try:
        k.wait_screen(STATUS_START)
        assert all(r == "│" + " " * 78 + "│" for r in k.rows()[2:23])
        k.keys("M-s")
        k.wait_screen("Save as what file?")
        assert k.rows()[23] == "│ File name: " + " " * 66 + "│", k.rows()[23]
        k.keys("Escape")
        k.keys("Escape")
        assert k.wait_exit() == 0
        assert os.listdir(k.dir) == ["before.stty", "status", "after.stty"] or \
            sorted(os.listdir(k.dir)) == ["after.stty", "before.stty", "status"]
    finally:
        k.close()


def a_missing_file_is_created_by_save(_):
    k = Keld(keld_binary(), ["new.txt"])
    try:
        k.wait_screen(STATUS_START)
        time.sleep(0.2)
        assert "(Press [Esc])" not in k.screen()
        k.keys("-l", "hello world")
        k.keys("Enter")
        k.keys("-l", "second   ")
        k.keys("M-s")
        k.wait_screen("Save as what file?")
        assert "new.txt" in k.rows()[23]
        k.keys("Enter")
        time.sleep(0.3)
        assert k.file("new.txt") == b"hello world\r\nsecond\r\n"
        k.keys("Escape")  # saved: no question
        assert k.wait_exit() == 0
    finally:
        k.close()


def the_grid_holds_800_lines(_):
    k = Keld(keld_binary(), ["long.txt"], files={"long.txt": numbered(900, "\n")})
    try:
        error_box(k, "File too long: lines from 801 on were not loaded")
        k.keys("C-End")
        k.wait_screen("Line:800")
        rows = k.rows()
        assert rows[22].startswith("│line 800 "), rows[22]
        assert "line 801" not in k.screen()
        # Saving over it asks first, and no keeps the file whole.
        k.keys("M-s")
        k.wait_screen("Save as what file?")
        k.keys("Enter")
        k.wait_screen("Not all of that file was loaded: replace it? (y/n)")
        k.keys("n")
        time.sleep(0.2)
        assert k.file("long.txt") == numbered(900, "\n").encode()
        k.keys("Escape")
        assert k.wait_exit() == 0
    finally:
        k.close()


def damaged_and_unreadable_files_are_told_never_fatal(_):
    junk = bytes((i * 7919 + 3) % 256 for i in range(30000))
    files = {"many.txt": numbered(10000, "\n"),
             "wide.txt": "w" * 10000 + "\n",
             "junk.bin": junk,
             "ctl.txt": b"a\x00b\x07c\x1b[31mred\r\nok\r\n"}
    a_dir = tempfile.mkdtemp(prefix="keld-dir-")
    cases = [("many.txt", ["File too long: lines from 801 on were not loaded"]),
             ("wide.txt", ["1 line longer than 78 columns was continued on the next line"]),
             (a_dir, ["Can't read that file: Is a directory"]),
             ("ctl.txt", ["NULs were turned to blanks"]),
             ("junk.bin", None)]  # whatever it says about its long lines
    try:
        for name, messages in cases:
            k = Keld(keld_binary(), [name], files=files)
            try:
                for m in messages or []:
                    error_box(k, m)
                k.wait_screen(STATUS_START)
                while messages is None and "(Press [Esc])" in k.screen():
                    k.keys("Escape")
                    time.sleep(0.2)
                if name == "wide.txt":
                    rows = k.rows()
                    assert rows[2] == "│" + "w" * 78 + "│" and rows[22] == rows[2], rows[22]
                if name == "ctl.txt":
                    # The control bytes are glyphs on the screen; none reaches the terminal.
                    row = k.rows()[2]
                    assert row.startswith("│a b•c←[31mred "), row
                    colours = k.screen(escapes=True).split("\n")[2]
                    assert "\x1b[31m" not in colours, repr(colours)
                time.sleep(0.2)
                assert "(Press [Esc])" not in k.screen(), name
                k.keys("Escape")
                assert k.wait_exit() == 0, name
            finally:
                k.close()
    finally:
        shutil.rmtree(a_dir, ignore_errors=True)


def files_saved_unedited_are_byte_for_byte_the_same(_):
    utf8 = "naïve café — 5 €, ½ ß\n┌──┐\n│ok│\n└──┘\n".encode()
    cases = [("lf.txt", [], b"one\n\ntwo\n"),
             ("crlf.txt", [], b"one\r\n\r\ntwo\r\n"),
             ("cr.txt", [], b"one\r\rtwo\r"),
             ("no-final-line-end.txt", [], b"one\ntwo"),
             ("ctrl-z.txt", [], b"one\r\ntwo\r\n\x1a"),
             ("utf8.txt", ["--charset", "utf-8"], utf8),
             ("cp437.txt", [], b"caf\x82 \xda\xc4\xbf\r\n")]
    for name, options, data in cases:
        k = Keld(keld_binary(), [*options, name], files={name: data})
        try:
            k.wait_screen(STATUS_START)
            inode = os.stat(os.path.join(k.dir, name)).st_ino
            k.keys("M-s")
            k.wait_screen("Save as what file?")
            k.keys("Enter")
            end = time.time() + 5
            while os.stat(os.path.join(k.dir, name)).st_ino == inode and time.time() < end:
                time.sleep(0.05)
            assert os.stat(os.path.join(k.dir, name)).st_ino != inode, f"{name}: not saved"
            assert k.file(name) == data, (name, k.file(name))
            assert "(y/n)" not in k.screen() and "(Press [Esc])" not in k.screen(), name
            k.keys("Escape")
            assert k.wait_exit() == 0, name
        finally:
            k.close()


def long_lines_are_told_and_asked_about(_):
    readme = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "README.md"), "rb").read()
    long_lines = sum(1 for line in readme.split(b"\n") if len(line.rstrip(b" ")) > 78)
    assert long_lines > 1
    k = Keld(keld_binary(), ["README.md"], files={"README.md": readme})
    try:
        error_box(k, f"{long_lines} lines longer than 78 columns were continued on the next line")
        k.wait_screen(STATUS_START)
        k.keys("M-s")
        k.wait_screen("Save as what file?")
        k.keys("Enter")
        question = f"{long_lines} long lines will be written split at column 78: replace it? (y/n)"
        s = k.wait_screen(question)
        assert "Not all" not in s, s
        k.keys("n")
        time.sleep(0.3)
        assert k.file("README.md") == readme
        assert sorted(os.listdir(k.dir)) == ["README.md", "before.stty"], os.listdir(k.dir)
        k.keys("Escape")
        assert k.wait_exit() == 0
    finally:
        k.close()


def a_save_that_fails_leaves_the_old_file_whole(_):
    old = numbered(200).encode()  # about 2 KB: more than the 512 bytes the shell allows
    k = Keld(keld_binary(), ["big.txt"], files={"big.txt": old},
             before="trap '' XFSZ; ulimit -f 1; ")
    try:
        k.wait_screen(STATUS_START)
        k.keys("-l", "x")
        k.keys("M-s")
        k.wait_screen("Save as what file?")
        k.keys("Enter")
        error_box(k, "Can't write that file! File too large")
        assert k.file("big.txt") == old
        left = sorted(f for f in os.listdir(k.dir) if f not in ("before.stty",))
        assert left == ["big.txt"], left
        assert "Line:  1   Column: 2" in k.screen()
        k.keys("Escape")
        k.wait_screen("Text has changed, quit? (y/n)")
        k.keys("y")
        assert k.wait_exit() == 0
    finally:
        k.close()


def help_comes_from_an_installation_started_elsewhere(_):
    build = os.path.dirname(os.path.dirname(keld_binary()))
    prefix = tempfile.mkdtemp(prefix="keld-install-")
    elsewhere = tempfile.mkdtemp(prefix="keld-cwd-")
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        installed = os.path.join(prefix, "bin", "keld")
        k = Keld(installed, [os.path.join(elsewhere, "x.txt")])
        try:
            k.wait_screen(STATUS_START)
            k.keys("F1")
            k.wait_screen("keld, the text editor")
            k.keys("Escape")
            time.sleep(0.2)
            k.keys("M-s")
            k.wait_screen("Save as what file?")
            k.keys("F1")
            k.wait_screen("Type the name of the file and press Enter")
            k.keys("Escape", "Escape", "Escape")
            assert k.wait_exit() == 0
        finally:
            k.close()
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


def the_command_line(_):
    keld = keld_binary()
    out = subprocess.run([keld, "--help"], capture_output=True, text=True)
    assert out.returncode == 0 and out.stdout.startswith(
        "Usage: keld [--size WxH] [--charset cp437|utf-8] [--lf] [FILE]"), out
    out = subprocess.run([keld, "--charset", "latin1", "x"], capture_output=True, text=True)
    assert out.returncode == 2 and "--charset takes cp437 or utf-8, not latin1" in out.stderr, out
    out = subprocess.run([keld, "--version"], capture_output=True, text=True)
    assert out.returncode == 0 and out.stdout.startswith("keld "), out
    out = subprocess.run([keld, "n" * 65], capture_output=True, text=True)
    assert out.returncode == 2 and "longer than 64 characters" in out.stderr, out
    out = subprocess.run([keld, "x.txt"], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL)
    assert out.returncode == 1 and out.stderr.startswith("keld: needs a terminal"), out


def ended_from_outside(how):
    k = Keld(keld_binary(), ["notes.txt"], files={"notes.txt": "old text\r\n"})
    try:
        k.wait_screen(STATUS_START)
        k.keys("-l", "unsaved ")
        k.wait_screen("Column: 9")
        pid = k.pid()
        if how == "hangup":
            k.tmux("kill-server")
            assert gone(pid, 5) is not None, "keld still runs 5 s after its terminal closed"
        else:
            sig = getattr(signal, "SIG" + how)
            os.kill(pid, sig)
            status = k.wait_exit(5)
            want = 128 + sig
            assert status == want, (status, want)
            same_terminal_mode(k)
            assert "keld: the unsaved text was kept in notes.txt.save" in k.screen(), k.screen()
        assert k.file("notes.txt.save") == b"unsaved old text\r\n"
        assert k.file("notes.txt") == b"old text\r\n"
    finally:
        k.close()


def sighup_keeps_the_unsaved_text(_):
    ended_from_outside("HUP")


def sigterm_keeps_the_unsaved_text(_):
    ended_from_outside("TERM")


def sigquit_keeps_the_unsaved_text(_):
    ended_from_outside("QUIT")


def a_closed_terminal_keeps_the_unsaved_text(_):
    ended_from_outside("hangup")


if __name__ == "__main__":
    run([shows_the_first_window_of_a_file,
         no_argument_gives_an_empty_text_and_an_empty_save_prompt,
         a_missing_file_is_created_by_save,
         the_grid_holds_800_lines,
         damaged_and_unreadable_files_are_told_never_fatal,
         files_saved_unedited_are_byte_for_byte_the_same,
         long_lines_are_told_and_asked_about,
         a_save_that_fails_leaves_the_old_file_whole,
         help_comes_from_an_installation_started_elsewhere,
         the_command_line,
         sighup_keeps_the_unsaved_text,
         sigterm_keeps_the_unsaved_text,
         sigquit_keeps_the_unsaved_text,
         a_closed_terminal_keeps_the_unsaved_text])
