#!/usr/bin/python3
r"""Records the bytes each terminal sends for the keys of a PC keyboard and
for the reports of the modes a program may leave on.

    capture.py [--reports] [TERMINAL...]
    capture.py --recode RECORD

prints the lines of the capture record (captured-keys.txt; its header says
their format). --reports captures the reports alone; --recode rewrites the
code column of a record from the key table, after the table has changed.

A tool for finding out what a terminal sends, not a test. After each key it
presses a sentinel key (§, which no key of the list types) and takes what came
before the sentinel's bytes; where a terminal holds a lone Esc back, and
after a report, it waits a fixed time before the sentinel; the keys pressed
with Num Lock on get a fixed time instead of the sentinel.
"""

import concurrent.futures
import os
import re
import select
import shutil
import sys
import termios
import time
import tty

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import key_table  # noqa: E402

LETTERS = [chr(code) for code in range(ord("a"), ord("z") + 1)]
DIGITS = [chr(code) for code in range(ord("0"), ord("9") + 1)]
PUNCTUATION = ["grave", "minus", "equal", "bracketleft", "bracketright", "backslash", "semicolon",
               "apostrophe", "comma", "period", "slash", "space"]
EDITING = ["Return", "Tab", "BackSpace", "Escape", "Up", "Down", "Left", "Right", "Home", "End",
           "Insert", "Delete", "Prior", "Next"]
FUNCTION = ["F%d" % number for number in range(1, 13)]
KEYPAD = ["KP_Insert", "KP_End", "KP_Down", "KP_Next", "KP_Left", "KP_Begin", "KP_Right", "KP_Home",
          "KP_Up", "KP_Prior", "KP_Delete", "KP_Enter", "KP_Divide", "KP_Multiply", "KP_Subtract",
          "KP_Add"]
MODIFIERS = ["", "shift+", "ctrl+", "alt+", "ctrl+shift+", "alt+shift+", "ctrl+alt+", "ctrl+alt+shift+"]
ALONE = ["Shift_L", "Control_L", "Alt_L", "Caps_Lock", "Caps_Lock", "Num_Lock", "Num_Lock", "eacute",
         "EuroSign"]
SENTINEL = "section"

# Keys a terminal keeps for itself and acts on with the key after them.
KEPT = {"tmux": {"ctrl+b", "ctrl+shift+b"}, "screen": {"ctrl+a", "ctrl+shift+a"},
        "kitty": {"ctrl+shift+a", "ctrl+shift+p"}}
# How long a terminal holds a lone Esc back, in seconds (tmux's escape-time,
# screen's maptimeout), before the next key would make it Alt.
HELD_ESCAPE = {"tmux": 0.6, "screen": 0.4}
# Keys that change what the terminal does with the keys after them: a search,
# a new tab or window, closing the window, an overlay or a mode of its own.
UPSETTING = {
    "urxvt": {"alt+s", "alt+shift+s", "ctrl+alt+s", "ctrl+alt+shift+s"},
    "gnome-terminal": {"ctrl+shift+f", "ctrl+shift+u", "ctrl+shift+n", "ctrl+shift+q", "ctrl+shift+t", "ctrl+shift+w", "F10",
                       "F11", "shift+F10", "F1"},
    "konsole": {"ctrl+alt+g", "ctrl+alt+h", "ctrl+alt+i", "ctrl+alt+s", "ctrl+alt+u", "ctrl+alt+comma",
                "ctrl+shift+p", "ctrl+shift+s", "ctrl+shift+period", "ctrl+shift+F10", "ctrl+KP_Multiply",
                "ctrl+alt+KP_Multiply", "ctrl+shift+8", "ctrl+alt+bracketright", "ctrl+shift+d", "ctrl+shift+e", "ctrl+shift+f", "ctrl+shift+k", "ctrl+shift+l", "ctrl+shift+m",
                "ctrl+shift+n", "ctrl+shift+o", "ctrl+shift+q", "ctrl+shift+t", "ctrl+shift+w", "ctrl+shift+x",
                "ctrl+shift+comma", "ctrl+shift+space", "ctrl+shift+9", "ctrl+shift+0", "ctrl+shift+bracketleft",
                "ctrl+shift+bracketright", "shift+F1", "ctrl+shift+F11", "F11", "ctrl+shift+Return"},
    "kitty": {"ctrl+shift+F1", "ctrl+shift+e", "ctrl+shift+f", "ctrl+shift+h", "ctrl+shift+g", "ctrl+shift+l", "ctrl+shift+n",
              "ctrl+shift+o", "ctrl+shift+q", "ctrl+shift+r", "ctrl+shift+t", "ctrl+shift+u", "ctrl+shift+w",
              "ctrl+shift+Return", "ctrl+shift+Escape", "ctrl+shift+F2", "ctrl+shift+F6", "ctrl+shift+F10",
              "ctrl+shift+F11", "ctrl+alt+shift+t", "ctrl+shift+Delete", "ctrl+shift+F5"},
    "alacritty": {"ctrl+shift+b", "ctrl+shift+f", "ctrl+shift+space"},
}
# What the reports are captured with: each mode, and what is done in it.
REPORTS = [("focus", ["focus-out", "focus-in"]), ("mouse-x10", ["click"]), ("mouse-sgr", ["click"]),
           ("paste", ["middle-click"]), ("-", ["middle-click"])]
