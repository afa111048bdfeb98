#!/usr/bin/python3
"""Presses real keys in real terminal emulators and checks the program's exit
status and what it leaves unread.

    run.py [--runs N] [--terminals NAME,...] PROGRAM

For each terminal of key_table.TERMINALS, on an X display of its own and all
at once: the terminal runs in_terminal.py, which runs PROGRAM once a case of
key_table.rows_for (the rows of key_table.ROWS; in kitty those again with its
keyboard protocol on; the report rows where the terminal sends the reports),
its number read from a file (and, for the query rows, a query written just
before, whose reply is then waiting for it). For each case the test waits
until the program has its terminal in single-key mode (and has read any
reply to a query); does the case's actions (a focus change,
a click, a paste), waiting after each report until the program has read as
many bytes as the capture record says the terminal sends for it, and checking
that it still waits; presses the case's keys as X key events; waits for the
exit status; then types `/` and reads back what was left before it. Exits 0
when every case passed in every terminal.
"""

import argparse
import array
import concurrent.futures
import fcntl
import os
import re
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
CAPTURED = os.path.join(HERE, "captured-keys.txt")
# kitty's reports of key releases (event type 3), in their three forms.
RELEASES = re.compile(rb"(?:\x1b\[[0-9:]*;[0-9]+:3[u~A-Z])*")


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


def program_has_read(pid):
    """The bytes the process has read so far, from every file: once it waits
    for a key, only from its terminal."""
    with open("/proc/%d/io" % pid) as io:
        return int(io.readline().split()[1])


def read_record(path=CAPTURED):
    """The capture record's lines, as (terminal, mode, keys, bytes, code)."""
    lines = []
    with open(path) as record:
        for line in record:
            if not line.startswith("#"):
                terminal, mode, keys, data, code = line.split()
                lines.append((terminal, mode, keys, from_c_notation(data), code))
    return lines


def from_c_notation(text):
    if text == "-":
        return b""
    return re.sub(rb"\\(e|x[0-9a-f]{2})", lambda escape: b"\x1b" if escape.group(1) == b"e" else
                  bytes.fromhex(escape.group(1)[1:].decode()), text.encode())


def stale_codes(lines):
    """Record lines whose code is not the key table's (capture.py --recode
    brings them up to date)."""
    stale = []
    for terminal, mode, keys, data, code in lines:
        expected = key_table.expected_code(terminal, mode, keys, bool(data))
        if code != ("?" if expected is None else str(expected)):
            stale.append("%s %s %s: %s, the key table says %s" % (terminal, mode, keys, code, expected))
    return stale


