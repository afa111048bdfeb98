"""The keys the terminal test presses, and the exit status each must give.

A row: the keys pressed one after another (xdotool names), the code the
program must exit with, the bytes that must be left unread (typed right after
the key, for the next reader), and where a terminal differs, what it gives
there: another code; NOTHING where it sends nothing (the wait goes on, and
the next key ends it); KEPT where it keeps the key for something that would
upset the rows after it (a menu, a help mode, a font size), so that the key
is not pressed there. Differences come from the terminal, not the program;
doc/terminals.md lists them, for instance:

- xterm's default eightBitInput sends Alt with a key as that character with
  its eighth bit set (Alt+a as á, 225); tmux and screen inside it pass that on;
- xterm, rxvt-unicode, tmux and screen keep Shift+Page Up/Down for scrolling,
  and every terminal here pastes with Shift+Insert (nothing, with no selection);
- rxvt-unicode's Ctrl+Shift is its ISO 14755 mode: with a hex digit key held,
  it types that character code on release (Ctrl+Shift+a gives 10);
- tmux (Num Lock off) and Alacritty send keypad Enter as a line feed (10).

The columns kitty-1 and kitty-31 are kitty with its keyboard protocol on;
where they say nothing, kitty's own column holds. The report rows come after
the key rows, and the modes and actions they use are named here too.
"""

TERMINALS = ("xterm", "xterm-meta", "xterm-mok2", "xterm-csiu", "urxvt", "st", "tmux", "screen", "gnome-terminal",
             "konsole", "kitty", "alacritty")


# Modes a program may have turned on and left on, as written to the
# terminal to turn each on and off again. The kitty modes are its keyboard
# protocol's flags: 1 keys that would be ambiguous as CSI u, 31 every key and
# its release as CSI u, with its alternate keys and its text.
MODES = {
    "focus": ("\x1b[?1004h", "\x1b[?1004l"),
    "mouse-x10": ("\x1b[?1000h", "\x1b[?1000l"),
    "mouse-sgr": ("\x1b[?1000h\x1b[?1006h", "\x1b[?1006l\x1b[?1000l"),
    "paste": ("\x1b[?2004h", "\x1b[?2004l"),
    "kitty-1": ("\x1b[>1u", "\x1b[<u"),
    "kitty-31": ("\x1b[>31u", "\x1b[<u"),
}
KITTY_MODES = ("kitty-1", "kitty-31")

# What the test does besides pressing keys (harness.Terminal.act), and what
# comes when a mode is turned on (VTE reports the focus at once).
ACTIONS = ("focus-out", "focus-in", "click", "middle-click")
MODE_SET = "mode-set"
# The PRIMARY selection that a middle click pastes.
PASTED = "pasted text"


class Then:
    """The key sent nothing (or the terminal kept it): the wait goes on, and
    `keys` pressed next end it with `code`."""

    def __init__(self, code, *keys):
        self.code = code
        self.keys = keys

    def __repr__(self):
        return "then %s -> %d" % (" ".join(self.keys), self.code)


NOTHING = Then(97, "a")


class LeftOut:
    """The terminal keeps the key for itself and acts on it in a way that
    would upset the rows after it (a menu, a help mode, a dialog, a split):
    the key is not pressed there."""

    def __repr__(self):
        return "kept by the terminal"


KEPT = LeftOut()


class Leaves:
    """The key gives `code` and leaves `left`, not the row's leftovers."""

    def __init__(self, code, left):
        self.code = code
        self.left = left

    def __repr__(self):
        return "%d, leaving %r" % (self.code, self.left)


class Row:
    def __init__(self, keys, code, left=b"", numlock=False, **differences):
        self.keys = tuple(keys.split())
        self.code = code
        self.left = left
        self.numlock = numlock
        self.differences = {}
        for name, value in differences.items():
            names = XTERMS if name == "xterms" else (name.replace("_", "-"),)
            for terminal in names:
                assert terminal in TERMINALS + KITTY_MODES, name
                self.differences[terminal] = value

    def expected(self, column):
        """The code in a terminal, or in kitty with its keyboard protocol on
        (where it differs from kitty's own)."""
        for name in (column, "kitty" if column in KITTY_MODES else column):
            if name in self.differences:
                return self.differences[name]
        return self.code


