#!/usr/bin/env python3
"""Tests of the packages' plain-text guides (packaging/make_guide.py).

    [CALBONE_PACKAGE_FOLDER=build/windows/package CALBONE_PACKAGE_FOR=windows] \
        python3 packaging/make_guide_test.py README.md packaging/windows/LEGGIMI.txt

A small README shows each rule of the script; the guides made from the real
README, and the Windows guide LEGGIMI.txt, are then held to what a package's
text must be: plain 7-bit text of at most 80 columns, no Markdown, nothing
about the other platform and no pointer to files the package does not hold.
With the folder of a package's texts in CALBONE_PACKAGE_FOLDER and its
platform in CALBONE_PACKAGE_FOR (as the build sets them), its GUIDA.txt (and
the Windows package's LEGGIMI.txt) are checked as well, line ends included.
Last, the README's two commands at its top: each can be typed from the
clone's root whatever ran before it, and CI runs the test command as written.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_guide  # noqa: E402

README = LEGGIMI = PACKAGE = None

SAMPLE = """# Progetto

Testo prima della guida.

## Guida per l'utente (italiano)

Un paragrafo con `Relazione.csv`, **grassetto**, *corsivo*, un [collegamento](https://example.org),
il segno `;`, il nome `Punto e virgola` e una riga abbastanza lunga da dover andare a capo prima
dell'ottantesima colonna.

<!-- solo linux -->
Solo per Linux: `kill -9`.

<!-- solo windows -->
Solo per Windows: `NUL`.

<!-- un commento qualunque -->
1. primo punto;
2. secondo punto, che continua
   sulla riga seguente.

```
codice   <- a colonne, com'e'
```

<!-- solo windows -->
### Sezione di Windows
Testo della sezione.

<!-- solo readme -->
Non in questa sezione.

### Sezione comune
<!-- solo readme -->
Vedi `examples/README.md`.

- fine.

## Developer notes

Not in the guide.
"""

SAMPLE_WINDOWS = """Guida per l'utente (italiano)
=============================
Un paragrafo con Relazione.csv, grassetto, corsivo, un collegamento
(https://example.org), il segno ";", il nome "Punto e virgola" e una riga
abbastanza lunga da dover andare a capo prima dell'ottantesima colonna.

Solo per Windows: NUL.

1. primo punto;
2. secondo punto, che continua sulla riga seguente.

    codice   <- a colonne, com'e'


Sezione di Windows
------------------
Testo della sezione.


Sezione comune
--------------
- fine.""".split("\n")


def lines_of(target, readme=SAMPLE, title=None):
    return make_guide.make_guide(readme, target, title)


class Rules(unittest.TestCase):
    def test_the_windows_guide_of_a_small_readme(self):
        self.assertEqual(lines_of("windows"), SAMPLE_WINDOWS)

    def test_the_linux_guide_leaves_out_the_windows_blocks_and_sections(self):
        got = lines_of("linux")
        self.assertIn("Solo per Linux: \"kill -9\".", got)
        self.assertNotIn("Solo per Windows: NUL.", got)
        self.assertNotIn("Sezione di Windows", got)
        self.assertNotIn("Testo della sezione.", got)
        # The section after the one left out is back.
        self.assertEqual(got[-3:], ["Sezione comune", "--------------", "- fine."])

    def test_a_title_replaces_the_heading(self):
        self.assertEqual(lines_of("windows", title="Guida")[:2], ["Guida", "====="])

    def test_what_the_script_refuses(self):
        base = "## Guida per l'utente\n\n"
        cases = {
            "an unknown mark": base + "<!-- solo mac -->\nTesto.\n",
            "two marks on one block": base + "<!-- solo linux -->\n<!-- solo windows -->\nTesto.\n",
            "a code line of 81 columns with its indent": base + "```\n" + "x" * 77 + "\n```\n",
            "a code block that does not end": base + "```\ncodice\n",
            "a comment over two lines": base + "<!-- solo\nlinux -->\nTesto.\n",
            "a character outside 7-bit ASCII": base + "Perch\u00e9.\n",
            "no guide heading": "# Altro\n\nTesto.\n",
        }
        for label, readme in cases.items():
            with self.subTest(label):
                with self.assertRaises(make_guide.GuideError):
                    lines_of("windows", readme)
        # A code line of 80 columns with its indent is fine.
        self.assertEqual(lines_of("windows", base + "```\n" + "x" * 76 + "\n```\n")[-1], "    " + "x" * 76)

    def test_the_command_line_writes_the_line_ends_asked_for(self):
        with tempfile.TemporaryDirectory() as folder:
            readme = os.path.join(folder, "README.md")
            with open(readme, "w", encoding="ascii", newline="") as f:
                f.write(SAMPLE.replace("\n", "\r\n"))  # a checkout with CR LF reads alike
            for flags, end in (([], b"\n"), (["--crlf"], b"\r\n")):
                out = os.path.join(folder, "GUIDA.txt")
                subprocess.run([sys.executable, make_guide.__file__, "--for", "windows"] + flags + [readme, out],
                               check=True)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), end.join(l.encode() for l in SAMPLE_WINDOWS) + end)
            bad = os.path.join(folder, "bad.md")
            with open(bad, "w", encoding="ascii") as f:
                f.write("## Guida per l'utente\n\n<!-- solo mac -->\nx\n")
            run = subprocess.run([sys.executable, make_guide.__file__, "--for", "linux", bad, out],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("solo mac", run.stderr)


# What only one platform has (the Linux packages hold the examples in a
# folder examples/, the ZIP beside the program), and pointers to what no
# package holds.
LINUX_ONLY = ["kill", "FIFO", "collegament", "user.", "container", "Linux", "permessi", "examples/",
              "calbonestrivadumpel-linux"]
WINDOWS_ONLY = ["Windows", "PowerShell", "NUL", "LEGGIMI", ".exe"]
NOT_IN_A_PACKAGE = ["README", "sviluppatori", "tools/", "build/", "cmake"]
OTHER_PLATFORM = {"linux": WINDOWS_ONLY, "windows": LINUX_ONLY}
MARKDOWN = re.compile(r"`|\*\*|^\s*#|<!--|\]\(|^```")


class PackageText(unittest.TestCase):
    def assert_plain_text(self, lines, name):
        for number, line in enumerate(lines, 1):
            where = "%s:%d: %r" % (name, number, line)
            self.assertLessEqual(len(line), 80, where)
            self.assertRegex(line, r"^[\x20-\x7e]*$", where)
            self.assertIsNone(MARKDOWN.search(line), where)

    def assert_none_of(self, words, lines, name):
        for number, line in enumerate(lines, 1):
            for word in words:
                if word in line:
                    self.fail("%s:%d speaks of %r: %r" % (name, number, word, line))

    def guide(self, target):
        with open(README, encoding="ascii") as f:
            return make_guide.make_guide(f.read(), target)

    def test_the_windows_guide(self):
        lines = self.guide("windows")
        self.assert_plain_text(lines, "windows guide")
        self.assert_none_of(LINUX_ONLY + NOT_IN_A_PACKAGE, lines, "the windows guide")
        text = "\n".join(lines)
        for windows_matter in ("NUL", "PowerShell", "Ctrl+Interr"):
            self.assertTrue(windows_matter in text, "the windows guide does not speak of %r" % windows_matter)

    def test_the_linux_guide(self):
        lines = self.guide("linux")
        self.assert_plain_text(lines, "linux guide")
        self.assert_none_of(WINDOWS_ONLY + NOT_IN_A_PACKAGE, lines, "the linux guide")
        text = "\n".join(lines)
        for linux_matter in ("kill -9", "FIFO", "collegamento simbolico",
                             "/usr/share/doc/calbonestrivadumpel/examples/", "calbonestrivadumpel-linux/examples/"):
            self.assertTrue(linux_matter in text, "the linux guide does not speak of %r" % linux_matter)

    def test_the_spreadsheet_steps_and_their_warning_are_in_both_guides_once(self):
        for target in ("linux", "windows"):
            with self.subTest(target):
                text = re.sub(r"\s+", " ", " ".join(self.guide(target)))
                self.assertEqual(text.count("Importazione testo"), 1)
                self.assertEqual(text.count("procedura guidata di importazione testo"), 1)
                self.assertIn("1000 volte", text)

    def test_leggimi(self):
        with open(LEGGIMI, encoding="ascii", newline="") as f:
            lines = f.read().split("\n")
        self.assert_plain_text(lines, "LEGGIMI.txt")
        self.assert_none_of(LINUX_ONLY + NOT_IN_A_PACKAGE + ["1000"], lines, "LEGGIMI.txt")
        text = "\n".join(lines)
        # The example path names the package's folder (filled in when packed).
        self.assertRegex(text, r"\\@CALBONE_ZIP_FOLDER@\\calbonestrivadumpel\.exe")
        # The report is complete when the elapsed time shows (INP has no verdict).
        self.assertNotIn("verdetto", text)
        self.assertIn("tempo di esecuzione", text)

    @unittest.skipUnless(os.environ.get("CALBONE_PACKAGE_FOLDER"), "no package folder given")
    def test_the_package_files(self):
        folder, target = os.environ["CALBONE_PACKAGE_FOLDER"], os.environ["CALBONE_PACKAGE_FOR"]
        end = "\r\n" if target == "windows" else "\n"
        with open(README, encoding="ascii") as f:
            readme = f.read()
        for name in ("GUIDA.txt", "LEGGIMI.txt") if target == "windows" else ("GUIDA.txt",):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read().decode("ascii")
            with self.subTest(name):
                self.assertTrue(data.endswith(end))
                self.assertIsNone(re.search("[\r\n]", data.replace(end, "")), "a line end other than %r" % end)
                lines = data.split(end)
                self.assert_plain_text(lines, name)
                self.assert_none_of(OTHER_PLATFORM[target] + NOT_IN_A_PACKAGE + ["@"], lines, name)
                if name == "GUIDA.txt":  # the README's guide, under the package's title
                    self.assertEqual(lines[:-1], make_guide.make_guide(readme, target, lines[0]))


class ReadmeCommands(unittest.TestCase):
    """The two commands at the top of the README: each typed from the clone's
    root, whatever ran before it; CI runs the second one as it stands."""

    def commands(self):
        with open(README, encoding="ascii") as f:
            block = re.search(r"^```sh\n(.*?)^```", f.read(), re.M | re.S)
        self.assertIsNotNone(block, "no sh block at the top of the README")
        return block.group(1).splitlines()

    def test_the_first_runs_the_program_in_a_subshell_after_building_it_alone(self):
        run, _ = self.commands()
        self.assertIn("--target calbonestrivadumpel &&", run)
        self.assertRegex(run, r"&& \(cd examples && \.\./build/release/calbonestrivadumpel\)$")

    def test_ci_runs_the_second(self):
        _, test = self.commands()
        with open(os.path.join(os.path.dirname(os.path.abspath(README)), ".ci", "run"), encoding="utf-8") as f:
            self.assertIn(test, [line.strip() for line in f])


if __name__ == "__main__":
    README, LEGGIMI = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
