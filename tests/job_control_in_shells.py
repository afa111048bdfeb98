#!/usr/bin/env python3
"""Job control around the key wait in real interactive shells (bash -i and
dash -i), each in a tmux pane of a private tmux server.

job_control_in_shells.py PROGRAM [EMULATOR WORD...]

In each shell: the program, reading its number from a file, is stopped
during its wait (SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP); the shell's mode while
it is stopped must be the mode found before it started (`stty -a`, run in
the shell); after `fg` it waits in its single-key mode again, and a key ends
it with that key's code, without being echoed and without anything left for
the shell. A job started in the background stops on setting the mode,
before anything changed; `fg` makes it wait; `kill %1` ends it. Every step
waits for a state (a file, the terminal's mode, the process's state, the
pane's text), never for a time alone. OCTDEC_PROGRAM in the environment names
another build of the program to run instead.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

LIMIT = 20.0  # seconds any one state may take to come, on a loaded machine
KEY, KEY_CODE = "Q", 81  # a key that nothing else on the screen shows
SKIPPED = 77  # the test's status when a shell or tmux is missing
# FreeBSD's and OpenBSD's packages, NetBSD's (pkgsrc), Homebrew's on arm64.
PACKAGE_DIRECTORIES = ["/usr/local/bin", "/usr/pkg/bin", "/opt/homebrew/bin"]


class Failure(Exception):
    pass


def wait_until(what, condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.005)
    raise Failure(f"timed out waiting for {what}")


class Pane:
    count = 0

    def __init__(self, shell, work):
        Pane.count += 1
        self.socket = f"octdec-job-control-{os.getpid()}-{Pane.count}"
        self.work = work
        self.markers = 0
        self.programs = []
        environment = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "HOME": work, "PS1": "$ ", "ENV": "/dev/null",
                       "HISTFILE": "/dev/null"}
        command = ["env", "-i"] + [f"{name}={value}" for name, value in environment.items()] + shell
        self.tmux("new-session", "-d", "-x", "120", "-y", "40", "-s", "jobs", shlex.join(command))
        self.tty = self.tmux("display-message", "-p", "-t", "jobs", "#{pane_tty}").strip()
        wait_until("the first prompt", lambda: self.screen().rstrip().endswith("$"))

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *arguments], check=True,
                              capture_output=True, text=True).stdout

    def close(self):
        for pid in self.programs:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", "jobs")

    def type(self, text, end="Enter"):
        self.tmux("send-keys", "-t", "jobs", "-l", text)
        if end:
            self.tmux("send-keys", "-t", "jobs", end)

    def run(self, command, end="Enter"):
        """Types a command line and waits until the shell has run it."""
        self.markers += 1
        self.type(f"{command}; echo marker-$(({self.markers} * 1))", end)
        wait_until(f"`{command}` to finish", lambda: f"marker-{self.markers}\n" in self.screen() + "\n")

    def mode(self):
        descriptor = os.open(self.tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(descriptor)
        finally:
            os.close(descriptor)

    def in_single_key_mode(self):
        lflag = self.mode()[3]
        return lflag & (termios.ICANON | termios.ECHO | termios.ISIG) == 0

    def stty(self, name, end="Enter"):
        """The whole mode, as the shell's commands see it."""
        path = os.path.join(self.work, name)
        self.run(f"stty -a > {path}", end)
        with open(path) as text:
            return text.read()


