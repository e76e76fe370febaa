#!/usr/bin/env bash
# Prints what a screen reader finds in the running player, through AT-SPI: one line per
# accessible object (role, name, states that matter, value), indented by depth.
# Start the player with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on a desktop session (or an
# Xvfb display with at-spi2-core), then run this script. Needs python3-pyatspi.
#   scripts/accessibility-dump.sh [application name]   (default: diraz-velora)
set -euo pipefail
app=${1:-diraz-velora}
exec /usr/bin/python3 - "$app" <<'PY'
import sys
import pyatspi

wanted = sys.argv[1]
desktop = pyatspi.Registry.getDesktop(0)
found = False
SHOWN = {pyatspi.STATE_FOCUSABLE: "focusable", pyatspi.STATE_FOCUSED: "focused",
         pyatspi.STATE_SELECTED: "selected", pyatspi.STATE_CHECKED: "checked"}


def dump(node, depth):
    if node is None or depth > 12:
        return
    states = node.getState()
    if not states.contains(pyatspi.STATE_SHOWING) and depth >= 2:
        return  # hidden panels and the controls outside the window
    line = "  " * depth + f"[{node.getRoleName()}] \"{node.name}\""
    marks = [label for state, label in SHOWN.items() if states.contains(state)]
    if marks:
        line += " (" + ", ".join(marks) + ")"
    try:
        value = node.queryValue()
        line += f" value={value.currentValue:g} of {value.minimumValue:g}..{value.maximumValue:g}"
        line += f" step {value.minimumIncrement:g}"
    except NotImplementedError:
        pass
    print(line)
    for child in node:
        dump(child, depth + 1)


for application in desktop:
    if application is not None and application.name == wanted:
        found = True
        dump(application, 0)
if not found:
    names = ", ".join(a.name for a in desktop if a is not None)
    sys.exit(f"accessibility-dump: no application named {wanted!r} (found: {names})")
PY