SETTLE = 0.3  # seconds a report or a paste is given before the sentinel
# Seconds a key with Num Lock on (and Num Lock itself) is given: the sentinel
# pressed after Num Lock turns it off for Konsole, so no sentinel comes then.
TIMED_WAIT = 0.4
# The sentinel (U+00A7) pressed and let go, as kitty reports it with flag 8.
SENTINEL_PRESS = re.compile(rb"\x1b\[167(?:;[0-9]*(?::[12])?(?:;[0-9:]*)?)?u")
SENTINEL_RELEASE = re.compile(rb"\x1b\[167;[0-9]+:3u")
DEVICE_ATTRIBUTES_REPLY = re.compile(rb"\x1b\[\?[0-9;]*c$")
HEADER = """\
# What each terminal of `make test-terminals` sends, recorded by
# tests/terminals/capture.py and read by tests/captured_keys_test.cpp.
# A line starting with # is a comment. Every other line is one event:
#
#   TERMINAL MODE KEYS BYTES CODE
#
# MODE   what a program before had left on: - nothing; focus (CSI ? 1004 h);
#        mouse-x10 (CSI ? 1000 h); mouse-sgr (CSI ? 1000 h CSI ? 1006 h);
#        paste (CSI ? 2004 h); kitty-1, kitty-31 (kitty's keyboard protocol,
#        CSI > 1 u and CSI > 31 u).
# KEYS   the keys pressed, in xdotool's names, with (numlock) after a keypad
#        key pressed with Num Lock on; or what was done: focus-out, focus-in,
#        click (the left button), middle-click (a paste of "pasted text"),
#        mode-set (what came as the mode was turned on).
# BYTES  what came, in C notation: \\e Esc, \\xNN a byte that is not printable
#        ASCII, or - or \\; a lone - for nothing at all.
# CODE   what the key wait ends with on these bytes, from key_table.py: a
#        code; skip where they must not end it (reports, a key that sent
#        nothing, a modifier alone); ? where the table does not say.
"""


def key_list():
    keys = []
    for base in LETTERS + DIGITS + PUNCTUATION + EDITING + FUNCTION + KEYPAD:
        keys += [modifier + base for modifier in MODIFIERS]
    keys += ["Num_Lock"] + [modifier + base for base in KEYPAD for modifier in MODIFIERS[:4]] + ["Num_Lock"]
    return keys + ALONE