XTERMS = ("xterm", "xterm-meta", "xterm-mok2", "xterm-csiu")
EIGHT_BIT_ALT = ("xterm", "tmux", "screen")


def eight_bit_alt(code):
    return {terminal: code for terminal in EIGHT_BIT_ALT}


def row(keys, code, left=b"", numlock=False, **differences):
    return Row(keys, code, left, numlock, **differences)


# Where the cursor, editing and function keys alone or with one modifier differ.
MODIFIED_KEY_DIFFERENCES = {
    "shift+Up": {"konsole": NOTHING},
    "shift+Down": {"konsole": NOTHING},
    "shift+Left": {"konsole": NOTHING},
    "shift+Right": {"konsole": NOTHING},
    "shift+Home": {"gnome_terminal": NOTHING, "konsole": NOTHING, "alacritty": NOTHING},
    "shift+End": {"gnome_terminal": NOTHING, "konsole": NOTHING, "alacritty": NOTHING},
    "ctrl+Insert": {"gnome_terminal": NOTHING},
    "F1": {"gnome_terminal": KEPT},
    "shift+F1": {"konsole": KEPT},
    "F10": {"gnome_terminal": KEPT},
    "shift+F10": {"gnome_terminal": KEPT},
    "F11": {"gnome_terminal": KEPT, "konsole": KEPT},
}
CURSOR_AND_EDITING = ("Up", "Down", "Left", "Right", "Home", "End", "Insert", "Delete", "Prior", "Next")
FUNCTION_KEYS = tuple("F%d" % number for number in range(1, 13))
KEYPAD_NAVIGATION = ("KP_Insert", "KP_End", "KP_Down", "KP_Next", "KP_Left", "KP_Begin", "KP_Right",
                     "KP_Home", "KP_Up", "KP_Prior", "KP_Delete")

