"""Speaks to the running shell's second-launch socket the way a later launch does, with records
of the test's choosing (identifier, text), so that tests can send what the shell never sends.

usage: second-launch-client.py SOCKET RECORDS_JSON
  RECORDS_JSON: [[identifier, text], ...]; each text goes as UTF-8 (it may hold zero bytes).
Prints one JSON line: {"connected": false, "error": "EACCES"} or {"connected": true, "closed": bool}
(closed: the shell closed the connection within 15 s, which it does once it has handled the message).
"""
import errno
import json
import socket
import struct
import sys


def main():
    path, records = sys.argv[1], json.loads(sys.argv[2])
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(path)
    except OSError as e:
        print(json.dumps({"connected": False, "error": errno.errorcode.get(e.errno, str(e.errno))}))
        return
    data = b"".join(struct.pack("<II", ident, len(b)) + b
                    for ident, text in records for b in [text.encode("utf-8")])
    closed = False
    try:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        s.settimeout(15)
        while s.recv(256):
            pass
        closed = True
    except ConnectionError:
        closed = True
    except socket.timeout:
        pass
    print(json.dumps({"connected": True, "closed": closed}))


main()