def inside(log_path, ready, requests):
    """In the terminal: logs what the terminal sends, and writes to the
    terminal what arrives on the `requests` pipe."""
    terminal = sys.stdin.fileno()
    tty.setraw(terminal, termios.TCSANOW)
    pipe = os.open(requests, os.O_RDWR)
    with open(log_path, "ab", buffering=0) as log:
        open(ready, "w").close()
        while True:
            readable, _, _ = select.select([terminal, pipe], [], [])
            if pipe in readable:
                os.write(sys.stdout.fileno(), os.read(pipe, 4096))
            if terminal in readable:
                data = os.read(terminal, 4096)
                if not data:
                    return
                log.write(data)


def c_notation(data):
    if not data:
        return "-"
    text = ""
    for byte in data:
        if byte == 0x1B:
            text += "\\e"
        elif 0x20 < byte < 0x7F and byte not in (0x2D, 0x5C):
            text += chr(byte)
        else:
            text += "\\x%02x" % byte
    return text


def record_line(terminal, mode, keys, data):
    code = key_table.expected_code(terminal, mode, keys, bool(data))
    return "%s %s %s %s %s" % (terminal, mode, keys, c_notation(data), "?" if code is None else code)


class Recorder:
    """The bytes a terminal sends, as the process inside it logs them."""

    def __init__(self, terminal, log_path, requests):
        self.terminal = terminal
        self.log_path = log_path
        self.requests = requests
        self.position = 0
        self.sentinel = None
        self.mode = "-"

    def take(self):
        with open(self.log_path, "rb") as log:
            log.seek(self.position)
            data = log.read()
        self.position += len(data)
        return data

    def until(self, done, limit, what):
        data = b""

        def arrived():
            nonlocal data
            data += self.take()
            return done(data)

        harness.wait_until(arrived, limit, "%s in %s" % (what, self.terminal.name))
        return data

    def write(self, text):
        """Writes `text` to the terminal, then asks for its device attributes:
        gives what it sent before the reply, which it sends once it has
        acted on `text`."""
        with open(self.requests, "w") as pipe:
            pipe.write(text + "\x1b[c")
        data = self.until(DEVICE_ATTRIBUTES_REPLY.search, 10, "the reply to a request")
        return data[:DEVICE_ATTRIBUTES_REPLY.search(data).start()]

    def learn_sentinel(self):
        if self.sentinel is None and self.mode != "kitty-31":
            self.terminal.press_until([SENTINEL], lambda: os.path.getsize(self.log_path) > self.position)
            time.sleep(SETTLE)
            self.take()
        self.terminal.press([SENTINEL])
        time.sleep(SETTLE)
        self.sentinel = self.until(len, 10, "the sentinel") + self.take()

    def split_off_sentinel(self, data):
        """What came for the key, once the sentinel has come after it; None
        until then. With every key reported (kitty-31) the sentinel's press
        comes with the lock keys among its modifiers and its release may come
        after a release of the key; it is taken out wherever it is."""
        if self.mode != "kitty-31":
            return data[:-len(self.sentinel)] if data.endswith(self.sentinel) else None
        releases = list(SENTINEL_RELEASE.finditer(data))
        presses = list(SENTINEL_PRESS.finditer(data))
        if not releases or not presses:
            return None
        press, release = presses[-1], releases[-1]
        return data[:press.start()] + data[press.end():release.start()] + data[release.end():]

    def recover(self):
        """Back to the terminal after a key that opened something of its own."""
        self.terminal.press(["Escape"])
        self.terminal.focus_in()
        self.terminal.press_until([SENTINEL], lambda: os.path.getsize(self.log_path) > self.position)
        time.sleep(SETTLE)
        self.take()

    def bytes_of_timed(self, keys):
        """What the terminal sends for `keys` within a fixed time."""
        self.terminal.press([keys])
        try:
            data = self.until(len, TIMED_WAIT, "bytes")
        except harness.Failure:
            return b""
        time.sleep(TIMED_WAIT / 4)
        return data + self.take()

    def bytes_of(self, keys, pause=0.0):
        """What the terminal sends for `keys`, or for an action if `keys` is
        one: everything before the sentinel pressed after it. With the focus
        away no key arrives: what comes within a fixed time is taken."""
        if keys == "middle-click":
            self.terminal.paste(key_table.PASTED)
        elif keys in key_table.ACTIONS:
            self.terminal.act(keys)
        else:
            # Not focused again before each key: Qt then takes Num Lock as off.
            self.terminal.press([keys])
        try:
            time.sleep(pause)
            if keys == "focus-out":
                return self.take()
            self.terminal.press([SENTINEL])
            data = self.until(lambda data: self.split_off_sentinel(data) is not None, 3, "the sentinel after " + keys)
        finally:
            self.terminal.end_paste()
        return self.split_off_sentinel(data)


