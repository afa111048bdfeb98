"""Terminal emulators on a virtual X display, driven by X key events.

Each terminal runs on an Xvfb display of its own, started with -displayfd so
that no display number is guessed, with a private HOME and XDG directories
(no user configuration is read), a UTF-8 locale and no X resources but the
ones a configuration names. Keys are pressed and the mouse clicked with
xdotool (XTEST events to the focused terminal window), so the terminal itself
turns each into the bytes it sends; xsel holds the selection a middle click
pastes.
"""

import os
import shutil
import signal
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


# GNOME Terminal's window belongs to its server, which the client starts on
# the session bus; --wait keeps the client until the command ends.
def gnome_terminal(command, work):
    return ["dbus-run-session", "--", "gnome-terminal", "--wait", "--geometry=80x24+0+0", "--"] + command


def konsole(command, work):
    return ["dbus-run-session", "--", "konsole", "--nofork", "-p", "TerminalColumns=80", "-p", "TerminalRows=24",
            "-e"] + command


def kitty(command, work):
    return ["kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=80c",
            "-o", "initial_window_height=24c", "--"] + command


def alacritty(command, work):
    return ["alacritty", "--config-file", "/dev/null", "-o", "window.dimensions.columns=80",
            "-o", "window.dimensions.lines=24", "-e"] + command


TERMINALS = {
    "xterm": xterm_with(),
    "xterm-meta": xterm_with("metaSendsEscape: true"),
    "xterm-mok2": xterm_with("modifyOtherKeys: 2"),
    "xterm-csiu": xterm_with("modifyOtherKeys: 2", "formatOtherKeys: 1"),
    "urxvt": urxvt,
    "st": st,
    "tmux": tmux_in_xterm,
    "screen": screen_in_xterm,
    "gnome-terminal": gnome_terminal,
    "konsole": konsole,
    "kitty": kitty,
    "alacritty": alacritty,
}

# Where a terminal's window is not its launcher's, the window's class.
WINDOW_CLASSES = {"gnome-terminal": "^gnome-terminal", "konsole": "^konsole$"}

# Where the pointer goes to leave every terminal's window (the screen is 800x600).
SCREEN_CORNER = ("799", "599")

# Keys that the default US layout lacks, bound to keycodes it leaves free (§ is
# capture.py's sentinel).
EXTRA_KEYS = {"I120": "eacute", "I248": "EuroSign", "I249": "section"}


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
            self.root = self._root_window()
        except Failure:
            self.close()
            raise

    def _root_window(self):
        found = subprocess.run(["xdotool", "search", "--maxdepth", "0", "--name", ""], env=self.env,
                               capture_output=True, text=True).stdout.split()
        if not found:
            raise Failure("cannot find the root window of " + self.name)
        return found[0]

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


# Settings for the desktop terminals: software OpenGL (kitty, Alacritty), Qt
# on X (Konsole), GLib settings in memory and no accessibility bus (GNOME
# Terminal), so that nothing is read from or kept for the user's desktop.
DESKTOP_SETTINGS = {"LIBGL_ALWAYS_SOFTWARE": "1", "QT_QPA_PLATFORM": "xcb", "GSETTINGS_BACKEND": "memory",
                    "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}


def private_dirs(work):
    """A HOME and XDG directories of the run's own, so that no terminal reads
    the user's configuration or leaves anything behind."""
    home = os.path.join(work, "home")
    dirs = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"), "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
            "SCREENDIR": os.path.join(work, "screen")}
    for path in dirs.values():
        os.makedirs(path, mode=0o700, exist_ok=True)
    return dirs


