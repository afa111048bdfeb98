// Runs octdec.exe in this program's own console with key events written
// into the console's input beforehand, as Windows reports real key presses,
// and checks for each case its exit code, the console's input mode given
// back, and the key typed after the key left unread. No terminal emulator
// or key typist is needed: it runs on any Windows console, and under wine.
//
//   console_key_injection PROGRAM
//
// Without a console of its own (under wine started from no terminal) it
// makes one. One line a case; exits 1 on any failure.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <span>
#include <string_view>

namespace {

constexpr DWORD longest_run_ms = 10000;
constexpr WORD vk_letter_a = 'A';
constexpr WORD vk_letter_b = 'B';
constexpr WORD vk_letter_c = 'C';
constexpr WORD vk_letter_q = 'Q';
constexpr WORD vk_letter_x = 'X';

struct key_record {
    bool down;
    WORD virtual_key;
    wchar_t character;
    DWORD modifiers;
};

// What the console holds before the program starts, and the exit code that
// the key table in doc/windows.md gives for it. Each case is followed by an
// x typed after the key, which must be left in the console's input.
struct key_case {
    std::string_view name;
    std::array<key_record, 6> records;
    std::size_t count;
    int code;
    // Left out of the console's input mode while the records are written
    // and the program runs: with processed input on, the console would
    // take a Ctrl-C typed before the program waits as its Ctrl-C event.
    DWORD modes_off = 0;
};

constexpr DWORD left_ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD right_alt = RIGHT_ALT_PRESSED;

constexpr std::array cases{
    key_case{"a", {{{true, vk_letter_a, L'a', 0}, {false, vk_letter_a, L'a', 0}}}, 2, 97},
    key_case{"Enter", {{{true, VK_RETURN, L'\r', 0}, {false, VK_RETURN, L'\r', 0}}}, 2, 13},
    key_case{"Esc", {{{true, VK_ESCAPE, L'\x1b', 0}, {false, VK_ESCAPE, L'\x1b', 0}}}, 2, 27},
    key_case{"Ctrl-C, a key",
             {{{true, VK_CONTROL, 0, left_ctrl},
               {true, vk_letter_c, L'\x03', left_ctrl},
               {false, vk_letter_c, L'\x03', left_ctrl},
               {false, VK_CONTROL, 0, 0}}},
             4,
             3,
             ENABLE_PROCESSED_INPUT},
    key_case{"Up, no character", {{{true, VK_UP, 0, ENHANCED_KEY}, {false, VK_UP, 0, ENHANCED_KEY}}}, 2, 0},
    key_case{"Shift alone, then A",
             {{{true, VK_SHIFT, 0, SHIFT_PRESSED},
               {true, vk_letter_a, L'A', SHIFT_PRESSED},
               {false, vk_letter_a, L'A', SHIFT_PRESSED},
               {false, VK_SHIFT, 0, 0}}},
             4,
             65},
    // AltGr+Q on a German layout: left Ctrl, then right Alt, then the key
    // with both held and its character.
    key_case{"AltGr+Q, @",
             {{{true, VK_CONTROL, 0, left_ctrl},
               {true, VK_MENU, 0, left_ctrl | right_alt | ENHANCED_KEY},
               {true, vk_letter_q, L'@', left_ctrl | right_alt},
               {false, vk_letter_q, L'@', left_ctrl | right_alt},
               {false, VK_MENU, 0, left_ctrl | ENHANCED_KEY},
               {false, VK_CONTROL, 0, 0}}},
             6,
             64},
    key_case{"a release alone, then c",
             {{{false, vk_letter_b, L'b', 0}, {true, vk_letter_c, L'c', 0}, {false, vk_letter_c, L'c', 0}}},
             3,
             99},
};

constexpr std::array<key_record, 2> typed_after{{{true, vk_letter_x, L'x', 0}, {false, vk_letter_x, L'x', 0}}};

INPUT_RECORD to_input_record(const key_record& key)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = key.down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = key.virtual_key;
    record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key.virtual_key, MAPVK_VK_TO_VSC));
    record.Event.KeyEvent.uChar.UnicodeChar = key.character;
    record.Event.KeyEvent.dwControlKeyState = key.modifiers;
    return record;
}

bool write_records(HANDLE console, std::span<const key_record> keys)
{
    for (const key_record& key : keys) {
        const INPUT_RECORD record = to_input_record(key);
        DWORD written = 0;
        if (WriteConsoleInputW(console, &record, 1, &written) == FALSE || written != 1) {
            return false;
        }
    }
    return true;
}

// The characters of the key presses left in the console's input, taken
// out of it; false when they do not fit or cannot be read.
bool take_keys_left(HANDLE console, std::span<wchar_t> left, std::size_t& count)
{
    count = 0;
    for (;;) {
        DWORD waiting = 0;
        if (GetNumberOfConsoleInputEvents(console, &waiting) == FALSE) {
            return false;
        }
        if (waiting == 0) {
            return true;
        }
        INPUT_RECORD record{};
        DWORD read = 0;
        if (ReadConsoleInputW(console, &record, 1, &read) == FALSE || read != 1) {
            return false;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE) {
            if (count == left.size()) {
                return false;
            }
            left[count++] = record.Event.KeyEvent.uChar.UnicodeChar;
        }
    }
}

