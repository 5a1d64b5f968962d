#!/usr/bin/env python3
"""The README and the guides say what is true: every file and page they name
is there, every option of the programs' commands they show is one the program
has, and the commands that can run on this machine run and give what the
text says (--help, --version, --list-ports, --check, and the rehearsal with the
virtual controller on a pseudo-terminal of its own).

usage: readme_commands.py SOURCE_TREE TAVRIN TAVRIN_PROGRAM TAVRIN_CONTROLLER
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = PROGRAMS = None
DOCUMENTS = ["README.md", "HACKING.md", "packaging/tavrin-cli/README", "packaging/windows/README-windows.txt"]


def documents():
    names = list(DOCUMENTS)
    names += sorted(os.path.join("docs", n) for n in os.listdir(os.path.join(SOURCE, "docs")) if n.endswith(".md"))
    return names


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def shown_commands(text):
    """The command lines of the indented and fenced blocks, without their
    trailing comments, each with the line it starts on."""
    commands = []
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            command = re.sub(r"\s+#\s.*$", "", line.strip())
            if command:
                commands.append((number, command))
    return commands


class Documents(unittest.TestCase):
    def test_every_link_and_page_named_is_there(self):
        for name in documents():
            folder = os.path.dirname(name)
            text = read(name)
            for target in re.findall(r"\]\(([^)#\s]+)\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                with self.subTest(document=name, link=target):
                    self.assertTrue(os.path.exists(os.path.join(SOURCE, folder, target)), target)
            for page, section in re.findall(r"`man (?:(\d) )?([a-z][a-z-]*)`", text):
                page, section = section, page or "1"
                with self.subTest(document=name, page=page):
                    self.assertTrue(os.path.exists(os.path.join(SOURCE, "man", f"{page}.{section}")), page)

    def test_every_option_shown_is_one_the_program_has(self):
        helps = {}
        for name in documents():
            for number, command in shown_commands(read(name)):
                if command.split()[0] not in PROGRAMS:
                    continue
                words = shlex.split(command.rstrip("&").strip(), posix=True)
                if words[0] not in helps:
                    helps[words[0]] = subprocess.run([PROGRAMS[words[0]], "--help"], capture_output=True,
                                                     text=True, check=True).stdout
                for word in words[1:]:
                    option = word.split("=", 1)[0]
                    if option.startswith("--"):
                        with self.subTest(document=name, line=number, option=option):
                            self.assertIn(option, helps[words[0]])


class Commands(unittest.TestCase):
    """The README's commands, run as it shows them, in a folder of their own
    where the programs sit beside a Save.ini (as `make run` leaves them), with
    the user's folders the test's own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavrin-readme-")
        os.chmod(self.dir, 0o700)
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        for name, path in PROGRAMS.items():
            if name != "tavrin":
                shutil.copy2(path, self.bin)
        with open(os.path.join(self.bin, "Save.ini"), "wb") as f:
            f.write(b"[IO5]\r\nData1=AA BB\r\nDataCHK1=1\r\nDataCBX1=4\r\n")
        runtime = os.path.join(self.dir, "run")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"], HOME=self.dir,
                        XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_STATE_HOME=os.path.join(self.dir, "state"), LC_ALL="C.UTF-8")
        self.env.pop("TAVRIN_PORT", None)
        self.work = os.path.join(self.dir, "work")
        os.mkdir(self.work)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_shown(self, command, **kwargs):
        return subprocess.run(["bash", "-c", command], cwd=self.work, env=self.env, capture_output=True,
                              text=True, timeout=60, **kwargs)

    def readme_command(self, starting):
        found = [c for _, c in shown_commands(read("README.md")) if c.startswith(starting)]
        self.assertTrue(found, f"the README shows no command starting {starting!r}")
        return found[0]

    def test_check_list_ports_help_and_version(self):
        check = self.run_shown(self.readme_command("tavrin-program --check"))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("IO5", check.stdout)
        ports = self.run_shown("tavrin-program --list-ports")
        self.assertEqual(ports.returncode, 0, ports.stderr)
        for program in ("tavrin-program", "tavrin-controller"):
            for option in ("--help", "--version"):
                with self.subTest(program=program, option=option):
                    shown = self.run_shown(f"{program} {option}")
                    self.assertEqual(shown.returncode, 0, shown.stderr)
                    self.assertTrue(shown.stdout)

    def test_the_rehearsal_with_the_virtual_controller(self):
        start = self.readme_command("tavrin-controller")
        run = self.readme_command("tavrin-program --io 5 --section IO5 --port")
        self.assertTrue(start.endswith("&"))
        controller = subprocess.Popen(["bash", "-c", "exec " + start.rstrip("&").strip()], cwd=self.work,
                                      env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            link = os.path.join(self.env["XDG_RUNTIME_DIR"], "tavrin", "virtual-controller")
            deadline = time.monotonic() + 30
            while not os.path.exists(link) and time.monotonic() < deadline and controller.poll() is None:
                time.sleep(0.05)
            self.assertTrue(os.path.exists(link), "the virtual controller made no link")
            sent = self.run_shown(run)
            self.assertEqual(sent.returncode, 0, sent.stdout + sent.stderr)
        finally:
            controller.send_signal(signal.SIGTERM)  # the README's kill %1
            out, err = controller.communicate(timeout=30)
        self.assertEqual(controller.returncode, 0, err)
        with open(os.path.join(self.work, "received.ini"), "rb") as f:
            received = f.read()
        self.assertIn(b"[IO5]", received, out)
        self.assertIn(b"Data1=AA BB", received)


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    PROGRAMS = {"tavrin": sys.argv[2], "tavrin-program": sys.argv[3], "tavrin-controller": sys.argv[4]}
    unittest.main(argv=sys.argv[:1], verbosity=2)
