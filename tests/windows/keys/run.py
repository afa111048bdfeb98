#!/usr/bin/python3
"""Presses real keys, as X key events, in wine's console window and checks
octdec.exe's exit status and what it leaves unread, under the US, German and
French layouts.

    run.py [--runs N] [--layouts us,de,fr] [--capture FILE] OCTDEC LAUNCHER PROBE

One virtual X display (tests/terminals/harness.py), and on it one wine
prefix (tests/windows/with-wine) for all layouts. For each layout, in turn:
the layout set with setxkbmap, then a console window (`wine start /wait cmd
/c`) running a batch file that has, for each row of layouts.py, the record
probe and then the launcher (tests/windows/console_launcher.cpp) running
octdec.exe. The probe is the fence between rows: once it has set the
console's mode, the test presses a key of its own that ends it, so that
everything the row before sent has been read by then. Once the launcher has
seen the program's single-key mode, the row's keys are pressed; the launcher
reports the exit status and the key presses still in the console's input.
The keys of a row with a key typed right after the key are typed ahead
instead, once the fence is read, and the program starts once the probe has
seen that last key in the console's input (--until-pending), so that it
finds them all there and must leave the last one.

With --capture, the batch file runs the probe again in the launcher's place,
and what it records for each row's keys goes to FILE
(captured-records.txt), which tests/console_records_test.cpp reads.

The US layout is the display's own keymap, to which the harness adds `é` and
`€` on spare keys; it runs first, before setxkbmap changes the keymap.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "terminals"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import layouts  # noqa: E402

WITH_WINE = os.path.join(HERE, "..", "with-wine")
CAPTURED = os.path.join(HERE, "captured-records.txt")
# The key that ends the probe: XF86AudioPlay, which every layout here has
# and which wine reports as VK_MEDIA_PLAY_PAUSE.
FENCE_KEYCODE, FENCE_VIRTUAL_KEY = "172", "b3"
# The key pressed until the console window takes keys (XF86AudioNext,
# VK_MEDIA_NEXT_TRACK): pressed once too often, it goes to the first fence,
# which skips it.
FOCUS_KEYCODE, FOCUS_VIRTUAL_KEY = "171", "b0"
NUM_LOCK_KEYCODE = "77"
ROW_LIMIT = 20  # seconds a row may take, from the probe's start to the report
START_LIMIT = 60  # seconds for the console window to open
WINDOW_TITLE = "octdec keys"

HEADER = """\
# The input records wine's console window delivers for the keys of
# tests/windows/keys/layouts.py, pressed as X key events, as the record probe
# (record_probe.cpp) read them in octdec's own console mode. Written by
# `tests/windows/keys/run.py --capture`; read by tests/console_records_test.cpp.
# A line starting with # is a comment. Every other line is one row:
#
#   LAYOUT KEYS CODE LEFT RECORD...
#
# KEYS   the keys pressed, in xdotool's names or X keycodes, joined by commas,
#        with (numlock) after them when Num Lock was on.
# CODE   the code the wait must end with.
# LEFT   the character that must be left for the next reader, in hexadecimal,
#        or - for none.
# RECORD a key record: d (down) or u (up), then its virtual key, scan code,
#        character and control-key state, in hexadecimal, joined by colons.
"""


def exists(path):
    return lambda: os.path.exists(path)


def read_file(path):
    with open(path) as file:
        return file.read()


def wine_batch(rows, capture):
    """The batch file the console runs: for each row the probe as the fence,
    then the program, or the probe again to record the row's keys. Under
    load wine now and then fails to start a program, or starts it without
    its console (the launcher then says so, and the probe fails); such a
    step, which has read nothing, is run again."""
    lines = ["@echo off", "title " + WINDOW_TITLE]

    # Not `command || goto label`: wine's cmd takes that branch after a
    # command that succeeded too.
    def step(label, command):
        lines.extend([":" + label, command, "if errorlevel 1 goto " + label])

    step("focus", "probe.exe focus.txt focus-ready.txt %s" % FOCUS_VIRTUAL_KEY)
    for index, row in enumerate(rows):
        step("fence%d" % index, "probe.exe fence%d.txt ready%d.txt %s" % (index, index, FENCE_VIRTUAL_KEY))
        if capture:
            step("record%d" % index, "probe.exe records%d.txt recording%d.txt %s" % (index, index, FENCE_VIRTUAL_KEY))
            continue
        if row.typed_ahead:
            step("ahead%d" % index, "probe.exe --until-pending %x" % ord(row.left))
            options = "--key-left"
        else:
            options = "--waiting waiting%d.txt%s" % (index, " --key-left" if row.left else "")
        step("run%d" % index, "launcher.exe report%d %s --input-file number.txt octdec.exe" % (index, options))
    return "\r\n".join(lines) + "\r\n"


def records_of(path):
    """The probe's key records, up to the fence's press, as capture fields."""
    records = []
    for line in read_file(path).splitlines():
        words = line.split()
        if words[:1] != ["key"]:
            continue
        fields = dict(word.split("=") for word in words[2:])
        if int(fields["vk"], 16) == int(FENCE_VIRTUAL_KEY, 16):
            if words[1] == "down":
                break
            continue
        records.append("%s:%x:%x:%x:%x" % (words[1][0], int(fields["vk"], 16), int(fields["scan"], 16),
                                           int(fields["char"], 16), int(fields["state"], 16)))
    return records


def reported(path):
    """Whether the launcher has reported the program's end (rather than its
    own failure, after which the batch runs it again)."""
    return os.path.exists(path) and not read_file(path).startswith("launcher failed")


def report_of(path):
    return dict(line.split(" ", 1) for line in read_file(path).splitlines() if " " in line)


def expected_left(row):
    return "0x%x" % ord(row.left) if row.left else "none"


class OpenDisplay:
    """The X display that the outer run made, as the run in wine reaches it."""

    def __init__(self, name):
        self.env = {"DISPLAY": name, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def xdotool(self, *arguments):
        subprocess.run(["xdotool"] + list(arguments), env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def run_layout(display, layout, exes, capture):
    """Every row of one layout in one console window; gives the failures and,
    with `capture`, the capture lines."""
    rows = layouts.LAYOUTS[layout]
    work = harness.scratch_directory("windows-keys-" + layout)
    failures, lines = [], []
    console = None
    numlock = False
    try:
        for name, path in zip(("octdec.exe", "launcher.exe", "probe.exe"), exes):
            shutil.copy(path, os.path.join(work, name))
        with open(os.path.join(work, "number.txt"), "w") as number:
            number.write("777\n")
        with open(os.path.join(work, "keys.bat"), "w", newline="") as batch:
            batch.write(wine_batch(rows, capture))
        if layout != "us":
            subprocess.run(["setxkbmap", layout], env=display.env, check=True)
        with open(os.path.join(work, "console.log"), "wb") as log:
            console = subprocess.Popen(["wine", "start", "/wait", "cmd", "/c", "keys.bat"], cwd=work,
                                       env=dict(os.environ, **display.env), stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=log)
        harness.wait_until(exists(os.path.join(work, "focus-ready.txt")), START_LIMIT, layout + ": the console")
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE],
                                env=display.env, check=True, capture_output=True, text=True).stdout.split()[0]
        display.xdotool("windowfocus", "--sync", window)
        # The window may drop the keys pressed before wine has made it the
        # active one.
        focus = os.path.join(work, "focus.txt")
        deadline = time.monotonic() + START_LIMIT
        while True:
            display.xdotool("key", FOCUS_KEYCODE)
            try:
                harness.wait_until(lambda: has_key(focus, FOCUS_VIRTUAL_KEY), 0.5, "")
                break
            except harness.Failure:
                if time.monotonic() > deadline:
                    raise harness.Failure("the console window takes no keys") from None
        for index, row in enumerate(rows):
            def path(name, index=index):
                return os.path.join(work, "%s%d%s" % (name, index, "" if name == "report" else ".txt"))

            try:
                harness.wait_until(exists(path("ready")), ROW_LIMIT, "the probe")
                if row.numlock != numlock:
                    display.xdotool("key", NUM_LOCK_KEYCODE)
                    numlock = row.numlock
                display.xdotool("key", FENCE_KEYCODE)
                if capture:
                    harness.wait_until(exists(path("recording")), ROW_LIMIT, "the probe to record")
                    press(display, row)
                    display.xdotool("key", FENCE_KEYCODE)
                    harness.wait_until(lambda: has_fence(path("records")), ROW_LIMIT, "the records")
                    lines.append("%s %s %d %s %s" % (layout, label_of(row), row.code,
                                                     ("%x" % ord(row.left)) if row.left else "-",
                                                     " ".join(records_of(path("records")))))
                    continue
                if row.typed_ahead:
                    # Typed ahead, once the fence has been read: the program
                    # starts once the last key is in the console's input.
                    harness.wait_until(lambda: has_fence(path("fence")), ROW_LIMIT, "the fence")
                else:
                    harness.wait_until(exists(path("waiting")), ROW_LIMIT, "the program's single-key mode")
                press(display, row)
                harness.wait_until(lambda: reported(path("report")), ROW_LIMIT, "the program to end")
                report = report_of(path("report"))
                problems = []
                if report.get("exit") != str(row.code):
                    problems.append("exit status %s" % report.get("exit"))
                if report.get("left") != expected_left(row):
                    problems.append("left %s, not %s" % (report.get("left"), expected_left(row)))
                if report.get("mode_after") != report.get("mode_before"):
                    problems.append("mode %s afterwards, %s before" % (report.get("mode_after"),
                                                                       report.get("mode_before")))
                if problems:
                    failures.append("%s: %s: %s%s" % (layout, row, ", ".join(problems), captured(layout, row)))
            except harness.Failure as failure:
                failures.append("%s: %s: %s%s" % (layout, row, failure, files_of(work, index)))
                break
        if not failures:
            console.wait(ROW_LIMIT)
    except (harness.Failure, subprocess.SubprocessError, OSError) as failure:
        failures.append("%s: %s" % (layout, failure))
    finally:
        if console and console.poll() is None:
            # The console, the batch and what it runs, all in this run's own
            # wine prefix.
            subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            console.kill()
            console.wait()
        # Num Lock is the display's, and the next layout starts with it off.
        if numlock:
            display.xdotool("key", NUM_LOCK_KEYCODE)
        shutil.rmtree(work, ignore_errors=True)
    return failures, lines


def press(display, row):
    if row.keys[0] == "keydown":
        display.xdotool(*row.keys)
    else:
        display.xdotool("key", "--delay", "12", *row.keys)


def has_key(path, virtual_key):
    return os.path.exists(path) and "key down vk=0x" + virtual_key in read_file(path)


def has_fence(path):
    """Whether the probe has read the fence (and so every record before it)."""
    return has_key(path, FENCE_VIRTUAL_KEY)


def files_of(work, index):
    """The row's files and what they hold, to explain a row that never ended."""
    text = ""
    for name in sorted(os.listdir(work)):
        if name == "report%d" % index or name.startswith(tuple(
                "%s%d." % (stem, index) for stem in ("fence", "ready", "waiting", "recording", "records"))):
            content = read_file(os.path.join(work, name)).strip().replace("\n", "; ")
            text += "\n    %s: %s" % (name, content[-300:])
    return text or "\n    (no files of the row)"


