#!/usr/bin/python3
"""Stand-in desktop services for end-to-end sessions, on the session's private bus.

Owns org.freedesktop.Notifications (Notify, CloseNotification, GetCapabilities, GetServerInformation)
and, unless --no-file-manager, org.freedesktop.FileManager1 (ShowItems, ShowFolders, ShowItemProperties).
Records every call, and every com.canonical.Unity.LauncherEntry Update signal seen on the bus, as one JSON
object per line in the events file. Prints "ready" on stdout once it owns its names.

Needs Debian's python3 with python3-dbus and python3-gi: run it as /usr/bin/python3.
"""
import argparse
import base64
import json
import signal
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFY_NAME = 'org.freedesktop.Notifications'
NOTIFY_PATH = '/org/freedesktop/Notifications'
FM_NAME = 'org.freedesktop.FileManager1'
FM_PATH = '/org/freedesktop/FileManager1'


def plain(value):
    """D-Bus value -> JSON-friendly value. Byte arrays become base64 text."""
    if isinstance(value, dbus.Array) and value.signature == 'y':
        return base64.b64encode(bytes(bytearray(value))).decode('ascii')
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    return value


def image_hint(value):
    width, height, rowstride, has_alpha, bits, channels, data = value
    return {'width': int(width), 'height': int(height), 'rowstride': int(rowstride), 'hasAlpha': bool(has_alpha),
            'bitsPerSample': int(bits), 'channels': int(channels),
            'data': base64.b64encode(bytes(bytearray(data))).decode('ascii')}


class Recorder:
    def __init__(self, path):
        self.file = open(path, 'a', encoding='utf-8')

    def write(self, kind, **fields):
        fields['kind'] = kind
        fields['time'] = time.time()
        self.file.write(json.dumps(fields, ensure_ascii=False) + '\n')
        self.file.flush()


class Notifications(dbus.service.Object):
    def __init__(self, bus, recorder):
        super().__init__(bus, NOTIFY_PATH)
        self.recorder = recorder
        self.next_id = 1

    @dbus.service.method(NOTIFY_NAME, in_signature='susssasa{sv}i', out_signature='u', sender_keyword='sender')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender=None):
        nid = int(replaces_id) if replaces_id else self.next_id
        if not replaces_id:
            self.next_id += 1
        plain_hints = {}
        for key, value in hints.items():
            key = str(key)
            if key in ('image-data', 'image_data', 'icon_data'):
                try:
                    plain_hints[key] = image_hint(value)
                    continue
                except Exception:  # unexpected shape: record it as it came
                    pass
            plain_hints[key] = plain(value)
        self.recorder.write('notify', id=nid, app_name=str(app_name), replaces_id=int(replaces_id),
                            app_icon=str(app_icon), summary=str(summary), body=str(body),
                            actions=[str(a) for a in actions], hints=plain_hints,
                            expire_timeout=int(expire_timeout), sender=str(sender))
        return dbus.UInt32(nid)

    @dbus.service.method(NOTIFY_NAME, in_signature='u', out_signature='')
    def CloseNotification(self, nid):
        self.recorder.write('close', id=int(nid))
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(NOTIFY_NAME, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return dbus.Array(['body', 'body-markup', 'icon-static', 'actions', 'persistence'], signature='s')

    @dbus.service.method(NOTIFY_NAME, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('qm-e2e-notifications', 'quillmarch-e2e', '1.0', '1.2')

    @dbus.service.signal(NOTIFY_NAME, signature='uu')
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NOTIFY_NAME, signature='us')
    def ActionInvoked(self, nid, action_key):
        pass


class FileManager(dbus.service.Object):
    def __init__(self, bus, recorder):
        super().__init__(bus, FM_PATH)
        self.recorder = recorder

    @dbus.service.method(FM_NAME, in_signature='ass', out_signature='')
    def ShowItems(self, uris, startup_id):
        self.recorder.write('file-manager', method='ShowItems', uris=[str(u) for u in uris], startup_id=str(startup_id))

    @dbus.service.method(FM_NAME, in_signature='ass', out_signature='')
    def ShowFolders(self, uris, startup_id):
        self.recorder.write('file-manager', method='ShowFolders', uris=[str(u) for u in uris], startup_id=str(startup_id))

    @dbus.service.method(FM_NAME, in_signature='ass', out_signature='')
    def ShowItemProperties(self, uris, startup_id):
        self.recorder.write('file-manager', method='ShowItemProperties', uris=[str(u) for u in uris],
                            startup_id=str(startup_id))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--events', required=True)
    parser.add_argument('--no-file-manager', action='store_true')
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(args.events)

    def launcher_update(app_uri, properties, path=None, sender=None):
        recorder.write('launcher', app_uri=str(app_uri), properties=plain(properties), path=str(path), sender=str(sender))

    bus.add_signal_receiver(launcher_update, signal_name='Update', dbus_interface='com.canonical.Unity.LauncherEntry',
                            path_keyword='path', sender_keyword='sender')

    keep = [Notifications(bus, recorder)]
    names = [NOTIFY_NAME]
    if not args.no_file_manager:
        keep.append(FileManager(bus, recorder))
        names.append(FM_NAME)
    for name in names:
        reply = bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        if reply not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
            print('cannot own ' + name, file=sys.stderr)
            return 1

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    print('ready', flush=True)
    loop.run()
    del keep
    return 0


if __name__ == '__main__':
    sys.exit(main())