# fmt: off
ROWS = [
    # keys pressed                      code   left    where it differs
    row("a",                            97),
    row("z",                            122),
    row("shift+a",                      65),
    row("shift+z",                      90),
    row("0",                            48),
    row("9",                            57),
    row("shift+1",                      33),
    row("shift+grave",                  126),
    row("space",                        32),
    row("minus",                        45),
    row("equal",                        61),
    row("bracketleft",                  91),
    row("backslash",                    92),
    row("semicolon",                    59),
    row("apostrophe",                   39),
    row("comma",                        44),
    row("period",                       46),
    row("slash",                        47),
    row("grave",                        96),
    row("Return",                       13),
    row("shift+Return",                 13,          konsole=0),
    row("ctrl+Return",                  13),
    row("KP_Enter",                     13,          tmux=10, alacritty=10),
    row("Tab",                          9),
    row("ctrl+Tab",                     9,           konsole=NOTHING, kitty=NOTHING),
    row("shift+Tab",                    0,           kitty_1=9, kitty_31=9),
    row("BackSpace",                    8),
    row("shift+BackSpace",              8),
    row("ctrl+BackSpace",               8),
    row("Escape",                       27),
    row("shift+Escape",                 27),
    row("ctrl+Escape",                  27),
    row("eacute",                       233),
    row("EuroSign",                     0),
] + [
    row("ctrl+" + chr(ord("a") + index), index + 1) for index in range(26)
    if index not in (0, 1)
] + [
    row("ctrl+a",                       1,           screen=Then(1, "a")),
    row("ctrl+b",                       2,           tmux=Then(2, "ctrl+b")),
    row("ctrl+shift+a",                 1,           urxvt=10, screen=Then(1, "a"), konsole=KEPT, kitty=KEPT),
    row("ctrl+shift+z",                 26,          kitty=NOTHING),
    row("ctrl+at",                      0,           urxvt=2, kitty=KEPT),
    row("ctrl+space",                   0),
    row("ctrl+bracketleft",             27),
    row("ctrl+backslash",               28),
    row("ctrl+bracketright",            29),
    row("ctrl+asciicircum",             30,          urxvt=6, kitty=KEPT),
    row("ctrl+underscore",              31,          kitty=KEPT),
    row("ctrl+2",                       0),
    row("ctrl+6",                       30),
    row("ctrl+8",                       8),
    row("ctrl+slash",                   31),
    row("ctrl+question",                8,           urxvt=63, st=63, alacritty=63, kitty_1=31,
        konsole=KEPT),
    row("ctrl+1",                       49),
    row("ctrl+minus",                   45,          urxvt=31, gnome_terminal=KEPT, konsole=KEPT, alacritty=KEPT),
    row("alt+a",                        0,           **eight_bit_alt(225)),
    row("alt+shift+a",                  0,           **eight_bit_alt(193)),
    row("alt+1",                        0,           **eight_bit_alt(177)),
    row("alt+Up",                       0),
    row("alt+Return",                   0,           xterms=NOTHING, tmux=NOTHING, screen=NOTHING),
] + [
    row(modifier + key,                 0,           **MODIFIED_KEY_DIFFERENCES.get(modifier + key, {}))
    for key in CURSOR_AND_EDITING + FUNCTION_KEYS for modifier in ("", "shift+", "ctrl+", "alt+")
    if modifier + key not in ("shift+Insert", "shift+Prior", "shift+Next")
] + [
    row("shift+Insert",                 NOTHING),
    row("shift+Prior",                  NOTHING,     st=0, kitty=0),
    row("shift+Next",                   NOTHING,     st=0, kitty=0),
    row("ctrl+shift+Up",                0,           gnome_terminal=NOTHING, kitty=NOTHING),
    row("ctrl+shift+Home",              0,           st=NOTHING, gnome_terminal=NOTHING, konsole=NOTHING,
        kitty=NOTHING),
    row("ctrl+shift+Delete",            0,           kitty=KEPT),
    row("ctrl+shift+F5",                0,           st=NOTHING, kitty=KEPT),
    row("alt+shift+Delete",             0),
] + [
    row(key,                            0,           **({"urxvt": NOTHING, "alacritty": NOTHING} if key == "KP_Begin" else {}))
    for key in KEYPAD_NAVIGATION
] + [
    row("KP_Divide",                    47),
    row("KP_Multiply",                  42),
    row("KP_Subtract",                  45),
    row("KP_Add",                       43),
] + [
    row(key,                            48 + digit,  numlock=True)
    for digit, key in enumerate(("KP_Insert", "KP_End", "KP_Down", "KP_Next", "KP_Left", "KP_Begin",
                                 "KP_Right", "KP_Home", "KP_Up", "KP_Prior"))
] + [
    row("KP_Delete",                    46,          numlock=True),
    row("KP_Enter",                     13,          numlock=True, alacritty=10),
    row("KP_Divide",                    47,          numlock=True),
    row("KP_Add",                       43,          numlock=True),
    # Keys that send nothing alone: the wait goes on.
    row("Shift_L",                      NOTHING),
    row("Shift_R",                      NOTHING),
    row("Control_L",                    NOTHING),
    row("Control_R",                    NOTHING),
    row("Alt_L",                        NOTHING),
    row("Super_L",                      NOTHING),
    row("Caps_Lock Caps_Lock",          NOTHING),
    row("Num_Lock Num_Lock",            NOTHING),
    # A key and, at once, another: the second is left for the next reader.
    row("a b",                          97,    b"b"),
    row("shift+a b",                    65,    b"b"),
    row("ctrl+c b",                     3,     b"b"),
    row("shift+Return b",               13,    b"b", konsole=0),
    row("eacute a",                     233,   b"a"),
    row("Up Up",                        0,     b"\x1b[A"),
    row("shift+Delete a",               0,     b"a"),
    row("shift+Home Up",                0,     b"\x1b[A", gnome_terminal=KEPT, konsole=KEPT, alacritty=KEPT),
    row("ctrl+Delete a",                0,     b"a", st=Leaves(0, b"")),
    row("ctrl+shift+End a",             0,     b"a", gnome_terminal=KEPT, konsole=KEPT, kitty=KEPT),
    row("alt+shift+Delete a",           0,     b"a"),
    row("shift+F11 a",                  0,     b"a"),
]
# fmt: on