def capture(name, reports_only=False):
    work = harness.scratch_directory("capture")
    log_path = os.path.join(work, "bytes")
    ready = os.path.join(work, "ready")
    requests = os.path.join(work, "requests")
    os.mkfifo(requests)
    display = harness.Display()
    lines = []
    terminal = None
    try:
        terminal = harness.Terminal(display, name, ["/usr/bin/python3", os.path.abspath(__file__), "--inside",
                                                    log_path, ready, requests], work, ready)
        recorder = Recorder(terminal, log_path, requests)
        recorder.learn_sentinel()
        modes = [] if reports_only else ["-"] + (list(key_table.KITTY_MODES) if name == "kitty" else [])
        for mode in modes:
            recorder.mode = mode
            if mode != "-":
                recorder.write(key_table.MODES[mode][0])
                recorder.learn_sentinel()
            numlock = False
            for keys in key_list():
                if keys in KEPT.get(name, ()) or keys in UPSETTING.get(name, ()):
                    continue
                if keys == "Num_Lock":
                    numlock = not numlock
                data = None
                for _ in range(2):
                    try:
                        if numlock or keys == "Num_Lock":
                            data = recorder.bytes_of_timed(keys)
                            break
                        data = recorder.bytes_of(keys, HELD_ESCAPE.get(name, 0.0))
                        break
                    except harness.Failure:
                        recorder.recover()
                if data is None:
                    print("%s: %s (%s) upsets it: add it to UPSETTING" % (name, keys, mode), file=sys.stderr,
                          flush=True)
                    continue
                label = keys + ("(numlock)" if numlock and "KP_" in keys else "")
                lines.append(record_line(name, mode, label, data))
            if mode != "-":
                recorder.write(key_table.MODES[mode][1])
                recorder.mode = "-"
                recorder.learn_sentinel()
        for mode, actions in REPORTS:
            if mode != "-":
                lines.append(record_line(name, mode, key_table.MODE_SET, recorder.write(key_table.MODES[mode][0])))
            for action in actions:
                lines.append(record_line(name, mode, action, recorder.bytes_of(action, SETTLE)))
            if mode != "-":
                recorder.write(key_table.MODES[mode][1])
    except harness.Failure as failure:
        print("%s: %s; its capture stops there" % (name, failure), file=sys.stderr, flush=True)
    finally:
        if terminal:
            terminal.close(wait=0)
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    return lines


def recode(path):
    """The record with its code column taken from the key table again."""
    lines = []
    with open(path) as record:
        for line in record:
            if line.startswith("#"):
                continue
            terminal, mode, keys, data = line.split()[:4]
            code = key_table.expected_code(terminal, mode, keys, data != "-")
            lines.append("%s %s %s %s %s" % (terminal, mode, keys, data, "?" if code is None else code))
    return lines


def main(arguments):
    if arguments[:1] == ["--inside"]:
        inside(*arguments[1:4])
        return 0
    if arguments[:1] == ["--recode"]:
        print(HEADER + "\n".join(recode(arguments[1])))
        return 0
    reports_only = arguments[:1] == ["--reports"]
    names = arguments[reports_only:] or list(harness.TERMINALS)
    with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
        for lines in pool.map(lambda name: capture(name, reports_only), names):
            print("\n".join(lines), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
