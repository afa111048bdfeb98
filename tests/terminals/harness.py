"""Terminal emulators on a virtual X display, driven by X key events.

Each terminal runs on an Xvfb display of its own, started with -displayfd so
that no display number is guessed, with a private HOME, a UTF-8 locale and no
X resources but the ones a configuration names. Keys are pressed with xdotool
(XTEST key events to the focused terminal window), so the terminal itself
turns each key into the bytes it sends.
"""

import os
import shutil
import subprocess
import tempfile
import time

# The terminals, as the user would run them; `command` is what runs inside.
XTERM = ["xterm", "-geometry", "80x24+0+0"]


def xterm_with(*resources):
    def launch(command, work):
        options = []
        for resource in resources:
            options += ["-xrm", "XTerm*" + resource]
        return XTERM + options + ["-e"] + command

    return launch


def urxvt(command, work):
    return ["urxvt", "-geometry", "80x24+0+0", "-e"] + command


def st(command, work):
    return ["st", "-g", "80x24+0+0", "-e"] + command


def tmux_in_xterm(command, work):
    socket = os.path.join(work, "tmux.sock")
    return XTERM + ["-e", "tmux", "-S", socket, "-f", "/dev/null", "new-session"] + command


def screen_in_xterm(command, work):
    return XTERM + ["-e", "screen", "-c", "/dev/null", "-S", SCREEN_SESSION] + command


SCREEN_SESSION = "octdec-keys"


TERMINALS = {
    "xterm": xterm_with(),
    "xterm-meta": xterm_with("metaSendsEscape: true"),
    "xterm-mok2": xterm_with("modifyOtherKeys: 2"),
    "xterm-csiu": xterm_with("modifyOtherKeys: 2", "formatOtherKeys: 1"),
    "urxvt": urxvt,
    "st": st,
    "tmux": tmux_in_xterm,
    "screen": screen_in_xterm,
}

# Keys that the default US layout lacks, bound to keycodes it leaves free.
EXTRA_KEYS = {"I120": "eacute", "I248": "EuroSign"}


class Failure(Exception):
    pass


def wait_until(condition, limit, what):
    """Polls `condition` (a state, not a time) until it holds."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.002)


class Display:
    """An Xvfb server of its own, with the extra keys in its keymap.

    -noreset: by default the server resets when its last client leaves,
    which would drop the keymap and refuse connections for a moment."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.server.kill()
            self.server.wait()
            raise Failure("Xvfb did not start")
        self.name = ":" + number
        self.env = {"DISPLAY": self.name, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        try:
            self._add_keys()
        except Failure:
            self.close()
            raise

    def _add_keys(self):
        dumped = subprocess.run(["xkbcomp", "-xkb", self.name, "-"], env=self.env, capture_output=True, text=True)
        lines = dumped.stdout.splitlines()
        symbols = [index for index, line in enumerate(lines) if line.startswith("xkb_symbols")]
        if dumped.returncode != 0 or not symbols:
            raise Failure("cannot read the keymap of %s: %s" % (self.name, dumped.stderr.strip()))
        for keycode, keysym in EXTRA_KEYS.items():
            lines.insert(symbols[0] + 1, "    key <%s> { [ %s ] };" % (keycode, keysym))
        loaded = subprocess.run(["xkbcomp", "-w", "0", "-", self.name], env=self.env, input="\n".join(lines) + "\n",
                                capture_output=True, text=True)
        if loaded.returncode != 0:
            raise Failure("cannot load the keymap into %s: %s" % (self.name, loaded.stderr.strip()))

    def xdotool(self, *arguments):
        subprocess.run(["xdotool"] + list(arguments), env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(5)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()


class Terminal:
    """A terminal emulator running `command`, with its window focused.

    `ready` is a file that the command creates once it runs.
    """

    def __init__(self, display, name, command, work, ready):
        self.display = display
        self.name = name
        self.work = work
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        screen_dir = os.path.join(work, "screen")
        os.makedirs(screen_dir, mode=0o700, exist_ok=True)
        self.env = env = dict(display.env, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8", SHELL="/bin/sh",
                   SCREENDIR=screen_dir)
        self.log = open(os.path.join(work, "terminal.log"), "wb")
        self.process = subprocess.Popen(TERMINALS[name](command, work), env=env, cwd=work,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                        start_new_session=True)
        wait_until(lambda: os.path.exists(ready) or self.process.poll() is not None, 30,
                   name + " to start")
        if self.process.poll() is not None:
            raise Failure(name + " ended at once; see " + self.log.name)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(self.process.pid)], env=display.env, check=True,
                                capture_output=True, text=True).stdout.split()[0]
        display.xdotool("windowfocus", "--sync", window)
        display.xdotool("mousemove", "--sync", "20", "20")

    def press(self, keys, delay=12):
        self.display.xdotool("key", "--delay", str(delay), *keys)

    def close(self, wait=10):
        """Waits for the terminal to end, then ends it and any multiplexer
        session left behind (tmux and screen outlive a window closed under them)."""
        try:
            self.process.wait(wait)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if self.name == "tmux":
            subprocess.run(["tmux", "-S", os.path.join(self.work, "tmux.sock"), "kill-server"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.name == "screen":
            subprocess.run(["screen", "-S", SCREEN_SESSION, "-X", "quit"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.log.close()


def needed_programs():
    return ["Xvfb", "xkbcomp", "xdotool", "xterm", "urxvt", "st", "tmux", "screen"]


def missing_programs():
    return [program for program in needed_programs() if shutil.which(program) is None]


def scratch_directory(stem):
    return tempfile.mkdtemp(prefix="octdec-" + stem + "-")
