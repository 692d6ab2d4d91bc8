#!/usr/bin/python3
"""The desktop program read the way a screen reader reads it.

Starts a virtual X server and the accessibility bus, starts the unchanged
program, scans DOMAIN with the keyboard alone (typed into the focused domain
field, Return), and reads the results through the AT-SPI tree: the list named
"Results", every item's name, role, state and actions. The entries read must
make exactly the text EXPECTED holds (quorvane-cli's text output for DOMAIN);
headers must say expanded or collapsed as their arrow shows; every row must
offer "Copy". Then Tab moves into the list (the focus announced by an event,
as a screen reader hears it), Space folds the header there and the tree shows
it collapsed and its entries gone, and Space again unfolds it. The tools
view's pictures (the delegation of Zone Health, the SPF include tree, the
chain of trust of DNSSEC Validation) read as lists named by their titles,
described in words, whose items are their nodes with their states.

    desktop_screen_reader.py PROGRAM EXPECTED DOMAIN WORKDIR

Runs inside the DNS world's namespace (the program's built-in servers are
only answered there) and inside a private D-Bus session (dbus-run-session),
whose accessibility bus it starts. Needs Xvfb, xdotool, dbus-send,
at-spi2-core and python3-pyatspi; a missing one is a failure. Prints PASS or
FAIL lines; exit status 0 passed, 1 failed.

Python: the Debian interpreter, where python3-pyatspi installs its module.
"""

import difflib
import os
import select
import signal
import subprocess
import sys
import time

HEADER_ARROWS = {"\u25BC": False, "\u25B6": True}  # arrow: folded
COPY = "Copy"


class Failure(Exception):
    pass


