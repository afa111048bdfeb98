/* key_timing RUNS INPUT PROGRAM...: the time a user waits, for each PROGRAM,
   as the median of RUNS runs interleaved with the other programs' (each
   round runs every program once, in an order that turns from round to
   round). Each run has a fresh pseudo-terminal for its controlling
   terminal, standard input the file INPUT, standard output and error
   /dev/null, and an empty environment. Two spans are timed, on the
   monotonic clock:
     exec to mode: from just before execve() to the terminal's leaving flow
       control (IXON off, which the pseudo-terminal's master reports at once
       in packet mode), the step that sets the single-key mode;
     key to exit: from the key `a` written to the terminal, once the program
       sleeps in its read, to the end of the program (waitpid()).
   A run must end with the key's code, 97, or the whole measure fails.
   Prints one line for each program: the two medians in microseconds. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static void fail(const char* step)
{
    fprintf(stderr, "key_timing: %s: %s\n", step, strerror(errno));
    exit(2);
}

static double microseconds(const struct timespec* from, const struct timespec* to)
{
    return (double)(to->tv_sec - from->tv_sec) * 1e6 + (double)(to->tv_nsec - from->tv_nsec) / 1e3;
}

/* Whether the process sleeps (in its read of the key), from /proc. */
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

static void one_run(char* program, const char* input, struct timespec* exec_time, double* to_mode,
                    double* to_exit)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fail("opening a pseudo-terminal");
    }
    int packet = 1;
    if (ioctl(master, TIOCPKT, &packet) != 0) {
        fail("TIOCPKT");
    }
    const char* name = ptsname(master);
    /* Held open, so that the terminal does not hang up between the program's opens and closes. */
    const int terminal = name == NULL ? -1 : open(name, O_RDWR | O_NOCTTY);
    if (terminal < 0) {
        fail("opening the terminal");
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
        if (controlling < 0 || ioctl(controlling, TIOCSCTTY, 0) != 0 || word < 0 || null < 0) {
            _exit(120);
        }
        dup2(word, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (int descriptor = 3; descriptor < 16; ++descriptor) {
            close(descriptor);
        }
        char* arguments[] = {program, NULL};
        char* environment[] = {NULL};
        clock_gettime(CLOCK_MONOTONIC, exec_time);
        execve(program, arguments, environment);
        _exit(127);
    }
    struct timespec mode_time;
    for (;;) {
        struct pollfd watch = {master, POLLIN, 0};
        if (poll(&watch, 1, 10000) != 1) {
            kill(child, SIGKILL);
            fprintf(stderr, "key_timing: %s set no single-key mode\n", program);
            exit(2);
        }
        unsigned char packet_bytes[512];
        const ssize_t count = read(master, packet_bytes, sizeof packet_bytes);
        clock_gettime(CLOCK_MONOTONIC, &mode_time);
        if (count > 0 && (packet_bytes[0] & TIOCPKT_NOSTOP) != 0) {
            break;
        }
    }
    while (!sleeping(child)) {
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
    *to_mode = microseconds(exec_time, &mode_time);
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

static double median(double* values, int count)
{
    qsort(values, (size_t)count, sizeof *values, by_value);
    return count % 2 != 0 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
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
    /* Written by the child just before its execve(). */
    /* cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes -1 for its file */
    void* shared = mmap(NULL, sizeof(struct timespec), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    struct timespec* exec_time = shared;
    double* to_mode = calloc((size_t)(runs * programs), sizeof *to_mode);
    double* to_exit = calloc((size_t)(runs * programs), sizeof *to_exit);
    if (shared == MAP_FAILED || to_mode == NULL || to_exit == NULL) {
        fail("memory");
    }
    for (int round = 0; round < runs; ++round) {
        for (int turn = 0; turn < programs; ++turn) {
            const int index = (round + turn) % programs;
            one_run(argv[3 + index], input, exec_time, &to_mode[index * runs + round], &to_exit[index * runs + round]);
        }
    }
    for (int index = 0; index < programs; ++index) {
        printf("%.1f %.1f\n", median(&to_mode[index * runs], runs), median(&to_exit[index * runs], runs));
    }
    return 0;
}
