// Linked into a test-only build of the program with -Wl,--wrap=read: each
// read of the terminal goes through here, and a byte read that is one of
// these keys makes the program itself fault, as a bug in the wait would: s
// SIGSEGV (a write to a page that allows nothing), b SIGBUS (a read of a
// mapped file past its end), i SIGILL (an undefined instruction), f SIGFPE
// (an integer division by zero, where the CPU traps it). Any other key, and
// a fault this CPU cannot raise, is passed on as it is.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's names for the wrapped read()
extern "C" ssize_t __real_read(int descriptor, void* buffer, std::size_t size);
extern "C" ssize_t __wrap_read(int descriptor, void* buffer, std::size_t size);
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

constexpr std::size_t page = 4096;

void fault_by_writing_to_a_closed_page()
{
    const int zeros = open("/dev/zero", O_RDONLY);
    if (zeros < 0) {
        return;
    }
    void* closed = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE, zeros, 0);
    if (closed != MAP_FAILED) {
        *static_cast<volatile char*>(closed) = 1;
    }
    close(zeros);
}

void fault_by_reading_past_a_files_end()
{
    std::array<char, sizeof "/tmp/octdec-fault-XXXXXX"> name{"/tmp/octdec-fault-XXXXXX"};
    const int file = mkstemp(name.data()); // empty: the page mapped has no byte of it
    if (file < 0) {
        return;
    }
    unlink(name.data());
    void* mapped = mmap(nullptr, page, PROT_READ, MAP_SHARED, file, 0);
    if (mapped != MAP_FAILED) {
        static_cast<void>(*static_cast<volatile const char*>(mapped));
    }
    close(file);
}

void fault_by_an_undefined_instruction()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("ud2");
#elif defined(__aarch64__)
    __asm__ volatile(".inst 0x00000000"); // udf #0
#endif
}

void fault_by_dividing_by_zero()
{
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t low = 1;
    std::uint32_t high = 0;
    const std::uint32_t zero = 0;
    __asm__ volatile("divl %2" : "+a"(low), "+d"(high) : "r"(zero));
#endif
}

} // namespace

extern "C" ssize_t __wrap_read(int descriptor, void* buffer, std::size_t size)
{
    const ssize_t count = __real_read(descriptor, buffer, size);
    if (descriptor == STDIN_FILENO || count != 1) {
        return count;
    }
    switch (*static_cast<const unsigned char*>(buffer)) {
    case 's':
        fault_by_writing_to_a_closed_page();
        break;
    case 'b':
        fault_by_reading_past_a_files_end();
        break;
    case 'i':
        fault_by_an_undefined_instruction();
        break;
    case 'f':
        fault_by_dividing_by_zero();
        break;
    default:
        break;
    }
    return count;
}
