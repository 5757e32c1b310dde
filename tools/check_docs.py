#!/usr/bin/env python3
"""The paths that the developers' pages name exist in the tree.

    python3 tools/check_docs.py SOURCE_TREE

The pages are README.md, CONTRIBUTING.md and ARCHITECTURE.md. Each of their
links to a file of the tree, and each path they name in backticks, must exist:
- a link's target ([text](target)), unless it is a web address or an anchor;
- a name in backticks that holds a "/" (`console/terminal.h`, `e2e/golden/`),
  from the top of the tree; in a command in backticks, each word of it that
  holds a "/" (`tools/check_format.sh --fix`);
- a name in backticks alone that ends as a source of the tree does (.cpp, .h,
  .py, .sh, .md, .cmake, .json, .in, .dat): a file of that name somewhere in
  the tree.
What the build makes, the system holds or a package holds is no path of the
tree and is left alone: a word that starts with "build/" or "/", or holds
<, >, *, $, = or |. So are names that do not end as a source (Relazione.csv,
GUIDA.txt) and words of a command that start with "-".

A small page shows each rule first; then the tree's pages are checked.
Python's standard library only.
"""

import os
import re
import sys
import unittest

PAGES = ["README.md", "CONTRIBUTING.md", "ARCHITECTURE.md"]
SOURCE_ENDINGS = (".cpp", ".h", ".py", ".sh", ".md", ".cmake", ".json", ".in", ".dat")
NOT_OF_THE_TREE = re.compile(r"^(build/|/)|[<>*$=|]")
CODE = re.compile(r"`([^`\n]+)`")
LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)

TREE = None


def named_paths(text):
    """(kind, name) for every path the page names: "path" from the top of
    the tree, "file" a file name anywhere in it."""
    text = FENCE.sub("", text)  # a code block is commands, checked by running them
    found = []
    for target in LINK.findall(text):
        if not re.match(r"^[a-z]+:|^#", target):
            found.append(("path", target.split("#")[0]))
    for code in CODE.findall(text):
        words = code.strip('"').split()
        if len(words) == 1 and "/" not in words[0]:
            if words[0].endswith(SOURCE_ENDINGS) and not NOT_OF_THE_TREE.search(words[0]):
                found.append(("file", words[0]))
            continue
        for word in words:
            word = word.strip('"')
            if "/" in word and not word.startswith("-") and not NOT_OF_THE_TREE.search(word):
                found.append(("path", word))
    return found


def file_names(tree):
    names = set()
    for folder, subfolders, files in os.walk(tree):
        subfolders[:] = [d for d in subfolders if not d.startswith(".") and d != "build"]
        names.update(files)
    return names


def missing(tree, text, names):
    gone = []
    for kind, name in named_paths(text):
        if kind == "path" and not os.path.exists(os.path.join(tree, name.rstrip("/"))):
            gone.append(name)
        elif kind == "file" and name not in names:
            gone.append(name)
    return gone


SAMPLE = """# A page

The run is `app/run.cpp` (see [the map](ARCHITECTURE.md#rooms) and [a site](https://example.org)).
`tools/check_format.sh --fix` formats; `cmake --build --preset release && build/release/x` builds.
Files: `run.cpp`, `gone.cpp`, `Relazione.csv`, `fuzz/regressions/<harness>/`, `*_posix.cpp`.
The include `"numbers/format.h"`, the switch `CALBONE_E2E_PROGRAM=<program>` and `/usr/bin`.

```
tools/not_checked.sh
```
"""


class Rules(unittest.TestCase):
    def test_each_kind_of_name(self):
        self.assertEqual(
            named_paths(SAMPLE),
            [
                ("path", "ARCHITECTURE.md"),
                ("path", "app/run.cpp"),
                ("path", "tools/check_format.sh"),
                ("file", "run.cpp"),
                ("file", "gone.cpp"),
                ("path", "numbers/format.h"),
            ],
        )

    def test_what_is_missing(self):
        names = {"run.cpp", "format.h", "ARCHITECTURE.md"}
        self.assertEqual(missing(TREE, SAMPLE, names), ["gone.cpp"])


class TreePages(unittest.TestCase):
    def test_every_path_named_exists(self):
        names = file_names(TREE)
        for page in PAGES:
            with self.subTest(page=page):
                with open(os.path.join(TREE, page), encoding="utf-8") as f:
                    self.assertEqual(missing(TREE, f.read(), names), [], f"{page} names what the tree lacks")


if __name__ == "__main__":
    TREE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
