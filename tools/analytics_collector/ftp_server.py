#!/usr/bin/python3
"""Loopback FTP server for the crash-upload tests (pyftpdlib).

Usage: ftp_server.py ROOT USER PASSWORD [--no-226]
Listens on 127.0.0.1 on a port of the kernel's choosing and prints
"ready:PORT" once it accepts connections. With --no-226 it keeps quiet
instead of confirming a finished transfer (a server that stalls at the end).
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    no_226 = "--no-226" in sys.argv[4:]

    class Handler(FTPHandler):
        def respond(self, resp, logfun=None):
            if no_226 and resp.startswith("226"):
                return
            if logfun is None:
                return super().respond(resp)
            return super().respond(resp, logfun)

    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = auth
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("ready:%d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