class ReportRow:
    """A mode left on, the `actions` done while the program waits (each
    report must be skipped whole), then `keys` pressed: the program must exit
    with `code` and leave `left`."""

    def __init__(self, mode, actions, keys, code, left=b""):
        self.mode = mode
        self.actions = tuple(actions)
        self.keys = tuple(keys.split())
        self.code = code
        self.left = left


# fmt: off
REPORT_ROWS = [
    # A paste is typing: its first character ends the wait, the rest stays.
    ReportRow(None,        ["middle-click"],          "",  112, PASTED[1:].encode()),
    ReportRow("paste",     ["middle-click"],          "",  112, PASTED[1:].encode() + b"\x1b[201~"),
    ReportRow("focus",     ["focus-out", "focus-in"], "a", 97),
    ReportRow("mouse-x10", ["click"],                 "a", 97),
    ReportRow("mouse-sgr", ["click"],                 "a", 97),
]
# fmt: on

# Queries that a program may have sent just before it ended: the terminal's
# reply is in its input when the wait begins, and must be skipped whole. The
# query is written before the program starts.
QUERIES = {
    "background-colour": "\x1b]11;?\x1b\\",
    "device-attributes": "\x1b[c",
}
QUERY_ROWS = [
    # query                keys code
    ("background-colour",  "a", 97),
    ("device-attributes",  "a", 97),
]

# With kitty's flag 8 every key is reported, and its release after it: the
# release of the key that ended the wait stays unread, as releases only.
RELEASES = "releases"


class Case:
    """One run of the program in one terminal, as the test does it."""

    def __init__(self, keys, expected, left=b"", numlock=False, mode=None, actions=(), query=None):
        self.keys = keys
        self.expected = expected
        self.left = left
        self.numlock = numlock
        self.mode = mode
        self.actions = actions
        self.query = query

    def __str__(self):
        what = (["the reply to " + self.query] if self.query else []) + list(self.actions) + list(self.keys)
        code = repr(self.expected) if isinstance(self.expected, Then) else str(self.expected)
        return "%s (%s%s%s)" % (" ".join(what), code, ", Num Lock on" if self.numlock else "",
                                ", " + self.mode + " on" if self.mode else "")


def case_of(row, expected):
    if isinstance(expected, Leaves):
        return Case(row.keys, expected.code, expected.left, row.numlock)
    return Case(row.keys, expected, row.left, row.numlock)


def rows_for(terminal, reports):
    """The cases for a terminal. `reports` maps (mode, action) to the bytes
    the terminal sends for it, as captured: a report row runs where the
    terminal sends every report of it."""
    cases = [case_of(row, row.expected(terminal)) for row in ROWS if row.expected(terminal) is not KEPT]
    if terminal == "kitty":
        for mode in KITTY_MODES:
            cases += [Case(row.keys, row.expected(mode), RELEASES if mode == "kitty-31" else b"", row.numlock, mode)
                      for row in ROWS if not row.left and row.expected(mode) is not KEPT]
    for row in REPORT_ROWS:
        if all(reports.get((row.mode or "-", action)) for action in row.actions):
            cases.append(Case(row.keys, row.code, row.left, mode=row.mode, actions=row.actions))
    cases += [Case(tuple(keys.split()), code, query=query) for query, keys, code in QUERY_ROWS]
    return cases


# The characters of the main keyboard's keys on a US layout, by xdotool's
# names, and with Shift.
CHARACTER_KEYS = dict([(chr(letter), (chr(letter), chr(letter).upper())) for letter in range(ord("a"), ord("z") + 1)] +
                      [(digit, (digit, shifted)) for digit, shifted in zip("1234567890", "!@#$%^&*()")] +
                      [("minus", ("-", "_")), ("equal", ("=", "+")), ("bracketleft", ("[", "{")),
                       ("bracketright", ("]", "}")), ("backslash", ("\\", "|")), ("semicolon", (";", ":")),
                       ("apostrophe", ("'", '"')), ("comma", (",", "<")), ("period", (".", ">")),
                       ("slash", ("/", "?")), ("grave", ("`", "~")), ("space", (" ", " "))])