def check_terminal(name, program, reports):
    """Runs every row in one terminal; gives the failures, as text."""
    cases = key_table.rows_for(name, reports)
    work = harness.scratch_directory("keys-" + name)
    number_file = os.path.join(work, "number")
    with open(number_file, "w") as number:
        number.write("777\n")
    modes_file = os.path.join(work, "modes")
    with open(modes_file, "w") as modes:
        for case in cases:
            mode = key_table.MODES.get(case.mode)
            modes.write(" ".join(part.encode().hex() for part in mode) + "\n" if mode else "-\n")
    queries_file = os.path.join(work, "queries")
    with open(queries_file, "w") as queries:
        for case in cases:
            queries.write(key_table.QUERIES[case.query].encode().hex() + "\n" if case.query else "-\n")
    failures = []
    try:
        display = harness.Display()
    except harness.Failure as failure:
        return ["%s: %s" % (name, failure)]
    terminal = None
    try:
        command = ["/usr/bin/python3", os.path.join(HERE, "in_terminal.py"), program, number_file, work, modes_file,
                   queries_file]
        terminal = harness.Terminal(display, name, command, work, os.path.join(work, "tty"))
        terminal.press_until(["section"], lambda: os.path.exists(os.path.join(work, "keys-arrive")))
        terminal.press(["slash"])
        tty = os.open(read_file(os.path.join(work, "tty")), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            for index, case in enumerate(cases):
                following = cases[index + 1].numlock if index + 1 < len(cases) else False
                failure = check_row(terminal, work, tty, index, case, reports, following)
                if failure:
                    failures.append("%s: %s: %s" % (name, case, failure))
        finally:
            os.close(tty)
    except (harness.Failure, termios.error) as failure:
        # termios.error: the terminal went away, after a row that left it out of step.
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


def waiting_bytes(tty):
    count = array.array("i", [0])
    fcntl.ioctl(tty, termios.FIONREAD, count)
    return count[0]


def read_reply(work, tty, index, case):
    """For a query row: waits until the program has read the reply that was
    waiting for it, and checks that the wait goes on. Gives what went wrong."""
    if not case.query:
        return ""
    try:
        harness.wait_until(lambda: published(work, "status.%d" % index) is not None or waiting_bytes(tty) == 0,
                           PROGRAM_LIMIT, "the reply to be read")
    except harness.Failure:
        return "the reply to %s was not read" % case.query
    if published(work, "status.%d" % index) is not None:
        return "the reply to %s ended the wait" % case.query
    return ""


def do_actions(terminal, work, index, case, reports, pid):
    """Does the case's actions while the program waits; after each report,
    waits until the program has read as many bytes as it is long, and checks
    that the wait goes on. Gives what went wrong."""
    read_before = program_has_read(pid)
    for action in case.actions:
        if action == "middle-click":
            terminal.paste(key_table.PASTED)
            continue
        terminal.act(action)
        read_before += len(reports[(case.mode, action)])
        try:
            harness.wait_until(lambda: published(work, "status.%d" % index) is not None or
                               program_has_read(pid) >= read_before, PROGRAM_LIMIT, "the report to be read")
        except harness.Failure:
            return "the report of %s was not read" % action
        if published(work, "status.%d" % index) is not None:
            return "the report of %s ended the wait" % action
    return ""


def check_row(terminal, work, tty, index, case, reports, following_numlock):
    pid = int(wait_for(work, "started.%d" % index, "the program to start", limit=30))
    harness.wait_until(lambda: in_single_key_mode(tty) or published(work, "status.%d" % index) is not None,
                       PROGRAM_LIMIT, "single-key mode")
    problems = []
    try:
        problem = read_reply(work, tty, index, case) or do_actions(terminal, work, index, case, reports, pid)
    finally:
        terminal.end_paste()
    if problem:
        problems.append(problem)
    keys = list(case.keys)
    code = case.expected
    if isinstance(code, key_table.Then):
        keys += code.keys
        code = code.code
    if keys and not problem:
        terminal.press(keys)
    try:
        status = wait_for(work, "status.%d" % index, "the program to end")
    except harness.Failure:
        if still_running(pid):
            os.kill(pid, signal.SIGKILL)
        wait_for(work, "status.%d" % index, "the program to end")
        problems.append("still waiting after the keys")
        status = None
    wait_for(work, "draining.%d" % index, "the leftovers to be read")
    # Num Lock is set for the next row now, with no mode on.
    if following_numlock != terminal.numlock:
        terminal.press(["Num_Lock"])
        terminal.numlock = following_numlock
    terminal.press(["slash"])
    left = bytes.fromhex(wait_for(work, "left.%d" % index, "the leftovers"))
    if status is None or problems:
        return "; ".join(problems)
    exit_code, mode = status.split()
    if int(exit_code) != code:
        problems.append("exit status %s, not %d" % (exit_code, code))
    if case.left == key_table.RELEASES:
        if not RELEASES.fullmatch(left):
            problems.append("left %r, not releases alone" % left)
    elif left != case.left:
        problems.append("left %r, not %r" % (left, case.left))
    if mode != "same":
        problems.append("the terminal's mode was not put back")
    return "; ".join(problems)


def reports_of(record, terminal):
    """What the terminal sends for each action, by (mode, action)."""
    return {(mode, keys): data for name, mode, keys, data, _ in record
            if name == terminal and (keys in key_table.ACTIONS or keys == key_table.MODE_SET)}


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
    record = read_record()
    stale = stale_codes(record)
    if stale:
        print("the capture record's codes are not the key table's; capture.py --recode mends them:\n  " +
              "\n  ".join(stale))
        return 2
    failed_runs = 0
    for run in range(options.runs):
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
            failures = [failure for result in pool.map(lambda name: check_terminal(name, program, reports_of(
                record, name)), names) for failure in result]
        for failure in failures:
            print("FAIL " + failure)
        failed_runs += bool(failures)
        cases = sum(len(key_table.rows_for(name, reports_of(record, name))) for name in names)
        print("run %d: %d runs of the program in %d terminals, %d failed, %.1f s" % (
            run + 1, cases, len(names), len(failures), time.monotonic() - started), flush=True)
    return 1 if failed_runs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
