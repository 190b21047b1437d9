"""The telephone directory as a user sees it in tmux: the screen and its key line, the list
keys, the entry form and its messages, choosing an entry (the pty's speed follows, the modem
is set up again, Place Call dials its number), the first entry without a phone.dir, and F1.
Each case starts its own varnoket; they run side by side (start-up has real modem pauses).
"""
import os
import termios
import time

from harness import SETUP, Varnoket, screen_cells, run_side_by_side

HEADING = " Name                 Phone Number           Parity Stop Len Baud  Script"
KEY_LINE = "↑↓◄─┘:Select Esc:Return F2:Write Directory F3:Modify Ins:Insert Del:Delete"
FORM_KEY_LINE = " F2:Write Changes to Directory     Esc:Ignore Entry   F1:Help"
TITLE = "Telephone Directory Entry"
HELP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../help/varnoket.hlp")


def record(name, phone, parity="Even", stop="1", length="7", baud="2400", script=""):
    text = (name.ljust(20) + " " + phone.ljust(20) + "    " + parity.ljust(4) + "    " + stop +
            "   " + length + "  " + baud.rjust(4) + "  " + script.ljust(8))
    assert len(text) == 74
    return text.encode() + b"\0"


def line_of(rec):
    """The list row an entry shows as, border to border."""
    return "│" + rec[:74].decode().ljust(78) + "│"


BLANK_ROW = "│" + " " * 78 + "│"
ALPHA = record("Alpha BBS", "555-1234", "Even", "1", "7", "1200", "LOGIN")
BETA = record("Beta", "9,5550000", "None", "2", "8", "300")


# --- helpers --------------------------------------------------------------------------------

def quiet(v, seconds=0.4):
    """The screen once it has not changed for a while (for keys that must change nothing)."""
    last = v.screen()
    while True:
        time.sleep(seconds)
        now = v.screen()
        if now == last:
            return now.split("\n")[:25]
        last = now


def open_directory(v):
    v.keys("M-d")
    v.wait_screen("Directory")
    v.keys("Enter")
    return v.wait_rows(lambda r: r[0].startswith(HEADING), "the directory's heading")


def form_open(rows):
    return TITLE in "\n".join(rows)


# --- cases ----------------------------------------------------------------------------------

def screen_and_list_keys(binary):
    v = Varnoket(binary, files={"phone.dir": ALPHA + BETA})
    try:
        v.settled_peer()
        before = v.rows()
        rows = open_directory(v)
        rows = v.wait_rows(lambda r: r[24].rstrip() == KEY_LINE, "the key line")
        assert rows[0].rstrip() == HEADING, rows[0]
        assert rows[1] == "┌" + "─" * 78 + "┐"
        assert rows[2] == line_of(ALPHA), rows[2]
        assert rows[3] == line_of(BETA), rows[3]
        assert rows[4] == BLANK_ROW
        # Name, number, speed and script start under their words.
        for word, value in (("Name", "Alpha"), ("Phone", "555-1234"), ("Baud", "1200"),
                            ("Script", "LOGIN")):
            assert rows[2].index(value) == HEADING.index(word), word
        esc = v.screen(escapes=True)
        assert {c[1:] for c in screen_cells(esc)[0]} == {(97, 44)}, "heading white on blue"
        assert {c[1:] for c in screen_cells(esc)[24]} == {(97, 44)}, "key line white on blue"
        assert {c[1:] for c in screen_cells(esc)[2][1:79]} == {(30, 47)}, "highlight"
        assert {c[1:] for c in screen_cells(esc)[3][1:79]} <= {(37, 40), (39, 49), (37, 49),
                                                             (39, 40)}

        # Ins on the blank line item: a new entry at the end, its form at once.
        v.keys("Down", "Down", "IC")
        rows = v.wait_rows(form_open, "the entry form")
        assert rows[24].rstrip() == FORM_KEY_LINE, rows[24]
        v.keys("Escape")
        rows = v.wait_rows(lambda r: not form_open(r) and r[4] != BLANK_ROW, "the new entry")
        assert rows[4] == line_of(record("", "")), rows[4]
        assert rows[24].rstrip() == KEY_LINE

        # Del on it, then on Beta: gone from the screen, not from the file until F2.
        v.keys("DC")
        v.wait_rows(lambda r: r[4] == BLANK_ROW, "the new entry deleted")
        v.keys("Up", "DC")
        rows = v.wait_rows(lambda r: r[3] == BLANK_ROW, "Beta deleted")
        assert rows[2] == line_of(ALPHA)
        assert v.file("phone.dir") == ALPHA + BETA
        v.keys("F2")
        end = time.time() + 5
        while v.file("phone.dir") != ALPHA and time.time() < end:
            time.sleep(0.05)
        assert v.file("phone.dir") == ALPHA

        v.keys("Escape")
        rows = v.wait_rows(lambda r: not r[0].startswith(HEADING), "the directory closed")
        assert rows == before, "\n".join(rows)
    finally:
        v.close()


