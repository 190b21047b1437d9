"""F1 help in varnoket as a user sees it in tmux: the topic's window, where it stands, its
colours and prompt, the screen given back intact, and which help file is read."""
import os
import shutil
import tempfile
import time

from harness import Varnoket, run, screen_cells

PROMPT = " [Any key to return]"
BLACK_ON_CYAN = (30, 46)


def topics(path):
    """Each topic of a help file: name -> its text lines, as the program indexes them."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    lines = []
    for raw in text.splitlines(keepends=True):
        while len(raw) > 79:  # read 79 characters at a time
            lines.append(raw[:79])
            raw = raw[79:]
        lines.append(raw)
    out, name = {}, None
    for line in lines:
        if line.startswith("<"):
            if line.startswith("<end>") or len(out) == 50:
                break
            name = line[1:9].split(">")[0].rstrip("\n")
            out.setdefault(name, [])
            if out[name]:  # a later topic of the same name is never found
                name = None
        elif name is not None:
            out[name].append(line)
    return out


def geometry(lines):
    """(left, top, width, height) of the window for a topic's lines."""
    width = max([23] + [len(l) + 2 for l in lines])  # the line end counts
    height = len(lines) + 2
    return (80 - width) // 2 + 1, (25 - height) // 2 + 1, width, height


def cursor(v):
    return v.tmux("display-message", "-p", "#{cursor_x},#{cursor_y},#{cursor_flag}",
                  capture=True).strip()


def started(v):
    v.wait_screen("No Phone #")
    time.sleep(2.5)  # the modem's set-up strings take their pauses
    return v.settled()


def check_topic(v, lines, before):
    """The help window for `lines` is up, correctly placed and coloured over `before`."""
    v.wait_screen(PROMPT)
    left, top, width, height = geometry(lines)
    during = v.settled()
    rows = v.rows()
    x0 = left - 1  # 0-based column of the left border
    assert rows[top - 1][x0:x0 + width] == "┌" + "─" * (width - 2) + "┐", rows[top - 1]
    for i, line in enumerate(lines):
        got = rows[top + i][x0:x0 + width]
        assert got == "│" + line.rstrip("\n").ljust(width - 2) + "│", (top + 1 + i, got)
    # The prompt has the row before the bottom border to itself.
    got = rows[top + height - 2][x0:x0 + width]
    assert got == "│" + PROMPT.ljust(width - 2) + "│", got
    assert rows[top + height - 1][x0:x0 + width] == "└" + "─" * (width - 2) + "┘"
    old, new = screen_cells(before), screen_cells(during)
    for r in range(25):
        for c in range(80):
            inside = top - 1 <= r <= top + height - 1 and x0 <= c < x0 + width
            if inside:
                assert new[r][c][1:] == BLACK_ON_CYAN, (r + 1, c + 1, new[r][c])
            else:
                assert new[r][c] == old[r][c], (r + 1, c + 1, old[r][c], new[r][c])
    assert cursor(v).endswith(",0"), "the cursor shows over the help: " + cursor(v)


def closes_intact(v, before, where, key="Escape"):
    """Any key closes help and goes no further: an Esc that leaked out would open the quit
    prompt in the terminal, or close the menu."""
    v.keys(key)
    v.wait_rows(lambda r: PROMPT not in "\n".join(r), "the help window closed", timeout=5)
    after = v.settled()
    assert after == before, "the screen differs after help:\n" + v.screen()
    if where.endswith(",0"):  # a hidden cursor may be anywhere, as long as it stays hidden
        assert cursor(v).endswith(",0"), cursor(v)
    else:
        assert cursor(v) == where, (cursor(v), where)


def shipped(binary):
    path = os.path.join(os.path.dirname(binary), "varnoket.hlp")
    assert os.path.exists(path), f"no help file beside the program: {path}"
    return topics(path)


def help_in_the_terminal(binary):
    """F1 (and Alt-1, which stands for it) shows the program's main topic, read from beside
    the program: it runs in a scratch directory without a help file, started through a link
    that lives elsewhere, as a program on the PATH would be."""
    lines = shipped(binary)["varnoket"]
    links = tempfile.mkdtemp(prefix="varnoket-bin-")
    link = os.path.join(links, "varnoket")
    os.symlink(binary, link)
    v = Varnoket(link, with_pty=False, env={"VARNOKET_COM1": "modem"})
    try:
        before = started(v)
        assert not os.path.exists(os.path.join(v.dir, "varnoket.hlp"))
        where = cursor(v)
        assert where == "1,2,1", where  # top-left of the terminal area
        v.keys("F1")
        check_topic(v, lines, before)
        during = v.settled()
        v.keys("F1")  # swallowed while help is up
        time.sleep(0.3)
        assert v.settled() == during, v.screen()
        closes_intact(v, before, where)
        v.keys("M-1")
        check_topic(v, lines, before)
        closes_intact(v, before, where, key="Enter")
    finally:
        v.close()
        shutil.rmtree(links, ignore_errors=True)


