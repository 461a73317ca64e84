"""A stand-in for the desktop's file manager on the session bus of an
end-to-end session: owns org.freedesktop.FileManager1 and appends the URIs
of each ShowItems call, one a line, to the file given as its first argument;
makes the second argument's file once it owns the name."""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"


class FileManager(dbus.service.Object):
    def __init__(self, bus, calls):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.calls = calls

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(self.calls, "a", encoding="utf-8") as f:
            f.writelines(str(u) + "\n" for u in uris)

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self.ShowItems(uris, startup_id)


def main():
    calls, ready = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    manager = FileManager(bus, calls)
    open(ready, "w").close()
    GLib.MainLoop().run()
    del name, manager


if __name__ == "__main__":
    main()
