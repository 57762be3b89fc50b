#!/usr/bin/env python3
"""A GTK 3 drag source for end-to-end tests, the GTK twin of e2e-drag-source.

A small window at a given position whose files are dragged as text/uri-list once the
pointer moves with the button held. It reports on stdout: "mapped 0x...", "pressed",
"drag-finished copy|move|link|none".

    gtk-drag-source.py [--position X,Y] [--title TITLE] FILE...
"""
import argparse
import pathlib

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, Gtk  # noqa: E402,F401  (GdkX11 gives get_xid)


def report(line):
    print(line, flush=True)


def action_name(action):
    for flag, name in ((Gdk.DragAction.COPY, "copy"), (Gdk.DragAction.MOVE, "move"),
                       (Gdk.DragAction.LINK, "link")):
        if action & flag:
            return name
    return "none"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--position", default="100,100")
    parser.add_argument("--title", default="gtk drag source")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    x, y = (int(v) for v in args.position.split(","))
    uris = [pathlib.Path(f).absolute().as_uri() for f in args.files]

    window = Gtk.Window(title=args.title)
    window.set_default_size(160, 120)
    window.set_resizable(False)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label=args.title))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [],
                         Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
    area.drag_source_add_uri_targets()
    area.connect("button-press-event", lambda *_: report("pressed"))
    area.connect("drag-data-get",
                 lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    area.connect("drag-end",
                 lambda _w, ctx: report("drag-finished " + action_name(ctx.get_selected_action())))
    window.connect("map-event",
                   lambda w, _e: report("mapped 0x%x" % w.get_window().get_xid()))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
