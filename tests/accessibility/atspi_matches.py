#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a screen reader gets over AT-SPI from a matches window, read from outside the program.
Also that Search Options > Regular Expression reaches the bus as a check item that says whether
it is checked.

Starts the window (build/orvanta FOLDER) on its own X server and D-Bus session with Qt's
AT-SPI bridge on, then works it through AT-SPI alone, as an assistive tool would: types the
text into "Search For", presses "Search", selects the first row of "Results", presses
Actions > Show Matches, and reads the new window's "Matching lines" list. Every line must be
read with its number ("Line 2: Needle two", "Line 3, context: three"), a gap as
"Lines skipped", and the window must be named by the file's path.

    tests/accessibility/atspi_matches.py BUILD_DIR

Re-runs itself under dbus-run-session on an Xvfb display of its own; exits 77 (skipped) when
one of them, the AT-SPI bus launcher or pyatspi (Debian: python3-pyatspi) is missing.
"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PR_SET_CHILD_SUBREAPER = 36

A_TXT = b"one\nNeedle two\nthree\nfour\nfive\nsix\nseven\neight\tneedle\n"
B_TXT = b"\xff\xfe" + "x\r\nna\u00efve needle\r\ny".encode("utf-16-le")
EXPECTED = {
    "a.txt": ["Line 1, context: one", "Line 2: Needle two", "Line 3, context: three",
              "Line 4, context: four", "Lines skipped", "Line 6, context: six",
              "Line 7, context: seven", "Line 8: eight\tneedle"],
    "b.txt": ["Line 1, context: x", "Line 2: na\u00efve needle", "Line 3, context: y"],
}


def outer(build):
    for tool in ("dbus-run-session", "Xvfb"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing")
            return SKIP
    if not os.path.exists(LAUNCHER):
        print(f"skipped: {LAUNCHER} is missing (at-spi2-core)")
        return SKIP
    # Processes the run leaves behind (the AT-SPI bus's daemon and registry, once their parent
    # is killed) are handed to this process, not to init, and reaped at the end.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # Xvfb picks a free display itself and writes its number to the descriptor given, so runs
    # side by side never race for one.
    # -noreset: the server stays as it is when its last client hangs up (the bus launcher's
    # check of the display may be one), so no connection lands in the middle of a reset.
    read_end, write_end = os.pipe()
    log = tempfile.TemporaryFile()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stderr=log)
    os.close(write_end)
    code = 1
    try:
        with os.fdopen(read_end) as displays:
            display = displays.readline().strip()
        if not display:
            print("FAIL: Xvfb did not start")
            return 1
        env = dict(os.environ, ORVANTA_ATSPI_INNER="1", DISPLAY=":" + display)
        code = subprocess.call(["dbus-run-session", "--", sys.executable,
                                os.path.abspath(__file__), build], env=env)
        return code
    finally:
        if xvfb.poll() is not None:
            print(f"Xvfb ended by itself, with {xvfb.returncode}")
        xvfb.kill()
        xvfb.wait()
        if code not in (0, SKIP):
            log.seek(0)
            print("Xvfb said:\n" + log.read().decode(errors="replace"))
        log.close()
        reap_orphans()


def reap_orphans():
    end = time.monotonic() + 2
    while time.monotonic() < end:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(0.05)


def wait_for(what, probe, seconds=120):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    raise SystemExit(f"FAIL: no {what} within {seconds} s")


