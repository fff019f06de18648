#!/usr/bin/env python3
"""The layer check on two small trees: one that keeps to its layers and one
that includes upward in every spelling the check must see through."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, 'fixture')
TABLE = os.path.join(FIXTURE, 'clean', 'layers.txt')


def run(tree, *extra):
    done = subprocess.run([sys.executable, os.path.join(HERE, 'check.py'),
                           '--root', os.path.join(FIXTURE, tree), '--table', TABLE, *extra],
                          capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


class Check(unittest.TestCase):
    def test_a_tree_within_its_layers_passes(self):
        status, lines = run('clean', '--readme', os.path.join(FIXTURE, 'clean', 'README.md'))
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines, ['9 includes between layered folders, 0 upward'])

    def test_every_upward_include_is_named_with_both_layers(self):
        status, lines = run('upward')
        self.assertEqual(status, 1)
        cases = [
            # a public header naming a higher layer's header
            'lib/include/recorder/low/a.hpp:2: layer low includes recorder/high/b.hpp of layer high above it',
            # relative to the including file
            'lib/src/low/a.cpp:2: layer low includes ../high/private.hpp of layer high above it',
            # a private header spelt from the sources' root
            'lib/src/low/a.cpp:3: layer low includes high/private.hpp of layer high above it',
            # angle brackets, spaces, and a deeper folder that the table puts higher
            'lib/tests/low/a_test.cpp:2: layer low includes recorder/low/deep/d.hpp of layer high above it',
        ]
        self.assertEqual(lines, cases + ['6 includes between layered folders, 4 upward'])

    def test_the_readme_must_show_what_the_table_says(self):
        status, lines = run('clean', '--readme', os.path.join(FIXTURE, 'upward', 'README.md'))
        self.assertEqual(status, 1)
        self.assertIn('the layer block differs from the table', lines[0])
        self.assertIn('| high | `high`, `low/deep` | above it; a deeper folder of low belongs here | low to high |',
                      lines)

    def test_a_file_in_no_layer_is_refused(self):
        with tempfile.TemporaryDirectory() as tree:
            shutil.copytree(os.path.join(FIXTURE, 'clean'), tree, dirs_exist_ok=True)
            with open(os.path.join(tree, 'lib', 'src', 'elsewhere.cpp'), 'w', encoding='utf-8') as f:
                f.write('#include "recorder/low/a.hpp"\n')
            done = subprocess.run([sys.executable, os.path.join(HERE, 'check.py'),
                                   '--root', tree, '--table', TABLE], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn('lib/src/elsewhere.cpp: in no layer of the table', done.stderr)

    def test_a_layers_header_spelt_under_another_folder_is_refused(self):
        with tempfile.TemporaryDirectory() as tree:
            shutil.copytree(os.path.join(FIXTURE, 'clean'), tree, dirs_exist_ok=True)
            for folder in ('lib/low/include/recorder/low', 'lib/low/include/recorder/high'):
                os.makedirs(os.path.join(tree, folder))
            for name in ('lib/low/include/recorder/low/kept.hpp', 'lib/low/include/recorder/high/astray.hpp'):
                with open(os.path.join(tree, name), 'w', encoding='utf-8') as f:
                    f.write('#pragma once\n')
            done = subprocess.run([sys.executable, os.path.join(HERE, 'check.py'),
                                   '--root', tree, '--table', TABLE], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines()[0], 'lib/low/include/recorder/high/astray.hpp: a public header of '
                         'layer low is spelt recorder/high/..., not recorder/low/...')
        self.assertNotIn('kept.hpp', done.stdout)


if __name__ == '__main__':
    unittest.main()
