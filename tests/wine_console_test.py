#!/usr/bin/env python3
"""The Windows program on a console, under wine, as a user at a terminal
sees it. Wine gives a program started from a Unix terminal a console bound
to that terminal: what the program writes to its console arrives on the
terminal as the terminal's UTF-8, translated from the console's characters,
while bytes written to the console as a file go through the console's code
page (437 here) and show as "├£" for "Ü". So the terminal shows what a
Windows console would show.

    wine_console_test.py WORK_DIR EMULATOR... PROGRAM
"""
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import termios
import time

work, *command = sys.argv[1:]
failures = []


def on_console(arguments, columns=80, deadline=60):
    """Runs the program with a terminal of `columns` columns as its console;
    returns its status (None when it had to be killed) and what the terminal
    received, wine's own cursor sequences taken out."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    child = subprocess.Popen(command + arguments, stdin=slave, stdout=slave, stderr=slave,
                             cwd=work, env=environment, start_new_session=True)
    os.close(slave)
    received = b""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:  # the terminal's other side has closed
                break
            if not data:
                break
            received += data
        elif child.poll() is not None:
            break
    status = child.poll()
    if status is None:
        child.kill()
    child.wait()
    os.close(master)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", received).decode("utf-8", "replace")
    return status, text


def expect(condition, what, text):
    if not condition:
        failures.append(f"{what}; the terminal showed: {text!r}")


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

status, text = on_console(["\u00dcberpr\u00fcfung"])
expect(status == 1, f"a failed file ends with status 1, not {status}", text)
expect("Can not open file \u00dcberpr\u00fcfung.qel" in text,
       "the message shows every character of the name", text)

status, text = on_console([])
expect(status == 0, f"the usage text ends with status 0, not {status} (no wait at a terminal)",
       text)
expect("Usage: qel2txt" in text and "Press any key" not in text,
       "the usage text, and no wait when started from a terminal", text)

shutil.rmtree(work, ignore_errors=True)
for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
