#!/usr/bin/env python3
"""The zip a Windows user unpacks: the program, the guide written for them and
the licence, each text with Windows' CRLF line ends, and nothing of the Linux
README (whose first lines would tell them to run make on Debian).

usage: windows_zip.py ZIP VERSION
"""
import sys
import zipfile

zip_path, version = sys.argv[1], sys.argv[2]
folder = f"tavrin-program-{version}/"
with zipfile.ZipFile(zip_path) as archive:
    names = sorted(n for n in archive.namelist() if not n.endswith("/"))
    expected = sorted(folder + n for n in ("tavrin-program.exe", "README-windows.txt", "LICENSE.txt"))
    failures = []
    if names != expected:
        failures.append(f"files {names}, expected {expected}")
    for text in ("README-windows.txt", "LICENSE.txt"):
        if folder + text not in names:
            continue
        data = archive.read(folder + text)
        if data.count(b"\n") != data.count(b"\r\n") or not data.endswith(b"\r\n"):
            failures.append(f"{text}: not CRLF throughout")
    guide = archive.read(folder + "README-windows.txt").decode() if folder + "README-windows.txt" in names else ""
    for needed in ("tavrin-program --list-ports", "%APPDATA%\\tavrin\\Save.ini", "Ctrl+C", "130"):
        if needed not in guide:
            failures.append(f"the guide does not say {needed!r}")
    for linux in ("make run", "Debian", "/dev/tty"):
        if linux in guide:
            failures.append(f"the guide speaks of {linux!r}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
