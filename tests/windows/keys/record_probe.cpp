// Prints every input record the console delivers while it is in octdec's
// own key-wait mode (no line input, echo, processed or virtual-terminal
// input), one line a record, so that what a layout's keys become is seen in
// the records themselves:
//
//   record_probe OUTPUT READY STOP
//
// READY is created once the mode is set and verified; each record is
// appended to OUTPUT as soon as it is read, as
//   key down|up vk=0xVV scan=0xSS char=0xCCCC state=0xMMMM repeat=N
// or focus, mouse, size, menu for the other records. The probe ends, and puts
// the mode back, after a key press of the virtual key STOP (hexadecimal).
//
//   record_probe --until-pending CHARACTER
//
// reads nothing: it waits until a key press that types CHARACTER
// (hexadecimal) is in the console's input, so that the program run after it
// finds the keys typed ahead of it all there.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD modes_off =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

std::string line_of(const INPUT_RECORD& record)
{
    switch (record.EventType) {
    case KEY_EVENT: {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        std::array<char, 128> text{};
        (void)std::snprintf(text.data(), text.size(),
                            "key %s vk=0x%02x scan=0x%02x char=0x%04x state=0x%04lx repeat=%u\n",
                            key.bKeyDown != FALSE ? "down" : "up", key.wVirtualKeyCode, key.wVirtualScanCode,
                            static_cast<unsigned>(key.uChar.UnicodeChar),
                            static_cast<unsigned long>(key.dwControlKeyState), key.wRepeatCount);
        return text.data();
    }
    case FOCUS_EVENT:
        return "focus\n";
    case MOUSE_EVENT:
        return "mouse\n";
    case WINDOW_BUFFER_SIZE_EVENT:
        return "size\n";
    default:
        return "menu\n";
    }
}

bool character_pending(HANDLE console, char16_t character)
{
    std::array<INPUT_RECORD, 64> records{};
    DWORD count = 0;
    if (PeekConsoleInputW(console, records.data(), static_cast<DWORD>(records.size()), &count) == FALSE) {
        return false;
    }
    for (DWORD index = 0; index < count; ++index) {
        const KEY_EVENT_RECORD& key = records[index].Event.KeyEvent;
        if (records[index].EventType == KEY_EVENT && key.bKeyDown != FALSE && key.uChar.UnicodeChar == character) {
            return true;
        }
    }
    return false;
}

void append(HANDLE file, const std::string& text)
{
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    const bool until_pending = argc == 3 && std::string(argv[1]) == "--until-pending";
    if (argc != 4 && !until_pending) {
        (void)std::fputs("usage: record_probe OUTPUT READY STOP | --until-pending CHARACTER\n", stderr);
        return 2;
    }
    HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (until_pending) {
        constexpr DWORD longest_wait_ms = 20000;
        const auto character = static_cast<char16_t>(std::strtoul(argv[2], nullptr, 16));
        const ULONGLONG deadline = GetTickCount64() + longest_wait_ms;
        while (!character_pending(console, character)) {
            if (GetTickCount64() > deadline) {
                return 1;
            }
            Sleep(1);
        }
        return 0;
    }
    const auto stop = static_cast<WORD>(std::strtoul(argv[3], nullptr, 16));
    DWORD normal = 0;
    DWORD now = 0;
    if (GetConsoleMode(console, &normal) == FALSE || SetConsoleMode(console, normal & ~modes_off) == FALSE ||
        GetConsoleMode(console, &now) == FALSE || (now & modes_off) != 0) {
        (void)std::fputs("record_probe: cannot set the console's mode\n", stderr);
        return 1;
    }
    HANDLE output = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE || ready == INVALID_HANDLE_VALUE) {
        SetConsoleMode(console, normal);
        return 1;
    }
    CloseHandle(ready);
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(console, &record, 1, &count) == FALSE || count != 1) {
            break;
        }
        append(output, line_of(record));
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != FALSE &&
            record.Event.KeyEvent.wVirtualKeyCode == stop) {
            break;
        }
    }
    CloseHandle(output);
    SetConsoleMode(console, normal);
    return 0;
}
