"""What the file-side tests share: a session whose Player.ini gets keys the
shipped file does not have, the rows of the program's operation log, the
folder chooser, and the file page's lists with their right-click menus."""
import os
import re
import sqlite3

import lunoq_e2e as e2e


def add_ini_keys(session, section, keys):
    """Adds key=value lines under [section] of the session's Player.ini once
    the session has written it (before the program starts)."""
    prepare = session._prepare_folders

    def prepare_with_keys():
        prepare()
        with open(session.ini_path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        lines = "".join("%s=%s\n" % (k, v) for k, v in keys.items())
        text, count = re.subn(r"(?m)^\[%s\]\n" % re.escape(section), lambda m: m.group(0) + lines, text, count=1)
        if not count:
            text += "\n[%s]\n%s" % (section, lines)
        with open(session.ini_path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)

    session._prepare_folders = prepare_with_keys


def operation_rows(session):
    """(username, operation, description) of every row of the session's data.db."""
    # (under ~/.config: glob's "**" passes over hidden folders)
    paths = [os.path.join(d, "data.db") for d, _, files in os.walk(session.home) if "data.db" in files]
    if not paths:
        return []
    db = sqlite3.connect("file:%s?mode=ro" % paths[0], uri=True)
    try:
        return [(u or "", op, d or "") for u, op, d in db.execute(
            "SELECT username, operation, description FROM userlog ORDER BY id")]
    finally:
        db.close()


def group_names(session, tree):
    return sorted(session.name(g) for g in session.find_all("table cell", re.compile(r"^Group\d+$"), within=tree))


def choose_folder(session, folder, screenshot=None):
    """Answers the folder chooser with a folder (its path put into its name
    edit); with screenshot, the chooser is written first."""
    dialog = session.wait_window(lambda w: session.role(w) in ("dialog", "file chooser")
                                 and session.find_all("push button", "Choose", within=w))
    edit = session.find("text", within=dialog)
    session.set_text(edit, folder)
    if screenshot:
        session.screenshot(screenshot)
    session.press("Choose", within=dialog)
    session.wait_gone(dialog)


# The top bar's right-click menu, in its order.
TOP_MENU = ("Find files", "User management", "Change password", "About LunoqPlayer")


def choose_top_menu(session, main, entry, screenshot=None):
    """Chooses an entry of the top bar's right-click menu (a right-click on
    the bar between its page buttons and its window buttons; the menu keeps
    out of the tree, so its entries are chosen with the keyboard); with
    screenshot, the screen with the entry highlighted is written first."""
    settings = session.extents(session.find("push button", "Settings", within=main))
    about = session.extents(session.find("push button", "About", within=main))
    x, y = (settings[0] + settings[2] + about[0]) // 2, settings[1] + settings[3] // 2
    session.click_at(x, y, button=3)
    session.wait_popup(x + 4, y + 4)
    session.key(*["Down"] * (TOP_MENU.index(entry) + 1))
    if screenshot:
        session.screenshot(screenshot)
    session.key("Return")


# The file list's menus, in their order: a file row's and a group row's.
FILE_MENU = ("Show in folder", "Play", "Play Group", "Export frame times", "Copy to folder...", "Merge files", "Convert")
GROUP_MENU = ("Show in folder", "Play", "Copy to folder...", "Merge files", "Convert")


def list_rows(session, main, columns):
    """The cells of the shown list view (Files: 8 columns, Groups: 6), a
    list a row (the cells beyond the view's width are in the tree too, not
    showing)."""
    table = session.find("table", re.compile(r"^#"), within=main)
    cells = session.find_all("table cell", within=table, showing_only=False)
    return [cells[i:i + columns] for i in range(0, len(cells) - len(cells) % columns, columns)]


def file_rows(session, main):
    """The Files view's rows: [(first cell, channel, path)]."""
    rows = [(r[0], session.name(r[3]), session.name(r[7])) for r in list_rows(session, main, 8)]
    return [r for r in rows if r[2]]


def group_rows(session, main):
    """The Groups view's rows: [(first cell, begin time)]."""
    rows = [(r[0], session.name(r[2])) for r in list_rows(session, main, 6)]
    return [r for r in rows if r[1]]


def choose_menu(session, cell, menu, entry, select=True):
    """A right-click on a list's cell and the menu's entry chosen with the
    keyboard; with select, a click chooses the cell's row alone first
    (without, the right-click keeps a selection that holds the row)."""
    x, y, w, h = session.extents(cell)
    if select:
        session.click(cell)
    session.click_at(x + w // 2, y + h // 2, button=3)
    session.wait_popup(x + w // 2 + 4, y + h // 2 + 4)
    session.key(*["Down"] * (menu.index(entry) + 1))
    session.key("Return")
