"""Runs inside the terminal under test: runs the program once a row, and
after each run reads what it left unread on the terminal.

    in_terminal.py PROGRAM NUMBER_FILE WORK ROWS

The run talks to the test through files in WORK, each written whole (by a
rename) so that whoever waits for one never reads it half written:
`tty` the terminal's name; `started.N` the pid of run N, once started;
`status.N` its exit status (negative: the signal that ended it) and whether
the terminal's mode is as it was; `draining.N` once the terminal is read for
leftovers; `left.N` the bytes that came before the test's `/`, in hex.
"""

import os
import subprocess
import sys
import termios

END_OF_LEFTOVERS = b"/"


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


def main(program, number_file, work, rows):
    terminal = sys.stdin.fileno()
    normal = termios.tcgetattr(terminal)
    publish(work, "tty", os.ttyname(terminal))
    for row in range(rows):
        termios.tcsetattr(terminal, termios.TCSANOW, normal)
        with open(number_file, "rb") as number:
            run = subprocess.Popen([program], stdin=number)
        publish(work, "started.%d" % row, str(run.pid))
        status = run.wait()
        as_found = termios.tcgetattr(terminal) == normal
        publish(work, "status.%d" % row, "%d %s" % (status, "same" if as_found else "changed"))
        os.write(sys.stdout.fileno(), b"\r\n")
        termios.tcsetattr(terminal, termios.TCSANOW, raw(normal))
        publish(work, "draining.%d" % row, "")
        left = b""
        while True:
            byte = os.read(terminal, 1)
            if byte in (END_OF_LEFTOVERS, b""):
                break
            left += byte
        publish(work, "left.%d" % row, left.hex())
    termios.tcsetattr(terminal, termios.TCSANOW, normal)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]))