# rxvt-unicode's Ctrl+Shift is its ISO 14755 mode (see above).
ISO_14755 = ("urxvt",)
# What kitty keeps for itself, where no row says (its own Ctrl+Shift
# shortcuts: copy, paste, scrolling, windows...) and what the X server keeps
# (Ctrl+Alt with a function key, and with keypad + and -, its video mode
# keys): with its keyboard protocol on it sends only the modifiers' own events
# for them.
KITTY_SHORTCUTS = tuple(["ctrl+shift+" + key for key in list("bcjksvx") + [
    "Down", "End", "Left", "Next", "Prior", "Right", "F7", "F8"]] +
                        ["ctrl+alt+" + key for key in FUNCTION_KEYS + ("KP_Add", "KP_Subtract")])


# Ctrl with a character that is not a letter, as xterm sends it plainly and
# as doc/keys.md reads the reported forms: the control code, or the
# character itself where there is none.
CONTROL_CHARACTERS = {"@": 0, " ": 0, "2": 0, "[": 27, "3": 27, "\\": 28, "4": 28, "]": 29, "5": 29, "^": 30, "6": 30,
                      "_": 31, "7": 31, "/": 31, "8": 8, "?": 8, "`": 0, "{": 27, "|": 28, "}": 29, "~": 30}
# Ctrl+? sends ? in these (doc/terminals.md), Ctrl+/ in kitty with its protocol on.
CONTROL_QUESTION = {"urxvt": 63, "st": 63, "alacritty": 63, "kitty-1": 31}
# The keys that type a control character of their own, and what it gives.
CONTROL_KEYS = {"Return": 13, "Tab": 9, "BackSpace": 8, "Escape": 27}
# ... and the byte they send, which xterm's eightBitInput sends with its
# eighth bit set under Alt (Backspace is DEL).
CONTROL_KEY_BYTES = {"Return": 13, "Tab": 9, "BackSpace": 127, "Escape": 27}
MODIFIER_KEYS = ("Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R", "Super_L", "Caps_Lock", "Num_Lock")
# What kitty keeps for itself (doc/terminals.md: its scrolling, window, tab,
# copy, paste and font keys): it sends nothing for them, or with its keyboard
# protocol on only the modifiers' own events, so the wait goes on.
KITTY_KEPT = tuple(["ctrl+shift+" + key for key in [
    "Up", "Down", "Home", "End", "Prior", "Next", "Left", "Right", "Delete", "z", "bracketleft", "bracketright",
    "Tab", "a", "c", "v", "s", "equal", "minus", "BackSpace", "b", "j", "k", "x", "grave", "comma", "period", "F5",
    "F7", "F8", "KP_Add", "KP_Subtract"] + list("0123456789")] + ["ctrl+Tab"])


# What differs from those rules, by terminal (doc/terminals.md):
# - GNOME Terminal drops Alt from Ctrl+Alt with 2 to 8 and -, and sends the
#   control character alone (Ctrl+- as Ctrl+_);
# - kitty (its own column) sends Ctrl with ` and | as the character;
# - xterm's eight-bit Alt sets the eighth bit of the byte Ctrl gives (Ctrl+8
#   is DEL, so Ctrl+Alt+8 is ÿ, 255), but for Ctrl+Alt+? it sets it on the ?
#   itself (191);
# - kitty's protocol reports Ctrl+Shift with a key that is not a letter as
#   the key with the two modifiers, and the wait gives Ctrl with the key's
#   own character; with flag 1 the shifted key is not reported at all.
GNOME_CONTROL_ALT = {"2": 0, "3": 27, "4": 28, "5": 29, "6": 30, "7": 31, "8": 8, "minus": 31}
KITTY_CONTROL_PLAIN = ("grave", "backslash")
EIGHT_BIT_CONTROL_BYTES = {"8": 127, "?": 63}


