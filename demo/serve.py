#!/usr/bin/env python3
"""The demonstration's update server: serves a folder over plain HTTP on 127.0.0.1.

Request targets arrive as code page 936 bytes, as the updater sends them; file names
on disk are UTF-8, so each target is decoded from code page 936 before it is looked up.
Usage: serve.py FOLDER PORT
"""
import functools
import http.server
import os
import posixpath
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        # http.server read the request line as Latin-1: that gives back the raw bytes.
        raw = path.split("?", 1)[0].split("#", 1)[0].encode("latin-1")
        text = raw.decode("gbk", errors="replace")
        parts = [p for p in posixpath.normpath(text).split("/") if p not in ("", ".", "..")]
        return os.path.join(self.directory, *parts)


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    handler = functools.partial(Handler, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