def label_of(row):
    return ",".join(row.keys) + ("(numlock)" if row.numlock else "")


def captured(layout, row):
    """The row's records in the capture file, to explain a failure."""
    if os.path.exists(CAPTURED):
        for line in read_file(CAPTURED).splitlines():
            if line.startswith("%s %s " % (layout, label_of(row))):
                return "\n    captured: " + line
    return ""


def stale_capture():
    """Rows of the key table that the capture file lacks or records with
    another code or leftover (run.py --capture brings it up to date)."""
    recorded = {}
    if os.path.exists(CAPTURED):
        for line in read_file(CAPTURED).splitlines():
            if not line.startswith("#"):
                layout, label, code, left = line.split()[:4]
                recorded[(layout, label)] = (code, left)
    stale = []
    for layout, rows in layouts.LAYOUTS.items():
        for row in rows:
            expected = (str(row.code), "%x" % ord(row.left) if row.left else "-")
            if recorded.get((layout, label_of(row))) != expected:
                stale.append("%s %s: captured as %s, the key table says %s"
                             % (layout, label_of(row), recorded.get((layout, label_of(row))), expected))
    return stale


def in_wine(arguments):
    """The run itself, inside with-wine's prefix, on the display the caller made."""
    display = OpenDisplay(os.environ["DISPLAY"])
    exes = [os.path.abspath(path) for path in (arguments.octdec, arguments.launcher, arguments.probe)]
    failures, lines = [], []
    chosen = arguments.layouts.split(",")
    for layout in [layout for layout in layouts.LAYOUTS if layout in chosen]:
        started = time.monotonic()
        layout_failures, layout_lines = run_layout(display, layout, exes, bool(arguments.capture))
        print("%s: %d rows, %d failures, %.1f s" % (layout, len(layouts.LAYOUTS[layout]), len(layout_failures),
                                                   time.monotonic() - started), flush=True)
        failures += layout_failures
        lines += layout_lines
    if arguments.capture:
        with open(arguments.capture, "w") as capture:
            capture.write(HEADER + "\n".join(lines) + "\n")
    for failure in failures:
        print("FAIL " + failure, flush=True)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--layouts", default="us,de,fr")
    parser.add_argument("--capture")
    parser.add_argument("--in-wine", action="store_true")
    parser.add_argument("octdec")
    parser.add_argument("launcher")
    parser.add_argument("probe")
    arguments = parser.parse_args()
    if arguments.in_wine:
        return in_wine(arguments)
    unknown = set(arguments.layouts.split(",")) - set(layouts.LAYOUTS)
    if unknown:
        print("unknown layouts: %s (known: %s)" % (" ".join(sorted(unknown)), " ".join(layouts.LAYOUTS)),
              file=sys.stderr)
        return 1
    missing = [program for program in ("Xvfb", "xkbcomp", "xdotool", "setxkbmap", "wine", "wineserver")
               if shutil.which(program) is None]
    if missing:
        print("missing: " + " ".join(missing), file=sys.stderr)
        return 1
    stale = [] if arguments.capture else stale_capture()
    for line in stale:
        print("stale capture: " + line, file=sys.stderr)
    if stale:
        print("(tests/windows/keys/run.py --capture %s ... writes it anew)" % CAPTURED, file=sys.stderr)
        return 1
    status = 0
    for run in range(arguments.runs):
        display = harness.Display()
        try:
            command = ["bash", WITH_WINE, sys.executable, os.path.abspath(__file__), "--in-wine",
                       "--layouts", arguments.layouts]
            if arguments.capture:
                command += ["--capture", os.path.abspath(arguments.capture)]
            command += [arguments.octdec, arguments.launcher, arguments.probe]
            result = subprocess.run(command, env=dict(os.environ, DISPLAY=display.name))
        finally:
            display.close()
        print("run %d of %d: %s" % (run + 1, arguments.runs, "passed" if result.returncode == 0 else "FAILED"),
              flush=True)
        status = status or result.returncode
    return status


if __name__ == "__main__":
    sys.exit(main())