class Terminal:
    """A terminal emulator running `command`, with its window focused.

    `ready` is a file that the command creates once it runs.
    """

    def __init__(self, display, name, command, work, ready):
        self.display = display
        self.name = name
        self.work = work
        self.numlock = False
        self.selection_owner = None
        self.pointer = None
        self.env = env = dict(display.env, LANG="C.UTF-8", LC_ALL="C.UTF-8", SHELL="/bin/sh", **private_dirs(work),
                              **DESKTOP_SETTINGS)
        self.log = open(os.path.join(work, "terminal.log"), "wb")
        self.process = subprocess.Popen(TERMINALS[name](command, work), env=env, cwd=work,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                        start_new_session=True)
        wait_until(lambda: os.path.exists(ready) or self.process.poll() is not None, 30,
                   name + " to start")
        if self.process.poll() is not None:
            raise Failure(name + " ended at once; see " + self.log.name)
        if name in WINDOW_CLASSES:
            search = ["--class", WINDOW_CLASSES[name]]
        else:
            search = ["--pid", str(self.process.pid)]
        self.window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible"] + search, env=display.env,
                                     check=True, capture_output=True, text=True).stdout.split()[0]
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window], env=display.env,
                                  check=True, capture_output=True, text=True).stdout.split()
        size = dict(line.split("=") for line in geometry)
        self.centre = (str(int(size["WIDTH"]) // 2), str(int(size["HEIGHT"]) // 2))
        self.focus_in()

    def focus_in(self):
        """The window focused and the pointer in its middle, on the text."""
        self.display.xdotool("windowfocus", "--sync", self.window)
        self.move_pointer(self.centre)

    def focus_out(self):
        """The focus on the root window and the pointer out of the terminal's
        window: GTK takes a window with the pointer in it as focused."""
        self.move_pointer(SCREEN_CORNER)
        self.display.xdotool("windowfocus", "--sync", self.display.root)

    def move_pointer(self, place):
        # xdotool's --sync waits for a motion, which a move to where the
        # pointer is never makes.
        if self.pointer != place:
            self.display.xdotool("mousemove", "--sync", *place)
            self.pointer = place

    def press_until(self, keys, done, limit=30):
        """Presses `keys` again and again until `done()`: a terminal may drop
        the keys pressed while it is still setting up its window (kitty)."""
        deadline = time.monotonic() + limit
        while True:
            self.press(keys)
            try:
                return wait_until(done, 0.3, "")
            except Failure:
                if time.monotonic() > deadline:
                    raise Failure("%s takes no keys" % self.name) from None

    def press(self, keys, delay=12):
        self.display.xdotool("key", "--delay", str(delay), *keys)

    def click(self, button):
        self.display.xdotool("click", button)

    def paste(self, text):
        """Pastes `text` as the PRIMARY selection, by a middle click; the
        selection is kept until end_paste."""
        self.end_paste()
        self.selection_owner = subprocess.Popen(["xsel", "--nodetach", "--primary", "--input"],
                                                env=self.display.env, stdin=subprocess.PIPE,
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.selection_owner.stdin.write(text.encode())
        self.selection_owner.stdin.close()
        wait_until(lambda: subprocess.run(["xsel", "--primary", "--output"], env=self.display.env,
                                          capture_output=True).stdout == text.encode(), 10, "the selection")
        self.click("2")

    def end_paste(self):
        if self.selection_owner:
            self.selection_owner.kill()
            self.selection_owner.wait()
            self.selection_owner = None

    def act(self, action):
        """One of key_table.ACTIONS."""
        if action == "focus-out":
            self.focus_out()
        elif action == "focus-in":
            self.focus_in()
        elif action == "click":
            self.click("1")
        else:
            raise ValueError(action)

    def close(self, wait=10):
        """Waits for the terminal to end, then ends it and any multiplexer
        session left behind (tmux and screen outlive a window closed under them)."""
        self.end_paste()
        try:
            self.process.wait(wait)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        # What the terminal started in its session (a session bus, GNOME
        # Terminal's server) ends with it.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self.name == "tmux":
            subprocess.run(["tmux", "-S", os.path.join(self.work, "tmux.sock"), "kill-server"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.name == "screen":
            subprocess.run(["screen", "-S", SCREEN_SESSION, "-X", "quit"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.log.close()


def needed_programs():
    return ["Xvfb", "xkbcomp", "xdotool", "xsel", "dbus-run-session", "xterm", "urxvt", "st", "tmux", "screen",
            "gnome-terminal", "konsole", "kitty", "alacritty"]


def missing_programs():
    return [program for program in needed_programs() if shutil.which(program) is None]


def scratch_directory(stem):
    return tempfile.mkdtemp(prefix="octdec-" + stem + "-")
