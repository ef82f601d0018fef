// SPDX-License-Identifier: MIT
#pragma once
#include <QString>

// Whether Qt's platform plugin will find a display to open, asked before the application
// object is made: Qt ends the process with an abort when none of its candidate platforms
// starts. The candidates are Qt's own: the -platform option (`platformOption`) when given,
// else QT_QPA_PLATFORM, else the X11 one, or Wayland in a Wayland session outside GNOME; a
// list separated by ";" is tried in order. X11 is reachable when a connection to its display
// (`displayOption`, else DISPLAY) opens; Wayland when its socket (WAYLAND_DISPLAY, else
// "wayland-0", in XDG_RUNTIME_DIR unless absolute) takes a connection. Any other platform
// (offscreen, minimal, vnc, eglfs, ...) counts as reachable: Qt tells about those itself.
//
// Returns an empty text when a candidate is reachable, otherwise one line that says what was
// tried, without a line break. Reads the environment; runs on the main thread.
QString UnreachableDisplay(const QString& platformOption, const QString& displayOption);
