"""The ANSI window against a real terminal emulator: the same byte streams fed to varnoket's
window (-e ansi) and to a tmux pane of 78 x 21 give the same characters and colours, cell for
cell: ANSI art files (code page 437, converted to UTF-8 for tmux) and vttest's cursor-movement
and screen-feature screens, vttest running on the far end of the line.

Colours compare as a PC shows them (harness.pc_cells): bold brightens the foreground, the PC
has eight backgrounds. tmux's capture does not carry the reverse-screen mode (DECSCNM), so
the test applies it to tmux's cells when the stream last set it. DEC line drawing's diamond
is code page 437's. A blank's foreground is not compared (it cannot be seen), nor the colour
of the blanks an erase leaves at a line's end, which tmux's capture leaves out.

Where tmux is no VT100, vttest's own words are the reference: on the autowrap screens
a backspace from the pending wrap takes tmux to the last column (the VT100 goes to the one
before it), and on the first origin-mode screen tmux homes the cursor to the screen's top on
setting the margins (the VT100 to the region's)."""
import os
import re
import shutil
import time

from harness import (PtyProgram, Peer, ReferencePane, Skip, Varnoket, cell_differences,
                     reverse_screen, run_side_by_side)

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "ansi_art")

# Code page 437 as Unicode, for the stream tmux gets: the upper half, the house, and the
# control codes that a board's art shows as glyphs (the window shows them so too).
CP437_HIGH = ("ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
              "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0")
CP437_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
GLYPH_CONTROLS = set(range(1, 32)) - {7, 8, 9, 10, 11, 12, 13, 24, 26, 27}


def cp437_to_utf8(data):
    out = []
    for b in data:
        if b >= 0x80:
            out.append(CP437_HIGH[b - 0x80])
        elif b == 0x7F:
            out.append("⌂")
        elif b in GLYPH_CONTROLS:
            out.append(CP437_LOW[b])
        else:
            out.append(chr(b))
    return "".join(out).encode()


# Where code page 437 has no glyph of the DEC line drawing set, the window shows the nearest.
NEAREST_GLYPH = {"◆": "♦", "⎺": "─", "⎻": "─", "⎼": "─", "⎽": "_", "≠": "■"}


def same_glyph(a, b):
    return a == b or NEAREST_GLYPH.get(b) == a


def reverse_screen_set(stream):
    """Whether the stream leaves the reverse-screen mode on (CSI ? 5 h, last of them)."""
    on = False
    for params, final in re.findall(rb"\x1b\[\?([0-9;]*)([hl])", stream):
        if b"5" in params.split(b";"):
            on = final == b"h"
    return on


def start(binary, args):
    """varnoket on a pty line, on line (a direct connection), nothing yet on the far end."""
    v = Varnoket(f"{binary} --noinit {args}")
    v.wait_screen("F10:Menu")
    v.go_direct()
    return v


def settled(v, timeout=10):
    """varnoket's window once it stops changing."""
    end = time.time() + timeout
    last = None
    while True:
        now = v.window_cells()
        if now == last:
            return now
        if time.time() > end:
            raise AssertionError("varnoket's window never settled")
        last = now
        time.sleep(0.25)


def settled_with_stream(v, far):
    """varnoket's settled window and everything the far end had written for it: taken again
    if the far end wrote more meanwhile (a machine under load may pause a program mid-screen)."""
    while True:
        far.wait_quiet(0.6)
        stream = far.recorded()
        got = settled(v)
        if far.recorded() == stream:
            return got, stream


def compare(name, got, want, reverse=False):
    cells, cursor = got
    ref_cells, ref_cursor = want
    if reverse:
        ref_cells = reverse_screen(ref_cells)
    diff = cell_differences(cells, ref_cells, same_glyph)
    assert not diff, f"{name}: the screens differ\n" + "\n".join(diff[:6])
    # tmux keeps a pending wrap as the column past the last; the VT100 on the last.
    rx, ry = ref_cursor
    assert (min(rx, 77), ry) == cursor, f"{name}: cursor {cursor}, tmux's {ref_cursor}"


