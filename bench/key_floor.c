/* The least a program can cost that waits for one key: open the terminal,
   read its mode, set a mode without echo or line input that a single byte
   satisfies, read one byte, put the mode back, and exit with the byte. The
   exit closes the terminal: a close of its own would only add a call. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(void)
{
    const int terminal = open("/dev/tty", O_RDONLY);
    struct termios normal;
    if (terminal < 0 || tcgetattr(terminal, &normal) != 0) {
        return 255;
    }
    struct termios single_key = normal;
    single_key.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    single_key.c_cc[VMIN] = 1;
    single_key.c_cc[VTIME] = 0;
    if (tcsetattr(terminal, TCSANOW, &single_key) != 0) {
        /* cppcheck-suppress resourceLeak ; the exit closes it */
        return 255;
    }
    unsigned char key = 0;
    const ssize_t count = read(terminal, &key, 1);
    tcsetattr(terminal, TCSANOW, &normal);
    /* cppcheck-suppress resourceLeak ; the exit closes it */
    return count == 1 ? key : 255;
}
