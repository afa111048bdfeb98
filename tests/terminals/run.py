#!/usr/bin/python3
"""Presses real keys in real terminal emulators and checks the program's exit
status and what it leaves unread.

    run.py [--runs N] [--terminals NAME,...] PROGRAM

For each terminal of key_table.TERMINALS, on an X display of its own and all
at once: the terminal runs in_terminal.py, which runs PROGRAM once a row of
key_table.ROWS, its number read from a file. For each row the test waits until
the program has its terminal in single-key mode, presses the row's keys as X
key events, waits for the exit status, then types `/` and reads back what was
left before it. Exits 0 when every row passed in every terminal.
"""

import argparse
import concurrent.futures
import os
import shutil
import signal
import sys
import termios
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import key_table  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM_LIMIT = 10  # seconds a run may take once its keys are pressed


def read_file(path):
    with open(path) as file:
        return file.read()


def published(work, name):
    path = os.path.join(work, name)
    return read_file(path) if os.path.exists(path) else None


def in_single_key_mode(terminal):
    """Whether the terminal is in the mode the program waits for a key in:
    no echo, no line editing, no signal keys, no CR translation."""
    iflag, _, _, lflag, _, _, cc = termios.tcgetattr(terminal)
    local_off = termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN
    input_off = termios.ICRNL | termios.IXON
    return lflag & local_off == 0 and iflag & input_off == 0 and cc[termios.VMIN] in (1, b"\x01")


def still_running(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def describe(expected):
    return repr(expected) if isinstance(expected, key_table.Then) else str(expected)


def check_terminal(name, program):
    """Runs every row in one terminal; gives the failures, as text."""
    rows = key_table.rows_for(name)
    work = harness.scratch_directory("keys-" + name)
    number_file = os.path.join(work, "number")
    with open(number_file, "w") as number:
        number.write("777\n")
    failures = []
    try:
        display = harness.Display()
    except harness.Failure as failure:
        return ["%s: %s" % (name, failure)]
    terminal = None
    try:
        command = ["/usr/bin/python3", os.path.join(HERE, "in_terminal.py"), program, number_file, work,
                   str(len(rows))]
        terminal = harness.Terminal(display, name, command, work, os.path.join(work, "tty"))
        tty = os.open(read_file(os.path.join(work, "tty")), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        numlock = False
        try:
            for index, (row, expected) in enumerate(rows):
                if row.numlock != numlock:
                    terminal.press(["Num_Lock"])
                    numlock = row.numlock
                failure = check_row(terminal, work, tty, index, row, expected)
                if failure:
                    failures.append("%s: %s (%s%s): %s" % (name, " ".join(row.keys), describe(expected),
                                                          ", Num Lock on" if row.numlock else "", failure))
        finally:
            os.close(tty)
    except harness.Failure as failure:
        failures.append("%s: %s" % (name, failure))
    finally:
        if terminal:
            terminal.close()
        display.close()
        if failures:
            print("%s: its files are kept in %s" % (name, work), flush=True)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def wait_for(work, name, what, limit=PROGRAM_LIMIT):
    """The contents of a file the run in the terminal publishes, once it has."""
    harness.wait_until(lambda: os.path.exists(os.path.join(work, name)), limit, what)
    return read_file(os.path.join(work, name))


def check_row(terminal, work, tty, index, row, expected):
    pid = int(wait_for(work, "started.%d" % index, "the program to start", limit=30))
    harness.wait_until(lambda: in_single_key_mode(tty) or published(work, "status.%d" % index) is not None,
                       PROGRAM_LIMIT, "single-key mode")
    keys = list(row.keys)
    code = expected
    if isinstance(expected, key_table.Then):
        keys += expected.keys
        code = expected.code
    terminal.press(keys)
    try:
        status = wait_for(work, "status.%d" % index, "the program to end")
    except harness.Failure:
        if still_running(pid):
            os.kill(pid, signal.SIGKILL)
        wait_for(work, "status.%d" % index, "the program to end")
        return "still waiting after the keys"
    wait_for(work, "draining.%d" % index, "the leftovers to be read")
    terminal.press(["slash"])
    left = bytes.fromhex(wait_for(work, "left.%d" % index, "the leftovers"))
    exit_code, mode = status.split()
    problems = []
    if int(exit_code) != code:
        problems.append("exit status %s, not %d" % (exit_code, code))
    if left != row.left:
        problems.append("left %r, not %r" % (left, row.left))
    if mode != "same":
        problems.append("the terminal's mode was not put back")
    return "; ".join(problems)


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the program to test, such as build/octdec")
    parser.add_argument("--runs", type=int, default=1, help="run it all this many times")
    parser.add_argument("--terminals", default=",".join(key_table.TERMINALS),
                        help="comma-separated, of: " + " ".join(key_table.TERMINALS))
    options = parser.parse_args(arguments)
    program = os.path.abspath(options.program)
    names = options.terminals.split(",")
    unknown = [name for name in names if name not in key_table.TERMINALS]
    missing = harness.missing_programs()
    if unknown or missing or not os.access(program, os.X_OK):
        print("unknown terminals: %s; missing programs: %s; program: %s" % (unknown, missing, program))
        return 2
    failed_runs = 0
    for run in range(options.runs):
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
            failures = [failure for result in pool.map(lambda name: check_terminal(name, program), names)
                        for failure in result]
        for failure in failures:
            print("FAIL " + failure)
        failed_runs += bool(failures)
        print("run %d: %d keys in %d terminals, %d failed, %.1f s" % (
            run + 1, len(key_table.ROWS), len(names), len(failures), time.monotonic() - started), flush=True)
    return 1 if failed_runs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
