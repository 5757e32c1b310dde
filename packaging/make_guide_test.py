#!/usr/bin/env python3
"""Tests of the packages' plain-text pages and of the manual page
(packaging/make_guide.py).

    [CALBONE_PACKAGE_FOLDER=build/windows/package CALBONE_PACKAGE_FOR=windows] \
        python3 packaging/make_guide_test.py SOURCE_TREE

A small page shows each rule of the script; the texts made from the tree's
GUIDA.md and GUIDA_TECNICA.md, and the Windows guide LEGGIMI.txt, are then
held to what a package's text must be: plain 7-bit text of at most 80
columns, no Markdown, nothing about the other platform and no pointer to
files the package does not hold; the guide within 200 lines with its
spreadsheet warning in the first 30, its examples as they stand. With the
folder of a package's texts in CALBONE_PACKAGE_FOLDER and its platform in
CALBONE_PACKAGE_FOR (as the build sets them), the files the build made there
are checked as well: line ends, and for Linux the compressed manual page and
changelog. Last, the README's two commands at its top: each can be typed from
the clone's root whatever ran before it, and CI runs the test command as
written.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_guide  # noqa: E402

TREE = None

SAMPLE = """# Guida di prova

Un paragrafo con `Relazione.csv`, **grassetto**, *corsivo*, un [collegamento](https://example.org),
la [guida tecnica](GUIDA_TECNICA.md), il segno `;`, il nome `Punto e virgola` e una riga abbastanza lunga
da dover andare a capo prima dell'ottantesima colonna.

<!-- solo linux -->
Solo per Linux: `kill -9`.

<!-- solo windows -->
Solo per Windows: `NUL`.

<!-- un commento qualunque -->
1. primo punto;
2. secondo punto, che continua
   sulla riga seguente.

```
Titolo
3      <- a colonne, com'e'
```

| Messaggio | Significato | Da fare |
|---|---|---|
| `Il file indicato non esiste.` | manca il file; il \\| non divide. | scriverne il nome. |

<!-- solo windows -->
## Sezione di Windows
Testo della sezione.

### Sottosezione di Windows
Anche questa.

<!-- solo readme -->
## Sezione dei sorgenti
Non nei pacchetti.

## Sezione comune
<!-- solo readme -->
Vedi `examples/README.md`.

- fine.
"""

SAMPLE_WINDOWS = """Guida di prova
==============
Un paragrafo con Relazione.csv, grassetto, corsivo, un collegamento
(https://example.org), la guida tecnica (GUIDA_TECNICA.txt), il segno ";", il
nome "Punto e virgola" e una riga abbastanza lunga da dover andare a capo
prima dell'ottantesima colonna.

Solo per Windows: NUL.

1. primo punto;
2. secondo punto, che continua sulla riga seguente.

Titolo
3      <- a colonne, com'e'

* Il file indicato non esiste.
  Significato: manca il file; il | non divide. Da fare: scriverne il nome.

Sezione di Windows
------------------
Testo della sezione.

Sottosezione di Windows
-----------------------
Anche questa.

Sezione comune
--------------
- fine.""".split("\n")

CHANGELOG = """calbonestrivadumpel (2.3.4) unstable; urgency=medium

  * Una voce.

 -- Nome Cognome <nome@calbonestrivadumpel.invalid>  Tue, 02 Mar 2027 10:00:00 +0100

calbonestrivadumpel (2.3.3) unstable; urgency=medium

  * Una voce piu' vecchia.

 -- Altro Nome <altro@calbonestrivadumpel.invalid>  Mon, 01 Feb 2027 10:00:00 +0000
"""


def lines_of(target, page=SAMPLE):
    return make_guide.make_guide(page, target)


def read(name):
    with open(os.path.join(TREE, name), encoding="ascii") as f:
        return f.read()


class Rules(unittest.TestCase):
    def test_the_windows_text_of_a_small_page(self):
        self.assertEqual(lines_of("windows"), SAMPLE_WINDOWS)

    def test_the_linux_text_leaves_out_the_windows_blocks_and_sections(self):
        got = lines_of("linux")
        self.assertIn("Solo per Linux: \"kill -9\".", got)
        self.assertNotIn("Solo per Windows: NUL.", got)
        for left_out in ("Sezione di Windows", "Testo della sezione.", "Anche questa.", "Non nei pacchetti."):
            self.assertNotIn(left_out, got)
        # The section after the ones left out is back.
        self.assertEqual(got[-3:], ["Sezione comune", "--------------", "- fine."])

    def test_what_the_script_refuses(self):
        base = "# Guida\n\n"
        cases = {
            "an unknown mark": base + "<!-- solo mac -->\nTesto.\n",
            "two marks on one block": base + "<!-- solo linux -->\n<!-- solo windows -->\nTesto.\n",
            "a code line of 81 columns": base + "```\n" + "x" * 81 + "\n```\n",
            "a code block that does not end": base + "```\ncodice\n",
            "a comment over two lines": base + "<!-- solo\nlinux -->\nTesto.\n",
            "a character outside 7-bit ASCII": base + "Perch\u00e9.\n",
            "a table without its rule": base + "| a | b |\n| c | d |\n",
            "a table row with a cell too many": base + "| a | b |\n|---|---|\n| c | d | e |\n",
            "no title on the first line": "Testo.\n\n# Guida\n",
        }
        for label, page in cases.items():
            with self.subTest(label):
                with self.assertRaises(make_guide.GuideError):
                    lines_of("windows", page)
        # A code line of 80 columns is fine, and stands without an indent.
        self.assertEqual(lines_of("windows", base + "```\n" + "x" * 80 + "\n```\n")[-1], "x" * 80)

    def test_the_command_line_writes_the_line_ends_asked_for(self):
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "GUIDA.md")
            with open(page, "w", encoding="ascii", newline="") as f:
                f.write(SAMPLE.replace("\n", "\r\n"))  # a checkout with CR LF reads alike
            for flags, end in (([], b"\n"), (["--crlf"], b"\r\n")):
                out = os.path.join(folder, "GUIDA.txt")
                subprocess.run([sys.executable, make_guide.__file__, "--for", "windows"] + flags + [page, out],
                               check=True)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), end.join(l.encode() for l in SAMPLE_WINDOWS) + end)
            bad = os.path.join(folder, "bad.md")
            with open(bad, "w", encoding="ascii") as f:
                f.write("# Guida\n\n<!-- solo mac -->\nx\n")
            run = subprocess.run([sys.executable, make_guide.__file__, "--for", "linux", bad, out],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("solo mac", run.stderr)


def groff_warnings(manual):
    """What groff says of a manual page (its warnings, as lintian asks for
    them), or None when groff is not installed."""
    if shutil.which("groff") is None:
        return None
    run = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input="\n".join(manual) + "\n",
                         capture_output=True, text=True)
    return run.stderr


class Manual(unittest.TestCase):
    def test_the_latest_entry_of_a_changelog(self):
        self.assertEqual(make_guide.latest_entry(CHANGELOG),
                         ("calbonestrivadumpel", "2.3.4", "Nome Cognome <nome@calbonestrivadumpel.invalid>",
                          "2027-03-02"))
        with self.assertRaises(make_guide.GuideError):
            make_guide.latest_entry("calbonestrivadumpel (1.0) unstable; urgency=low\n\n  * Nessun trailer.\n")

    def test_the_manual_of_a_small_page(self):
        manual = make_guide.make_manual(SAMPLE, CHANGELOG, "/usr/share/doc/calbonestrivadumpel")
        self.assertEqual(manual[1], '.TH CALBONESTRIVADUMPEL 1 "2027-03-02" "calbonestrivadumpel 2.3.4" '
                                    '"Comandi utente"')
        text = "\n".join(manual)
        # Name, the bare command as synopsis, no options, then the page's sections.
        self.assertIn(".SH NOME\ncalbonestrivadumpel \\- calcolo di travature reticolari piane isostatiche\n"
                      ".SH SINTESI\n.B calbonestrivadumpel\n.SH DESCRIZIONE\n.PP\n", text)
        self.assertLess(text.index(".SH OPZIONI"), text.index('.SH "SEZIONE COMUNE"'))
        self.assertIn("ignorati", text[text.index(".SH OPZIONI"):])
        # The Linux blocks only; a link to another page names it where the package holds it.
        self.assertIn("\\fBkill \\-9\\fR", text)
        self.assertNotIn("NUL", text)
        self.assertNotIn("Sezione di Windows", text.title())
        self.assertIn("(\\fI/usr/share/doc/calbonestrivadumpel/GUIDA_TECNICA.txt\\fR)", text)
        # A code line as it stands: a minus sign and a quote that copy as typed, no control line.
        self.assertIn(".nf\n.in 0\n\\&Titolo\n\\&3      <\\- a colonne, com\\(aqe\\(aq\n.in\n.fi", text)
        self.assertIn('.SH "STATO DI USCITA"', text)

    def test_a_line_that_would_start_with_a_control_character_is_escaped(self):
        for sign in (".", "'"):
            with self.subTest(sign):
                self.assertEqual(make_guide.roff_lines("x" * 75 + " " + sign + "ini e altro"),
                                 ["x" * 75, "\\&" + sign + "ini e altro"])

    def test_the_programs_manual_page_is_clean_for_groff(self):
        manual = make_guide.make_manual(read("GUIDA.md"), read("packaging/debian/changelog"),
                                        "/usr/share/doc/calbonestrivadumpel")
        warnings = groff_warnings(manual)
        if warnings is None:
            self.skipTest("groff is not installed: the manual page's roff is not checked")
        self.assertEqual(warnings, "")


# What only one platform has (the Linux packages hold the examples in a
# folder examples/, the ZIP beside the program), and pointers to what no
# package holds.
LINUX_ONLY = ["kill", "FIFO", "collegament", "user.", "container", "Linux", "permessi", "examples/",
              "calbonestrivadumpel-linux", "terminale", "sticky", "btrfs", "/usr", "gedit", "nano"]
WINDOWS_ONLY = ["Windows", "PowerShell", "NUL", "LEGGIMI", ".exe", "Prompt dei comandi", "Ctrl+Interr", "ZIP"]
NOT_IN_A_PACKAGE = ["README", "sviluppatori", "tools/", "build/", "cmake", ".md"]
OTHER_PLATFORM = {"linux": WINDOWS_ONLY, "windows": LINUX_ONLY}
MARKDOWN = re.compile(r"`|\*\*|^\s*#|<!--|\]\(|^```")
PAGES = ("GUIDA", "GUIDA_TECNICA")


def code_blocks(page):
    """The fenced code blocks of a Markdown page, each as its lines."""
    return [block.split("\n") for block in re.findall(r"^```\n(.*?)\n```$", page, re.M | re.S)]


class PackageText(unittest.TestCase):
    def assert_plain_text(self, lines, name):
        for number, line in enumerate(lines, 1):
            where = "%s:%d: %r" % (name, number, line)
            self.assertLessEqual(len(line), 80, where)
            self.assertRegex(line, r"^[\x20-\x7e]*$", where)
            self.assertIsNone(MARKDOWN.search(line), where)

    def assert_none_of(self, words, lines, name):
        # A word counts where it starts a word: Windows' own taskkill is no kill.
        for number, line in enumerate(lines, 1):
            for word in words:
                if re.search(r"(?<![A-Za-z])" + re.escape(word), line):
                    self.fail("%s:%d speaks of %r: %r" % (name, number, word, line))

    def text(self, page, target):
        return make_guide.make_guide(read(page + ".md"), target)

    def test_every_text_is_plain_and_of_its_platform(self):
        for page in PAGES:
            for target in ("linux", "windows"):
                with self.subTest(page=page, target=target):
                    lines = self.text(page, target)
                    name = "the %s text of %s" % (target, page)
                    self.assert_plain_text(lines, name)
                    self.assert_none_of(OTHER_PLATFORM[target] + NOT_IN_A_PACKAGE, lines, name)

    def test_each_guide_says_what_its_platform_needs(self):
        needs = {"linux": ("/usr/share/doc/calbonestrivadumpel/examples/", "calbonestrivadumpel-linux/examples/"),
                 "windows": ("LEGGIMI.txt", "Prompt dei comandi", "Ctrl+Interr", "doppio clic su calbonestrivadumpel.exe")}
        for target, matters in needs.items():
            text = re.sub(r"\s+", " ", " ".join(self.text("GUIDA", target)))
            for matter in matters:
                self.assertIn(matter, text, "the %s guide does not speak of %r" % (target, matter))
        technical = {"linux": ("kill -9", "collegamento simbolico", "sticky bit"),
                     "windows": ("taskkill /f", ".Relazione.csv.XXXXXX", "Wine")}
        for target, matters in technical.items():
            text = re.sub(r"\s+", " ", " ".join(self.text("GUIDA_TECNICA", target)))
            for matter in matters:
                self.assertIn(matter, text, "the %s technical page does not speak of %r" % (target, matter))

    def test_the_guide_is_short_with_the_spreadsheet_warning_at_its_top(self):
        for target in ("linux", "windows"):
            with self.subTest(target):
                lines = self.text("GUIDA", target)
                self.assertLessEqual(len(lines), 200)
                self.assertIn("1000 volte", " ".join(lines[:30]))
                text = re.sub(r"\s+", " ", " ".join(lines))
                self.assertEqual(text.count("1000 volte"), 1)

    def test_the_guides_examples_stand_in_the_text_as_in_the_page(self):
        # A user copies the data file from the text: any indent would become
        # part of the title and of the option.
        page = read("GUIDA.md")
        examples = code_blocks(page)
        self.assertTrue(any(block[0] == "Capriata di prova" for block in examples))
        for target in ("linux", "windows"):
            lines = self.text("GUIDA", target)
            for block in examples:
                for at in (i for i, line in enumerate(lines) if line == block[0]):
                    if lines[at:at + len(block)] == block:
                        break
                else:
                    if block[0] != "mkdir ~/travature" or target == "linux":
                        self.fail("the %s guide does not hold %r as it stands" % (target, block))

    def test_the_windows_temporary_name_is_given_as_the_program_makes_it(self):
        # ".<report>.XXXXXX", six letters or digits (MakeTemporaryName, report_way.cpp).
        text = " ".join(self.text("GUIDA_TECNICA", "windows"))
        self.assertRegex(text, r"\.Relazione\.csv\.XXXXXX")
        self.assertRegex(text, r"\.Relazione\.csv\.[0-9A-Za-z]{6}\b")
        self.assertNotRegex(text, r"<processo>|<tentativo>")

    def test_leggimi(self):
        with open(os.path.join(TREE, "packaging", "windows", "LEGGIMI.txt"), encoding="ascii", newline="") as f:
            lines = f.read().split("\n")
        self.assert_plain_text(lines, "LEGGIMI.txt")
        # The spreadsheet's warning stays in GUIDA.txt alone.
        self.assert_none_of(LINUX_ONLY + NOT_IN_A_PACKAGE + ["1000"], lines, "LEGGIMI.txt")
        text = "\n".join(lines)
        for windows_matter in ("NUL", "PowerShell", "Sola lettura"):
            self.assertIn(windows_matter, text)
        # The example path names the package's folder (filled in when packed).
        self.assertRegex(text, r"\\@CALBONE_ZIP_FOLDER@\\calbonestrivadumpel\.exe")
        # It sends the reader to the sections of the guide it names.
        guide = self.text("GUIDA", "windows")
        for section in re.findall(r'sezione "([^"]+)" di GUIDA\.txt', text):
            self.assertIn(section, guide)
        self.assertIn("GUIDA_TECNICA.txt", text)

    @unittest.skipUnless(os.environ.get("CALBONE_PACKAGE_FOLDER"), "no package folder given")
    def test_the_package_files(self):
        folder, target = os.environ["CALBONE_PACKAGE_FOLDER"], os.environ["CALBONE_PACKAGE_FOR"]
        end = "\r\n" if target == "windows" else "\n"
        names = [page + ".txt" for page in PAGES] + (["LEGGIMI.txt"] if target == "windows" else [])
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read().decode("ascii")
            with self.subTest(name):
                self.assertTrue(data.endswith(end))
                self.assertIsNone(re.search("[\r\n]", data.replace(end, "")), "a line end other than %r" % end)
                lines = data.split(end)
                self.assert_plain_text(lines, name)
                self.assert_none_of(OTHER_PLATFORM[target] + NOT_IN_A_PACKAGE + ["@"], lines, name)
                if name != "LEGGIMI.txt":  # the tree's page as the script makes it
                    self.assertEqual(lines[:-1], self.text(name[:-4], target))
        if target != "linux":
            return
        changelog = read("packaging/debian/changelog")
        made = {"calbonestrivadumpel.1.gz": "\n".join(make_guide.make_manual(
                    read("GUIDA.md"), changelog, "/usr/share/doc/calbonestrivadumpel")) + "\n",
                "changelog.gz": changelog}
        for name, expected in made.items():
            with self.subTest(name):
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                # gzip -9n: no name, no time, the best compression (flags 0, time 0, XFL 2).
                self.assertEqual(data[:4], b"\x1f\x8b\x08\x00")
                self.assertEqual(data[4:8], b"\0\0\0\0")
                self.assertEqual(data[8], 2)
                self.assertEqual(gzip.decompress(data).decode("ascii"), expected)


class ReadmeCommands(unittest.TestCase):
    """The two commands at the top of the README: each typed from the clone's
    root, whatever ran before it; CI runs the second one as it stands."""

    def commands(self):
        block = re.search(r"^```sh\n(.*?)^```", read("README.md"), re.M | re.S)
        self.assertIsNotNone(block, "no sh block at the top of the README")
        return block.group(1).splitlines()

    def test_the_first_runs_the_program_in_a_subshell_after_building_it_alone(self):
        run, _ = self.commands()
        self.assertIn("--target calbonestrivadumpel &&", run)
        self.assertRegex(run, r"&& \(cd examples && \.\./build/release/calbonestrivadumpel\)$")

    def test_ci_runs_the_second(self):
        _, test = self.commands()
        with open(os.path.join(TREE, ".ci", "run"), encoding="utf-8") as f:
            self.assertIn(test, [line.strip() for line in f])


if __name__ == "__main__":
    TREE = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