def art_files_look_as_in_tmux(binary):
    # Flow control off: 11h and 13h are glyphs of the art, not XON and XOFF.
    v = start(binary, "-e ansi -f n")
    ref = ReferencePane()
    try:
        peer = Peer(v.pty_path)
        for name in sorted(os.listdir(ART)):
            with open(os.path.join(ART, name), "rb") as f:
                art = f.read()
            peer.send(b"\x1b[0m\x1b[2J\x1b[H" + art)
            got = settled(v)
            compare(name, got, ref.show(cp437_to_utf8(b"\x1b[0m\x1b[2J\x1b[H" + art)))
        peer.close()
    finally:
        ref.close()
        v.close()


# The keys typed into varnoket for each of vttest's screens in turn (the first picks the test
# from vttest's menu), and for the screens where tmux is no reference, vttest's own check.
CURSOR_MOVEMENTS = [(["1", "Enter"], None), (["Enter"], None), (["Enter"], "autowrap"),
                    (["Enter"], "autowrap"), (["Enter"], None), (["Enter"], None)]
SCREEN_FEATURES = ([(["2", "Enter"], None)] + [(["Enter"], None)] * 9 + [(["Enter"], "origin")] +
                   [(["Enter"], None)] * 4)


def vttest(binary, keys, label):
    if not shutil.which("vttest"):
        raise Skip("vttest is not installed (scripts/setup.sh installs it)")
    # A Linux system's program: UTF-8, where SO and SI shift to the line drawing set.
    v = start(binary, "-e ansi --charset utf-8")
    ref = ReferencePane()
    far = None
    try:
        far = PtyProgram(v.pty_path, ["vttest", "21x78.78"], env={"TERM": "vt100"})
        far.wait_output(b"Enter choice number")
        got, stream = settled_with_stream(v, far)
        compare(f"{label}: the menu", got, ref.show(stream))
        checked = 0
        for i, (key, own_check) in enumerate(keys):
            before = len(far.recorded())
            v.keys(*key)
            end = time.time() + 10
            while len(far.recorded()) == before:
                assert time.time() < end, f"{label}: vttest did not answer key {i + 1}"
                time.sleep(0.02)
            got, stream = settled_with_stream(v, far)
            if own_check:
                VTTEST_OWN_CHECKS[own_check](got[0])
            else:
                compare(f"{label}: screen {i + 1}", got, ref.show(stream),
                        reverse=reverse_screen_set(stream))
            checked += 1
        print(f"     {label}: {checked} screens")
    finally:
        if far:
            far.close()
        ref.close()
        v.close()


def autowrap_margins_in_order(cells):
    """vttest's autowrap screen, by its own rule ("the left/right margins should have letters
    in order"). tmux is no reference here: a backspace from the pending wrap takes it to the
    last column, where the VT100 goes to the one before it, so its margins come out of step."""
    text = ["".join(c[0] for c in row) for row in cells]
    pairs = [(row[0], row[77]) for row in text if row[0].isalpha() and not row[1:77].strip()]
    assert pairs, "\n".join(text)
    for left, right in pairs:
        assert right == left.lower(), f"margins {left!r} {right!r}:\n" + "\n".join(text)
    letters = "".join(left for left, _ in pairs)
    assert letters in "ABCDEFGHIJKLMNOPQRSTUVWXYZ", letters


def origin_mode_lines_at_the_bottom(cells):
    """vttest's first origin-mode screen: margins on the last two lines, origin mode on."""
    text = ["".join(c[0] for c in row).rstrip() for row in cells]
    assert text[20] == "Origin mode test. This line should be at the bottom of the screen.", text
    assert text[19].startswith("This line should be the one above the bottom of the screen."), text
    assert not any(text[:19]), text


VTTEST_OWN_CHECKS = {"autowrap": autowrap_margins_in_order,
                     "origin": origin_mode_lines_at_the_bottom}


def vttest_cursor_movements(binary):
    vttest(binary, CURSOR_MOVEMENTS, "cursor movements")


def vttest_screen_features(binary):
    vttest(binary, SCREEN_FEATURES, "screen features")


if __name__ == "__main__":
    run_side_by_side([art_files_look_as_in_tmux, vttest_cursor_movements, vttest_screen_features])
