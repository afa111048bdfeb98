#!/usr/bin/env python3
"""The table of exit statuses and key codes is written once, in README.md; the
manual page's copy is made from it. Run without arguments, this checks that
doc/octdec.1 holds the table as README.md has it; with --write it writes the
table into doc/octdec.1 again (after a change to README.md's)."""
import re
import sys
from pathlib import Path

HEADING = '## Exit status and key codes'
# Where the table goes in the manual page: the lines after this one, up to
# the end of the table (.TE) and the .ad after it.
MANUAL_START = '.\\" The key table, made from README.md by tests/check_key_table.py --write'

# The characters the table may hold beyond ASCII, as roff writes them.
ROFF_CHARACTERS = {
    '\\': '\\e', '^': '\\(ha', '~': '\\(ti',
    '–': '\\(en', '—': '\\(em', '−': '\\-', 'é': "\\['e]", 'ÿ': '\\[:y]', '€': '\\[Eu]',
}


def readme_rows(readme):
    """The table's rows under HEADING, each a list of its cells' Markdown."""
    lines = readme.read_text(encoding='utf-8').splitlines()
    start = lines.index(HEADING)
    rows = []
    for line in lines[start + 1:]:
        if line.startswith('|'):
            rows.append(line)
        elif rows:
            break
    if len(rows) < 3:
        sys.exit(f'{readme}: no table under "{HEADING}"')
    return [split_cells(row) for row in [rows[0]] + rows[2:]]


def split_cells(row):
    # A bar escaped as \| belongs to the cell; \\ is a backslash.
    cells, cell, chars = [], '', iter(row.strip()[1:-1])
    for char in chars:
        if char == '\\':
            cell += char + next(chars)
        elif char == '|':
            cells.append(cell.strip())
            cell = ''
        else:
            cell += char
    cells.append(cell.strip())
    return cells


def roff_text(text, code=False):
    # In code, a hyphen is the ASCII minus sign that one types.
    out = ''
    for char in text:
        if code and char == '-':
            out += '\\-'
        elif char in ROFF_CHARACTERS:
            out += ROFF_CHARACTERS[char]
        elif ord(char) > 126:
            sys.exit(f'README.md\'s key table: no roff name for {char!r}: add it to {__file__}')
        else:
            out += char
    return out


def roff_cell(markdown):
    """A cell's Markdown as roff: code spans bold, escapes resolved."""
    pieces = re.split(r'(`[^`]*`)', markdown)
    out = ''
    for piece in pieces:
        if piece.startswith('`'):
            out += '\\fB' + roff_text(piece[1:-1], code=True) + '\\fR'
        else:
            out += roff_text(re.sub(r'\\(.)', r'\1', piece))
    return out


def manual_table(rows):
    """The lines of the manual page's table, from its start comment to .TE."""
    header, body = rows[0], rows[1:]
    # Ragged right and unhyphenated, as narrow columns read best.
    lines = [MANUAL_START, '.na', '.nh', '.TS', 'tab(@);', 'lw(36n) lw(32n).',
             '@'.join('\\fB' + roff_cell(cell) + '\\fR' for cell in header), '_']
    for cells in body:
        lines.append('@'.join('T{\n' + roff_cell(cell) + '\nT}' for cell in cells))
    lines += ['.TE', '.hy', '.ad']
    return '\n'.join(lines).split('\n')


def main():
    top = Path(__file__).resolve().parent.parent
    readme, manual = top / 'README.md', top / 'doc' / 'octdec.1'
    wanted = manual_table(readme_rows(readme))
    lines = manual.read_text(encoding='utf-8').split('\n')
    if MANUAL_START not in lines:
        sys.exit(f'{manual}: no line "{MANUAL_START}" to put the key table after')
    start = lines.index(MANUAL_START)
    end = lines.index('.ad', start) + 1
    if lines[start:end] == wanted:
        print('key table: doc/octdec.1 has README.md\'s')
        return 0
    if sys.argv[1:] == ['--write']:
        manual.write_text('\n'.join(lines[:start] + wanted + lines[end:]), encoding='utf-8')
        print('key table: written into doc/octdec.1 from README.md')
        return 0
    print('key table: doc/octdec.1 differs from README.md\'s; tests/check_key_table.py --write makes it again:')
    for number, line in enumerate(wanted, start + 1):
        if number - 1 >= end or lines[number - 1] != line:
            print(f'doc/octdec.1:{number}: wanted: {line}')
            break
    return 1


if __name__ == '__main__':
    sys.exit(main())
