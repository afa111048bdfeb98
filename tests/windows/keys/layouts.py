"""The keys that test-windows-keys presses in wine's console, by layout, and
the exit status each must give (doc/windows.md, "Key codes on Windows").

A row: the keys pressed one after another, as xdotool takes them (a keysym
name, or an X keycode where the key is meant by its position on the
keyboard, so that the layout decides what it types: 24 is the key right of
Tab, 108 the right Alt key, AltGr on the German and French layouts); the code
the program must exit with; the character that must be left unread (typed
right after the key, for the next reader), or None; and whether Num Lock is
on. Keys that begin with `keydown` are an xdotool command line of their own,
for keys held while others are pressed. A key that does not end the wait is followed by the key that types `a`,
which then ends it with 97. Where wine differs from Windows the row says so
(doc/windows.md lists the differences); tests/console_key_test.cpp holds
Windows' own records for those.
"""


# Rows with a key left over are typed ahead, before the program waits, so
# that it finds the last key already there; but Ctrl-C typed ahead is the
# console's break signal (its input is processed until the program waits), so
# that row is typed while it waits.
TYPED_WHILE_WAITING = ("ctrl+c b",)


class Row:
    def __init__(self, keys, code, left=None, numlock=False):
        self.keys = tuple(keys.split())
        self.code = code
        self.left = left
        self.numlock = numlock
        self.typed_ahead = left is not None and keys not in TYPED_WHILE_WAITING

    def __str__(self):
        return "%s (%d%s%s)" % (" ".join(self.keys), self.code, ", leaving %r" % self.left if self.left else "",
                                ", Num Lock on" if self.numlock else "")


def rows(*table, numlock=False):
    return [Row(keys, code, left, numlock) for keys, code, *rest in table for left in (rest[0] if rest else None,)]


# X keycodes of the keys meant by position (evdev, the pc105 keyboard).
ALTGR = "108"  # the right Alt key: AltGr on the German and French layouts
LEVEL3 = "92"  # the key xdotool presses for ISO_Level3_Shift

# fmt: off
US = rows(
    ("a", 97), ("z", 122), ("shift+a", 65), ("0", 48), ("9", 57), ("shift+1", 33), ("shift+grave", 126),
    ("space", 32), ("minus", 45), ("equal", 61), ("bracketleft", 91), ("backslash", 92), ("semicolon", 59),
    ("apostrophe", 39), ("comma", 44), ("period", 46), ("slash", 47), ("grave", 96),
    ("Return", 13), ("shift+Return", 13), ("ctrl+Return", 13), ("KP_Enter", 13),
    ("Tab", 9), ("ctrl+Tab", 9), ("shift+Tab", 0),
    ("BackSpace", 8), ("shift+BackSpace", 8), ("ctrl+BackSpace", 8),
    ("Escape", 27), ("shift+Escape", 27),
    ("eacute", 233), ("EuroSign", 0),
    ("ctrl+a", 1), ("ctrl+c", 3), ("ctrl+d", 4), ("ctrl+h", 8), ("ctrl+m", 13), ("ctrl+z", 26),
    ("ctrl+shift+a", 1), ("ctrl+shift+z", 26), ("ctrl+space", 0),
    ("ctrl+bracketleft", 27), ("ctrl+backslash", 28), ("ctrl+bracketright", 29), ("ctrl+2", 0), ("ctrl+1", 0),
    ("alt+a", 0), ("alt+shift+a", 0), ("alt+1", 0), ("alt+Up", 0), ("alt+Return", 0), ("alt+Escape", 0),
    ("alt+F1", 0), ("ctrl+alt+a", 0),
    ("Up", 0), ("Down", 0), ("Left", 0), ("Right", 0), ("Home", 0), ("End", 0), ("Insert", 0), ("Delete", 0),
    ("Prior", 0), ("Next", 0), ("shift+Up", 0), ("ctrl+Up", 0), ("shift+Delete", 0), ("ctrl+End", 0),
    ("F1", 0), ("F5", 0), ("F10", 0), ("F12", 0), ("shift+F5", 0), ("ctrl+F5", 0), ("alt+F5", 0),
    ("Pause", 0), ("Menu", 0),
    # Ctrl+Break: wine sends it as a key record only (VK_CANCEL with Ctrl), no
    # break event, so the wait goes on.
    ("ctrl+Pause a", 97),
    # The keypad with Num Lock off: the cursor keys it doubles as.
    ("KP_Insert", 0), ("KP_End", 0), ("KP_Down", 0), ("KP_Begin", 0), ("KP_Prior", 0), ("KP_Delete", 0),
    ("KP_Divide", 47), ("KP_Multiply", 42), ("KP_Subtract", 45), ("KP_Add", 43),
    # Keys that are no key press alone: the wait goes on.
    ("Shift_L a", 97), ("Shift_R a", 97), ("Control_L a", 97), ("Control_R a", 97), ("Alt_L a", 97),
    ("Alt_R a", 97), ("Super_L a", 97), ("Caps_Lock Caps_Lock a", 97), ("Num_Lock Num_Lock a", 97),
    # A key and, at once, another: the second is left for the next reader.
    ("a b", 97, "b"), ("shift+a b", 65, "b"), ("ctrl+c b", 3, "b"), ("shift+Return b", 13, "b"),
    ("Escape b", 27, "b"), ("eacute a", 233, "a"), ("Up a", 0, "a"), ("alt+a b", 0, "b"), ("F1 a", 0, "a"),
) + rows(
    # Num Lock on: the keypad's digits (by keycode), its point and Enter.
    ("90", 48), ("87", 49), ("88", 50), ("89", 51), ("83", 52), ("84", 53), ("85", 54), ("79", 55), ("80", 56),
    ("81", 57), ("91", 46), ("KP_Enter", 13), ("KP_Divide", 47), ("84 b", 53, "b"),
    # wine does not compose a character from Alt and the keypad's digits: held
    # together, Alt's release carries the last digit (Windows: 6 5 is A, 65);
    # pressed one after another with Alt held, it carries nothing.
    ("alt+85+84", 53), ("keydown Alt_L key 85 key 84 keyup Alt_L key a", 97),
    numlock=True)

