"""Characters beyond ASCII typed at a UTF-8 terminal, as a user types them in tmux: what the far
end of a direct line gets in the teletype mode and in the ANSI mode with UTF-8, the note for a
character code page 437 lacks, and what keld enters and saves."""
import time

from harness import Keld, Peer, Varnoket, keld_binary, run

TYPED = "aéb€cüd"
NOTE = "U+20AC is not in code page 437"
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def direct(binary, args):
    v = Varnoket(f"{binary} --noinit {args}", env=UTF8)
    v.wait_screen("F10:Menu")
    peer = Peer(v.pty_path)
    v.go_direct()
    return v, peer


def teletype_sends_code_page_437_and_refuses_the_euro(binary):
    # --noinit makes a console, which leaves the echo to the far end: ask for it here.
    v, peer = direct(binary, "--echo on")
    try:
        v.keys("-l", "aéb")
        peer.wait_for(b"a\x82b")
        v.keys("-l", "€")
        v.wait_status(NOTE)
        assert "not sent" in v.status(), v.status()
        v.keys("-l", "cüd")
        peer.wait_for(b"c\x81d")
        v.wait_status("On Line Direct")
        peer.pump(0.3)
        assert peer.received == b"a\x82bc\x81d", peer.received
        # The teletype shows what is typed, é and ü as the PC has them.
        assert "a\u00e9bc\u00fcd" in v.window_text(), v.window_text()
    finally:
        v.close()


def ansi_utf8_sends_utf8(binary):
    v, peer = direct(binary, "-e ansi --charset utf-8 -f n")
    try:
        v.keys("-l", TYPED)
        peer.wait_for(TYPED.encode())
        peer.pump(0.3)
        assert peer.received == b"a\xc3\xa9b\xe2\x82\xacc\xc3\xbcd", peer.received
        assert NOTE not in v.status()
    finally:
        v.close()


def keld_enters_what_code_page_437_has_and_refuses_the_rest(_):
    k = Keld(keld_binary(), ["cafe.txt"], env=UTF8)
    try:
        k.wait_screen("Line:  1   Column: 1")
        k.keys("-l", "café")
        k.wait_screen("Column: 5")
        k.keys("-l", "€")
        k.wait_screen(NOTE + ": not entered")
        k.keys("End")
        k.wait_screen("Line:  1   Column: 5")
        assert k.rows()[2].startswith("│café "), k.rows()[2]
        k.keys("M-s")
        k.wait_screen("Save as what file?")
        k.keys("Enter")
        time.sleep(0.3)
        assert k.file("cafe.txt") == b"caf\x82\r\n", k.file("cafe.txt")
        k.keys("Escape")
        assert k.wait_exit() == 0
    finally:
        k.close()


def keld_utf8_keeps_what_code_page_437_lacks(_):
    text = "naïve café — 5 €\n┌─┐ ½\n".encode()
    k = Keld(keld_binary(), ["--charset", "utf-8", "u.txt"], env=UTF8, files={"u.txt": text})
    try:
        k.wait_screen("Line:  1   Column: 1")
        rows = k.rows()
        assert rows[2].startswith("│naïve café ■ 5 ■ "), rows[2]
        assert rows[3].startswith("│┌─┐ ½ "), rows[3]
        # The dash is one character: End stands after the euro, at column 17.
        k.keys("End")
        k.wait_screen("Column:17")
        k.keys("-l", "€")
        k.wait_screen("Column:18")
        k.keys("BSpace")
        k.wait_screen("Column:17")
        k.keys("M-s")
        k.wait_screen("Save as what file?")
        k.keys("Enter")
        time.sleep(0.3)
        assert k.file("u.txt") == text, k.file("u.txt")
        k.keys("Escape")
        assert k.wait_exit() == 0
    finally:
        k.close()


if __name__ == "__main__":
    run([teletype_sends_code_page_437_and_refuses_the_euro, ansi_utf8_sends_utf8,
         keld_enters_what_code_page_437_has_and_refuses_the_rest,
         keld_utf8_keeps_what_code_page_437_lacks])
