"""Scripts end to end: a telephone directory entry names the script, Place Call connects (the
test peer plays the modem, then the remote host) and the script runs with its built-ins.

The entry is chosen through the directory screen, the only way the program offers to name a
script. The modem's pauses are real seconds here, so the cases run side by side, each in its
own tmux.
"""
import os
import shutil
import signal
import time

from harness import SETUP, Skip, Varnoket, run_side_by_side
from transfer_util import finish, lrzsz

PHONE = "555 0100"


def entry(name, phone, script, parity="Even", bits=7):
    """One 75-byte directory record: 1 stop bit, 2400 baud; Even parity and 7 bits unless
    told otherwise."""
    text = f"{name:<20} {phone:<20}    {parity:<4}    1   {bits}  2400  {script:<8}"
    assert len(text) == 74
    return text.encode() + b"\0"


def files(script_text, eight_bits=False, **more):
    record = entry("Test host", PHONE, "logon", "None", 8) if eight_bits else \
        entry("Test host", PHONE, "logon")
    out = {"phone.dir": record, "logon.scr": script_text}
    out.update(more)
    return out


def open_directory(v):
    """The Directory menu's screen, where choose_and_call picks the entry."""
    v.keys("M-d")
    v.wait_screen("The VARNOKET Telephone Directory")  # the menu's description
    v.keys("d")  # a menu without items: its letter runs its command
    v.wait_screen("Phone Number", timeout=3)


def choose_and_call(v, peer, before_connect=None):
    """Chooses the first entry, places the call and answers CONNECT 2400 (after calling
    `before_connect`, when given, once the dial string is in)."""
    mark = len(peer.received)
    v.keys("Enter")  # the highlighted first entry
    peer.wait_for(SETUP, start=mark)  # the modem set up afresh with the entry's parameters
    v.wait_screen(PHONE)
    v.keys("M-c")
    v.wait_screen("Place Call")
    v.keys("p")
    dial = peer.wait_for(b"ATDT" + PHONE.encode())
    peer.wait_for(b"\r", start=dial)
    if before_connect:
        before_connect()
    peer.send(b"\r\nCONNECT 2400\r\n")


def status_back(v, timeout=10):
    return v.wait_rows(lambda r: r[24].startswith("  On Line") and "F10:Menu" in r[24],
                       "the status line", timeout)



def setup(binary, script_text, eight_bits=False, **more):
    v = Varnoket(binary, files=files(script_text, eight_bits, **more))
    peer = v.started_peer()
    open_directory(v)
    return v, peer


# --- cases ----------------------------------------------------------------------------------

LOGON = r"""char *answers[] = {"Password:", "Main menu>"};
main()
{
  int n;
  logon("script.log");
  message("Logging on to the test host");
  if (waitfor("login:") == 0) sendstring("guest\r");
  n = waitforstrings(answers);
  if (n == 0) {
    sendstring("secret\r");
    n = waitforstrings(answers);
  }
  logoff();
  system("echo noisy; echo noisy >&2; echo done > system.out");
  sendchar('0' + n);
  sendstring("bye\r");
}
"""


def logon_waits_sends_and_ends(binary):
    v, peer = setup(binary, LOGON)
    try:
        choose_and_call(v, peer)
        rows = v.wait_rows(lambda r: r[24].startswith("Logging on to the test host"),
                           "the script's message")
        peer.send(b"\r\nWelcome\r\nlogin: ")
        peer.wait_for(b"guest\r")
        peer.send(b"\r\nPassword:")
        peer.wait_for(b"secret\r")
        peer.send(b"\r\nMain menu>")
        at = peer.wait_for(b"bye\r")
        assert peer.received[at - 1:at] == b"1", peer.received[-20:]
        rows = status_back(v)
        peer.send(b"\r\nafter the script")
        v.wait_screen("after the script")
        screen = v.screen()
        assert "Main menu>" in screen and "Welcome" in screen, screen
        assert "noisy" not in screen, screen  # the command's output never reaches the screen
        assert v.file("system.out") == b"done\n"
        log = v.file("script.log")
        assert log == b"\r\nWelcome\r\nlogin: \r\nPassword:\r\nMain menu>", log  # then logoff
        assert v.quit() == 0
    finally:
        v.close()


def quit_zero_ends_only_the_script(binary):
    v, peer = setup(binary, 'main() {\n  sendstring("a");\n  quit(0);\n  sendstring("b");\n}\n')
    try:
        choose_and_call(v, peer)
        peer.wait_for(b"a")
        status_back(v)
        peer.pump(0.5)
        assert not peer.received.endswith(b"b"), peer.received[-10:]
        assert not v.exited()
    finally:
        v.close()


def quit_one_ends_the_program(binary):
    v, peer = setup(binary, "main() {\n  quit(1);\n}\n")
    try:
        choose_and_call(v, peer)
        assert v.wait_exit() == 0
        assert v.file("before.stty") == v.file("after.stty")
    finally:
        v.close()


def error_box_then_status_line(binary):
    v, peer = setup(binary, 'main() {\n  message("about to fail");\n  sendchar(1)\n  x = 2;\n}\n')
    try:
        choose_and_call(v, peer)
        s = v.wait_screen("ZR Error: Missing ; line 3")
        assert "(Press [Esc])" in s
        assert v.rows()[24].startswith("about to fail"), v.rows()[24]
        v.keys("Escape")
        status_back(v)
        assert "ZR Error" not in v.screen()
    finally:
        v.close()


def endless_loop_ends_on_sigterm(binary):
    v, peer = setup(binary, "main() {\n  int i;\n  while (1) i++;\n}\n")
    try:
        choose_and_call(v, peer)
        time.sleep(1.0)  # well into the loop
        assert not v.exited()
        sent = time.time()
        os.kill(v.pid(), signal.SIGTERM)
        status = v.wait_exit(timeout=5)
        took = time.time() - sent - 0.1  # wait_exit sleeps 0.1 s after seeing the status
        assert took < 0.5, f"{took:.2f} s to end"
        assert status in (0, 143), status
        assert v.file("before.stty") == v.file("after.stty")
        assert not os.path.exists(v.pty_path), "the pty link outlived the program"
    finally:
        v.close()


def download_by_xmodem(binary):
    if not shutil.which("sx"):
        raise Skip("lrzsz's sx is not installed (apt-get install lrzsz)")
    payload = bytes(range(256)) * 20
    # XMODEM needs 8 data bits: the entry is 8N1.
    v, peer = setup(binary, 'main() {\n  download("got.bin", \'x\');\n  sendstring("end\\r");\n}\n',
                    eight_bits=True, **{"payload.bin": payload})
    try:
        # sx takes the line from before the connection on, so the script's first C is its.
        started_sx = []
        choose_and_call(v, peer, lambda: started_sx.append(
            lrzsz(["sx", os.path.join(v.dir, "payload.bin")], v.dir, path=v.pty_path)))
        assert finish(started_sx[0], timeout=60) == 0, open(os.path.join(v.dir, "sx.log")).read()
        peer.wait_for(b"end\r", timeout=20)
        got = v.file("got.bin")
        assert got.rstrip(b"\x1a") == payload, len(got)
        status_back(v)
    finally:
        v.close()


CASES = [logon_waits_sends_and_ends, quit_zero_ends_only_the_script, quit_one_ends_the_program,
         error_box_then_status_line, endless_loop_ends_on_sigterm, download_by_xmodem]


def main():
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