# German: Y and Z swapped, umlauts and ß on keys of their own, the dead keys
# ^ (49) and ´ (21), AltGr characters.
GERMAN = rows(
    ("29", 122), ("52", 121), ("shift+29", 90), ("47", 246), ("48", 228), ("34", 252), ("20", 223),
    ("shift+11", 34), ("shift+12", 167), ("51", 35), ("94", 60), ("shift+94", 62),
    ("ctrl+29", 26), ("ctrl+52", 25),
    (ALTGR + "+24", 64), (ALTGR + "+16", 123), (ALTGR + "+17", 91), (ALTGR + "+20", 92), (ALTGR + "+94", 124),
    (ALTGR + "+58", 181), (ALTGR + "+11", 178), (ALTGR + "+26", 0), (ALTGR + "+35", 126),
    (LEVEL3 + "+24", 64), (ALTGR + "+24 38", 64, "a"),
    (ALTGR + " 38", 97), (LEVEL3 + " 38", 97),
    ("49 26", 234), ("21 26", 233), ("shift+21 26", 232), ("49 38", 226), ("49 space", 94),
    # wine composes as X does: ´ then Space is an apostrophe (Windows: ´, 180),
    # and a dead key twice is its accent once (Windows: twice, the second left).
    ("21 space", 39), ("49 49", 94), ("49 26 38", 234, "a"),
) + rows(("91", 44), numlock=True)

# French (AZERTY): A/Q and Z/W swapped, digits shifted, accented letters on
# the digit row, the dead key ^ (34), AltGr characters.
FRENCH = rows(
    ("24", 97), ("38", 113), ("25", 122), ("52", 119), ("47", 109), ("58", 44), ("10", 38), ("shift+10", 49),
    ("11", 233), ("16", 232), ("18", 231), ("19", 224), ("48", 249), ("20", 41), ("shift+48", 37),
    ("ctrl+24", 1), ("ctrl+38", 17),
    (ALTGR + "+19", 64), (ALTGR + "+12", 35), (ALTGR + "+13", 123), (ALTGR + "+14", 91), (ALTGR + "+20", 93), (ALTGR + "+26", 0),
    (ALTGR + "+19 24", 64, "a"), (ALTGR + " 24", 97),
    ("34 26", 234), ("shift+34 26", 235), ("34 24", 226), ("34 space", 94), ("34 34", 94),
) + rows(("91", 46), numlock=True)
# fmt: on

LAYOUTS = {"us": US, "de": GERMAN, "fr": FRENCH}
