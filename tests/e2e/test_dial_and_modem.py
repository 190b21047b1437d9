"""Calls and scripts by hand, and the modem's answers: a CONNECT after blank, stuttered or
verbose lines brings the line up; Place Call without a number asks for one, --dial dials at start,
Alt-M talks to the modem (a pty playing one, and the built-in modem against a TCP listener),
Alt-G runs a script on a direct line, --script runs one after Place Call's CONNECT.

Cases run side by side, each in its own tmux.
"""
import os
import termios
import time

from harness import Varnoket, run_side_by_side
from test_builtin_modem import EchoServer, config, started

# Answers a login prompt; the host below stutters its first letter ("llogin:").
ANSWER = 'main() {\n  if (waitfor("login:") == 0)\n    sendstring("me\\r");\n}\n'


def built_in(binary, **kwargs):
    return Varnoket(binary, with_pty=False, env={"VARNOKET_COM1": "modem"}, **kwargs)


def place_call_keys(v):
    v.keys("M-c")
    v.wait_screen("Place Call")
    v.keys("p")


def modem_command_mode(v):
    """Alt-M, until row 25 says the mode is on."""
    v.keys("M-m")
    v.wait_rows(lambda r: r[24].startswith(" Modem command mode"), "the mode's row")


def place_call_without_a_number_asks_for_one(binary):
    server = EchoServer()
    cfg = config("").rstrip().encode()
    v = built_in(binary, files={"varnoket.cfg": cfg})
    try:
        started(v, "No Phone #")
        # Esc at the prompt dials nothing.
        place_call_keys(v)
        v.wait_screen("Dial what number?")
        v.keys("127")
        v.keys("Escape")
        v.wait_rows(lambda r: "Dial what number?" not in "\n".join(r), "the prompt gone")
        time.sleep(1.5)
        assert not server.connected.is_set(), "Esc dialled"
        assert v.status().startswith(" Off Line"), v.status()
        # A number typed there is dialled.
        place_call_keys(v)
        v.wait_screen("Dial what number?")
        v.keys(f"127.0.0.1:{server.port}", "Enter")
        v.wait_screen("CONNECT 2400", timeout=15)
        assert server.connected.wait(5), "the call never reached the server"
        v.wait_status(" On")
        assert "No Phone #" in v.status(), v.status()
        assert v.file("varnoket.cfg") == cfg, v.file("varnoket.cfg")
        return "Esc dialled nothing; the typed number connected; varnoket.cfg unchanged"
    finally:
        v.close()
        server.close()


def dial_option_calls_at_start(binary):
    server = EchoServer()
    v = built_in(f"{binary} --dial 127.0.0.1:{server.port}")
    try:
        v.wait_screen("CONNECT 2400", timeout=20)
        assert server.connected.wait(5)
        v.wait_status(" On")
        assert not os.path.exists(os.path.join(v.dir, "varnoket.cfg"))
    finally:
        v.close()
        server.close()


def modem_command_mode_on_a_modem_of_a_pty(binary):
    v = Varnoket(binary)
    try:
        peer = v.started_peer()
        time.sleep(1.3)  # the set-up string's last pause
        peer.pump(0)
        modem_command_mode(v)
        mark = len(peer.received)
        v.keys("ATI", "Enter")
        peer.wait_for(b"ATI\r", start=mark)
        peer.send(b"\r\nTest modem 1.0\r\nOK\r\n")
        v.wait_window("Test modem 1.0")
        assert v.status().startswith(" Modem command mode"), v.status()
        v.keys("ATDT5550100", "Enter")
        peer.wait_for(b"ATDT5550100\r", start=mark)
        # A speed of no Hayes result: the line comes up at it all the same.
        peer.send(b"\r\nCONNECT 19200\r\n")
        v.wait_status("  On Line")
        v.wait_window("CONNECT 19200")
        peer.wait_speed(termios.B19200)
        mark = len(peer.received)
        v.keys("hello")
        peer.wait_for(b"hello", start=mark)  # on line: the keys go to the far end
    finally:
        v.close()


def modem_command_mode_on_the_built_in_modem(binary):
    server = EchoServer()
    v = built_in(binary)
    try:
        started(v, "No Phone #")
        modem_command_mode(v)
        v.keys("ATI", "Enter")
        v.wait_window("OK")
        v.keys(f"ATDT127.0.0.1:{server.port}", "Enter")
        v.wait_window("CONNECT 2400", timeout=15)
        assert server.connected.wait(5)
        v.wait_status("  On Line")
        v.keys("echo me", "Enter")
        v.wait_window("echo me")
    finally:
        v.close()
        server.close()


def modem_command_mode_leaves_on_esc(binary):
    v = Varnoket(binary)
    try:
        peer = v.started_peer()
        status = v.settled(escapes=False).split("\n")[24]
        modem_command_mode(v)
        v.keys("Escape")
        v.wait_rows(lambda r: r[24] == status, "the status line back")
        time.sleep(0.5)
        assert "Exit to DOS?" not in v.screen()
        mark = len(peer.received)
        v.keys("AT", "Enter")
        peer.pump(0.5)
        assert peer.received[mark:] == b"", peer.received[mark:]  # off line again: nowhere
    finally:
        v.close()


def run_script_key_on_a_direct_line(binary):
    v = Varnoket(binary, files={"answer.scr": ANSWER})
    try:
        peer = v.started_peer()
        v.go_direct()
        v.keys("M-g")
        v.wait_screen("Run what script?")
        v.keys("answer", "Enter")
        time.sleep(0.3)
        mark = len(peer.received)
        peer.send(b"\r\nllogin: ")
        peer.wait_for(b"me\r", start=mark)
        v.wait_status("On Line Direct")
    finally:
        v.close()


def script_option_after_place_call(binary):
    v = Varnoket(f"{binary} --script answer",
                 files={"answer.scr": ANSWER, "varnoket.cfg": config("5550100")})
    try:
        peer = v.started_peer()
        place_call_keys(v)
        dial = peer.wait_for(b"ATDT5550100\r")
        peer.send(b"\r\nCONNECT 2400\r\n")
        v.wait_status("  On Line", timeout=15)
        time.sleep(0.5)
        peer.send(b"\r\nllogin: ")
        peer.wait_for(b"me\r", start=dial)
    finally:
        v.close()


def modem_answer_connects(name, answer):
    """Place Call against a pty modem that answers `answer`: the status line says On Line."""
    def case(binary):
        v = Varnoket(binary, files={"varnoket.cfg": config("5550100")})
        try:
            peer = v.started_peer()
            place_call_keys(v)
            peer.wait_for(b"ATDT5550100\r")
            peer.send(answer)
            v.wait_status("  On Line", timeout=15)
        finally:
            v.close()
    case.__name__ = "connects_after_" + name
    return case


CASES = [modem_answer_connects(*a) for a in (
    ("a_blank_line", b"\r\n\r\nCONNECT 2400\r\n"),
    ("cr_cr_lf", b"\r\r\nCONNECT 2400\r\n"),
    ("verbose_carrier_and_protocol",
     b"\r\nCARRIER 2400\r\n\r\nPROTOCOL: LAPM\r\n\r\nCONNECT 2400\r\n"))] + [
    place_call_without_a_number_asks_for_one, dial_option_calls_at_start,
    modem_command_mode_on_a_modem_of_a_pty, modem_command_mode_on_the_built_in_modem,
    modem_command_mode_leaves_on_esc, run_script_key_on_a_direct_line,
    script_option_after_place_call]


def main():
    run_side_by_side(CASES)


if __name__ == "__main__":
    main()
