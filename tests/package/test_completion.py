"""The bash completion the package carries, called as bash-completion calls it: the options
--help lists, their values, varnoket's lines and keld's files, and a program's new option
offered with no edit to the completion. Skipped (exit 77) without bash-completion.

argv[1] is varnoket; keld is $KELD, else beside it in the build tree."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from cases import run

HERE = os.path.dirname(os.path.abspath(__file__))
COMPLETION = os.path.join(os.path.dirname(os.path.dirname(HERE)),
                          "packaging", "varnoket.bash-completion")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Sources the completion and completes at the end of the line in $1 as bash would: its
# words split at blanks and at ':' (which COMP_WORDBREAKS holds); prints COMPREPLY.
DRIVER = r"""
source "$BASH_COMPLETION"
source "$COMPLETION"
compopt() { :; }
COMP_LINE=$1 COMP_POINT=${#1}
read -ra COMP_WORDS <<<"${COMP_LINE//:/ : }"
[[ $COMP_LINE == *[[:space:]:] ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_varnoket "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


class Shell:
    """Completes lines with the programs found on `path`, in the folder `cwd`."""

    def __init__(self, path, cwd=None):
        self.path, self.cwd = path, cwd
        self.env = dict(os.environ, PATH=f"{path}:{os.environ['PATH']}",
                        BASH_COMPLETION=BASH_COMPLETION, COMPLETION=COMPLETION)

    def at(self, cwd):
        return Shell(self.path, cwd)

    def complete(self, line):
        r = subprocess.run(["bash", "--norc", "-c", DRIVER, "driver", line], env=self.env,
                           cwd=self.cwd, capture_output=True, text=True, timeout=20)
        assert r.returncode == 0 and not r.stderr, (line, r.stderr)
        return [w for w in r.stdout.split("\n") if w]


def help_options(program, env):
    """Every option `program --help` names where options are named: the usage lines before
    the first blank line, and the option list's lines, which open with blanks and a dash."""
    text = subprocess.run([program, "--help"], env=env, capture_output=True, text=True,
                          check=True).stdout
    usage, _, rest = text.partition("\n\n")
    found = set(re.findall(r"(?<![\w-])--?[A-Za-z0-9][-A-Za-z0-9]*", usage))
    for line in rest.splitlines():
        head = re.match(r"\s+(-\w, +)?--?[A-Za-z0-9][-A-Za-z0-9]*", line)
        if head:
            found |= set(re.findall(r"--?[A-Za-z0-9][-A-Za-z0-9]*", head.group(0)))
    return found


def every_option_help_lists(shell):
    for program, anchors in (("varnoket", {"-b", "--baud", "--noinit", "--version"}),
                             ("keld", {"--help", "--version"})):
        offered = shell.complete(f"{program} -")
        listed = help_options(program, shell.env)
        assert anchors <= listed, (program, listed)
        assert set(offered) == listed, (program, sorted(set(offered) ^ listed))
        assert len(offered) == len(set(offered)), (program, offered)
        assert set(shell.complete(f"{program} --")) == {o for o in listed if o[1] == "-"}


def option_values(shell):
    speeds = ("110 150 300 600 1200 2400 4800 9600 19200 38400 57600 115200 230400 460800 "
              "500000 576000 921600 1000000 1152000 1500000 2000000 2500000 3000000 3500000 "
              "4000000").split()
    for line, want in (("varnoket -b ", speeds),
                       ("varnoket --baud 96", ["9600"]),
                       ("varnoket -f ", ["x", "h", "n"]),
                       ("varnoket --flow ", ["x", "h", "n"]),
                       ("varnoket --enter ", ["cr", "lf", "crlf"]),
                       ("varnoket --dtr ", ["on", "off"]),
                       ("varnoket -e a", ["ansi"]),
                       ("varnoket --charset ", ["cp437", "utf-8"]),
                       ("varnoket -b 9600 -", shell.complete("varnoket -"))):
        assert shell.complete(line) == want, (line, shell.complete(line))


def varnoket_lines(shell):
    # What bash shows for each: after a ':' only the part past it is the word completed.
    ttys = sorted(glob.glob("/dev/tty*"))
    assert ttys and sorted(shell.complete("varnoket /dev/tty")) == ttys
    assert sorted(shell.complete("varnoket -b 9600 /dev/tty")) == ttys
    assert {"modem", "modem:", "pty:", "tcp:"} <= set(shell.complete("varnoket "))
    for line, want in (("varnoket mo", ["modem", "modem:"]),
                       ("varnoket pt", ["pty:"]),
                       ("varnoket --com2 t", ["tcp:"]),
                       ("varnoket pty:/de", ["/dev"]),
                       ("varnoket pty:/dev/ptm", ["/dev/ptmx"]),
                       ("varnoket tcp:", []),
                       ("varnoket modem:", []),
                       # After "--" a word is a line, even one with a dash.
                       ("varnoket -- -", [])):
        assert shell.complete(line) == want, (line, shell.complete(line))


def keld_files(shell):
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, "notes"))
        open(os.path.join(d, "notes.txt"), "w").close()
        assert sorted(shell.at(d).complete("keld no")) == ["notes", "notes.txt"]
        assert sorted(shell.at(d).complete("keld -- no")) == ["notes", "notes.txt"]


def follows_a_new_option(shell):
    # A program whose --help the completion has never seen: its options and values come from it.
    help_text = ("Usage: varnoket [OPTION]... [LINE]\n\nOptions:\n"
                 "  -z, --zap         a flag\n"
                 "      --mode fast|slow\n"
                 "                    a choice\n"
                 "      --spool DIR   a folder\n"
                 "  -r, --rate SPEED  one of 50 75 or\n"
                 "                    134\n")
    with tempfile.TemporaryDirectory() as d:
        fake = os.path.join(d, "varnoket")
        with open(fake, "w") as f:
            f.write(f"#!/bin/sh\ncat <<'EOF'\n{help_text}EOF\n")
        os.chmod(fake, 0o755)
        os.mkdir(os.path.join(d, "spool.d"))
        open(os.path.join(d, "spool.txt"), "w").close()
        fresh = Shell(d, cwd=d)
        assert sorted(fresh.complete("varnoket -")) == ["--mode", "--rate", "--spool", "--zap",
                                                        "-r", "-z"]
        assert fresh.complete("varnoket --mode ") == ["fast", "slow"]
        assert fresh.complete("varnoket --spool sp") == ["spool.d"]
        assert fresh.complete("varnoket -r ") == ["50", "75", "134"]
        assert fresh.complete("varnoket --zap ") == fresh.complete("varnoket ")


def main():
    if not (shutil.which("bash") and os.path.exists(BASH_COMPLETION)):
        print("skipped: no bash-completion (apt-get install bash-completion)")
        sys.exit(77)
    varnoket = os.path.abspath(sys.argv[1])
    keld = os.path.abspath(os.environ.get("KELD") or
                           os.path.join(os.path.dirname(varnoket), "..", "keld", "keld"))
    shell = Shell(f"{os.path.dirname(varnoket)}:{os.path.dirname(keld)}")
    run([every_option_help_lists, option_values, varnoket_lines, keld_files,
         follows_a_new_option], shell)


if __name__ == "__main__":
    main()
