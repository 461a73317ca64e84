"""The include check on small trees: a clean one passes, and each planted
fault fails it with a line that names the file and the rule."""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get('LUNOQ_SOURCE_DIR', os.path.join(os.path.dirname(__file__), '..', '..', '..'))
CHECK = os.path.join(SOURCE_DIR, 'scripts', 'check-includes.py')

ORDER = 'Main program layers, lowest first: `low` → `mid` → `high`.\n'
CLEAN = {
    'docs/ARCHITECTURE.md': '# Architecture\n\n' + ORDER,
    'src/helper/Helper.h': '#pragma once\n',
    'src/LunoqPlayer/low/Low.h': '#pragma once\n#include "helper/Helper.h"\n#include <string>\n',
    'src/LunoqPlayer/low/Low.cpp': '#include "LunoqPlayer/low/Low.h"\n',
    'src/LunoqPlayer/mid/Mid.h': '#pragma once\n#include "LunoqPlayer/low/Low.h"\n',
    'src/LunoqPlayer/mid/Mid.cpp': '#include "LunoqPlayer/mid/Mid.h"\n',
    'src/LunoqPlayer/high/High.cpp': '#include "LunoqPlayer/mid/Mid.h"\n#include "LunoqPlayer/low/Low.h"\n',
    'src/tools/Tool.cpp': '#include "LunoqPlayer/high/High.h"\n',
    'src/LunoqPlayer/high/High.h': '#pragma once\n',
    'tests/support/TempDir.h': '#pragma once\n',
    'tests/LunoqPlayer/low/LowHelper.h': '#pragma once\n',
    'tests/LunoqPlayer/low/LowTest.cpp': ('#include "LowHelper.h"\n#include "low/LowHelper.h"\n'
                                          '#include "support/TempDir.h"\n#include "LunoqPlayer/high/High.h"\n'),
}

# (what is planted, file, its text, what the fault line says)
FAULTS = [
    ('a source including a folder above it', 'src/LunoqPlayer/low/Up.cpp', '#include "LunoqPlayer/mid/Mid.h"\n',
     'src/LunoqPlayer/low/Up.cpp:1: "LunoqPlayer/mid/Mid.h": low/ includes mid/, a folder above it'),
    ('a header including the top folder', 'src/LunoqPlayer/mid/Up.h', '#pragma once\n#include "LunoqPlayer/high/High.h"\n',
     'src/LunoqPlayer/mid/Up.h:2: "LunoqPlayer/high/High.h": mid/ includes high/, a folder above it'),
    ('a file of the own folder by its short name', 'src/LunoqPlayer/mid/Short.cpp', '#include "Mid.h"\n',
     '"Mid.h": short include path; write "LunoqPlayer/mid/Mid.h"'),
    ('a file by its path from src/LunoqPlayer/', 'src/LunoqPlayer/mid/Short.cpp', '#include "low/Low.h"\n',
     '"low/Low.h": short include path; write "LunoqPlayer/low/Low.h"'),
    ('a file of another folder by its short name', 'src/LunoqPlayer/high/Short.cpp', '#include "Low.h"\n',
     '"Low.h": short include path; write "LunoqPlayer/low/Low.h"'),
    ('a relative path', 'src/LunoqPlayer/mid/Rel.cpp', '#include "../low/Low.h"\n',
     '"../low/Low.h": relative include path'),
    ('a test naming a file of the program by its short name', 'tests/LunoqPlayer/mid/MidTest.cpp',
     '#include "Mid.h"\n', '"Mid.h": short include path; write "LunoqPlayer/mid/Mid.h"'),
    ('a missing file', 'src/LunoqPlayer/mid/Gone.cpp', '#include "LunoqPlayer/mid/Gone.h"\n',
     '"LunoqPlayer/mid/Gone.h": no such file under src/'),
    ('a folder the layer order does not name', 'src/LunoqPlayer/extra/Extra.h', '#pragma once\n',
     'src/LunoqPlayer/extra/: folder has no place in the layer order'),
    ('a library below the program including it', 'src/helper/Up.cpp', '#include "LunoqPlayer/low/Low.h"\n',
     'src/helper/Up.cpp:1: "LunoqPlayer/low/Low.h": helper/ lies below the main program'),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)


def run_check(root, *args):
    return subprocess.run([sys.executable, '-B', CHECK, '--root', root, *args], capture_output=True, text=True,
                          timeout=120)


class CheckIncludesTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            result = run_check(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_planted_fault_fails(self):
        for what, path, text, expected in FAULTS:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write_tree(root, CLEAN)
                write_tree(root, {path: text})
                result = run_check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)
                # The planted file is the only fault.
                self.assertEqual(len(result.stdout.splitlines()), 1, result.stdout)

    def test_missing_layer_order_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            write_tree(root, {'docs/ARCHITECTURE.md': '# Architecture\n'})
            result = run_check(root)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn('Main program layers, lowest first:', result.stderr)

    def test_pairs_count_a_cycle_once(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, CLEAN)
            write_tree(root, {'src/LunoqPlayer/low/Up.cpp': '#include "LunoqPlayer/mid/Mid.h"\n'})
            result = run_check(root, '--pairs')
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn('ordered folder pairs with an include: 4 of 6', result.stdout)
            self.assertIn('folder pairs that include each other both ways: 1', result.stdout)
            self.assertIn('low <-> mid', result.stdout)


if __name__ == '__main__':
    unittest.main()
