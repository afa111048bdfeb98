/* peak_rss OUTPUT COMMAND [ARGUMENT...]: runs COMMAND and writes its peak
   resident memory in KiB and the page faults it took (those served from
   memory and those that read the disk), as the kernel accounts them for the
   finished child, to the file OUTPUT. Statically linked and small, so that the copy of it
   that the child starts out as stays below anything measured. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("usage: peak_rss OUTPUT COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        perror("wait4");
        return 2;
    }
    FILE* output = fopen(argv[1], "w");
    if (output == NULL || fprintf(output, "%ld %ld\n", usage.ru_maxrss, usage.ru_minflt + usage.ru_majflt) < 0 ||
        fclose(output) != 0) {
        perror(argv[1]);
        return 2;
    }
    return 0;
}
