/* The least a program can cost that does octdec's job: write the prompt,
   read the word once, write its value from base 8, open the terminal, read
   its mode, set the same single-key mode (no echo, no line input, no signal
   keys, no input translation, a single byte satisfies a read), read one
   byte, put the mode back, and exit with the byte. The exit closes the
   terminal: a close of its own would only add a call. */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(void)
{
    static const char prompt[] = "enter number in base 8: ";
    (void)write(1, prompt, sizeof prompt - 1);
    char word[4096];
    const ssize_t length = read(0, word, sizeof word);
    int value = 0;
    for (ssize_t index = 0; index < length && word[index] > ' '; ++index) {
        value = value * 8 + (word[index] - '0');
    }
    char result[40] = "\nnumber in base 10 is :";
    char* end = result + sizeof result;
    char* digits = end;
    unsigned magnitude = value < 0 ? 0U - (unsigned)value : (unsigned)value;
    do {
        *--digits = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--digits = '-';
    }
    char* out = result + 23;
    while (digits < end) {
        *out++ = *digits++;
    }
    (void)write(1, result, (size_t)(out - result));

    const int terminal = open("/dev/tty", O_RDONLY);
    struct termios normal;
    if (terminal < 0 || tcgetattr(terminal, &normal) != 0) {
        return 255;
    }
    struct termios single_key = normal;
    single_key.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    single_key.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON | ISTRIP | PARMRK | INPCK);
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
