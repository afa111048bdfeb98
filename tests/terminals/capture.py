#!/usr/bin/python3
r"""Records the bytes each terminal sends for the keys of a PC keyboard.

    capture.py [TERMINAL...]

prints one line a key: the terminal, the keys pressed (xdotool names, with
`(numlock)` after keypad keys pressed with Num Lock on) and the bytes that
arrived, in C notation (`\e` Esc, `\xNN` the bytes that are not printable
ASCII, and `-` and `\`; a lone `-` for nothing at all). A tool for finding out
what a terminal sends, not a test: it waits a fixed time after each key,
because a key that sends nothing gives no state to wait for.
"""

import concurrent.futures
import os
import shutil
import sys
import termios
import time
import tty

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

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

# Keys a terminal keeps for itself and acts on with the key after them.
KEPT = {"tmux": {"ctrl+b", "ctrl+shift+b"}, "screen": {"ctrl+a", "ctrl+shift+a"}}
# How long a terminal holds a lone Esc back, in seconds (tmux's escape-time,
# screen's maptimeout), when nothing came at once.
HELD_ESCAPE = {"tmux": 0.6, "screen": 0.4}
# Keys that change what the terminal does with the keys after them.
UPSETTING = {"urxvt": {"alt+s", "alt+shift+s", "ctrl+alt+s", "ctrl+alt+shift+s"}}


def key_list():
    keys = []
    for base in LETTERS + DIGITS + PUNCTUATION + EDITING + FUNCTION + KEYPAD:
        keys += [modifier + base for modifier in MODIFIERS]
    keys += ["Num_Lock"] + [modifier + base for base in KEYPAD for modifier in MODIFIERS[:4]] + ["Num_Lock"]
    return keys + ALONE


def inside(log_path, ready):
    terminal = sys.stdin.fileno()
    tty.setraw(terminal, termios.TCSANOW)
    with open(log_path, "ab", buffering=0) as log:
        open(ready, "w").close()
        while True:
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


def capture(name):
    work = harness.scratch_directory("capture")
    log_path = os.path.join(work, "bytes")
    ready = os.path.join(work, "ready")
    display = harness.Display()
    lines = []
    try:
        terminal = harness.Terminal(display, name, ["/usr/bin/python3", os.path.abspath(__file__), "--inside",
                                                    log_path, ready], work, ready)
        position = 0
        numlock = False
        for keys in key_list():
            if keys in KEPT.get(name, ()) or keys in UPSETTING.get(name, ()):
                continue
            if keys == "Num_Lock":
                numlock = not numlock
            terminal.press([keys])
            data = b""
            for pause in (0.08, HELD_ESCAPE.get(name, 0)):
                time.sleep(pause)
                with open(log_path, "rb") as log:
                    log.seek(position)
                    chunk = log.read()
                data += chunk
                position += len(chunk)
                if data:
                    break
            label = keys + ("(numlock)" if numlock and "KP_" in keys else "")
            lines.append("%s %s %s" % (name, label, c_notation(data)))
        terminal.close(wait=0)
    finally:
        display.close()
        shutil.rmtree(work, ignore_errors=True)
    return lines


def main(arguments):
    if arguments[:1] == ["--inside"]:
        inside(arguments[1], arguments[2])
        return 0
    names = arguments or list(harness.TERMINALS)
    with concurrent.futures.ThreadPoolExecutor(len(names)) as pool:
        for lines in pool.map(capture, names):
            print("\n".join(lines), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
