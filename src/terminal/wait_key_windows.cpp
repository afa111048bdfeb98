#include "terminal/wait_key.hpp"

#include "terminal/keys/console_key.hpp"

#include <windows.h>

namespace octdec {
namespace {

static_assert(console_modifier::right_alt == RIGHT_ALT_PRESSED && console_modifier::left_alt == LEFT_ALT_PRESSED &&
              console_modifier::right_ctrl == RIGHT_CTRL_PRESSED && console_modifier::left_ctrl == LEFT_CTRL_PRESSED &&
              console_modifier::shift == SHIFT_PRESSED && console_modifier::enhanced_key == ENHANCED_KEY);
static_assert(virtual_key::cancel == VK_CANCEL && virtual_key::escape == VK_ESCAPE && virtual_key::enter == VK_RETURN &&
              virtual_key::alt == VK_MENU && virtual_key::left_windows == VK_LWIN &&
              virtual_key::oem_102 == VK_OEM_102);

// Line input and echo would hold and show the key; processed input would
// make Ctrl-C a signal; virtual-terminal input would send keys as escape
// sequences instead of key events.
constexpr DWORD modes_off =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;

// Shared with the console control handler, which runs on a thread of its
// own: the console whose mode it must put back (nullptr when there is none)
// and that mode. The lock keeps the wait from changing the mode once the
// handler has put it back.
SRWLOCK mode_lock = SRWLOCK_INIT;
HANDLE console_to_restore = nullptr;
DWORD mode_to_restore = 0;

// Ctrl+Break, the console window closing, log-off, shutdown: put the mode
// back, then let the next handler, Windows' default, end the process as it
// would have.
BOOL WINAPI restore_mode_and_end(DWORD /*event*/)
{
    AcquireSRWLockExclusive(&mode_lock);
    if (console_to_restore != nullptr) {
        SetConsoleMode(console_to_restore, mode_to_restore);
        console_to_restore = nullptr;
    }
    ReleaseSRWLockExclusive(&mode_lock);
    return FALSE;
}

// Unless the handler has already put the mode back.
bool enter_single_key_mode(HANDLE console, DWORD normal) noexcept
{
    AcquireSRWLockExclusive(&mode_lock);
    DWORD now = 0;
    const bool entered = console_to_restore != nullptr && SetConsoleMode(console, normal & ~modes_off) != FALSE &&
                         GetConsoleMode(console, &now) != FALSE && (now & modes_off) == 0;
    ReleaseSRWLockExclusive(&mode_lock);
    return entered;
}

// False when the mode could not be put back, or when the handler took over.
bool leave_single_key_mode(HANDLE console, DWORD normal) noexcept
{
    AcquireSRWLockExclusive(&mode_lock);
    const bool restored = console_to_restore != nullptr && SetConsoleMode(console, normal) != FALSE;
    console_to_restore = nullptr;
    ReleaseSRWLockExclusive(&mode_lock);
    return restored;
}

// The repeat count is left out: a held key is one key, however often the
// console says it repeated.
console_key_event from_record(const KEY_EVENT_RECORD& key) noexcept
{
    return {key.bKeyDown != FALSE, key.wVirtualKeyCode, static_cast<char16_t>(key.uChar.UnicodeChar),
            key.dwControlKeyState};
}

// One record a read, so that nothing after the key is taken with it.
int read_key(HANDLE console) noexcept
{
    console_key_state state;
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (ReadConsoleInputW(console, &record, 1, &count) == FALSE || count != 1) {
            return no_key;
        }
        if (record.EventType != KEY_EVENT) {
            continue;
        }
        const console_key_result result = map_console_key(state, from_record(record.Event.KeyEvent));
        if (result.ends_wait) {
            return result.code;
        }
    }
}

} // namespace

int wait_key() noexcept
{
    // The console's own input, whatever standard input is; it cannot be
    // opened by a process that has no console.
    const HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        return no_key;
    }
    DWORD normal = 0;
    if (GetConsoleMode(console, &normal) == FALSE) {
        CloseHandle(console);
        return no_key;
    }
    // The handler first: an event at any point after this finds the normal
    // mode to put back.
    AcquireSRWLockExclusive(&mode_lock);
    console_to_restore = console;
    mode_to_restore = normal;
    ReleaseSRWLockExclusive(&mode_lock);
    const bool handled = SetConsoleCtrlHandler(restore_mode_and_end, TRUE) != FALSE;
    int key = no_key;
    if (handled && enter_single_key_mode(console, normal)) {
        key = read_key(console);
    }
    if (!leave_single_key_mode(console, normal)) {
        key = no_key;
    }
    if (handled) {
        SetConsoleCtrlHandler(restore_mode_and_end, FALSE);
    }
    CloseHandle(console);
    return key;
}

} // namespace octdec
