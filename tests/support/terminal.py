#!/usr/bin/env python3
# A terminal window for the tests: an interactive bash, session leader on a pty of its own, gets
# one command line typed in; whatever the terminal shows goes to standard output. Killing this
# program closes the window: the pty's master goes, and the kernel hangs the terminal up.
#   terminal.py COMMAND_LINE
import os
import pty
import sys


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: terminal.py COMMAND_LINE\n")
        return 2
    pid, master = pty.fork()
    if pid == 0:
        os.environ["PS1"] = "$ "
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    os.write(master, (sys.argv[1] + "\n").encode())
    while True:
        try:
            shown = os.read(master, 4096)
        except OSError:
            break
        if not shown:
            break
        sys.stdout.buffer.write(shown)
        sys.stdout.flush()
    os.waitpid(pid, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
