#!/usr/bin/env python3
"""tavrin-program.exe under wine, run as a user runs it, with its COM port a
pseudo-terminal whose other side the test reads: the frames on the line byte
for byte (the same as the Linux program's for the same preset), the refusals
and exit statuses, Ctrl+C after the frame on the line, a line held back, where
Save.ini and the run record go, the Chinese texts and paths through wine's
console and through a pipe, and the first run of a user from the zip in cmd.

usage: test_program_under_wine.py RUN_UNDER_WINE PROGRAM.exe PROGRAM.zip [TEST...]
Needs the prefix that prepare_wine_prefix makes (COM5 on $WINEPREFIX/../wine-com5).
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest
import zipfile

RUN_UNDER_WINE = PROGRAM = ZIP = None
PORT = "COM5"

EMPTY_ENTRY = "波特率或数据为空，请重新选择输入再设置！"
# IO 10 / IO 32 frames of a section whose entry 2 is AA BB CC at 1200 and
# entry 16 its default text at 115200.
SECTION7 = "[IO7]\r\nData2=AA BB CC\r\nDataCHK2=1\r\nDataCBX2=1\r\nDataCHK16=1\r\nDataCBX16=7\r\n"
IO10_ENTRY2 = "3B 00 07 00 0A 02 00 03 0D AA BB CC"
IO10_ENTRY16 = "3B 00 07 00 0A 10 06 0C 0D 3A 00 08 00 03 03 04 0D 31 56 31 36"
IO32_ENTRY2 = "3B 00 07 00 20 02 00 03 0D AA BB CC"
IO32_ENTRY16 = "3B 00 07 00 20 10 06 0C 0D 3A 00 08 00 03 03 04 0D 31 56 31 36"
START_SECTION = "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\n"
IO1_ENTRY1 = "3B 00 07 01 01 01 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 31"
IO1_ENTRY2 = "3B 00 07 00 01 02 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 32"
REFUSED_SECOND = "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\nDataCBX2=0\r\nDataCHK3=1\r\n"
FOUR_ENTRIES = "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\nDataCHK3=1\r\nDataCHK4=1\r\n"
# --section-per-io: IO 1 from [IO1], IO 2 from [IO2], as the Linux program sends them.
PER_IO_SECTIONS = "[IO1]\r\nDataCHK1=1\r\n[IO2]\r\nDataCHK1=1\r\nDataCHK2=1\r\n"
PER_IO_FRAMES = [
    "3B 00 07 00 01 01 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 31",
    "3B 00 07 01 02 01 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 31",
    "3B 00 07 00 02 02 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 32",
]
ASK_NEXT = "tavrin-program: unit {} done; connect the next controller and press Enter (q to stop): "


def hex_bytes(*frames):
    return bytes.fromhex(" ".join(frames))


def windows_path(path):
    """A path of this machine as wine names it: drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


# What wine's console adds around the text it shows on a terminal: the cursor
# hidden and shown, the rest of a line cleared, a title.
CONSOLE_CONTROLS = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")