def forty_nine_entries_and_delete_while_scrolled(binary):
    recs = [record(f"N{i}", str(i)) for i in range(1, 50)]
    v = Varnoket(binary, files={"phone.dir": b"".join(recs)})
    try:
        v.settled_peer()
        open_directory(v)
        v.keys("IC")  # 49 entries and the blank line item: the list is full
        rows = quiet(v)
        assert not form_open(rows)
        v.keys("C-End")
        rows = v.wait_rows(lambda r: r[22] == BLANK_ROW and r[21] == line_of(recs[48]),
                           "the last page")
        assert rows[2] == line_of(recs[29]), rows[2]  # item 30 on the first row
        v.keys("Up", "DC")
        after = v.wait_rows(lambda r: r[21] == BLANK_ROW, "N49 deleted")
        assert after[2:21] == rows[2:21], "the rows above are drawn as they were"
        assert after[22] == BLANK_ROW
        assert after[23] == "└" + "─" * 78 + "┘"
        # Now there is room: Ins opens the form.
        v.keys("IC")
        v.wait_rows(form_open, "the entry form")
    finally:
        v.close()


def entry_form_and_its_messages(binary):
    v = Varnoket(binary, files={"phone.dir": ALPHA})
    try:
        v.settled_peer()
        open_directory(v)
        v.keys("F3")
        rows = v.wait_rows(form_open, "the entry form")
        assert [r[19:56] for r in rows[4:15]] == [
            "┌─── Telephone Directory Entry ─────┐",
            "│                                   │",
            "│ Name:        Alpha BBS            │",
            "│ Phone:       555-1234             │",
            "│ Parity:      Even                 │",
            "│ Stop Bits:   1                    │",
            "│ Word Length: 7                    │",
            "│ Baud Rate:   1200                 │",
            "│ Script:      LOGIN                │",
            "│                                   │",
            "└───────────────────────────────────┘"], "\n".join(rows[4:15])
        assert rows[24].rstrip() == FORM_KEY_LINE
        cells = screen_cells(v.screen(escapes=True))
        assert {c[1:] for c in cells[6][34:54]} == {(96, 44)}, "the name field being edited"
        assert cells[7][34][1:] == (97, 40), "the other fields white on black"
        assert v.cursor() == (34, 6)
        v.keys("Escape")
        v.wait_rows(lambda r: not form_open(r), "the form closed")

        # Each check, its message, and the field the form returns to (screen row of field).
        cases = [
            (["Tab", "Tab", "x"], "Parity must be None, Odd, or Even", 9),
            (["Tab", "Tab", "Tab", "3"], "Stop Bits must 1 or 2", 10),
            (["Tab", "Tab", "Tab", "Tab", "6"], "Word Length must be 7 or 8", 11),
            (["Tab", "Tab", "Tab", "Tab", "Tab", "7200"],
             "Baud Rate must be 110,150,300,600,1200,2400,4800,9600 or 19K2 to 4M (F1)", 12),
        ]
        for keys, message, field_row in cases:
            v.keys("F3")
            v.wait_rows(form_open, "the entry form")
            v.keys(*keys)
            v.keys("F2")
            rows = v.wait_screen(message).split("\n")
            box = next(i for i, r in enumerate(rows) if message in r)
            assert "(Press [Esc])" in rows[box + 1]
            v.keys("Escape")
            v.wait_rows(lambda r: message not in "\n".join(r), "the error box closed")
            assert v.cursor() == (34, field_row - 1), (message, v.cursor())
            v.keys("Escape")
            v.wait_rows(lambda r: not form_open(r), "the form closed")
            assert v.file("phone.dir") == ALPHA, "nothing stored"

        # Lower-case odd is taken and stored with its first letter in capitals.
        v.keys("F3")
        v.wait_rows(form_open, "the entry form")
        v.keys("Tab", "Tab", "odd ", "F2")
        rows = v.wait_rows(lambda r: not form_open(r), "the form closed")
        want = record("Alpha BBS", "555-1234", "Odd", "1", "7", "1200", "LOGIN")
        assert rows[2] == line_of(want), rows[2]
        assert v.file("phone.dir") == want
    finally:
        v.close()