def character_key_code(terminal, column, keys):
    """What a key of the main keyboard types with the modifiers in `keys`,
    where no row says: the character (with Shift, the shifted one), and 0
    with Alt, but for the terminals whose Alt sets the eighth bit; Ctrl with
    a letter its control code, with other characters what CONTROL_CHARACTERS
    says, with Alt too where Alt sets the eighth bit. rxvt-unicode's
    Ctrl+Shift with a hexadecimal digit key types that digit's value, with
    Alt too. With kitty's protocol on but no shifted key reported (flag 1),
    Ctrl+Shift with a key that is not a letter counts as Ctrl with the key's
    own character. Where the terminals
    differ, the tables above say. None where the table does not say."""
    *modifiers, name = keys.split("+")
    if name not in CHARACTER_KEYS or not set(modifiers) <= {"shift", "ctrl", "alt"}:
        return None
    letter = len(name) == 1 and name.isalpha()
    # kitty's protocol reports the shifted key only with flag 4 (in 31):
    # without it, Ctrl+Shift with a key that is not a letter is Ctrl with the
    # key's own character (CSI 59 ; 6 u, Ctrl+;).
    shifted = "shift" in modifiers and not (column == "kitty-1" and "ctrl" in modifiers and not letter)
    text = CHARACTER_KEYS[name][shifted]
    character = ord(text)
    eight_bit = terminal in EIGHT_BIT_ALT and column not in KITTY_MODES
    if "ctrl" in modifiers:
        if "shift" in modifiers and terminal in ISO_14755 and name in "0123456789abcdef":
            return int(name, 16)
        if terminal == "gnome-terminal" and modifiers == ["ctrl", "alt"] and name in GNOME_CONTROL_ALT:
            return GNOME_CONTROL_ALT[name]
        if column == "kitty" and name in KITTY_CONTROL_PLAIN and "alt" not in modifiers:
            return character
        if letter:
            character = ord(name) - ord("a") + 1
        elif text == "?" and column in CONTROL_QUESTION:
            character = CONTROL_QUESTION[column]
        else:
            character = CONTROL_CHARACTERS.get(text, character)
        if eight_bit and "alt" in modifiers and text in EIGHT_BIT_CONTROL_BYTES:
            character = EIGHT_BIT_CONTROL_BYTES[text]
    if "alt" in modifiers:
        return character + 0x80 if eight_bit else 0
    return character


def control_key_code(terminal, column, keys):
    """Enter, Tab, Backspace and Esc with modifiers: their own code whatever
    else is held, but 0 with Alt (Esc before them, or a reported form with
    Alt), or their byte with the eighth bit set where Alt sets it (with Ctrl,
    the byte Ctrl gives: Ctrl+Backspace is ^H). Shift+Tab
    is back-tab, 0, with Alt and Ctrl too, but where the modifiers are
    reported (xterm's modifyOtherKeys, kitty's protocol): there Tab with
    Shift is 9. Konsole sends Ctrl+Alt+Shift+Tab as xterm's reported form
    with Ctrl and Shift (9); rxvt-unicode's Ctrl+Shift+Backspace is NUL (0);
    st sends Enter with Alt and Shift or Ctrl as a plain CR (13). None for
    other keys."""
    *modifiers, name = keys.split("+")
    if name not in CONTROL_KEYS or not set(modifiers) <= {"shift", "ctrl", "alt"}:
        return None
    reported = column in KITTY_MODES or column in ("xterm-mok2", "xterm-csiu")
    if name == "Tab" and "shift" in modifiers and not reported:
        return 9 if terminal == "konsole" and modifiers == ["ctrl", "alt", "shift"] else 0
    if terminal == "urxvt" and name == "BackSpace" and modifiers == ["ctrl", "shift"]:
        return 0
    if "alt" in modifiers:
        if terminal == "st" and name == "Return" and modifiers != ["alt"]:
            return 13
        if terminal in EIGHT_BIT_ALT and column not in KITTY_MODES:
            return (CONTROL_KEYS if "ctrl" in modifiers else CONTROL_KEY_BYTES)[name] + 0x80
        return 0
    if name == "Tab" and "shift" in modifiers:
        return 9
    return CONTROL_KEYS[name]


# The keypad's keys: the digit (or .) each types with Num Lock on, and the
# keys that type a character whatever Num Lock is.
KEYPAD_DIGITS = {
    "KP_Insert": "0", "KP_End": "1", "KP_Down": "2", "KP_Next": "3", "KP_Left": "4", "KP_Begin": "5",
    "KP_Right": "6", "KP_Home": "7", "KP_Up": "8", "KP_Prior": "9", "KP_Delete": "."}