HANDLE inheritable_file(const wchar_t* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

// The program's exit code, or false when it could not be run or did not end.
bool run_program(const wchar_t* program, const wchar_t* number_path, int& code)
{
    const HANDLE input = inheritable_file(number_path, GENERIC_READ, OPEN_EXISTING);
    const HANDLE output = inheritable_file(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        (void)std::fputs("cannot open the number's file or NUL\n", stdout);
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::array<wchar_t, MAX_PATH + 3> command_line{};
    (void)std::swprintf(command_line.data(), command_line.size(), L"\"%ls\"", program);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process) != FALSE;
    CloseHandle(input);
    CloseHandle(output);
    if (!started) {
        std::printf("CreateProcess failed: %lu\n", GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    bool ended = WaitForSingleObject(process.hProcess, longest_run_ms) == WAIT_OBJECT_0;
    DWORD exit_code = 0;
    if (!ended) {
        (void)std::fputs("the program did not end\n", stdout);
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    } else if (GetExitCodeProcess(process.hProcess, &exit_code) == FALSE) {
        ended = false;
    }
    CloseHandle(process.hProcess);
    code = static_cast<int>(exit_code);
    return ended;
}

bool run_case(const key_case& test, HANDLE console, const wchar_t* program, const wchar_t* number_path)
{
    DWORD normal = 0;
    if (GetConsoleMode(console, &normal) == FALSE || SetConsoleMode(console, normal & ~test.modes_off) == FALSE) {
        std::printf("FAIL %.*s: cannot set the console's mode: %lu\n", static_cast<int>(test.name.size()),
                    test.name.data(), GetLastError());
        return false;
    }
    // octdec does not flush the console's input when it starts, so the
    // records written first are there for it to read, and nothing races.
    if (FlushConsoleInputBuffer(console) == FALSE ||
        !write_records(console, std::span{test.records}.first(test.count)) || !write_records(console, typed_after)) {
        std::printf("FAIL %.*s: cannot write the key records: %lu\n", static_cast<int>(test.name.size()),
                    test.name.data(), GetLastError());
        return false;
    }
    DWORD mode_before = 0;
    DWORD mode_after = 0;
    int code = 0;
    const bool ran = GetConsoleMode(console, &mode_before) != FALSE && run_program(program, number_path, code) &&
                     GetConsoleMode(console, &mode_after) != FALSE;
    std::array<wchar_t, 8> left{};
    std::size_t left_count = 0;
    const bool left_read = take_keys_left(console, left, left_count);
    const bool left_right = left_read && left_count == 1 && left[0] == L'x';
    SetConsoleMode(console, normal);
    const bool passed = ran && code == test.code && mode_after == mode_before && left_right;
    std::array<char, 64> left_text{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < left_count; ++i) {
        at += static_cast<std::size_t>(
            std::snprintf(left_text.data() + at, left_text.size() - at, " %04x", static_cast<unsigned>(left[i])));
    }
    std::printf("%s %.*s: exit %d%s (want %d), mode %#lx after %#lx before, keys left:%s%s\n", passed ? "ok  " : "FAIL",
                static_cast<int>(test.name.size()), test.name.data(), code, ran ? "" : " (no run to its end)",
                test.code, mode_after, mode_before, left_count == 0 ? " none" : left_text.data(),
                left_right ? " (the x typed after it)" : ", want the x (0078) alone");
    return passed;
}

BOOL WINAPI outlive_ctrl_c(DWORD event)
{
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

// This process's console input, made first when it has no console.
HANDLE open_console()
{
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        return console;
    }
    // A console whose input cannot be opened (wine's, started from no
    // terminal) is let go of for one of its own.
    FreeConsole();
    if (AllocConsole() != FALSE) {
        console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    }
    return console;
}

} // namespace

// main, not wmain: not every Windows toolchain links a wide entry point
// without a flag of its own (mingw-w64's -municode). The program's path comes
// in the ANSI code page and is turned back into UTF-16.
int main(int argc, char** argv)
{
    std::array<wchar_t, MAX_PATH> program{};
    if (argc != 2 ||
        MultiByteToWideChar(CP_ACP, 0, argv[1], -1, program.data(), static_cast<int>(program.size())) == 0) {
        (void)std::fputs("usage: console_key_injection PROGRAM\n", stderr);
        return 2;
    }
    // Should a Ctrl-C record become the console's Ctrl-C event after all,
    // this program outlives it and reports the case.
    SetConsoleCtrlHandler(outlive_ctrl_c, TRUE);
    // Our own output goes where it was sent before any console is made.
    (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
    const HANDLE console = open_console();
    if (console == INVALID_HANDLE_VALUE) {
        (void)std::fprintf(stderr, "no console, and none could be made: %lu\n", GetLastError());
        return 1;
    }
    std::array<wchar_t, MAX_PATH> directory{};
    std::array<wchar_t, MAX_PATH> number_path{};
    if (GetTempPathW(static_cast<DWORD>(directory.size()), directory.data()) == 0 ||
        GetTempFileNameW(directory.data(), L"okd", 0, number_path.data()) == 0) {
        (void)std::fputs("cannot make a temporary file\n", stderr);
        return 1;
    }
    const HANDLE number = CreateFileW(number_path.data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    constexpr std::string_view octal = "777";
    DWORD written = 0;
    const bool number_written =
        number != INVALID_HANDLE_VALUE &&
        WriteFile(number, octal.data(), static_cast<DWORD>(octal.size()), &written, nullptr) != FALSE &&
        written == octal.size();
    if (number != INVALID_HANDLE_VALUE) {
        CloseHandle(number);
    }
    std::ptrdiff_t failures = 0;
    if (number_written) {
        failures = std::count_if(cases.begin(), cases.end(), [&](const key_case& test) {
            return !run_case(test, console, program.data(), number_path.data());
        });
    } else {
        (void)std::fputs("cannot write the number's file\n", stderr);
        failures = 1;
    }
    DeleteFileW(number_path.data());
    CloseHandle(console);
    std::printf("%td of %zu cases failed\n", failures, cases.size());
    return failures == 0 ? 0 : 1;
}