def wait_for(what, probe, seconds, pump=None):
    """Polls probe() until it returns something true; fails after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        if pump:
            pump()
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


def run(args, seconds=10):
    try:
        return subprocess.run(args, capture_output=True, text=True, timeout=seconds, check=True)
    except FileNotFoundError:
        raise Failure(f"{args[0]} is missing (scripts/setup-deps.sh installs it)")
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(args)} did not end within {seconds} s")
    except subprocess.CalledProcessError as e:
        raise Failure(f"{' '.join(args)} failed ({e.returncode}): {e.stderr.strip()}")


def start_xvfb(log):
    """A virtual X server on the first free display; returns (process, display)."""
    read_end, write_end = os.pipe()
    try:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1100x800x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=log, stderr=log)
    except FileNotFoundError:
        raise Failure("Xvfb is missing (package xvfb; scripts/setup-deps.sh installs it)")
    finally:
        os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([read_end], [], [], left)[0]:
            xvfb.kill()
            raise Failure("Xvfb did not start within 15 s")
        chunk = os.read(read_end, 16)
        if not chunk:
            raise Failure("Xvfb ended at start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Reader:
    """What a screen reader does: walks the tree, reads names, states, actions."""

    def __init__(self, pyatspi, glib):
        self.pyatspi = pyatspi
        self.context = glib.MainContext.default()
        self.focus_events = []
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        if event.detail1 == 1:
            try:
                self.focus_events.append((event.source.getRoleName(), event.source.name))
            except Exception:  # the object may be gone by the time it is read
                pass

    def pump(self):
        """Delivers the events that arrived, as a screen reader's main loop does."""
        while self.context.iteration(False):
            pass

    def application(self, pid):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went away meanwhile
                continue
        return None

    def find(self, root, role, name=None, contains=None):
        """The first object of role (and name) under root, depth first."""
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if node.getRole() == role and (name is None or node.name == name) and (
                    contains is None or contains in node.name):
                return node
            if node.getRole() == self.pyatspi.ROLE_LIST:
                continue  # the results list's items are read on their own
            stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))
        return None

    def states(self, node):
        state = node.getState()
        p = self.pyatspi
        return {name for name, s in (("focused", p.STATE_FOCUSED), ("sensitive", p.STATE_SENSITIVE),
                                     ("expandable", p.STATE_EXPANDABLE), ("expanded", p.STATE_EXPANDED),
                                     ("collapsed", p.STATE_COLLAPSED)) if state.contains(s)}

    def actions(self, node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def items(self, results):
        """Every child of the list: (name, role, states, actions)."""
        out = []
        for i in range(results.childCount):
            child = results.getChildAtIndex(i)
            if child is None:
                raise Failure(f"item {i} of {results.childCount} of the results list is missing")
            out.append((child.name, child.getRoleName(), self.states(child), self.actions(child)))
        return out


def text_of(items):
    """The results as quorvane-cli's text output writes them, made from the
    items read: a header "▼ KEY Records" gives "KEY Records:", each row "  "
    and its name, "(none)" nothing, and a blank line ends each section.
    Items a screen reader would read differently from what they are fail."""
    lines = []
    problems = []
    in_section = False
    for at, (name, role, states, actions) in enumerate(items):
        where = f"item {at} {name!r}"
        if role != "list item":
            problems.append(f"{where}: role {role!r}, not 'list item'")
        if "expandable" in states:
            arrow, _, rest = name.partition(" ")
            if arrow not in HEADER_ARROWS or not rest.endswith(" Records"):
                problems.append(f"{where}: a header not named '\u25BC KEY Records'")
                continue
            folded = HEADER_ARROWS[arrow]
            if ("collapsed" in states) != folded or ("expanded" in states) == folded:
                problems.append(f"{where}: shows {'folded' if folded else 'unfolded'} but says "
                                f"{sorted(states & {'expanded', 'collapsed'})}")
            if in_section:
                lines.append("")
            lines.append(rest + ":")
            in_section = True
        elif COPY in actions:
            if not in_section:
                problems.append(f"{where}: a row before any header")
            lines.append("  " + name)
        elif name == "(none)":
            if not lines or not lines[-1].endswith(" Records:"):
                problems.append(f"{where}: '(none)' under a section with entries")
        else:
            problems.append(f"{where}: neither header, row nor '(none)' (actions {actions}); "
                            "a failed scan's line?")
    if in_section:
        lines.append("")
    return "\n".join(lines), problems


def read_picture(reader, window, title, words, state=None):
    """A picture of the tools view, read as a screen reader reads it: a list
    named by the picture's title (state: the one it ends with), described by
    the whole picture in words, whose items are its nodes, each named with
    its state (one of words) and reason."""
    pyatspi = reader.pyatspi
    picture = wait_for(f"the picture {title!r}",
                       lambda: reader.find(window, pyatspi.ROLE_LIST, contains=title), 60)
    if state and not picture.name.endswith(": " + state):
        raise Failure(f"the picture is named {picture.name!r}, not ending in ': {state}'")
    if not picture.description.startswith(picture.name):
        raise Failure(f"the picture {picture.name!r} is described as {picture.description[:200]!r}")
    names = [picture.getChildAtIndex(i).name for i in range(picture.childCount)]
    if not names or not all(names):
        raise Failure(f"the picture {picture.name!r} reads nodes {names}")
    if not any(word in name for name in names for word in words):
        raise Failure(f"no node of {picture.name!r} reads a state of {words}: {names}")
    print(f"PASS desktop-screen-reader-picture ({picture.name!r}: {len(names)} nodes, "
          f"the first {names[0]!r})")


def check(program, expected_path, domain, work, verdict=None):
    with open(expected_path, encoding="utf-8") as f:
        expected = f.read()
    log = open(os.path.join(work, "screen-reader.log"), "w")
    xvfb = program_process = None
    try:
        xvfb, display = start_xvfb(log)
        os.environ["DISPLAY"] = display
        # The accessibility bus first: the program looks for it once, at start.
        run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"])
        try:
            import pyatspi
            from gi.repository import GLib
        except ImportError as e:
            raise Failure(f"no pyatspi ({e}); package python3-pyatspi")
        reader = Reader(pyatspi, GLib)

        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program_process = subprocess.Popen([program], env=env, stdout=log, stderr=log,
                                           stdin=subprocess.DEVNULL)
        app = wait_for("the program in the accessibility tree",
                       lambda: reader.application(program_process.pid), 30)
        window = wait_for("the main window", lambda: reader.find(
            app, pyatspi.ROLE_FRAME, "Quorvane Analysis Tool"), 20)
        domain_field = reader.find(window, pyatspi.ROLE_TEXT, "Domain")
        scan_button = reader.find(window, pyatspi.ROLE_PUSH_BUTTON, "Deep Scan")
        results = reader.find(window, pyatspi.ROLE_LIST, "Results")
        for node, what in ((domain_field, "text 'Domain'"), (scan_button, "push button 'Deep Scan'"),
                           (results, "list 'Results'")):
            if node is None:
                raise Failure(f"no {what} in the tree")

        # The keyboard goes to the window (no window manager gives it), then
        # to the domain field, which has the focus at start.
        x_window = run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                        str(program_process.pid), "--name", "^Quorvane Analysis Tool$"],
                       20).stdout.split()[0]
        run(["xdotool", "windowfocus", "--sync", x_window])
        wait_for("the focus in the domain field",
                 lambda: "focused" in reader.states(domain_field), 10)
        run(["xdotool", "type", "--delay", "20", domain])
        wait_for(f"'{domain}' in the domain field",
                 lambda: domain_field.queryText().getText(0, -1) == domain, 10)
        run(["xdotool", "key", "Return"])

        def scan_done():
            footer = reader.find(window, pyatspi.ROLE_LABEL, contains="Last scan: ")
            return (footer is not None and "sensitive" in reader.states(scan_button)
                    and results.childCount > 0)

        wait_for("the scan's end (footer 'Last scan:', 'Deep Scan' enabled)", scan_done, 60)
        items = reader.items(results)
        read, problems = text_of(items)
        if problems:
            raise Failure("items read wrongly:\n  " + "\n  ".join(problems))
        if not any("expandable" in s for _, _, s, _ in items) or \
                not any(COPY in a for _, _, _, a in items):
            raise Failure(f"no header or no row read: {[n for n, _, _, _ in items]}")
        read = read.rstrip("\n")
        if read != expected.rstrip("\n"):
            diff = difflib.unified_diff(expected.rstrip("\n").split("\n"), read.split("\n"),
                                        "quorvane-cli", "screen reader", lineterm="")
            raise Failure("the results read differ from quorvane-cli's:\n" + "\n".join(diff))
        print(f"PASS desktop-screen-reader-read ({len(items)} items of '{domain}')")

        # Tab into the list: the focus lands on an item and is announced.
        reader.pump()
        reader.focus_events.clear()

        def settle():
            # The focus a screen reader reads is the last one announced.
            for _ in range(6):
                time.sleep(0.05)
                reader.pump()
            return reader.focus_events[-1] if reader.focus_events else None

        for _ in range(8):
            run(["xdotool", "key", "Tab"])
            last = settle()
            if last and (last[0] == "list item" or last == ("list", "Results")):
                break
        else:
            raise Failure(f"Tab never reached the results; the focus went to {reader.focus_events}")
        # The item's announcement follows the list's (a busy machine may take
        # a while), and nothing comes after it.
        def item_last():
            return reader.focus_events[-1][0] == "list item"

        try:
            wait_for("the current item announced", item_last, 5, reader.pump)
        except Failure:
            pass
        settle()
        if not item_last():
            raise Failure("Tab into the results announces the list last, not its current item: "
                          f"a screen reader reads {reader.focus_events[-1]}; "
                          f"announced {reader.focus_events}")
        focused_name = reader.focus_events[-1][1]
        names = [n for n, _, _, _ in items]
        if focused_name not in names:
            raise Failure(f"the focus announced {focused_name!r}, no item of the list")
        at = names.index(focused_name)
        if "expandable" not in items[at][2]:
            raise Failure(f"Tab reached {focused_name!r}, not a header (the first item)")
        if "focused" not in reader.states(results.getChildAtIndex(at)):
            raise Failure(f"{focused_name!r} was announced but does not say focused")

        # Space folds the header: the tree shows it collapsed, its entries gone.
        section_end = next((i for i in range(at + 1, len(items)) if "expandable" in items[i][2]),
                           len(items))
        folded_names = names[:at] + ["\u25B6" + focused_name[1:]] + names[section_end:]
        run(["xdotool", "key", "space"])
        after = wait_for("the header folded in the tree", lambda: (
            lambda now: now if [n for n, _, _, _ in now] == folded_names else None)(
                reader.items(results)), 10)
        if not {"collapsed", "focused"} <= after[at][2] or "expanded" in after[at][2]:
            raise Failure(f"the folded header says {sorted(after[at][2])}")
        run(["xdotool", "key", "space"])
        wait_for("the header unfolded in the tree",
                 lambda: [n for n, _, _, _ in reader.items(results)] == names, 10)
        if "expanded" not in reader.states(results.getChildAtIndex(at)):
            raise Failure("the unfolded header does not say expanded")
        print(f"PASS desktop-screen-reader-fold ('{focused_name}' folded and unfolded by keyboard)")

        # A group heading of the navigation: a button read as expandable and
        # expanded, folded and unfolded again through its toggle action.
        heading = reader.find(window, pyatspi.ROLE_PUSH_BUTTON, "DNS")
        if heading is None:
            raise Failure("no group heading 'DNS' in the tree")
        if not {"expandable", "expanded"} <= reader.states(heading):
            raise Failure(f"the heading 'DNS' says {sorted(reader.states(heading))}")
        names = reader.actions(heading)
        toggle = next((i for i, n in enumerate(names) if n.lower() == "toggle"), None)
        if toggle is None:
            raise Failure(f"the heading 'DNS' offers no toggle action ({names})")
        for state in ("collapsed", "expanded"):
            heading.queryAction().doAction(toggle)
            wait_for(f"the heading 'DNS' {state}",
                     lambda: state in reader.states(heading), 10)
        print("PASS desktop-screen-reader-groups (the DNS group folded and unfolded)")

        # Zone Health's table: each row's check, grade and finding read as
        # cells, the check's cell expandable and closed.
        button = reader.find(window, pyatspi.ROLE_PUSH_BUTTON, "Zone Health")
        if button is None:
            raise Failure("no push button 'Zone Health' in the tree")
        button.queryAction().doAction(0)

        def findings_table():
            for role in (pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE):
                node = reader.find(window, role, "Findings")
                if node is not None and node.queryTable().nRows > 0:
                    return node
            return None

        table = wait_for("the Zone Health table", findings_table, 60).queryTable()
        grades = {"PASS", "WARN", "FAIL", "INFO", "ERROR"}
        for row in range(table.nRows):
            check_cell, grade_cell, finding_cell = (table.getAccessibleAt(row, c) for c in range(3))
            if not check_cell.name or grade_cell.name not in grades or not finding_cell.name:
                raise Failure(f"row {row} reads {check_cell.name!r}, {grade_cell.name!r}, "
                              f"{finding_cell.name!r}")
            states = reader.states(check_cell)
            if "expandable" not in states or "expanded" in states:
                raise Failure(f"row {row}'s check says {sorted(states)}")
        print(f"PASS desktop-screen-reader-table ({table.nRows} rows of Zone Health)")
        read_picture(reader, window, "Delegation of " + domain, ("PASS", "WARN", "FAIL"))

        # The SPF include walk's tree, read as its list of records.
        button = reader.find(window, pyatspi.ROLE_PUSH_BUTTON, "SPF Deep Analysis")
        if button is None:
            raise Failure("no push button 'SPF Deep Analysis' in the tree")
        button.queryAction().doAction(0)
        read_picture(reader, window, "SPF include tree for " + domain, ("lookup", "error"))

        if verdict:
            # "DNSSEC Validation" pressed as assistive technology presses it;
            # the report's last line, read from the tools view, is the verdict.
            button = reader.find(window, pyatspi.ROLE_PUSH_BUTTON, "DNSSEC Validation")
            if button is None:
                raise Failure("no push button 'DNSSEC Validation' in the tree")
            action = button.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            if not names:
                raise Failure("'DNSSEC Validation' offers no action")
            action.doAction(0)
            wait_for(f"the verdict {verdict!r} in the tools view",
                     lambda: reader.find(window, pyatspi.ROLE_LABEL, verdict), 60)
            print(f"PASS desktop-screen-reader-dnssec-validation ({verdict})")
            state = verdict.split(":", 1)[0].lower()
            read_picture(reader, window, "Chain of trust for ", (state,), state)
        return True
    finally:
        stop(program_process)
        stop(xvfb)
        log.close()


def main():
    if len(sys.argv) not in (5, 6):
        print("usage: desktop_screen_reader.py PROGRAM EXPECTED DOMAIN WORKDIR [VERDICT]",
              file=sys.stderr)
        return 1
    try:
        check(*sys.argv[1:])
        return 0
    except Failure as e:
        print(f"FAIL desktop-screen-reader: {e}")
        try:
            with open(os.path.join(sys.argv[4], "screen-reader.log"), encoding="utf-8",
                      errors="replace") as f:
                tail = f.read()[-3000:]
            if tail:
                print("--- program and X server output ---\n" + tail)
        except OSError:
            pass
        return 1


if __name__ == "__main__":
    sys.exit(main())
