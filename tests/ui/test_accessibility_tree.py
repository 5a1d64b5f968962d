#!/usr/bin/python3
"""The window as a screen reader finds it: the built program's accessibility
tree read from outside, over AT-SPI, with python3-pyatspi.

Each test starts the program as a desktop would, on a display of its own
(Xvfb), with a session bus of its own (dbus-daemon) on which at-spi2's bus
launcher and registry run, and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 so that Qt
registers without a screen reader. The port is a pseudo-terminal of the
test's, or one that is not there.

Usage: test_accessibility_tree.py PROGRAM
"""

import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

# pyatspi's own use of older calls is not this test's concern.
warnings.filterwarnings("ignore", category=DeprecationWarning)
warnings.filterwarnings("ignore", category=ImportWarning)

PROGRAM = None
PATIENCE = 20  # seconds for the program to show up on the bus


def start_display():
    """Xvfb on a free display; returns (process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                             "1024x768x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def start_session_bus():
    """A dbus-daemon of the test's own; returns (pid, address)."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[1]), out[0]


class AccessibilityTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tavrin-atspi-")
        cls.xvfb, cls.display = start_display()
        cls.bus_pid, cls.bus_address = start_session_bus()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.bus_address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        # The launcher makes its bus's socket there, rather than in a folder
        # of the user's that another test's launcher may use as well.
        os.environ["XDG_RUNTIME_DIR"] = cls.folder
        # The launcher answers org.a11y.Bus on the session bus with a bus of
        # its own, on which the registry is started when first asked for.
        cls.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        import pyatspi  # only now: it connects to the accessibility bus as it loads
        cls.pyatspi = pyatspi
        os.makedirs(os.path.join(cls.folder, "bin"))
        cls.program = os.path.join(cls.folder, "bin", "tavrin")
        shutil.copy(PROGRAM, cls.program)

    @classmethod
    def tearDownClass(cls):
        for process in (cls.launcher, cls.xvfb):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            process.wait()
        os.kill(cls.bus_pid, signal.SIGTERM)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start(self, port, words=(), **variables):
        environment = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_ACCESSIBILITY", "TAVRIN_LANG", "LANGUAGE"):
            environment.pop(name, None)
        # An English locale leaves the window Chinese: only --lang or
        # TAVRIN_LANG changes its language.
        environment.update(DISPLAY=self.display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANG="en_US.UTF-8",
                           XDG_CONFIG_HOME=os.path.join(self.folder, "config"),
                           XDG_STATE_HOME=os.path.join(self.folder, "state"),
                           XDG_RUNTIME_DIR=self.folder)
        environment.update(variables)
        program = subprocess.Popen([self.program, "--port", port, *words], env=environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def stop():
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=10)
            program.stderr.close()
        self.addCleanup(stop)
        return program

    def application(self, program):
        """The program's accessible application, once it is on the bus."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == program.pid:
                    return app
            time.sleep(0.1)
        self.fail("the program never showed on the accessibility bus")

    def wait_for(self, program, find):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            found = find(self.application(program))
            if found:
                return found
            time.sleep(0.1)
        self.fail("not found in time")

    def everything(self, root):
        """Every accessible below root, depth first, popups' lists left out."""
        found = []
        stack = [root]
        while stack:
            node = stack.pop()
            found.append(node)
            if node.getRoleName() == "combo box":
                continue
            stack.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))
        return found

    def by_role(self, nodes, role):
        return [n for n in nodes if n.getRoleName() == role]

    def named(self, nodes, name):
        matches = [n for n in nodes if n.name == name]
        self.assertEqual(len(matches), 1, "one control named %r, found %d" % (name, len(matches)))
        return matches[0]

    def test_every_control_is_named_for_what_it_is(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        program = self.start(os.ttyname(slave))
        # The light is lit once the window has opened the port.
        nodes = self.wait_for(program, lambda app: [n for n in self.everything(app) if n.name == "串口已打开"]
                              and self.everything(app))

        for n in range(1, 17):
            field = self.named(nodes, "数据%d" % n)
            self.assertEqual(field.getRoleName(), "text")
            self.assertEqual(field.description, "0B" if n < 10 else "0C", "its length text")
            self.assertEqual(self.named(nodes, "数据%d 是否录入" % n).getRoleName(), "check box")
            baud = self.named(nodes, "数据%d 波特率" % n)
            self.assertEqual(baud.getRoleName(), "combo box")
            # Still a list of the rates, with the chosen one selected.
            rates = baud.getChildAtIndex(0)
            self.assertEqual(rates.childCount, 8)
            self.assertEqual(rates.getChildAtIndex(4).name, "9600")
            # The row's label labels the data field.
            label = self.named(nodes, "数据%d：" % n)
            targets = [relation.getTarget(0).name for relation in label.getRelationSet()
                       if relation.getRelationType() == self.pyatspi.RELATION_LABEL_FOR]
            self.assertEqual(targets, ["数据%d" % n])

        buttons = self.by_role(nodes, "push button")
        for io in range(1, 33):
            self.named(buttons, "IO %d" % io)
        for caption in ("保存", "读取", "关闭串口"):
            self.named(buttons, caption)
        self.assertEqual(len(buttons), 35)

        presets = self.named(nodes, "数据存档")
        self.assertEqual(presets.getRoleName(), "combo box")
        self.assertEqual(presets.getChildAtIndex(0).childCount, 33)
        self.assertEqual(self.named(nodes, "串口选择").getRoleName(), "combo box")

        # Each frame by its own caption, the IO column inside the data box too.
        for caption in ("串口设置", "数据设置（1个IO口最多16组数据）", "选择将数据录入IO？"):
            self.assertEqual(self.named(nodes, caption).getRoleName(), "panel")

        light = self.named(nodes, "串口已打开")
        self.assertEqual(light.description, "")

    def test_english_on_request(self):
        for words, variables in (((), {"TAVRIN_LANG": "en"}), (("--lang", "en"), {"LANG": "zh_CN.UTF-8"})):
            with self.subTest(words=words, variables=variables):
                master, slave = pty.openpty()
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                program = self.start(os.ttyname(slave), words, **variables)
                nodes = self.wait_for(program, lambda app: [n for n in self.everything(app) if n.name == "Port open"]
                                      and self.everything(app))
                self.named(nodes, "Tavrin Controller Setup (new version)")
                self.named(nodes, "Data 16 baud rate")
                self.named(nodes, "Data 16 included")
                self.named(nodes, "Data 16:")
                self.named(nodes, "Close port")

    def test_light_says_why_a_failed_open_failed(self):
        program = self.start(os.path.join(self.folder, "no-such-port"))
        # The start-up box comes first; its OK is pressed as a screen reader's user would.
        ok = self.wait_for(program, lambda app: [n for n in self.everything(app)
                                                 if n.getRoleName() == "push button" and n.name == "OK"])
        message = [n for n in self.everything(self.application(program)) if n.name == "串口被占用或不存在！"]
        self.assertTrue(message, "the box's message is read out")
        actions = ok[0].queryAction()
        actions.doAction([actions.getName(i) for i in range(actions.nActions)].index("Press"))

        light = self.wait_for(program, lambda app: [n for n in self.everything(app) if n.name == "串口已关闭"])[0]
        self.assertIn("cannot open", light.description)
        self.assertIn("no-such-port", light.description)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