KEYPAD_CHARACTERS = {"KP_Divide": "/", "KP_Multiply": "*", "KP_Subtract": "-", "KP_Add": "+", "KP_Enter": "\r"}
# How the terminals send a keypad key that types a character with modifiers
# held (doc/terminals.md): xterm, GNOME Terminal, tmux and screen leave out
# Ctrl and Alt; st, Konsole and Alacritty apply Ctrl to the digits as to the
# main keyboard's (Ctrl+keypad 3 is Esc) and send Alt as Esc before it;
# kitty applies Ctrl to every one and reports some as CSI u; rxvt-unicode,
# tmux and screen send the operators and Enter with Shift (rxvt-unicode) or
# any modifier (tmux, screen) as SS3 sequences while Num Lock is off.
KEYPAD_LEAVES_OUT_MODIFIERS = XTERMS + ("gnome-terminal", "tmux", "screen")
KEYPAD_CONTROL_DIGITS = ("st", "konsole", "alacritty")


def keypad_code(terminal, column, keys, numlock):
    """What a keypad key gives where no row says, alone or with modifiers.
    Its cursor and editing keys (Num Lock off, or on with Shift) type
    nothing, 0, but in rxvt-unicode's Ctrl+Shift, which types the value of
    the key's digit; the keys that type a character give it as the comment
    above says. None for other keys."""
    *modifiers, name = keys.split("+")
    if not set(modifiers) <= {"shift", "ctrl", "alt"}:
        return None
    if name in KEYPAD_DIGITS and not (numlock and "shift" not in modifiers):
        if terminal in ISO_14755 and {"ctrl", "shift"} <= set(modifiers) and KEYPAD_DIGITS[name].isdigit():
            return int(KEYPAD_DIGITS[name])
        return 0
    character = KEYPAD_DIGITS.get(name) or KEYPAD_CHARACTERS.get(name)
    if character is None:
        return None
    enter = character == "\r"
    if modifiers and not numlock and name in KEYPAD_CHARACTERS and (
            terminal in ("tmux", "screen") or (terminal == "urxvt" and set(modifiers) & {"shift", "alt"})):
        return 0
    if terminal in KEYPAD_LEAVES_OUT_MODIFIERS or (terminal == "st" and enter):
        return ord(character)
    if "alt" in modifiers:
        return 0
    if "ctrl" in modifiers and (terminal == "kitty" or (terminal in KEYPAD_CONTROL_DIGITS and character.isdigit())):
        return CONTROL_CHARACTERS.get(character, ord(character))
    return ord(character)


def modified_key_code(keys):
    """The cursor, editing and function keys type nothing with any modifiers
    held: 0. None for other keys."""
    *modifiers, name = keys.split("+")
    if name not in CURSOR_AND_EDITING + FUNCTION_KEYS or not set(modifiers) <= {"shift", "ctrl", "alt"}:
        return None
    return 0


def expected_code(terminal, mode, keys, sent=True):
    """What the record of a capture says the wait ends with: a code, `skip`
    where the wait goes on (a report; a key that sent nothing, or only
    events the wait skips), or None where this table says nothing.
    `sent`: whether the terminal sent anything for the keys."""
    if keys in ACTIONS or keys == MODE_SET:
        return 112 if keys == "middle-click" else "skip"
    numlock = keys.endswith("(numlock)")
    keys = keys.replace("(numlock)", "")
    column = mode if mode in KITTY_MODES else terminal
    for row in ROWS:
        if row.keys == (keys,) and row.numlock == numlock:
            expected = row.expected(column)
            if isinstance(expected, Leaves):
                return expected.code
            if isinstance(expected, Then):
                return "skip"
            if not isinstance(expected, LeftOut):
                return expected
    if not sent or keys in MODIFIER_KEYS or (terminal == "kitty" and keys in KITTY_KEPT + KITTY_SHORTCUTS):
        return "skip"
    for rule in (character_key_code, control_key_code):
        code = rule(terminal, column, keys)
        if code is not None:
            return code
    code = keypad_code(terminal, column, keys, numlock)
    return modified_key_code(keys) if code is None else code