def inner(build):
    try:
        import pyatspi
    except ImportError:
        print("skipped: pyatspi is missing (python3-pyatspi)")
        return SKIP
    # Its own process group, so the bus daemon it starts goes with it at the end.
    bus = subprocess.Popen([LAUNCHER, "--launch-immediately"], start_new_session=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    folder = tempfile.mkdtemp(prefix="orvanta-atspi-")
    with open(os.path.join(folder, "a.txt"), "wb") as f:
        f.write(A_TXT)
    with open(os.path.join(folder, "b.txt"), "wb") as f:
        f.write(B_TXT)
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_ACCESSIBILITY="1", LC_ALL="C.UTF-8")
    command = [os.path.join(build, "orvanta"), folder]
    program = subprocess.Popen(command, env=env)
    starts = 1
    try:
        time.sleep(1)
        desktop = pyatspi.Registry.getDesktop(0)

        def app():
            nonlocal program, starts
            # A window that ended before reaching the bus is started once more (a display
            # that could not be opened at that moment is the test machine's, not the
            # window's), and the test fails at once the second time, not after the wait.
            if program.poll() is not None:
                if starts == 2:
                    raise SystemExit(f"FAIL: the window ended with {program.returncode} "
                                     "before reaching the AT-SPI bus, twice")
                print(f"the window ended with {program.returncode}; started again")
                starts += 1
                time.sleep(1)
                program = subprocess.Popen(command, env=env)
                return None
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name.lower() == "orvanta":
                    return child
            return None

        application = wait_for("application Orvanta on the AT-SPI bus", app)

        def find(role, name, root=None):
            return pyatspi.findDescendant(root or application,
                                          lambda a: a.getRole() == role and a.name == name)

        search_box = wait_for("'Search For' box", lambda: find(pyatspi.ROLE_TEXT, "Search For"))
        search_box.queryEditableText().setTextContents("needle")
        find(pyatspi.ROLE_PUSH_BUTTON, "Search").queryAction().doAction(0)
        results = wait_for("'Results' table", lambda: find(pyatspi.ROLE_TABLE, "Results"))
        table = results.queryTable()
        wait_for("two result rows", lambda: table.nRows == 2)
        path = table.getAccessibleAt(0, 1).name
        table.addRowSelection(0)

        def dump(acc, depth=0, limit=6):
            if acc is None or depth > limit:
                return
            print("  " * depth + f"{acc.getRoleName()} {acc.name!r} ({acc.childCount})")
            for i in range(min(acc.childCount, 12)):
                dump(acc.getChildAtIndex(i), depth + 1, limit)

        # The counters: their numbers reach the bus in their names, and each is labelled by
        # its caption.
        for name, caption in (("Total Files", "Total Files :"), ("Current File", "Current File :")):
            if os.environ.get('ORVANTA_ATSPI_DUMP'):
                dump(application, limit=9)
            counter = wait_for(f"counter {name}", lambda: pyatspi.findDescendant(
                application, lambda a: a.name is not None and a.name.startswith(name + ": ")))
            labels = [r.getTarget(0).name for r in counter.getRelationSet()
                      if r.getRelationType() == pyatspi.RELATION_LABELLED_BY]
            print(f"counter: {counter.name!r}, labelled by {labels!r}")
            if counter.name != name + ": 0" or labels != [caption]:
                print(f"FAIL: counter {name}")
                return 1

        # Search Options > Regular Expression: a menu item that can be checked, off at the start,
        # checked once pressed (and pressed again, so the rest runs as it would without it).
        option = pyatspi.findDescendant(
            application, lambda a: a.getRole() in (pyatspi.ROLE_MENU_ITEM,
                                                   pyatspi.ROLE_CHECK_MENU_ITEM)
            and a.name == "Regular Expression")
        if option is None:
            raise SystemExit("FAIL: no menu item 'Regular Expression' under Search Options")

        def checked():
            return option.getState().contains(pyatspi.STATE_CHECKED)

        print(f"option: {option.name!r} ({option.getRoleName()}), states "
              f"{[pyatspi.stateToString(x) for x in option.getState().getStates()]}")
        if checked():
            print("FAIL: Regular Expression is checked at the start")
            return 1
        option.queryAction().doAction(0)
        wait_for("Regular Expression checked", checked, 20)
        option.queryAction().doAction(0)
        wait_for("Regular Expression unchecked", lambda: not checked(), 20)

        if os.environ.get("ORVANTA_ATSPI_DUMP"):
            dump(application)
        item = pyatspi.findDescendant(
            application,
            lambda a: a.getRole() == pyatspi.ROLE_MENU_ITEM and a.name == "Show Matches")
        if item is None:
            raise SystemExit("FAIL: no menu item 'Show Matches' under Actions")
        item.queryAction().doAction(0)

        def matches_window():
            for i in range(application.childCount):
                child = application.getChildAtIndex(i)
                if child is not None and child.name == path:
                    return child
            return None

        window = wait_for(f"window named {path}", matches_window)
        lines = wait_for("'Matching lines' list",
                         lambda: pyatspi.findDescendant(window,
                                                        lambda a: a.name == "Matching lines"))
        read = []
        for i in range(lines.childCount):
            child = lines.getChildAtIndex(i)
            if child is not None and child.getRole() == pyatspi.ROLE_LIST_ITEM:
                read.append(child.name)
        print(f"window: {window.name} ({window.getRoleName()})")
        if window.getRole() != pyatspi.ROLE_FRAME:
            print("FAIL: the matches window is no frame")
            return 1
        print(f"list: {lines.name} ({lines.getRoleName()}), {len(read)} items")
        for name in read:
            print(f"  {name!r}")
        expected = EXPECTED[os.path.basename(path)]
        if read != expected:
            print(f"FAIL: expected {expected!r}")
            return 1
        print("ok")
        return 0
    finally:
        program.kill()
        program.wait()
        os.killpg(bus.pid, 9)
        bus.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    build_dir = sys.argv[1] if len(sys.argv) > 1 else "build"
    if os.environ.get("ORVANTA_ATSPI_INNER"):
        sys.exit(inner(build_dir))
    sys.exit(outer(build_dir))
