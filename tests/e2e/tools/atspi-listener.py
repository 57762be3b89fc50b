#!/usr/bin/env python3
"""Listens on the accessibility bus as a screen reader would, for end-to-end tests.

Reports on stdout, one line each:
  "ready" once its listeners are registered with the registry;
  "event TYPE ROLE|NAME|STATES|DESCRIPTION" for each name, description, announcement or
  showing change of an object of the application, read when heard (STATES: checked,
  focused, showing);
  on "tree" read from stdin, "node ROLE|NAME|STATES|VALUE" for each object of the application
  (VALUE: current/minimum/maximum/step for a value), then "end".

    atspi-listener.py APPLICATION
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = (
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:announcement",
    "object:state-changed:showing",
)


def report(line):
    print(line, flush=True)


def field(text):
    return (text or "").replace("|", "/").replace("\n", " ")


def belongs_to(accessible, application):
    try:
        app = accessible.get_application()
        return app is not None and app.get_name() == application
    except GLib.Error:
        return False


def describe(accessible):
    return "|".join(
        (
            field(accessible.get_role_name()),
            field(accessible.get_name()),
            states_of(accessible),
            field(accessible.get_description()),
        )
    )


def number(value):
    return ("%g" % value) if value is not None else "-"


def value_of(accessible):
    if "Value" not in accessible.get_interfaces():
        return ""
    return "/".join(
        number(v)
        for v in (
            Atspi.Value.get_current_value(accessible),
            Atspi.Value.get_minimum_value(accessible),
            Atspi.Value.get_maximum_value(accessible),
            Atspi.Value.get_minimum_increment(accessible),
        )
    )


def states_of(accessible):
    states = accessible.get_state_set()
    names = []
    for state, name in (
        (Atspi.StateType.CHECKED, "checked"),
        (Atspi.StateType.FOCUSED, "focused"),
        (Atspi.StateType.SHOWING, "showing"),
    ):
        if states.contains(state):
            names.append(name)
    return ",".join(names)


def walk(accessible, depth=0):
    if accessible is None or depth > 40:
        return
    report(
        "node %s|%s|%s|%s"
        % (
            field(accessible.get_role_name()),
            field(accessible.get_name()),
            states_of(accessible),
            value_of(accessible),
        )
    )
    for index in range(accessible.get_child_count()):
        walk(accessible.get_child_at_index(index), depth + 1)


def print_tree(application):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == application:
            walk(app)
    report("end")


def main():
    application = sys.argv[1]

    def heard(event):
        if not belongs_to(event.source, application):
            return
        kind = event.type
        if kind == "object:state-changed:showing" and not event.detail1:
            return
        if kind == "object:announcement":
            report("event %s %s|%s" % (kind, field(event.source.get_role_name()), field(str(event.any_data))))
            return
        report("event %s %s" % (kind, describe(event.source)))

    listener = Atspi.EventListener.new(heard)
    for kind in EVENTS:
        listener.register(kind)

    def command(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        if line.strip() == "tree":
            try:
                print_tree(application)
            except GLib.Error as error:
                report("error %s" % field(error.message))
                report("end")
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    report("ready")
    loop.run()


if __name__ == "__main__":
    main()
