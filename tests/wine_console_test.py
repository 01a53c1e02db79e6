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
import threading
import time

work, *command = sys.argv[1:]
failures = []
PROMPT = "Press any key to close this window."
slow_output_bytes = [0]


def read_slowly(pipe, rate, into):
    """Reads `pipe` to its end at `rate` bytes a second, counting into[0]."""
    start = time.monotonic()
    while True:
        data = pipe.read1(1 << 20)
        if not data:
            break
        into[0] += len(data)
        time.sleep(max(0.0, start + into[0] / rate - time.monotonic()))


def on_console(arguments, columns=80, deadline=60, slow_output=None):
    """Runs the program with a terminal of `columns` columns as its console;
    returns its status (None when it had to be killed) and what the terminal
    received, wine's own cursor sequences taken out. With `slow_output` (a
    rate in bytes a second), standard output is a pipe read at that rate,
    and the bytes read are counted in slow_output_bytes[0]."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    child = subprocess.Popen(command + arguments, stdin=slave,
                             stdout=subprocess.PIPE if slow_output else slave, stderr=slave,
                             cwd=work, env=environment, start_new_session=True)
    reader = None
    if slow_output:
        slow_output_bytes[0] = 0
        reader = threading.Thread(target=read_slowly,
                                  args=(child.stdout, slow_output, slow_output_bytes))
        reader.start()
    os.close(slave)
    received = b""
    key_pressed = False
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
            # A window that waits for a key gets one, as its user would
            # press it.
            if PROMPT.encode() in received and not key_pressed:
                os.write(master, b"x")
                key_pressed = True
        elif child.poll() is not None:
            break
    status = child.poll()
    if status is None:
        child.kill()
    child.wait()
    if reader:
        reader.join()
    os.close(master)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", received).decode("utf-8", "replace")
    return status, text


def expect(condition, what, text):
    if not condition:
        failures.append(f"{what}; the terminal showed: {text!r}")


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

# Whether the console counts as the program's own depends on wine (its
# 32-bit side counts a program started from a Unix terminal alone on its
# console, as Windows counts one started from Explorer): where the window
# waits, it waits after the message and ends at a key.
status, text = on_console(["\u00dcberpr\u00fcfung"])
expect(status == 1, f"a failed file ends with status 1, not {status}", text)
expect("Can not open file \u00dcberpr\u00fcfung.qel" in text,
       "the message shows every character of the name", text)
expect(PROMPT not in text or text.find(PROMPT) > text.find("Can not open file"),
       "a wait for a key comes after the message", text)

# A name that would erase the line and turn the text around shows those
# characters as "?" on the console.
status, text = on_console(["\x1b[2Kx\u202e"])
expect("Can not open file ?[2Kx?.qel" in text,
       "a name's control characters show as ? on the console", text)

status, text = on_console([])
expect(status == 0, f"the usage text ends with status 0, not {status}", text)
expect("Usage: qel2txt" in text, "the usage text", text)

# A recording that converts for about two seconds, its text read slowly
# through standard output (-c): the progress line shows on the console.
samples = 400000
with open(os.path.join(work, "long.qel"), "wb") as recording:
    recording.write(b"\xa5" * 464 + b"\x00" * (4 * samples))
status, text = on_console(["-c", "long.qel"], slow_output=10000000)
expect(status == 0, f"the long recording converts, status {status}", text)
expect(slow_output_bytes[0] == 49 * samples,
       f"its whole text on standard output, not {slow_output_bytes[0]} bytes", text)
expect(re.search(r"long\.qel  [0-9]+%  [0-9.]+ [kMG]?B/s  [0-9]+:[0-9]{2} left", text),
       "the progress line on the console", text)
expect(PROMPT not in text, "no wait when every file was converted", text)

shutil.rmtree(work, ignore_errors=True)
for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
