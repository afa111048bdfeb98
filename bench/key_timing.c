/* key_timing RUNS INPUT PROGRAM...: the time a user waits, for each PROGRAM,
   as the median of RUNS runs interleaved with the other programs' (each
   round runs every program once, in an order that turns from round to
   round). Each run has a fresh pseudo-terminal for its controlling
   terminal, standard input the file INPUT, standard output and error
   /dev/null, and an empty environment. Two spans are timed, on the
   monotonic clock, by this process watching without sleeping (it needs a
   processor of its own beside the program's):
     exec to mode: from the end of execve(), when the last copy of a
       close-on-exec pipe, which only the child holds, closes and the pipe
       reads end of file here, to the single-key mode seen on the terminal
       (its mode read again and again here until line input is off). The
       kernel's exec itself is the same for every program, so it is left out;
     key to exit: from the key `a` written to the terminal, once the program
       sleeps in its read, to the end of the program (waitpid()).
   A run must end with the key's code, 97, or the whole measure fails.
   Prints one line for each program: the two medians in microseconds, then
   the first and third quartiles of each. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* How long a program may take to reach its key wait, in seconds. */
#define START_LIMIT 10

static void fail(const char* step)
{
    fprintf(stderr, "key_timing: %s: %s\n", step, strerror(errno));
    exit(2);
}

static double microseconds(const struct timespec* from, const struct timespec* to)
{
    return (double)(to->tv_sec - from->tv_sec) * 1e6 + (double)(to->tv_nsec - from->tv_nsec) / 1e3;
}

static void too_slow(pid_t child, const char* program, const char* step, const struct timespec* since)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (microseconds(since, &now) > START_LIMIT * 1e6) {
        kill(child, SIGKILL);
        fprintf(stderr, "key_timing: %s: %s\n", program, step);
        exit(2);
    }
}

/* Whether the process sleeps (in its wait for the key), from /proc. */
static int sleeping(pid_t process)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)process);
    FILE* file = fopen(path, "r");
    if (file == NULL) {
        return 0;
    }
    char line[512];
    const int read_one = fgets(line, sizeof line, file) != NULL;
    fclose(file);
    const char* state = read_one ? strrchr(line, ')') : NULL;
    return state != NULL && state[1] == ' ' && state[2] == 'S';
}

static void one_run(char* program, const char* input, double* to_mode, double* to_exit)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fail("opening a pseudo-terminal");
    }
    const char* name = ptsname(master);
    /* Held open, so that the terminal does not hang up between the program's
       opens and closes, and so that its mode can be read. */
    const int terminal = name == NULL ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        fail("opening the terminal");
    }
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0 || fcntl(exec_pipe[0], F_SETFL, O_NONBLOCK) != 0) {
        fail("pipe");
    }
    const pid_t child = fork();
    if (child < 0) {
        fail("fork");
    }
    if (child == 0) {
        setsid();
        const int controlling = open(name, O_RDWR);
        const int word = open(input, O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        if (controlling < 0 || ioctl(controlling, TIOCSCTTY, 0) != 0 || word < 0 || null < 0 || dup2(word, 0) < 0 ||
            dup2(null, 1) < 0 || dup2(null, 2) < 0) {
            _exit(120);
        }
        for (int descriptor = 3; descriptor < 64; ++descriptor) {
            if (descriptor != exec_pipe[1]) {
                close(descriptor);
            }
        }
        char* arguments[] = {program, NULL};
        char* environment[] = {NULL};
        execve(program, arguments, environment);
        _exit(127);
    }
    close(exec_pipe[1]);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    struct timespec exec_end;
    for (;;) {
        char ignored = 0;
        const ssize_t count = read(exec_pipe[0], &ignored, 1);
        clock_gettime(CLOCK_MONOTONIC, &exec_end);
        if (count == 0) {
            break;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            fail("reading the exec pipe");
        }
        too_slow(child, program, "did not exec", &start);
    }
    close(exec_pipe[0]);
    struct timespec mode_time;
    for (;;) {
        struct termios mode;
        if (tcgetattr(terminal, &mode) != 0) {
            fail("reading the terminal's mode");
        }
        clock_gettime(CLOCK_MONOTONIC, &mode_time);
        if ((mode.c_lflag & ICANON) == 0) {
            break;
        }
        too_slow(child, program, "set no single-key mode", &start);
    }
    while (!sleeping(child)) {
        too_slow(child, program, "did not wait for the key", &start);
    }
    struct timespec key_time;
    struct timespec exit_time;
    clock_gettime(CLOCK_MONOTONIC, &key_time);
    if (write(master, "a", 1) != 1) {
        fail("typing the key");
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    clock_gettime(CLOCK_MONOTONIC, &exit_time);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 97) {
        fprintf(stderr, "key_timing: %s did not end with the key's 97 (status %#x)\n", program, status);
        exit(2);
    }
    *to_mode = microseconds(&exec_end, &mode_time);
    *to_exit = microseconds(&key_time, &exit_time);
    close(terminal);
    close(master);
}

static int by_value(const void* left, const void* right)
{
    double a;
    double b;
    memcpy(&a, left, sizeof a);
    memcpy(&b, right, sizeof b);
    return (a > b) - (a < b);
}

/* The value at `fraction` of the sorted values, between two where it falls between. */
static double quantile(const double* sorted, int count, double fraction)
{
    const double place = fraction * (count - 1);
    const int below = (int)place;
    const int above = below + 1 < count ? below + 1 : below;
    return sorted[below] + (sorted[above] - sorted[below]) * (place - below);
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fputs("usage: key_timing RUNS INPUT PROGRAM...\n", stderr);
        return 2;
    }
    const int runs = atoi(argv[1]);
    const char* input = argv[2];
    const int programs = argc - 3;
    if (runs < 1) {
        return 2;
    }
    double* to_mode = calloc((size_t)(runs * programs), sizeof *to_mode);
    double* to_exit = calloc((size_t)(runs * programs), sizeof *to_exit);
    if (to_mode == NULL || to_exit == NULL) {
        fail("memory");
    }
    for (int round = 0; round < runs; ++round) {
        for (int turn = 0; turn < programs; ++turn) {
            const int index = (round + turn) % programs;
            one_run(argv[3 + index], input, &to_mode[index * runs + round], &to_exit[index * runs + round]);
        }
    }
    for (int index = 0; index < programs; ++index) {
        double* mode = &to_mode[index * runs];
        double* key = &to_exit[index * runs];
        qsort(mode, (size_t)runs, sizeof *mode, by_value);
        qsort(key, (size_t)runs, sizeof *key, by_value);
        printf("%.1f %.1f %.1f %.1f %.1f %.1f\n", quantile(mode, runs, 0.5), quantile(key, runs, 0.5),
               quantile(mode, runs, 0.25), quantile(mode, runs, 0.75), quantile(key, runs, 0.25),
               quantile(key, runs, 0.75));
    }
    free(to_mode);
    free(to_exit);
    return 0;
}
