// Starts a program on this console with the standard streams a test asks
// for, watches the console's input mode while it runs, and reports what
// happened. Used by console-test under wine:
//
//   console_launcher REPORT [options] PROGRAM
//     --input-file PATH    standard input from a file
//     --input-pipe TEXT    standard input from a pipe that holds TEXT
//     --output-file PATH   standard output to a file
//     --output-pipe PATH   standard output to a pipe; what comes through it is
//                          written to PATH
//     --no-console         start the program without any console
//     --input-mode HEX     the console input mode to start it with
//     --started PATH       create PATH once the program has been started
//     --waiting PATH       create PATH once the program waits for a key
//     --key-left           once the program has ended, wait up to 5 s for a
//                          key press to reach the console's input (one typed
//                          right after the key may still be on its way)
//     --interrupt-when-waiting
//                          send the console's Ctrl-C event once it waits for
//                          a key (wine cannot send Ctrl+Break)
//
// REPORT, made whole at once when the program has ended, holds lines
// "exit CODE" (the whole exit code, signed), "mode_before HEX",
// "mode_waiting HEX" (as seen while it waited for a key, or "none"),
// "mode_after HEX" and "left ..." (the characters of the key presses still
// in the console's input once it has ended, in hexadecimal, or "none").
// When the launcher itself fails, as wine now and then makes it do under
// load (no console for it, or CreateProcess failing), REPORT holds only
// "launcher failed WHAT" instead.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD single_key_modes_off = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
constexpr DWORD longest_run_ms = 30000;

struct options {
    const char* report = nullptr;
    const char* program = nullptr;
    const char* input_file = nullptr;
    const char* input_pipe = nullptr;
    const char* output_file = nullptr;
    const char* output_pipe = nullptr;
    const char* started = nullptr;
    const char* waiting = nullptr;
    bool no_console = false;
    bool interrupt_when_waiting = false;
    bool key_left = false;
    bool set_mode = false;
    DWORD input_mode = 0;
};

// The launcher outlives the console events that it sends or that reach the
// whole console; the program gets them as it would anyway.
BOOL WINAPI outlive_console_events(DWORD /*event*/)
{
    return TRUE;
}

bool parse(int argc, char** argv, options& parsed)
{
    if (argc < 3) {
        return false;
    }
    parsed.report = argv[1];
    int index = 2;
    for (; index + 1 < argc; ++index) {
        const std::string option = argv[index];
        if (option == "--no-console") {
            parsed.no_console = true;
        } else if (option == "--key-left") {
            parsed.key_left = true;
        } else if (option == "--interrupt-when-waiting") {
            parsed.interrupt_when_waiting = true;
        } else if (index + 2 < argc) {
            const char* value = argv[++index];
            if (option == "--input-file") {
                parsed.input_file = value;
            } else if (option == "--input-pipe") {
                parsed.input_pipe = value;
            } else if (option == "--output-file") {
                parsed.output_file = value;
            } else if (option == "--output-pipe") {
                parsed.output_pipe = value;
            } else if (option == "--started") {
                parsed.started = value;
            } else if (option == "--waiting") {
                parsed.waiting = value;
            } else if (option == "--input-mode") {
                parsed.set_mode = true;
                parsed.input_mode = static_cast<DWORD>(std::strtoul(value, nullptr, 16));
            } else {
                return false;
            }
        } else {
            return false;
        }
    }
    parsed.program = argv[index];
    return index + 1 == argc;
}

HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

