#!/usr/bin/env python3
"""Prints, after a failed test run, what each failed test said about its
failure, so the end of a long log (all a CI summary shows) tells why.

usage: test_summary.py <build folder>
"""
import pathlib
import re
import sys

# What a failing test prints that says why: GoogleTest's failure lines and
# the values around them, sanitizer and crash reports, timeouts.
TELLING = re.compile(
    r"Failure|FAILED|Expected|Which is|Value of|Actual|  Actual|error|Error|"
    r"could not|Sanitizer|Segmentation|Aborted|terminate|Timeout|timed out")


def main() -> int:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build")
    temp = build / "Testing" / "Temporary"
    failed_list = temp / "LastTestsFailed.log"
    log = temp / "LastTest.log"
    if not failed_list.exists() or not log.exists():
        return 0
    names = [line.split(":", 1)[1].strip() for line in failed_list.read_text().splitlines() if ":" in line]
    text = log.read_text(errors="replace")
    print("\n==== why the failed tests failed ====")
    for name in names:
        start = text.find(f"Testing: {name}\n")
        if start < 0:
            print(f"{name}: no output recorded")
            continue
        end = text.find("<end of output>", start)
        block = text[start:end if end >= 0 else len(text)].splitlines()
        telling = [line for line in block if TELLING.search(line)][-12:]
        print(f"-- {name}")
        for line in telling or block[-12:]:
            print(f"   {line[:300]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
