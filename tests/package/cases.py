"""The package tests' runner: each case is called with what they share; prints a closing line."""
import sys
import traceback


def run(cases, shared):
    failed = 0
    for case in cases:
        try:
            case(shared)
            print(f"ok   {case.__name__}")
        except Exception:  # noqa: BLE001 - report every failure, keep going
            failed += 1
            print(f"FAIL {case.__name__}:\n{traceback.format_exc()}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
