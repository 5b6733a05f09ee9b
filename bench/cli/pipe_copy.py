#!/usr/bin/env python3
"""Copies standard input to standard output through 1 MiB pipe buffers and
nothing else: the floor of any tool that sits between two pipes.

Both pipes are enlarged to 1 MiB (F_SETPIPE_SZ), as ashgrade enlarges
them, and the bytes are read into one buffer and written from it, with no
copy in between.
"""
import fcntl
import os

SIZE = 1 << 20
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)

for fd in (0, 1):
    try:
        fcntl.fcntl(fd, F_SETPIPE_SZ, SIZE)
    except OSError:
        pass
buffer = bytearray(SIZE)
view = memoryview(buffer)
while True:
    n = os.readv(0, [buffer])
    if n == 0:
        break
    done = 0
    while done < n:
        done += os.write(1, view[done:n])
