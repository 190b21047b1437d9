"""varnoket's Editor as a user meets it in tmux: the editor's own menu bar and status line,
a file loaded, edited and saved with the bytes a DOS text file has, the question before
changes are dropped, the terminal screen given back cell for cell, and a line peer's text
sent while the editor was open all shown (and logged) after."""
import time

from harness import Varnoket, run

EDITOR_BAR = "     File        Edit        Options"
STATUS_START = "Line:  1   Column: 1"


def open_editor(v):
    v.keys("M-e")
    v.wait_screen("Edit a Text File")
    v.keys("Enter")
    v.wait_screen("F1:Help    F10:Menu")


def load_edit_save_and_leave(binary):
    v = Varnoket(binary, files={"notes.txt": b"first line\r\n\r\nthird   \r\n"})
    try:
        v.settled_peer()
        open_editor(v)
        v.wait_screen(STATUS_START)
        rows = v.rows()
        assert rows[0].rstrip() == EDITOR_BAR, rows[0]
        assert rows[24].startswith(STATUS_START + "   Insert"), rows[24]
        v.keys("M-l")
        v.wait_screen("Load what file?")
        v.keys("-l", "notes.txt")
        v.keys("Enter")
        # The blanks after "third" go on saving: that is told, and asked when saving over it.
        v.wait_screen("Blanks at line ends are not kept")
        v.keys("Escape")
        v.wait_screen("first line")
        v.keys("End")
        v.keys("-l", " more")
        v.keys("Down", "Down", "End", "BSpace")
        v.wait_screen("thir ")
        v.keys("M-s")
        v.wait_screen("Save as what file?")
        assert "notes.txt" in v.rows()[23]
        v.keys("Enter")
        v.wait_screen("Blanks at line ends are not kept: replace it? (y/n)")
        v.keys("y")
        time.sleep(0.4)
        assert v.file("notes.txt") == b"first line more\r\n\r\nthir\r\n", v.file("notes.txt")
        # A change after the save: leaving asks, and no keeps the editor open.
        v.keys("-l", "x")
        v.keys("Escape")
        v.wait_screen("Text has changed, quit? (y/n)")
        v.keys("n")
        time.sleep(0.3)
        assert "Text has changed" not in v.screen()
        assert v.rows()[0].rstrip() == EDITOR_BAR
        v.keys("Escape")
        v.wait_screen("Text has changed, quit? (y/n)")
        v.keys("y")
        v.wait_screen("No Phone #")
        assert v.file("notes.txt") == b"first line more\r\n\r\nthir\r\n"
    finally:
        v.close()


def the_terminal_screen_comes_back_cell_for_cell(binary):
    v = Varnoket(binary)
    try:
        peer = v.settled_peer()
        peer.send(b"text on the terminal\r\nbefore the editor\r\n")
        v.wait_screen("before the editor")
        before = v.settled()
        open_editor(v)
        v.keys("-l", "some words")
        v.keys("F10")
        v.wait_screen("Load   [Alt-L]")
        v.keys("Escape")
        time.sleep(0.2)
        v.keys("Escape")
        v.wait_screen("Text has changed, quit? (y/n)")
        v.keys("y")
        v.wait_screen("No Phone #")
        after = v.settled()
        assert after == before, "the screen differs after the editor"
        # Each use starts empty and without a name; the cursor keeps its window place.
        open_editor(v)
        assert v.rows()[24].startswith("Line:  1   Column:11"), v.rows()[24]
        assert all(r == "│" + " " * 78 + "│" for r in v.rows()[2:23])
        v.keys("M-s")
        v.wait_screen("Save as what file?")
        assert v.rows()[23].rstrip() == "│ File name:" + " " * 67 + "│"
        v.keys("Escape", "Escape")
        v.wait_screen("No Phone #")
    finally:
        v.close()


def text_received_while_editing_is_all_shown_after(binary):
    v = Varnoket(binary)
    try:
        peer = v.settled_peer()
        v.log_on()
        open_editor(v)
        data = b"".join(b"received line %04d while the editor is open\r\n" % i
                        for i in range(200)) + b"END-OF-TEXT\r\n"
        peer.send(data)
        peer.pump(0.5)
        assert b"\x13" in peer.received, "the driver holds the peer back with XOFF"
        v.keys("-l", "typing goes on")
        v.wait_screen("Column:15")
        assert "received line" not in v.screen()
        v.keys("Escape")
        v.wait_screen("Text has changed, quit? (y/n)")
        v.keys("y")
        v.wait_screen("END-OF-TEXT", timeout=20)
        assert "received line 0199" in v.screen()
        v.keys("M-f")
        v.wait_screen("Log Input On/Off")
        v.keys("l")  # logging off closes the log
        v.wait_rows(lambda r: "Logging" not in r[24] and "F10:Menu" in r[24], "logging off")
        assert v.file("varnoket.log") == data
    finally:
        v.close()


if __name__ == "__main__":
    run([load_edit_save_and_leave, the_terminal_screen_comes_back_cell_for_cell,
         text_received_while_editing_is_all_shown_after])
