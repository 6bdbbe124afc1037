"""Sockets inside the private network namespace of a running service.

The service runs in a network namespace of its own; a socket made by a thread
that has joined that namespace stays in it, whatever thread uses it later.
"""

import ctypes
import os
import socket
import threading
import time

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def socket_in(pid, family=socket.AF_INET, kind=socket.SOCK_STREAM):
    """A new socket in the network namespace of process pid."""
    made = {}

    def make():
        try:
            fd = os.open(f"/proc/{pid}/ns/net", os.O_RDONLY)
            try:
                if _libc.setns(fd, CLONE_NEWNET) != 0:
                    err = ctypes.get_errno()
                    raise OSError(err, os.strerror(err))
            finally:
                os.close(fd)
            made["socket"] = socket.socket(family, kind)
        except BaseException as error:  # handed to the caller's thread
            made["error"] = error

    # The thread ends right after: its namespace change dies with it.
    thread = threading.Thread(target=make)
    thread.start()
    thread.join()
    if "error" in made:
        raise made["error"]
    return made["socket"]


def connect_in(pid, port, host="127.0.0.1", timeout=10.0, listen_timeout=60.0):
    """A TCP connection to host:port as seen from inside the namespace of pid.

    The servers start listening at the end of start-up, so a refused
    connection is tried again until listen_timeout has passed.
    """
    deadline = time.monotonic() + listen_timeout
    while True:
        sock = socket_in(pid, socket.AF_INET6 if ":" in host else socket.AF_INET)
        sock.settimeout(timeout)
        try:
            sock.connect((host, port))
            return sock
        except ConnectionRefusedError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
