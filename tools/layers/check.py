#!/usr/bin/env python3
"""Checks that the recorder's sources include only their own layer and those below.

The layers are listed in layers.txt, lowest first. A source belongs to the
layer of the folder its path names after its root and kind folder
(<root>/[<layer>/]include/recorder/, src/, tests/ or bench/); an include
names a layer the same way, whether it is
spelt "recorder/<folder>/...", "<folder>/..." (a private header) or
relative to the including file. An include that names a layer above the
source's own is reported as file:line with both layers, and the check fails.
A layer's own library keeps its public headers under
<root>/<layer>/include/recorder/<layer>/, so that their spelling names the
layer; a header elsewhere in it fails the check too.

  check.py [--root DIR] [--table FILE] [--list] [--readme FILE]

--list prints every include with its two layers instead of checking;
--readme checks that the layer block of that file says what the table says.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_ENDINGS = ('.cpp', '.hpp', '.h', '.c', '.cc', '.inc')


class Table:
    """layers.txt: 'layer: folder folder ...' lines, lowest first, plus
    'roots:' (where the layered sources are) and 'top:' (trees that stand
    above every layer and are only checked as includers)."""

    def __init__(self, path):
        self.layers = []          # [(name, [folders])]
        self.roots = []
        self.top = []
        self.notes = {}           # layer -> what it holds, for the README
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                text = line.split('#', 1)[0].strip()
                if not text:
                    continue
                if ':' not in text:
                    raise SystemExit(f'{path}:{number}: expected "layer: folders"')
                note = ''
                if '--' in text:
                    text, note = (part.strip() for part in text.split('--', 1))
                key, rest = (part.strip() for part in text.split(':', 1))
                if key == 'roots':
                    self.roots = rest.split()
                elif key == 'top':
                    self.top = rest.split()
                else:
                    self.layers.append((key, rest.split()))
                    self.notes[key] = note
        self.rank = {name: i for i, (name, _) in enumerate(self.layers)}
        # Longest folder first, so that capture/ocr wins over capture. An
        # entry may also name one header, its source and its test without
        # their endings (storage/atomic: storage/atomic.hpp, .cpp and
        # storage/atomic_test.cpp).
        self.folders = sorted(((folder, name) for name, folders in self.layers
                               for folder in folders),
                              key=lambda item: -len(item[0]))

    def layer_of_folder_path(self, logical):
        """The layer of a path such as 'capture/ocr/engine.hpp', or None."""
        for folder, name in self.folders:
            if logical == folder or logical.startswith((folder + '/', folder + '.', folder + '_test.')):
                return name
        return None


def logical_path(table, root, path):
    """The path of a layered file after its root and kind folder, e.g.
    recorder-core/src/capture/x.cpp -> capture/x.cpp; None if outside."""
    rel = os.path.relpath(path, root).replace(os.sep, '/')
    for base in table.roots:
        if not (rel == base or rel.startswith(base + '/')):
            continue
        inner = rel[len(base) + 1:]
        # A target folder may sit between the root and the kind folder
        # (<root>/<target>/src/...); the kind folder is the last one named.
        parts = inner.split('/')
        for i in range(len(parts) - 1, -1, -1):
            if parts[i] in ('src', 'tests', 'bench'):
                return '/'.join(parts[i + 1:])
            if parts[i] == 'recorder' and i > 0 and parts[i - 1] == 'include':
                return '/'.join(parts[i + 1:])
        return None
    return None


def misplaced_headers(table, root):
    """Public headers of a layer's library (<root>/<layer>/include/recorder/)
    that are not spelt under recorder/<layer>/."""
    for path in sources(root, table.roots):
        parts = os.path.relpath(path, root).replace(os.sep, '/').split('/')
        for i in range(2, len(parts) - 2):
            if parts[i] == 'include' and parts[i + 1] == 'recorder':
                library, first = parts[i - 1], parts[i + 2]
                if library in table.rank and first != library:
                    yield (f'{"/".join(parts)}: a public header of layer {library} '
                           f'is spelt recorder/{first}/..., not recorder/{library}/...')
                break


def is_top(table, root, path):
    rel = os.path.relpath(path, root).replace(os.sep, '/')
    return any(rel == t or rel.startswith(t + '/') for t in table.top)


def included_logical(table, root, including, name):
    """The logical path an include names, or None if it names nothing layered."""
    if name.startswith('recorder/'):
        return name[len('recorder/'):]
    if name.startswith('.'):
        target = os.path.normpath(os.path.join(os.path.dirname(including), name))
        return logical_path(table, root, target)
    if table.layer_of_folder_path(name) is not None and '/' in name:
        return name
    return None


def sources(root, bases):
    for base in bases:
        top = os.path.join(root, base)
        for folder, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if d not in ('node_modules', 'build'))
            for file in sorted(files):
                if file.endswith(SOURCE_ENDINGS):
                    yield os.path.join(folder, file)


def arrows(table, root):
    """Every include between layered folders: (file, line, own, named, text)."""
    for path in sources(root, table.roots + table.top):
        if is_top(table, root, path):
            own = 'top'
        else:
            logical = logical_path(table, root, path)
            own = table.layer_of_folder_path(logical) if logical else None
            if own is None:
                raise SystemExit(f'{os.path.relpath(path, root)}: in no layer of the table')
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                named_path = included_logical(table, root, path, match.group(1))
                if named_path is None:
                    continue
                named = table.layer_of_folder_path(named_path)
                if named is None:
                    raise SystemExit(f'{os.path.relpath(path, root)}:{number}: '
                                     f'{match.group(1)} is in no layer of the table')
                yield os.path.relpath(path, root), number, own, named, match.group(1)


def readme_block(table):
    """The README's picture of the layers, as the table says it."""
    lines = ['| layer | folders | holds | may include |', '|---|---|---|---|']
    first = table.layers[0][0]
    for i, (name, folders) in enumerate(table.layers):
        below = name if i == 0 else f'{first} to {name}'
        shown = ', '.join(f'`{folder}`' for folder in folders)
        lines.append(f'| {name} | {shown} | {table.notes[name]} | {below} |')
    return lines


def check_readme(table, readme):
    with open(readme, encoding='utf-8') as f:
        text = f.read().splitlines()
    start = '<!-- layers: from tools/layers/layers.txt -->'
    end = '<!-- end of layers -->'
    if start not in text or end not in text:
        return [f'{readme}: no layer block ({start} ... {end})']
    block = text[text.index(start) + 1:text.index(end)]
    want = readme_block(table)
    if block != want:
        return [f'{readme}: the layer block differs from the table; it should read:'] + want
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', default=os.path.normpath(os.path.join(HERE, '..', '..')))
    parser.add_argument('--table', default=os.path.join(HERE, 'layers.txt'))
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--readme')
    args = parser.parse_args()
    table = Table(args.table)
    rank = dict(table.rank, top=len(table.layers))
    problems = []
    upward = 0
    count = 0
    for file, line, own, named, text in arrows(table, args.root):
        count += 1
        if args.list:
            print(f'{file}:{line}: {own} -> {named} ({text})')
        elif rank[named] > rank[own]:
            upward += 1
            problems.append(f'{file}:{line}: layer {own} includes {text} of layer {named} above it')
    if not args.list:
        problems += list(misplaced_headers(table, args.root))
    if args.readme:
        problems += check_readme(table, args.readme)
    for problem in problems:
        print(problem)
    if not args.list:
        print(f'{count} includes between layered folders, {upward} upward')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
