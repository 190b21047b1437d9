"""varnoket and the other serial programs on the machine keep out of each other's way on one
device (one end of a socat pty pair, opened by its real path as those programs are): minicom,
which locks by a UUCP lock file, and picocom, which locks by flock, are each refused while
varnoket holds the device, and each refuses varnoket while they hold it, varnoket naming them.
Each program runs in a tmux window of its own."""
import os
import shutil
import time

from harness import Pane, Skip, Varnoket, run
from test_device import lock_path, socat_pair


class Other(Pane):
    """Another program in a private tmux server, on a terminal of its own."""

    def __init__(self, command, directory):
        super().__init__(f"vk-other-{os.getpid()}-{time.time_ns()}", directory,
                         f"{command}; echo EXITED $?; sleep 600")


def quit_varnoket(v):
    assert v.quit() == 0


def with_pair(body):
    def test(binary):
        missing = [p for p in ("minicom", "picocom") if not shutil.which(p)]
        if missing:
            raise Skip(f"{' '.join(missing)} not installed")
        scratch = f"/tmp/vkl{os.getpid()}"
        with socat_pair(scratch) as pair:
            body(binary, pair, os.path.realpath(pair.a), scratch)
    test.__name__ = body.__name__
    return test


@with_pair
def others_refused_while_varnoket_holds(binary, pair, real, scratch):
    v = Varnoket(binary, env={"VARNOKET_COM1": real}, with_pty=False)
    others = []
    try:
        v.wait_screen("No Phone #")
        lock = lock_path(real)
        assert os.path.basename(lock) == "LCK.." + real[len("/dev/"):].replace("/", "_"), lock
        with open(lock) as f:
            assert int(f.read().split()[0]) == v.pid(), "the lock names another process"

        minicom = Other(f"minicom -D {real}", scratch)
        others.append(minicom)
        s = minicom.wait_screen("EXITED")
        assert "is locked" in s, s
        print("  minicom: " + next(r for r in s.split("\n") if "is locked" in r).strip())
        picocom = Other(f"picocom {real}", scratch)
        others.append(picocom)
        s = picocom.wait_screen("EXITED")
        assert "FATAL" in s and "lock" in s, s
        print("  picocom: " + next(r for r in s.split("\n") if "FATAL" in r).strip())

        assert os.path.exists(lock), "the refused programs took varnoket's lock away"
        quit_varnoket(v)
        assert not os.path.exists(lock), "the lock outlived the program"
    finally:
        v.close()
        for o in others:
            o.close()


def refused_by(binary, real, scratch, command, program):
    other = Other(command, scratch)
    v = None
    try:
        end = time.time() + 10
        while other.pid() is None and time.time() < end:
            time.sleep(0.05)
        time.sleep(1)  # it has opened and locked the device
        assert "EXITED" not in other.screen(), other.screen()
        pid = other.pid()
        v = Varnoket(binary, env={"VARNOKET_COM1": real}, with_pty=False)
        s = v.wait_screen("in use by")
        assert f"COM1: {real}: in use by PID {pid} ({program})" in s, s
        print("  varnoket: " + next(r for r in s.split("\n") if "in use by" in r).strip(" |\u2502"))
        quit_varnoket(v)
        v.close()
        v = None
    finally:
        if v:
            v.close()
        other.close()
        time.sleep(0.3)


@with_pair
def minicom_refuses_varnoket(binary, pair, real, scratch):
    lock = lock_path(real)
    refused_by(binary, real, scratch, f"minicom -D {real}", "minicom")
    if os.path.exists(lock):  # minicom, killed with its terminal, may leave its lock behind
        os.remove(lock)


@with_pair
def picocom_refuses_varnoket(binary, pair, real, scratch):
    refused_by(binary, real, scratch, f"picocom {real}", "picocom")


@with_pair
def varnoket_started_again_finds_the_device_free(binary, pair, real, scratch):
    for round in range(2):
        v = Varnoket(binary, env={"VARNOKET_COM1": real}, with_pty=False)
        try:
            v.wait_screen("No Phone #")
            time.sleep(3)  # start-up's modem strings are over: a line error would show by now
            s = v.screen()
            assert "in use" not in s and real not in s, f"round {round}:\n{s}"
            quit_varnoket(v)
        finally:
            v.close()


def a_second_varnoket_on_the_same_pty_path_is_refused(binary):
    first = Varnoket(f"{binary} --noinit")
    try:
        first.wait_screen("F10:Menu")
        target = os.readlink(first.pty_path)
        second = Varnoket(f"{binary} --noinit", with_pty=False,
                          env={"VARNOKET_COM1": "pty:" + first.pty_path})
        try:
            want = (f"is in use: it leads to {target}, the line of PID {first.pid()} "
                    "(varnoket)")
            second.wait_screen("in use")
            text = " ".join(r[1:79].strip() for r in second.rows()[2:23])
            assert want in text, text
            assert os.readlink(first.pty_path) == target, "the first's link was re-pointed"
            quit_varnoket(second)
            assert os.readlink(first.pty_path) == target, "the second took the link away"
        finally:
            second.close()
        quit_varnoket(first)
    finally:
        first.close()


if __name__ == "__main__":
    run([others_refused_while_varnoket_holds, minicom_refuses_varnoket, picocom_refuses_varnoket,
         varnoket_started_again_finds_the_device_free,
         a_second_varnoket_on_the_same_pty_path_is_refused])
