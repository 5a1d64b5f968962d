#!/usr/bin/env python3
"""Pacing of tavrin-program.exe under wine: a 16-entry run into a
pseudo-terminal behind COM5 with the 600 ms pause, the gaps between frames
measured where the bytes arrive. Wine's timers and its serial writes are
Linux's underneath, not Windows', so this is reported, not tuned to.

usage (inside with-virtual-com1, WINEPREFIX as make windows-test leaves it):
  bench_wine_pacing.py RUN_UNDER_WINE PROGRAM.exe [RUNS]
Prints, per run, the time from start to the first frame and each gap's
deviation from 600 ms: a pseudo-terminal takes a frame at once, with no
9600 bit/s line time, so the pause is all there is between frames.
"""
import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import time
import tty

DELAY_MS = 600
# Bytes that arrive after this much silence begin the next frame.
SILENCE_S = 0.1


def one_run(run_under_wine, program, folder):
    master, slave = pty.openpty()
    tty.setraw(master)
    link = os.path.join(os.path.dirname(os.environ["WINEPREFIX"]), "wine-com5")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    ini = os.path.join(folder, "Save.ini")
    with open(ini, "w", newline="") as f:
        f.write("[IO-1]\r\n" + "".join("DataCHK%d=1\r\n" % n for n in range(1, 17)))
    started = time.monotonic()
    process = subprocess.Popen([run_under_wine, program, "--io", "1", "--ini", ini, "--port", "COM5",
                                "--delay", str(DELAY_MS), "-q"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    frames = []  # [start, last byte's time, byte count]
    while process.poll() is None or select.select([master], [], [], 0.2)[0]:
        if select.select([master], [], [], 0.01)[0]:
            chunk = os.read(master, 4096)
            now = time.monotonic()
            if not frames or now - frames[-1][1] > SILENCE_S:
                frames.append([now, now, 0])
            frames[-1][1] = now
            frames[-1][2] += len(chunk)
    os.close(master)
    os.close(slave)
    first = (frames[0][0] - started) * 1000 if frames else float("nan")
    gaps = [(b[0] - a[0]) * 1000 - DELAY_MS for a, b in zip(frames, frames[1:])]
    return first, gaps, len(frames)


def main(argv):
    run_under_wine, program = argv[1], argv[2]
    runs = int(argv[3]) if len(argv) > 3 else 3
    all_gaps = []
    with tempfile.TemporaryDirectory() as folder:
        for n in range(runs):
            first, gaps, frames = one_run(run_under_wine, program, folder)
            all_gaps += gaps
            print("run %d: %d frames, first frame %.0f ms after start; gap - %d ms: "
                  "median %+.1f ms, min %+.1f, max %+.1f" % (n + 1, frames, first, DELAY_MS,
                  statistics.median(gaps), min(gaps), max(gaps)))
    print("all %d gaps: median %+.1f ms, p90 %+.1f ms, max %+.1f ms" % (
        len(all_gaps), statistics.median(all_gaps), sorted(all_gaps)[int(len(all_gaps) * 0.9)], max(all_gaps)))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
