#!/usr/bin/env python3
"""Checks doc/development.md's table of make targets against `make help`:
every target that `make help` lists is in the table, and every `make TARGET`
that the table names is one that `make help` lists."""
import re
import subprocess
import sys
from pathlib import Path

HEADING = '## Make targets'
# `make` alone builds the default target, `all`.
MAKE_COMMAND = re.compile(r'`make(?: ([a-z][a-z0-9-]*))?[^`]*`')


def listed_targets(top):
    help_text = subprocess.run(['make', '--no-print-directory', '-C', str(top), 'help'], check=True,
                               capture_output=True, text=True).stdout
    return {line.split()[1] for line in help_text.splitlines() if line.startswith('make ')}


def table_targets(page):
    lines = page.read_text(encoding='utf-8').splitlines()
    rows = []
    for line in lines[lines.index(HEADING) + 1:]:
        if line.startswith('|'):
            rows.append(line)
        elif rows:
            break
    return {match or 'all' for row in rows[2:] for match in MAKE_COMMAND.findall(row)}


def main():
    top = Path(__file__).resolve().parent.parent
    page = top / 'doc' / 'development.md'
    listed, documented = listed_targets(top), table_targets(page)
    problems = [f'doc/development.md: make {name} is in make help but not in the table of "{HEADING}"'
                for name in sorted(listed - documented)]
    problems += [f'doc/development.md: the table names make {name}, which make help does not list'
                 for name in sorted(documented - listed)]
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f'make targets: doc/development.md\'s table has the {len(listed)} that make help lists')
    return 0


if __name__ == '__main__':
    sys.exit(main())
