#!/usr/bin/env python3
"""The include rules of the main program (src/LunoqPlayer/) and its tests.

  1. A quoted include names a file of src/ by its path from src/
     ("LunoqPlayer/services/Setting.h"), never by a short name that only an
     include directory or the including file's folder finds, and never with
     "./" or "../". A test's own helpers are named from the test's folder,
     tests/LunoqPlayer/ or tests/.
  2. A folder of the main program includes only its own folder and the
     folders below it. The order, lowest first, is the line "Main program
     layers, lowest first:" of docs/ARCHITECTURE.md; a folder with code that
     the line does not name is an error. No library below the main program
     (every folder of src/ but LunoqPlayer and tools) includes it.

  check-includes.py [--root DIR]   check the tree (default: this checkout);
                                   exit 1 with one line per fault
  check-includes.py --pairs        how many folder pairs include each other
"""
import argparse
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inc')
PLAYER = 'src/LunoqPlayer'
PLAYER_TESTS = 'tests/LunoqPlayer'
ORDER_LINE = 'Main program layers, lowest first:'
# Folders of src/ that stand on the main program.
ABOVE_PLAYER = {'LunoqPlayer', 'tools'}


def files_under(root, top):
    for folder, dirs, names in os.walk(os.path.join(root, top)):
        dirs[:] = sorted(d for d in dirs if not d.startswith('.'))
        for name in sorted(names):
            if name.endswith(SOURCES):
                yield os.path.relpath(os.path.join(folder, name), root)


def player_folder(path):
    """The main program's folder a file of src/LunoqPlayer/ lies in."""
    parts = path.split('/')
    if path.startswith(PLAYER + '/') and len(parts) > 3:
        return parts[2]
    return None


def read_order(root):
    path = os.path.join(root, 'docs', 'ARCHITECTURE.md')
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith(ORDER_LINE):
                return re.findall(r'`([^`]+)`', line[len(ORDER_LINE):])
    raise SystemExit(f'check-includes: no line "{ORDER_LINE}" in {path}')


class Tree:
    def __init__(self, root):
        self.root = root
        self.by_name = collections.defaultdict(list)
        for path in files_under(root, 'src'):
            self.by_name[os.path.basename(path)].append(path)

    def exists(self, path):
        return not path.startswith('..') and os.path.isfile(os.path.join(self.root, path))

    def test_helper(self, src, include):
        """A test's own helper as the test names it, or None."""
        for path in (os.path.join(os.path.dirname(src), include), PLAYER_TESTS + '/' + include,
                     'tests/' + include):
            if self.exists(os.path.normpath(path)):
                return path
        return None

    def found_otherwise(self, src, include):
        """The file of src/ a short or relative include reaches, or None."""
        near = os.path.normpath(os.path.join(os.path.dirname(src), include))
        if near.startswith('src/') and self.exists(near):
            return near
        for folder in (PLAYER, PLAYER + '/' + (player_folder(src) or '')):
            path = os.path.normpath(folder + '/' + include)
            if self.exists(path):
                return path
        hits = self.by_name.get(os.path.basename(include), [])
        ends = [h for h in hits if h.endswith('/' + include.lstrip('./'))]
        if len(ends) == 1:
            return ends[0]
        return hits[0] if len(hits) == 1 else None

    def target(self, src, include):
        """The file of src/ an include names, however it is spelled."""
        if self.exists('src/' + include) and '..' not in include.split('/') and not include.startswith('./'):
            return 'src/' + include
        return self.found_otherwise(src, include)

    def includes(self, src):
        with open(os.path.join(self.root, src), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m:
                    yield number, m.group(1)


def check(root):
    tree = Tree(root)
    order = read_order(root)
    rank = {name: i for i, name in enumerate(order)}
    faults = []

    def fault(src, number, text):
        faults.append(f'{src}:{number}: {text}')

    folders = sorted({f for f in map(player_folder, files_under(root, PLAYER)) if f})
    for name in folders:
        if name not in rank:
            faults.append(f'{PLAYER}/{name}/: folder has no place in the layer order ("{ORDER_LINE}" '
                          'in docs/ARCHITECTURE.md)')

    checked = list(files_under(root, PLAYER)) + list(files_under(root, PLAYER_TESTS))
    for src in checked:
        is_test = src.startswith('tests/')
        own = player_folder(src)
        for number, include in tree.includes(src):
            parts = include.split('/')
            if '.' in parts or '..' in parts:
                fault(src, number, f'"{include}": relative include path; name the file from src/')
                continue
            if not tree.exists('src/' + include):
                if is_test and tree.test_helper(src, include):
                    continue
                reached = tree.found_otherwise(src, include)
                if reached:
                    fault(src, number, f'"{include}": short include path; write "{reached[len("src/"):]}"')
                else:
                    fault(src, number, f'"{include}": no such file under src/')
                continue
            to = player_folder('src/' + include)
            if is_test or not own or not to or to == own:
                continue
            if own in rank and to in rank and rank[to] > rank[own]:
                fault(src, number, f'"{include}": {own}/ includes {to}/, a folder above it '
                      f'(layers, lowest first: {" < ".join(order)})')

    for src in files_under(root, 'src'):
        lib = src.split('/')[1]
        if lib in ABOVE_PLAYER:
            continue
        for number, include in tree.includes(src):
            if include.startswith('LunoqPlayer/'):
                fault(src, number, f'"{include}": {lib}/ lies below the main program and may not include it')
    return faults


def pairs(root):
    tree = Tree(root)
    edges = collections.Counter()
    for src in files_under(root, PLAYER):
        own = player_folder(src)
        for _, include in tree.includes(src):
            reached = tree.target(src, include)
            to = player_folder(reached) if reached else None
            if own and to and to != own:
                edges[(own, to)] += 1
    folders = sorted({f for f in map(player_folder, files_under(root, PLAYER)) if f})
    n = len(folders)
    either = {tuple(sorted(e)) for e in edges}
    both = sorted(p for p in either if (p[1], p[0]) in edges and p in edges)
    print(f'folders with code: {n}')
    print(f'ordered folder pairs with an include: {len(edges)} of {n * (n - 1)}')
    print(f'folder pairs that include each other either way: {len(either)} of {n * (n - 1) // 2}')
    print(f'folder pairs that include each other both ways: {len(both)}')
    for a, b in both:
        print(f'  {a} <-> {b}')
    for (a, b), count in sorted(edges.items()):
        print(f'  {a} -> {b}: {count}')


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--pairs', action='store_true', help='print the folder pairs that include each other')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if args.pairs:
        pairs(root)
        return 0
    faults = check(root)
    for line in faults:
        print(line)
    if faults:
        print(f'check-includes: {len(faults)} fault(s)', file=sys.stderr)
        return 1
    print('check-includes: every include is spelled from src/ and none climbs')
    return 0


if __name__ == '__main__':
    sys.exit(main())