def help_on_menu_items(binary):
    t = shipped(binary)
    v = Varnoket(binary, with_pty=False, env={"VARNOKET_COM1": "modem"})
    try:
        started(v)
        v.keys("M-f")
        v.wait_screen("Log Input On/Off")
        menu = v.settled()
        where = cursor(v)
        for key, topic in (("F1", "log"), ("Down", None), ("M-1", "upload"),
                           ("Right", None), ("F1", "call"), ("Down", None), ("F1", "answer")):
            if topic is None:
                v.keys(key)
                time.sleep(0.3)
                menu = v.settled()
                where = cursor(v)
                continue
            v.keys(key)
            check_topic(v, t[topic], menu)
            closes_intact(v, menu, where)
        v.keys("Escape")
        time.sleep(0.3)
        # An item-less menu has no topic: F1 there shows nothing and Esc still leaves.
        v.keys("M-e")
        time.sleep(0.3)
        bar = v.settled()
        v.keys("F1")
        time.sleep(0.5)
        assert v.settled() == bar, v.screen()
        v.keys("Escape")
        time.sleep(0.3)
        assert "Edit a Text File" not in v.screen()
    finally:
        v.close()


# A help file of our own in the current directory: a preamble that is ignored, a topic of five
# lines, the longest 30 characters (so a window 33 wide and 8 high, at columns 24 to 56 and
# rows 10 to 17), a percent sign shown as written, and no topic for the menu items.
LOCAL_HELP = (
    "Some notes before the first topic.\n"
    "<varnoket>\n"
    " Local help from the directory\n"
    " 100% of it\n"
    "\n"
    " %s %d %n\n"
    " last line\n"
    "<other>\n"
    " not shown\n"
    "<end>\n"
    "<log>\n"
    " after the end: never found\n")


def help_file_in_the_current_directory(binary):
    lines = topics_text(LOCAL_HELP)["varnoket"]
    assert geometry(lines) == (24, 10, 33, 7), geometry(lines)
    v = Varnoket(binary, with_pty=False, env={"VARNOKET_COM1": "modem"},
                 files={"varnoket.hlp": LOCAL_HELP})
    try:
        before = started(v)
        where = cursor(v)
        v.keys("F1")
        check_topic(v, lines, before)
        rows = v.rows()
        assert rows[9][23] == "┌" and rows[16][55] == "┘", (rows[9], rows[16])
        assert rows[15][24:44] == PROMPT, rows[15]
        closes_intact(v, before, where)
        # The log item has no topic in this file: F1 on it is silent.
        v.keys("M-f")
        v.wait_screen("Log Input On/Off")
        menu = v.settled()
        v.keys("F1")
        time.sleep(0.5)
        assert v.settled() == menu, v.screen()
        v.keys("Escape")
    finally:
        v.close()


def a_huge_help_file_is_refused_at_once(binary):
    """A 1 GB (sparse) varnoket.hlp: not read, so the first screen comes at once, and said."""
    directory = tempfile.mkdtemp(prefix="varnoket-e2e-")
    with open(os.path.join(directory, "varnoket.hlp"), "wb") as f:
        f.write(b"<varnoket>\nhelp\n")
        f.truncate(1 << 30)
    try:
        start = time.time()
        v = Varnoket(f"{binary} --noinit", with_pty=False, env={"VARNOKET_COM1": "modem"},
                     directory=directory)
        try:
            v.wait_screen("varnoket.hlp is larger than 1 MiB: not read, no help", timeout=5)
            took = time.time() - start
            # tmux's own start is in this figure; before the bound it was seconds.
            assert took < 2, took
            assert "F10:Menu" in v.status()
            v.keys("F1")
            v.wait_screen("(Press [Esc])")
            v.keys("Escape")
            assert v.quit() == 0
        finally:
            v.close()
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def topics_text(text):
    with tempfile.NamedTemporaryFile("w", suffix=".hlp", delete=False) as f:
        f.write(text)
    try:
        return topics(f.name)
    finally:
        os.unlink(f.name)


if __name__ == "__main__":
    run([help_in_the_terminal, help_on_menu_items, help_file_in_the_current_directory,
         a_huge_help_file_is_refused_at_once])
