"""What the account tests share: the user store's accounts, the login
window, and typing into the account dialogs."""
import os

import lunoq_e2e as e2e

DEFAULT_PASSWORD = "731950"  # the built-in administrator's, as shipped
ACCOUNTS_KEY = "Software\\Marvane"
WRONG = "Please check the user name and password"
LOGIN, EXIT, ADD_USER, PASSWORD_CHANGED = 1, 2, 7, 80


def accounts(session):
    """{user: stored bytes} of the user store's account values."""
    return {name: data for key, name, _, data in e2e.read_registry(session.registry_path)
            if key.strip("\\").lower() == ACCOUNTS_KEY.lower() and name}


def written_files(folder):
    """The files below folder that the program wrote (not the links to the build's)."""
    for d, dirs, names in os.walk(folder):
        dirs[:] = [n for n in dirs if not os.path.islink(os.path.join(d, n))]
        for n in names:
            path = os.path.join(d, n)
            if not os.path.islink(path) and os.path.isfile(path):
                yield path


def login_dialog(session):
    """The login: a window holding a user-name box and a password edit, and no main window."""
    def found(w):
        return session.find_all("password text", within=w) and session.find_all("push button", "Cancel", within=w)
    return session.wait_window(lambda w: session.name(w) != "PentarPlayer" and found(w), e2e.START_TIMEOUT)


def fill(session, dialog, texts):
    """Types texts into the dialog's edits in reading order (name, then the password edits)."""
    import pyatspi
    edits = [e for e in session.find_all(None, within=dialog) if session.role(e) in ("text", "password text")
             and session.has_state(e, pyatspi.STATE_ENABLED) and session.has_state(e, pyatspi.STATE_EDITABLE)]
    edits.sort(key=lambda e: (session.extents(e)[1], session.extents(e)[0]))
    if len(edits) != len(texts):
        raise e2e.E2EError("%d edits for %d texts: %s" % (len(edits), len(texts), [session.name(e) for e in edits]))
    for edit, text in zip(edits, texts):
        session.type_into(edit, text)


def answer_message(session, text, button="OK"):
    """Answers the message box showing text."""
    box = session.wait_window(lambda w: session.find_all(None, text, within=w))
    session.press(button, within=box)
    session.wait_gone(box)
