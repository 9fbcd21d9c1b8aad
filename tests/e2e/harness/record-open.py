#!/usr/bin/python3
"""Default handler of end-to-end sessions: records the URIs it is asked to open, one JSON line per call
({url, urls, args}: args as received, url/urls with local paths turned into file URIs).
Usage: record-open.py LOGFILE URI..."""
import json
import os
import sys
import time
import urllib.parse

log, args = sys.argv[1], sys.argv[2:]
# GIO hands local files over as paths: give them as file URIs too.
uris = ['file://' + urllib.parse.quote(a) if a.startswith('/') else a for a in args]
line = json.dumps({'time': time.time(), 'url': uris[0] if uris else None, 'urls': uris, 'args': args,
                   'pid': os.getpid()}, ensure_ascii=False) + '\n'
fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
try:
    os.write(fd, line.encode('utf-8'))
finally:
    os.close(fd)
