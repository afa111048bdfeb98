#!/usr/bin/env python3
"""Checks that every relative link in README.md and doc/*.md resolves: the file
exists and, where the link names a heading (#anchor), the heading is there."""
import re
import sys
from pathlib import Path

LINK = re.compile(r'\[[^\]]*\]\(([^)\s]+)\)')
CODE_SPAN = re.compile(r'`[^`]*`')


def anchor_of(heading):
    # The anchor a Markdown renderer gives a heading: lower case, punctuation
    # dropped, blanks made hyphens.
    text = CODE_SPAN.sub(lambda m: m.group(0)[1:-1], heading.strip().lower())
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    found = set()
    fenced = False
    for line in path.read_text(encoding='utf-8').splitlines():
        if line.startswith('```'):
            fenced = not fenced
        elif not fenced and line.startswith('#'):
            found.add(anchor_of(line.lstrip('#')))
    return found


def broken_links(top):
    pages = [top / 'README.md'] + sorted((top / 'doc').glob('*.md'))
    for page in pages:
        fenced = False
        for number, line in enumerate(page.read_text(encoding='utf-8').splitlines(), 1):
            if line.startswith('```'):
                fenced = not fenced
            if fenced:
                continue
            for target in LINK.findall(CODE_SPAN.sub('', line)):
                if re.match(r'^[a-z]+:', target):
                    continue
                name, _, anchor = target.partition('#')
                linked = (page.parent / name).resolve() if name else page
                if not linked.exists():
                    yield f'{page.relative_to(top)}:{number}: no such file: {target}'
                elif anchor and linked.suffix == '.md' and anchor not in anchors(linked):
                    yield f'{page.relative_to(top)}:{number}: no such heading: {target}'


def main():
    top = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    broken = list(broken_links(top))
    for line in broken:
        print(line)
    if broken:
        return 1
    print('links: every relative link in README.md and doc/ resolves')
    return 0


if __name__ == '__main__':
    sys.exit(main())