class Console:
    """cmd.exe on wine's console, which shows it on a pseudo-terminal as wide
    as a line of the program's: what the console shows, as the terminal got it."""

    def __init__(self, folder, command, code_page=None):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
        tty.setraw(master)
        if code_page:
            command = "chcp %d >NUL & %s" % (code_page, command)
        self.process = subprocess.Popen([RUN_UNDER_WINE, "cmd", "/c", command], cwd=folder, stdin=slave,
                                        stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        self.master = master
        self.shown = b""

    def wait(self):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:  # the last holder of the terminal is gone
                    data = b""
                if not data:
                    break
                self.shown += data
            elif self.process.poll() is not None:
                break
        status = self.process.wait(timeout=10)
        os.close(self.master)
        return status

    def text(self):
        """The bytes of the text shown, without the console's own controls,
        each line end as LF."""
        return CONSOLE_CONTROLS.sub(b"", self.shown).replace(b"\r\n", b"\n")


class Line:
    """A pseudo-terminal behind COM5: the link wine follows to it is
    pointed at this one's slave side."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.master)
        link = os.path.join(os.path.dirname(os.environ["WINEPREFIX"]), "wine-com5")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.ttyname(self.slave), link)
        self.received = b""

    def read_while(self, running, settle=0.3):
        """Reads until running() is false and then settle seconds more."""
        end = None
        while end is None or time.monotonic() < end:
            if end is None and not running():
                end = time.monotonic() + settle
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                self.received += os.read(self.master, 4096)
        return self.received

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class Run:
    """tavrin-program.exe with arguments; output to files, since wine's own
    helpers may inherit and hold a pipe."""

    def __init__(self, folder, args, program=None, stdin=subprocess.DEVNULL):
        self.out = tempfile.TemporaryFile(dir=folder)
        self.err = tempfile.TemporaryFile(dir=folder)
        self.process = subprocess.Popen([RUN_UNDER_WINE, program or PROGRAM] + args, cwd=folder,
                                        stdin=stdin, stdout=self.out, stderr=self.err,
                                        start_new_session=True)

    def running(self):
        return self.process.poll() is None

    def err_so_far(self):
        self.err.seek(0)
        return self.err.read().decode("utf-8").replace("\r\n", "\n")

    def wait(self):
        status = self.process.wait(timeout=120)
        # The console's line ends are CR LF on Windows.
        with self.out, self.err:
            self.out.seek(0)
            self.err.seek(0)
            self.stdout = self.out.read().decode("utf-8").replace("\r\n", "\n")
            self.stderr = self.err.read().decode("utf-8").replace("\r\n", "\n")
        return status


class ProgramUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavrin-wine-")
        self.line = Line()

    def tearDown(self):
        self.line.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def write_ini(self, content, name="Save.ini", folder=None):
        path = os.path.join(folder or self.folder, name)
        with open(path, "w", newline="") as f:
            f.write(content)
        return path

    def run_program(self, args, line=True):
        run = Run(self.folder, args)
        received = self.line.read_while(run.running) if line else b""
        return run, run.wait(), received

    def test_frames_on_the_line_are_the_windows_for_the_same_section(self):
        cases = [
            (SECTION7, ["--io", "10", "--section", "IO7"], 0, [IO10_ENTRY2, IO10_ENTRY16]),
            (SECTION7, ["--io", "32", "--section", "IO7"], 0, [IO32_ENTRY2, IO32_ENTRY16]),
            (START_SECTION, ["--io", "1"], 0, [IO1_ENTRY1, IO1_ENTRY2]),
            # --wait finds the port there in the registry's list and takes it at once.
            (START_SECTION, ["--io", "1", "--wait"], 0, [IO1_ENTRY1, IO1_ENTRY2]),
            (REFUSED_SECOND, ["--io", "1"], 4, [IO1_ENTRY1]),
        ]
        for section, args, status, frames in cases:
            with self.subTest(args=args):
                self.line.received = b""
                ini = self.write_ini(section)
                run, got, received = self.run_program(args + ["--ini", ini, "--port", PORT])
                self.assertEqual(got, status, run.stderr)
                self.assertEqual(received, hex_bytes(*frames))
                if status == 4:
                    self.assertIn("tavrin-program: entry 2: " + EMPTY_ENTRY, run.stderr)
                else:
                    self.assertEqual(run.stderr, "")
                self.assertIn("\\\\.\\COM5", run.stdout)

    def test_refusals_and_their_exit_statuses(self):
        ini = self.write_ini(START_SECTION)
        cases = [
            (["--io", "0"], 2, "--io takes a whole number from 1 to 32, not '0'"),
            (["--io", "1", "--ini", ini, "--section", "IO9"], 6, "nothing to send to IO 1: no section IO9 in "),
            # The port that did not open: where its name came from, and the
            # ports the registry lists instead.
            (["--io", "1", "--ini", ini, "--port", "COM9"], 3,
             "tavrin-program: cannot open \\\\.\\COM9: Unable to open com port (Error: 2): ",
             "\ntavrin-program: the port name COM9 was given with --port\n"
             "tavrin-program: the serial ports here:\n"
             "tavrin-program:   COM1: \\\\.\\COM1\n"),
            (["--check", "--ini", ini], 0, ""),
            # The refusal where its line is: Refused.ini:4, DataCBX2=0.
            (["--check", "-q", "--ini", self.write_ini(REFUSED_SECOND, "Refused.ini")], 4,
             "Refused.ini:4: IO-1: entry 2: " + EMPTY_ENTRY),
            (["--check", "--ini", self.write_ini("[IO-1]\r\nDat1=AA\r\nDataCHK1=1\r\n", "Misspelt.ini")], 7),
            (["--check", "--ini", self.write_ini("", "Empty.ini")], 6, "nothing to check: no preset section"),
            (["--check", "--io", "5"], 2, "--io is for a run, not for --check"),
            # Windows' device names, in any folder and with any extension,
            # are never opened as a preset file.
            (["--check", "--ini", "NUL"], 2, "--ini NUL is a character device, not a preset file"),
            (["--io", "1", "--ini", "C:\\presets\\com1.ini"], 2, "is a character device, not a preset file"),
        ]
        for args, status, *in_err in cases:
            with self.subTest(args=args):
                run, got, received = self.run_program(args)
                self.assertEqual(got, status, run.stderr)
                for text in in_err:
                    self.assertIn(text, run.stderr)
                self.assertEqual(received, b"")

    def test_a_new_section_as_the_window_saves_it(self):
        ini = os.path.join(self.folder, "New", "Save.ini")
        run, got, received = self.run_program(["--new-section", "IO5", "--ini", ini], line=False)
        self.assertEqual(got, 0, run.stderr)
        with open(ini, "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(b"[IO5]\r\nData1=3A 00 08 00 03 03 03 0D 31 56 31\r\nDataCHK1=0\r\n"
                                           b"DataCBX1=4\r\n"), written)
        self.assertEqual(written.count(b"\r\n"), 49)
        run, got, received = self.run_program(["--new-section", "IO5", "--ini", ini], line=False)
        self.assertEqual(got, 8, run.stderr)
        self.assertIn("section IO5 is in ", run.stderr)
        run, got, received = self.run_program(["--check", "--ini", ini], line=False)
        self.assertEqual(got, 0, run.stderr)

    def test_several_ios_each_from_its_own_section(self):
        ini = self.write_ini(PER_IO_SECTIONS)
        run, got, received = self.run_program(["--io", "1,2", "--section-per-io", "--ini", ini, "--port", PORT])
        self.assertEqual(got, 0, run.stderr)
        self.assertEqual(received, hex_bytes(*PER_IO_FRAMES))
        self.assertEqual(run.stderr, "")
        lines = run.stdout.splitlines()
        self.assertEqual(lines[:2], ["IO 1: programmed: 1 frame", "IO 2: programmed: 2 frames"])
        self.assertTrue(lines[2].startswith("IOs 1,2: 2 of 2 programmed (3 frames) on \\\\.\\COM5 in "), lines[2])

    def test_the_port_list_is_the_registrys_where_the_device_manager_tells_nothing(self):
        # Wine's device manager has no Ports class devices: each port of the
        # registry's list is told by its name and device alone
        # (test_windows_link shows what a device there adds).
        run, got, _ = self.run_program(["--list-ports"], line=False)
        self.assertEqual(got, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["NAME", "DEVICE", "WINDOWS", "NAME", "USB", "ADAPTER", "USB", "ID",
                                            "SERIAL"])
        self.assertIn(["COM1", "\\\\.\\COM1", "-", "-", "-", "-"], [line.split() for line in lines[1:]])
        self.assertIn(["COM5", "\\\\.\\COM5", "-", "-", "-", "-"], [line.split() for line in lines[1:]])

    def test_repeat_asks_on_the_console_and_a_stop_ends_the_wait(self):
        ini = self.write_ini(PER_IO_SECTIONS)
        args = ["--io", "1,2", "--section-per-io", "--repeat", "--ini", ini, "--port", PORT]
        run = Run(self.folder, args, stdin=subprocess.PIPE)

        def until_asked(unit):
            self.line.read_while(lambda: run.running() and ASK_NEXT.format(unit) not in run.err_so_far(), settle=0)
            self.assertIn(ASK_NEXT.format(unit), run.err_so_far())

        until_asked(1)
        self.assertEqual(self.line.received, hex_bytes(*PER_IO_FRAMES))
        run.process.stdin.write(b"\n")
        run.process.stdin.flush()
        until_asked(2)
        self.assertEqual(self.line.received, hex_bytes(*PER_IO_FRAMES) * 2)
        # Waiting for the answer, the program takes Ctrl+C as a stop at once.
        os.killpg(run.process.pid, signal.SIGINT)
        self.line.read_while(run.running)
        run.process.stdin.close()
        self.assertEqual(run.wait(), 130, run.stderr)
        self.assertIn("tavrin-program: interrupted before unit 3\n", run.stderr)
        self.assertNotIn("did not stop within a second", run.stderr)
        self.assertEqual(self.line.received, hex_bytes(*PER_IO_FRAMES) * 2)
        self.assertIn("unit 2: IOs 1,2: 2 of 2 programmed (3 frames)", run.stdout)

    def test_a_port_is_free_again_after_each_run_whatever_its_end(self):
        # Wine does not hold a serial port to its sharing mode, so a second
        # opener's refusal (Error: 5 on Windows) is not shown here; that the
        # port is given back after a run that ended, refused or was stopped is.
        ini = self.write_ini(START_SECTION)
        refused = self.write_ini(REFUSED_SECOND, "Refused.ini")
        for args, status in [([ini], 0), ([refused], 4), ([ini], 0)]:
            with self.subTest(args=args):
                self.line.received = b""
                run, got, received = self.run_program(["--io", "1", "--port", PORT, "--ini"] + args)
                self.assertEqual(got, status, run.stderr)
                self.assertEqual(received[:20], hex_bytes(IO1_ENTRY1))

    def test_ctrl_c_stops_the_run_after_the_frame_on_the_line(self):
        run = Run(self.folder, ["--io", "1", "--ini", self.write_ini(FOUR_ENTRIES), "--port", PORT,
                                "--delay", "800"])
        self.line.read_while(lambda: run.running() and len(self.line.received) < 20, settle=0)
        # Wine gives a console program's Ctrl+C to its handler as CTRL_C_EVENT.
        os.killpg(run.process.pid, signal.SIGINT)
        received = self.line.read_while(run.running)
        self.assertEqual(run.wait(), 130, run.stderr)
        self.assertEqual(len(received), 20, received.hex(" "))
        self.assertIn("tavrin-program: interrupted after 1 of 4 frames", run.stderr)
        self.assertIn("IO 1: 1 of 4 frames sent on \\\\.\\COM5", run.stdout)

    def test_a_line_held_back_fails_the_write_and_says_why(self):
        # The line stopped as flow control stops it: nothing of the frame is
        # taken, and the write's time (100 ms a byte and 1 s) runs out.
        termios.tcflow(self.line.slave, termios.TCOOFF)
        try:
            run, got, received = self.run_program(["--io", "1", "--ini", self.write_ini(START_SECTION), "--port",
                                                   PORT])
        finally:
            termios.tcflow(self.line.slave, termios.TCOON)
        received = self.line.read_while(lambda: False)
        self.assertEqual(got, 5, run.stderr)
        self.assertEqual(received, b"", "the rest of a frame that ran out of time is discarded")
        self.assertIn("tavrin-program: entry 1: WriteFile function failed (Error: 1460)\n"
                      "tavrin-program: cannot write to \\\\.\\COM5: ", run.stderr)
        self.assertIn("\ntavrin-program: the port did not send the frame within its time (100 ms a byte and 1 s): "
                      "something holds its line back", run.stderr)

    def test_chinese_texts_and_paths_read_right_in_any_console_and_pass_a_pipe_as_utf8(self):
        folder = os.path.join(self.folder, "张三")
        os.mkdir(folder)
        ini = self.write_ini(REFUSED_SECOND, folder=folder)
        args = ["--check", "--ini", ini]
        # Through a pipe: UTF-8, byte for byte, the path found although no
        # ANSI code page here holds 张三.
        piped = subprocess.run([RUN_UNDER_WINE, PROGRAM] + args, cwd=self.folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(piped.returncode, 4, piped.stdout)
        utf8 = piped.stdout.replace(b"\r\n", b"\n")
        refusal = ("Save.ini:4: IO-1: entry 2: " + EMPTY_ENTRY).encode("utf-8")
        self.assertIn(refusal, utf8)
        self.assertIn(("/张三/Save.ini").encode("utf-8"), utf8)
        # Through the console, in a Western and a Chinese code page: the
        # console shows the very same text, whatever its code page.
        command = windows_path(PROGRAM) + " " + " ".join(args)
        for code_page in (437, 936):
            with self.subTest(code_page=code_page):
                console = Console(self.folder, command, code_page)
                self.assertEqual(console.wait(), 4, console.shown)
                self.assertEqual(console.text(), utf8)

    def test_a_first_run_from_the_zip_in_cmd(self):
        # Unpacked as Explorer unpacks it, into a folder of the user's own,
        # and run from cmd in that folder; Save.ini beside the program.
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(self.folder)
        [unpacked] = [name for name in os.listdir(self.folder) if name.startswith("tavrin-program-")]
        home = os.path.join(self.folder, unpacked)
        self.assertEqual(sorted(os.listdir(home)), ["LICENSE.txt", "README.txt", "tavrin-program.exe"])
        self.write_ini(START_SECTION, folder=home)
        steps = [("help", "tavrin-program --help"),
                 ("ports", "tavrin-program --list-ports"),
                 ("dry", "tavrin-program --io 1 --dry-run"),
                 ("run", "tavrin-program --io 1 --port " + PORT)]
        command = "cd /d " + windows_path(home) + " & " + " & ".join(
            "%s && echo step %s done || echo step %s failed" % (line, name, name) for name, line in steps)
        console = Console(self.folder, command)
        self.line.read_while(lambda: console.process.poll() is None)
        self.assertEqual(console.wait(), 0, console.shown)
        shown = console.text().decode("utf-8")
        for name, _ in steps:
            self.assertIn("step %s done" % name, shown)
        self.assertIn("Usage: tavrin-program", shown)
        self.assertRegex(shown, r"\nCOM1 +\\\\\.\\COM1")
        beside = windows_path(os.path.join(home, "Save.ini"))
        self.assertIn("IO-1 of %s, dry run)" % beside, shown)
        self.assertIn("IO 1: 2 frames sent on \\\\.\\COM5", shown)
        self.assertEqual(self.line.received, hex_bytes(IO1_ENTRY1, IO1_ENTRY2))

    def test_save_ini_beside_the_program_only_in_a_folder_of_the_users_own(self):
        # The same .exe in three folders: its user's own, one that everyone
        # may write, one of another user's. Only the first keeps Save.ini
        # beside it; the others use the user's own in %APPDATA%.
        per_user = "C:\\users\\%s\\AppData\\Roaming\\tavrin\\Save.ini" % os.environ.get("USER", "root")
        cases = [("own", 0o700, None, True), ("everyone's", 0o777, None, False),
                 ("another user's", 0o755, "nobody", False)]
        for name, mode, owner, beside in cases:
            with self.subTest(folder=name):
                folder = os.path.join(self.folder, name)
                os.mkdir(folder)
                program = os.path.join(folder, "tavrin-program.exe")
                shutil.copy(PROGRAM, program)
                self.write_ini(START_SECTION, folder=folder)
                os.chmod(folder, mode)
                if owner:
                    shutil.chown(folder, owner)
                run = Run(self.folder, ["--io", "1", "--dry-run"], program=program)
                status = run.wait()
                if beside:
                    self.assertEqual(status, 0, run.stderr)
                    self.assertIn("IO-1 of %s, dry run)" % windows_path(os.path.join(folder, "Save.ini")), run.stdout)
                else:
                    self.assertNotIn(windows_path(folder), run.stdout + run.stderr)
                    self.assertIn(per_user.lower(), (run.stdout + run.stderr).lower())

    def test_save_ini_beside_the_program_and_the_record_in_local_app_data(self):
        program = os.path.join(self.folder, "tavrin-program.exe")
        shutil.copy(PROGRAM, program)
        self.write_ini(SECTION7)
        record = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", os.environ.get("USER", "root"),
                              "AppData", "Local", "tavrin", "runs.log")
        before = os.path.getsize(record) if os.path.exists(record) else 0
        run = Run(self.folder, ["--io", "10", "--section", "IO7", "--port", PORT], program=program)
        received = self.line.read_while(run.running)
        self.assertEqual(run.wait(), 0, run.stderr)
        self.assertEqual(received, hex_bytes(IO10_ENTRY2, IO10_ENTRY16))
        with open(record, "rb") as f:
            f.seek(before)
            lines = f.read().decode("utf-8").splitlines()
        self.assertEqual(len(lines), 3, lines)
        fields = [line.split("\t") for line in lines]
        self.assertEqual(fields[0][1:7], ["command line", "\\\\.\\COM5", "0A", "-", "-", "start IO7 Z:" +
                                          os.path.join(self.folder, "Save.ini").replace("/", "\\")])
        self.assertEqual(fields[1][4:7], ["2", IO10_ENTRY2, "sent"])
        # One run: one id on each of its lines, and no unit.
        self.assertRegex(fields[0][7], r"^[0-9a-z]+-[0-9a-z]+$")
        self.assertEqual({tuple(f[7:]) for f in fields}, {(fields[0][7], "-")})


if __name__ == "__main__":
    RUN_UNDER_WINE, PROGRAM, ZIP = sys.argv[1], sys.argv[2], sys.argv[3]
    if "WINEPREFIX" not in os.environ:
        sys.exit("set WINEPREFIX to the prefix that prepare_wine_prefix made")
    # Further arguments pick tests, as unittest takes them.
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
