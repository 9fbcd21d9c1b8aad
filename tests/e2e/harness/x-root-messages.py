"""Records the client messages that X clients send to the root window (what window managers and
launchers receive): focus requests (_NET_ACTIVE_WINDOW) and startup-notification messages
(_NET_STARTUP_INFO_BEGIN / _NET_STARTUP_INFO). Uses libX11 through ctypes.

Prints JSON lines: first {"time": N}, the X server's current time; then, for each message,
{"type": ATOM, "window": ID, "format": 32, "data": [5 numbers]} or
{"type": ATOM, "window": ID, "format": 8, "text": "..."} (the 20 bytes, as Latin-1, NULs kept).
"""
import ctypes
import ctypes.util
import json
import struct
import sys

PROPERTY_NOTIFY = 28
CLIENT_MESSAGE = 33
PROPERTY_CHANGE_MASK = 1 << 22
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
XA_STRING = 31

x = ctypes.CDLL(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetAtomName.restype = ctypes.c_void_p
x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XFree.argtypes = [ctypes.c_void_p]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x.XDefaultRootWindow(display)
names = {}


def atom_name(atom):
    if atom not in names:
        p = x.XGetAtomName(display, atom)
        names[atom] = ctypes.string_at(p).decode() if p else str(atom)
        if p:
            x.XFree(p)
    return names[atom]


def emit(record):
    print(json.dumps(record), flush=True)


# The server's time: a property change on a window of our own reports it.
own = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
x.XSelectInput(display, own, PROPERTY_CHANGE_MASK)
x.XSelectInput(display, root, PROPERTY_CHANGE_MASK | SUBSTRUCTURE_NOTIFY_MASK)
x.XChangeProperty(display, own, x.XInternAtom(display, b"_QM_E2E_TIME", 0), XA_STRING, 8, 0, b"x", 1)
x.XFlush(display)

event = ctypes.create_string_buffer(192)
while True:
    x.XNextEvent(display, event)
    kind = struct.unpack_from("i", event.raw, 0)[0]
    if kind == PROPERTY_NOTIFY and struct.unpack_from("Q", event.raw, 32)[0] == own:
        emit({"time": struct.unpack_from("Q", event.raw, 48)[0]})
    elif kind == CLIENT_MESSAGE:
        window, message_type, fmt = struct.unpack_from("QQi", event.raw, 32)
        record = {"type": atom_name(message_type), "window": window, "format": fmt}
        if fmt == 8:
            record["text"] = event.raw[56:76].decode("latin-1")
        else:
            record["data"] = list(struct.unpack_from("5q", event.raw, 56))
        emit(record)