HANDLE open_for_child(const char* path, bool write)
{
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileA(path, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void write_file(const std::string& path, const std::string& text)
{
    const std::string partial = path + ".partial";
    HANDLE file =
        CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::string hex(DWORD value)
{
    std::array<char, 16> text{};
    (void)std::snprintf(text.data(), text.size(), "0x%lx", static_cast<unsigned long>(value));
    return text.data();
}

bool key_press_pending(HANDLE console)
{
    std::array<INPUT_RECORD, 64> records{};
    DWORD count = 0;
    if (PeekConsoleInputW(console, records.data(), static_cast<DWORD>(records.size()), &count) == FALSE) {
        return false;
    }
    for (DWORD index = 0; index < count; ++index) {
        if (records[index].EventType == KEY_EVENT && records[index].Event.KeyEvent.bKeyDown != FALSE &&
            records[index].Event.KeyEvent.uChar.UnicodeChar != 0) {
            return true;
        }
    }
    return false;
}

// Takes whatever the program left in the console's input, once a key press
// is there when one is expected.
std::string key_presses_left(HANDLE console, bool expected)
{
    constexpr DWORD longest_wait_ms = 5000;
    const ULONGLONG deadline = GetTickCount64() + longest_wait_ms;
    while (expected && GetTickCount64() < deadline && !key_press_pending(console)) {
        Sleep(1);
    }
    std::string left;
    DWORD pending = 0;
    GetNumberOfConsoleInputEvents(console, &pending);
    for (; pending > 0; --pending) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(console, &record, 1, &count) == FALSE || count != 1) {
            break;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (record.EventType == KEY_EVENT && key.bKeyDown != FALSE && key.uChar.UnicodeChar != 0) {
            if (!left.empty()) {
                left.push_back(',');
            }
            left.append(hex(key.uChar.UnicodeChar));
        }
    }
    return left.empty() ? "none" : left;
}

} // namespace

int main(int argc, char** argv)
{
    options parsed;
    if (!parse(argc, argv, parsed)) {
        (void)std::fputs("usage: console_launcher REPORT [options] PROGRAM\n", stderr);
        return 2;
    }
    SetConsoleCtrlHandler(outlive_console_events, TRUE);
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    DWORD original_mode = 0;
    if (GetConsoleMode(console, &original_mode) == FALSE) {
        write_file(parsed.report, "launcher failed: no console\n");
        return 3;
    }
    if (parsed.set_mode) {
        SetConsoleMode(console, parsed.input_mode);
    }
    DWORD mode_before = 0;
    GetConsoleMode(console, &mode_before);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    HANDLE output_reader = nullptr;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (parsed.input_file != nullptr) {
        startup.hStdInput = open_for_child(parsed.input_file, false);
    } else if (parsed.input_pipe != nullptr) {
        HANDLE writer = nullptr;
        CreatePipe(&startup.hStdInput, &writer, &inherited, 0);
        SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0);
        DWORD written = 0;
        WriteFile(writer, parsed.input_pipe, static_cast<DWORD>(std::strlen(parsed.input_pipe)), &written, nullptr);
        CloseHandle(writer);
    }
    if (parsed.output_file != nullptr) {
        startup.hStdOutput = open_for_child(parsed.output_file, true);
    } else if (parsed.output_pipe != nullptr) {
        CreatePipe(&output_reader, &startup.hStdOutput, &inherited, 0);
        SetHandleInformation(output_reader, HANDLE_FLAG_INHERIT, 0);
    }

    std::string command = std::string("\"") + parsed.program + "\"";
    PROCESS_INFORMATION process{};
    const DWORD flags = parsed.no_console ? DETACHED_PROCESS : 0;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process) ==
        FALSE) {
        write_file(parsed.report, "launcher failed: CreateProcess error " + std::to_string(GetLastError()) + "\n");
        return 3;
    }
    CloseHandle(startup.hStdOutput);
    if (parsed.started != nullptr) {
        write_file(parsed.started, "");
    }

    // The program waits for a key once the console's mode has no line
    // input, echo or processed input left.
    std::string mode_waiting = "none";
    DWORD status = WAIT_TIMEOUT;
    const ULONGLONG deadline = GetTickCount64() + longest_run_ms;
    while (status == WAIT_TIMEOUT && GetTickCount64() < deadline) {
        DWORD now = 0;
        if (mode_waiting == "none" && GetConsoleMode(console, &now) != FALSE && (now & single_key_modes_off) == 0) {
            mode_waiting = hex(now);
            if (parsed.waiting != nullptr) {
                write_file(parsed.waiting, mode_waiting);
            }
            if (parsed.interrupt_when_waiting) {
                GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            }
        }
        status = WaitForSingleObject(process.hProcess, 1);
    }
    std::string exit_text = "timeout";
    if (status == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        exit_text = std::to_string(static_cast<long>(static_cast<LONG>(code)));
    } else {
        TerminateProcess(process.hProcess, 1);
    }

    if (output_reader != nullptr) {
        std::string received;
        std::array<char, 4096> chunk{};
        DWORD count = 0;
        while (ReadFile(output_reader, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) != FALSE &&
               count > 0) {
            received.append(chunk.data(), count);
        }
        write_file(parsed.output_pipe, received);
    }
    DWORD mode_after = 0;
    GetConsoleMode(console, &mode_after);
    write_file(parsed.report, "exit " + exit_text + "\nmode_before " + hex(mode_before) + "\nmode_waiting " +
                                  mode_waiting + "\nmode_after " + hex(mode_after) + "\nleft " +
                                  key_presses_left(console, parsed.key_left) + "\n");
    SetConsoleMode(console, original_mode);
    return 0;
}