def process_state(pid):
    """The state letter of a process (T stopped, Z ended), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None
    except OSError:
        pass
    result = subprocess.run(["ps", "-o", "stat=", "-p", str(pid)], capture_output=True, text=True)
    return result.stdout.strip()[:1] or None


def start_job(pane, program, background=False):
    """Starts the program from the shell, its number from a file; its pid."""
    pid_file = os.path.join(pane.work, "pid")
    if os.path.exists(pid_file):
        os.unlink(pid_file)
    inner = f"echo $$ > {pid_file}; exec {shlex.join(program)}"
    line = f"sh -c {shlex.quote(inner)} < {os.path.join(pane.work, 'input')}"
    pane.type(line + (" &" if background else ""))
    text = wait_until("the pid file", lambda: os.path.exists(pid_file) and open(pid_file).read().strip())
    pane.programs.append(int(text))
    return int(text)


def expect(condition, message):
    if not condition:
        raise Failure(message)


def stop_then_continue(pane, program, stop_signal, before):
    pid = start_job(pane, program)
    wait_until("the single-key mode", pane.in_single_key_mode)
    os.kill(pid, stop_signal)
    wait_until("the stop", lambda: process_state(pid) == "T")
    sigstop = stop_signal == signal.SIGSTOP
    if sigstop:
        # The program could not put its mode back: in a shell that does not
        # put its own back (dash), the line must end with a line feed.
        wait_until("the prompt", lambda: pane.screen().rstrip().endswith("$"))
        end = "C-j" if pane.in_single_key_mode() else "Enter"
        pane.type("fg", end)
    else:
        stopped = pane.stty("stopped")
        expect(stopped == before, f"the mode while stopped by {stop_signal.name} is not the one found:\n{stopped}")
        pane.type("fg")
    wait_until("the single-key mode again", pane.in_single_key_mode)
    keys_on_screen = pane.screen().count(KEY)
    pane.type(KEY, end=None)
    wait_until("the end of the program", lambda: process_state(pid) in (None, "Z"))
    pane.run("echo status=$?")
    screen = pane.screen()
    expect(f"status={KEY_CODE}" in screen, f"{stop_signal.name}: no status {KEY_CODE}:\n{screen}")
    expect(screen.count(KEY) == keys_on_screen, f"{stop_signal.name}: the key was echoed or reached the shell:\n{screen}")
    after = pane.stty("after")
    expect(after == before, f"{stop_signal.name}: the mode after the run is not the one found:\n{after}")


def background_job(pane, program, before, end_it):
    pid = start_job(pane, program, background=True)
    wait_until("the stop on setting the mode", lambda: process_state(pid) == "T")
    stopped = pane.stty("background")
    expect(stopped == before, f"the mode changed by a stopped background job:\n{stopped}")
    if end_it:
        # bash's kill sends SIGCONT after the signal to a stopped job; dash's does not.
        pane.run("kill %1; kill -CONT %1 2>/dev/null")
        wait_until("the end of the job", lambda: process_state(pid) in (None, "Z"))
    else:
        pane.type("fg")
        wait_until("the single-key mode", pane.in_single_key_mode)
        pane.type(KEY, end=None)
        wait_until("the end of the program", lambda: process_state(pid) in (None, "Z"))
        pane.run("echo status=$?")
        expect(f"status={KEY_CODE}" in pane.screen(), f"fg: no status {KEY_CODE}:\n{pane.screen()}")
    after = pane.stty("after")
    expect(after == before, f"the mode after the background job is not the one found:\n{after}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = sys.argv[2:] + [os.environ.get("OCTDEC_PROGRAM") or sys.argv[1]]
    packages = {"tmux": "tmux", "stty": "coreutils", "bash": "bash", "dash": "dash"}
    # tmux and the shells are packages on the BSDs and macOS, perhaps outside PATH.
    os.environ["PATH"] = os.pathsep.join([os.environ.get("PATH", ""), *PACKAGE_DIRECTORIES])
    found = {name: shutil.which(name) for name in packages}
    missing = [name for name, path in found.items() if path is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not found (Debian: apt-get install "
              f"{' '.join(packages[name] for name in missing)})")
        return SKIPPED
    # The pane's PATH is /usr/bin:/bin, so each shell starts by its full path.
    shells = {"bash": [found["bash"], "--norc", "--noprofile", "-i"], "dash": [found["dash"], "-i"]}
    failures = 0
    for name, shell in shells.items():
        steps = [(f"stopped by {each.name}", lambda pane, before, each=each: stop_then_continue(
                     pane, program, each, before))
                 for each in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGSTOP)]
        steps.append(("started in the background, then fg",
                      lambda pane, before: background_job(pane, program, before, end_it=False)))
        steps.append(("started in the background, then kill %1",
                      lambda pane, before: background_job(pane, program, before, end_it=True)))
        for title, step in steps:
            with tempfile.TemporaryDirectory(prefix="octdec-jobs-", ignore_cleanup_errors=True) as work:
                with open(os.path.join(work, "input"), "w") as number:
                    number.write("777\n")
                pane = None
                try:
                    pane = Pane(shell, work)
                    before = pane.stty("before")
                    step(pane, before)
                    print(f"ok: {name}: {title}")
                except (Failure, subprocess.CalledProcessError) as failure:
                    failures += 1
                    print(f"FAILED: {name}: {title}: {failure}")
                    if pane is not None:
                        print(pane.screen())
                finally:
                    if pane is not None:
                        pane.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
