/* key_on_pty KEYS COMMAND [ARGUMENT...]: runs COMMAND in a session of its
   own whose controlling terminal is a fresh pseudo-terminal, types KEYS on
   that terminal once it has left line mode (ICANON off: the command waits
   for a key), and exits with the command's exit status (128 plus the signal
   number if a signal ended it). Standard input, output and error are left
   as they were given, so the command reads its word from wherever the
   caller pointed standard input. Whatever the command writes to the
   terminal is read and dropped. */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* How long the command may take to reach its key wait (valgrind is slow). */
#define START_LIMIT_MS 60000
/* How often the terminal's mode is looked at while nothing else happens. */
#define MODE_CHECK_MS 1

static void fail(const char* step)
{
    fprintf(stderr, "key_on_pty: %s: %s\n", step, strerror(errno));
    exit(2);
}

static long milliseconds_since(const struct timespec* start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

/* Reads and drops what the terminal shows, waiting at most `limit` ms. */
static void drain(int master, int limit)
{
    struct pollfd watch = {master, POLLIN, 0};
    if (poll(&watch, 1, limit) > 0 && (watch.revents & POLLIN) != 0) {
        char screen[512];
        (void)read(master, screen, sizeof screen);
    }
}

static int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("usage: key_on_pty KEYS COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    const char* keys = argv[1];
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fail("opening a pseudo-terminal");
    }
    const char* name = ptsname(master);
    if (name == NULL) {
        fail("ptsname");
    }
    /* Kept open so that the terminal's mode can be read, and the terminal
       does not hang up between the command's own opens and closes. */
    const int terminal = open(name, O_RDWR | O_NOCTTY);
    if (terminal < 0) {
        fail(name);
    }
    const pid_t child = fork();
    if (child < 0) {
        fail("fork");
    }
    if (child == 0) {
        close(master);
        close(terminal);
        setsid();
        const int controlling = open(name, O_RDWR);
        if (controlling < 0 || ioctl(controlling, TIOCSCTTY, 0) != 0) {
            _exit(120);
        }
        close(controlling);
        execv(argv[2], argv + 2);
        _exit(127);
    }

    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            fprintf(stderr, "key_on_pty: %s ended (status %d) before it waited for a key\n", argv[2],
                    exit_code(status));
            return 2;
        }
        struct termios mode;
        if (tcgetattr(terminal, &mode) != 0) {
            fail("tcgetattr");
        }
        if ((mode.c_lflag & ICANON) == 0) {
            break;
        }
        if (milliseconds_since(&start) > START_LIMIT_MS) {
            kill(child, SIGKILL);
            fputs("key_on_pty: the command did not wait for a key in time\n", stderr);
            return 2;
        }
        drain(master, MODE_CHECK_MS);
    }
    const size_t length = strlen(keys);
    if (write(master, keys, length) != (ssize_t)length) {
        fail("typing the keys");
    }
    while (waitpid(child, &status, WNOHANG) == 0) {
        drain(master, MODE_CHECK_MS);
    }
    return exit_code(status);
}