def choosing_an_entry_and_calling_it(binary):
    v = Varnoket(binary, files={"phone.dir": BETA + record("Test", "5551234", "Even", "1", "7",
                                                           "1200", "LOGIN")})
    try:
        peer = v.settled_peer()
        assert peer.speed() == (termios.B2400, termios.B2400)
        open_directory(v)
        mark = len(peer.received)
        v.keys("Down", "Enter")
        v.wait_screen("Initializing Modem")
        peer.wait_speed(termios.B1200)
        # (A Linux pty keeps 8 data bits and no parity whatever it is asked; the word length
        # and parity reaching the UART are the unit tests' to check.)
        peer.wait_for(SETUP, start=mark)
        rows = v.wait_rows(lambda r: "Initializing Modem" not in "\n".join(r) and
                           not r[0].startswith(HEADING), "the directory closed")
        rows = v.wait_rows(lambda r: r[24][56:70] == "5551234       ", "the number on the status line")
        assert rows[24].startswith(" Off Line"), rows[24]
        assert peer.received[mark:] == b"ATZ\r" + SETUP, peer.received[mark:]

        # Place Call dials the chosen number.
        v.keys("M-c")
        v.wait_screen("Place Call")
        v.keys("p")
        v.wait_screen("Dialing")
        dial = b"ATDT5551234" + b" " * 13 + b"\r"
        peer.wait_for(dial)
        peer.send(b"\r\nCONNECT 1200\r\n")
        v.wait_rows(lambda r: r[24][1:4] == " On", "on line")
    finally:
        v.close()


def without_a_phone_dir_the_first_entry_is_made_at_once(binary):
    v = Varnoket(binary, files={"varnoket.cfg": "1 0 2 8 300 T "})
    try:
        v.settled_peer()
        v.keys("M-d")
        v.wait_screen("Directory")
        v.keys("Enter")
        rows = v.wait_rows(form_open, "the entry form at once")
        assert [r[20:39] for r in rows[8:12]] == [
            " Parity:      None ", " Stop Bits:   2    ", " Word Length: 8    ",
            " Baud Rate:    300 "], rows[8:12]
        v.keys("Escape")
        rows = v.wait_rows(lambda r: not form_open(r), "the form closed")
        entry = record("", "", "None", "2", "8", "300")
        assert rows[2] == line_of(entry), rows[2]
        assert rows[3] == BLANK_ROW
        v.keys("Escape")
        v.wait_rows(lambda r: not r[0].startswith(HEADING), "the directory closed")
        assert not os.path.exists(os.path.join(v.dir, "phone.dir"))
        # The next opening shows the entry, without a form.
        rows = open_directory(v)
        rows = quiet(v)
        assert not form_open(rows)
        assert rows[2] == line_of(entry)
    finally:
        v.close()


def help_topics(binary):
    with open(HELP, encoding="ascii") as f:
        lines = f.read().split("\n")

    def first_line(key):
        return lines[lines.index(f"<{key}>") + 1]

    v = Varnoket(binary, files={"phone.dir": ALPHA})
    try:
        v.settled_peer()
        open_directory(v)
        v.keys("F1")
        v.wait_screen(first_line("directry"))
        v.keys("Escape")
        v.wait_rows(lambda r: "[Any key to return]" not in "\n".join(r), "help closed")
        v.keys("F3")
        v.wait_rows(form_open, "the entry form")
        for key in ("name", "phone", "parity", "stopbits", "wordlen", "baud", "script"):
            v.keys("F1")
            rows = v.wait_screen("[Any key to return]").split("\n")
            assert any(first_line(key) in r for r in rows), (key, "\n".join(rows))
            v.keys("Escape")
            v.wait_rows(lambda r: "[Any key to return]" not in "\n".join(r), "help closed")
            assert form_open(v.rows())
            v.keys("Tab")
    finally:
        v.close()


CASES = [screen_and_list_keys, forty_nine_entries_and_delete_while_scrolled,
         entry_form_and_its_messages, choosing_an_entry_and_calling_it,
         without_a_phone_dir_the_first_entry_is_made_at_once, help_topics]


def main():
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
