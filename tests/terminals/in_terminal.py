"""Runs inside the terminal under test: runs the program once a row, and
after each run reads what it left unread on the terminal.

    in_terminal.py PROGRAM NUMBER_FILE WORK MODES QUERIES

MODES has a line a row: `-`, or the bytes (in hex) that turn on the mode the
row runs in and those that turn it off again. Such a mode is turned on before
the program starts, as a program that ended with it on would leave it, and
off once it has ended, before the leftovers are read. QUERIES has a line a
row too: `-`, or a query (in hex) written just before the program starts, as
a program that asked and ended at once would leave its reply to come; the
program starts once the whole reply has come.

The run talks to the test through files in WORK, each written whole (by a
rename) so that whoever waits for one never reads it half written:
`tty` the terminal's name; `keys-arrive` once a key pressed has arrived;
`reply.Q` the reply to the Q-th distinct query of QUERIES, in hex (empty
where the terminal does not answer it), asked once at the start;
`started.N` the pid of run N, once started; `status.N` its exit status
(negative: the signal that ended it) and whether the terminal's mode is as it
was; `draining.N` once the terminal is read for leftovers; `left.N` the bytes
that came before the test's `/`, in hex.
"""

import array
import fcntl
import os
import re
import select
import subprocess
import sys
import termios

END_OF_LEFTOVERS = b"/"
DEVICE_ATTRIBUTES_REPLY = re.compile(rb"\x1b\[\?[0-9;]*c$")
CURSOR_POSITION_QUERY = b"\x1b[6n"
CURSOR_POSITION_REPLY = re.compile(rb"\x1b\[[0-9]+;[0-9]+R$")


def publish(work, name, text):
    temporary = os.path.join(work, "." + name)
    with open(temporary, "w") as file:
        file.write(text)
    os.rename(temporary, os.path.join(work, name))


def raw(mode):
    mode = list(mode)
    mode[0] &= ~(termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON | termios.ISTRIP)
    mode[3] &= ~(termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN)
    mode[6] = list(mode[6])
    mode[6][termios.VMIN] = 1
    mode[6][termios.VTIME] = 0
    return mode


def read_until(terminal, done):
    data = b""
    while not done(data):
        byte = os.read(terminal, 1)
        if not byte:
            break
        data += byte
    return data


def write_and_sync(terminal, data):
    """Writes `data` and asks for the device attributes; gives what the
    terminal sent before its reply, which it sends once it has acted on
    `data` (VTE reports the focus as the focus mode is set)."""
    os.write(sys.stdout.fileno(), data + b"\x1b[c")
    sent = read_until(terminal, DEVICE_ATTRIBUTES_REPLY.search)
    return sent[:DEVICE_ATTRIBUTES_REPLY.search(sent).start()]


def reply_to(terminal, query):
    """What the terminal answers to `query`, up to the reply to a query that
    every terminal answers (the cursor's position), which comes after it."""
    os.write(sys.stdout.fileno(), query + CURSOR_POSITION_QUERY)
    sent = read_until(terminal, CURSOR_POSITION_REPLY.search)
    return sent[:CURSOR_POSITION_REPLY.search(sent).start()]


def waiting_bytes(terminal):
    count = array.array("i", [0])
    fcntl.ioctl(terminal, termios.FIONREAD, count)
    return count[0]


def ask(terminal, query, reply):
    """Writes `query` and waits, reading nothing, until its reply has come."""
    os.write(sys.stdout.fileno(), query)
    while waiting_bytes(terminal) < len(reply):
        select.select([terminal], [], [], 0.01)


def main(program, number_file, work, modes_file, queries_file):
    terminal = sys.stdin.fileno()
    normal = termios.tcgetattr(terminal)
    with open(modes_file) as modes:
        modes = [[bytes.fromhex(part) for part in line.split()] if line.strip() != "-" else None
                 for line in modes]
    with open(queries_file) as queries:
        queries = [bytes.fromhex(line.strip()) if line.strip() != "-" else None for line in queries]
    distinct = sorted(set(query for query in queries if query))
    termios.tcsetattr(terminal, termios.TCSANOW, raw(normal))
    publish(work, "tty", os.ttyname(terminal))
    # The test presses a key until one arrives, then `/`.
    os.read(terminal, 1)
    publish(work, "keys-arrive", "")
    read_until(terminal, lambda data: data.endswith(END_OF_LEFTOVERS))
    replies = {}
    for index, query in enumerate(distinct):
        replies[query] = reply_to(terminal, query)
        publish(work, "reply.%d" % index, replies[query].hex())
    for row, mode in enumerate(modes):
        if mode:
            termios.tcsetattr(terminal, termios.TCSANOW, raw(normal))
            write_and_sync(terminal, mode[0])
        if queries[row]:
            termios.tcsetattr(terminal, termios.TCSANOW, raw(normal))
            ask(terminal, queries[row], replies[queries[row]])
        termios.tcsetattr(terminal, termios.TCSANOW, normal)
        with open(number_file, "rb") as number:
            run = subprocess.Popen([program], stdin=number)
        publish(work, "started.%d" % row, str(run.pid))
        status = run.wait()
        as_found = termios.tcgetattr(terminal) == normal
        publish(work, "status.%d" % row, "%d %s" % (status, "same" if as_found else "changed"))
        os.write(sys.stdout.fileno(), b"\r\n")
        termios.tcsetattr(terminal, termios.TCSANOW, raw(normal))
        left = write_and_sync(terminal, mode[1]) if mode else b""
        publish(work, "draining.%d" % row, "")
        drained = read_until(terminal, lambda data: data.endswith(END_OF_LEFTOVERS))
        left += drained[:-1] if drained.endswith(END_OF_LEFTOVERS) else drained
        publish(work, "left.%d" % row, left.hex())
    termios.tcsetattr(terminal, termios.TCSANOW, normal)


if __name__ == "__main__":
    main(*sys.argv[1:6])
