"""End-to-end driver for LunoqPlayer: the program a user starts, driven through
its accessibility tree.

A `Session` starts, each on its own: an Xvfb (the server picks a free display
number itself, so test programs never share one), a D-Bus session bus, the
AT-SPI bus (at-spi-bus-launcher, which activates the registry), and
LunoqPlayer from a program folder of its own (links to the build's program
folder, its own Player.ini, LOG.INI and Log/) with its own HOME, XDG folders
and a recorder folder written by lunoq-datgen. It finds the program in the
AT-SPI tree and offers the helpers a test needs; leaving the `with` block (or
`close()`) ends everything it started, also when the test failed.

Writing a test (one test program a file, registered in CMakeLists.txt beside
this file; see docs/E2E.md):

    import unittest
    import lunoq_e2e as e2e

    class SettingsTest(unittest.TestCase):
        def test_settings_open_and_close(self):
            with e2e.Session("settings") as s:
                s.wait_main_window()
                s.press("Settings")                    # a button by its accessible name
                dialog = s.wait_window("Settings")     # a window by its title
                s.screenshot("settings-dialog.png")   # the whole screen, into the output folder
                s.press("OK", within=dialog)
                s.wait_gone(dialog)

    if __name__ == "__main__":
        e2e.main()

Waits are bounded by the condition they wait for (`wait_for`, and every
`find`/`wait_*` with its `timeout`): never sleep to let the program catch up.

Environment: LUNOQ_BUILD_BIN, the build's program folder (CTest sets it; else
build/bin of the source tree); LUNOQ_E2E_OUT, the folder for screenshots and
the kept logs (CTest sets it; else the current folder); LUNOQ_E2E_KEEP=1 keeps
the session's temporary folder. The parent's DISPLAY is never used.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
BUILD_BIN = os.path.abspath(os.environ.get("LUNOQ_BUILD_BIN", os.path.join(SOURCE_DIR, "build", "bin")))
OUT_DIR = os.path.abspath(os.environ.get("LUNOQ_E2E_OUT", os.getcwd()))

# Generous: the sanitized build on a loaded machine starts in tens of seconds.
START_TIMEOUT = 240.0
DEFAULT_TIMEOUT = 60.0
# How long one call into the program's accessibility tree waits for its answer.
CALL_TIMEOUT = 60.0
SCREEN = (1920, 1080)

# What a program folder of the build holds that each session writes itself.
_OWN_FILES = {"Log", "Player.ini", "LOG.INI", "data.db", "Mdump"}


class E2EError(AssertionError):
    """A wait that ran out or an object that is not there: the test fails."""


def wait_for(condition, timeout=DEFAULT_TIMEOUT, what="the condition", interval=0.1):
    """Calls condition() until it gives a true value, which is returned; fails
    after timeout seconds with `what` in the message."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise E2EError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def bounding_box(extents):
    """The smallest (x, y, w, h) holding every (x, y, w, h) given."""
    left = min(e[0] for e in extents)
    top = min(e[1] for e in extents)
    right = max(e[0] + e[2] for e in extents)
    bottom = max(e[1] + e[3] for e in extents)
    return left, top, right - left, bottom - top


def set_ini_key(text, key, value):
    """The profile text with key=value replaced where the key stands (every section)."""
    return re.sub(r"(?m)^(%s)=.*$" % re.escape(key), lambda m: "%s=%s" % (m.group(1), value), text)


def read_ini_key(path, key):
    """The first value of key in a profile file (None when missing)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.split("=", 1)[0].strip() == key and "=" in line:
                return line.split("=", 1)[1].strip()
    return None


REGISTRY_HEADER = "LUNOQ-REGISTRY 1"


def _unescape_registry(text):
    return re.sub(rb"%([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), text.encode()).decode("utf-8")


def _escape_registry(text):
    return "".join("%%%02X" % b if b < 0x20 or b == 0x7F or b == 0x25 else chr(b)
                   for b in text.encode("utf-8")).encode("latin-1").decode("utf-8")


def read_registry(path):
    """The values of the program's registry file: [(key, name, type, bytes)]
    ([] when there is none)."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines[0] != REGISTRY_HEADER:
        raise E2EError("%s is no registry file" % path)
    values = []
    for line in lines[1:]:
        parts = line.split("\t")
        if parts[0] == "V" and len(parts) == 5:
            values.append((_unescape_registry(parts[1]), _unescape_registry(parts[2]), int(parts[3]),
                           bytes.fromhex(parts[4])))
    return values


def write_registry_value(path, key, name, kind, data):
    """Sets one value in the program's registry file (made when missing), as
    a user who edited it would: the key's other values stay."""
    lines = [REGISTRY_HEADER]
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            lines = [l for l in f.read().split("\n") if l]
    fold = lambda t: t.strip("\\").lower()
    lines = [l for l in lines if not (l.startswith("V\t") and fold(_unescape_registry(l.split("\t")[1])) == fold(key)
                                      and _unescape_registry(l.split("\t")[2]).lower() == name.lower())]
    lines.append("V\t%s\t%s\t%d\t%s" % (_escape_registry(key), _escape_registry(name), kind, data.hex()))
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, 0o600)


class Image:
    """A screenshot: width, height and rows of RGB bytes."""

    def __init__(self, width, height, rgb, origin=(0, 0)):
        self.width, self.height, self.rgb, self.origin = width, height, rgb, origin

    def pixel(self, x, y):
        """(r, g, b) at (x, y) of this image."""
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, w, h):
        x, y = max(0, x), max(0, y)
        w, h = min(w, self.width - x), min(h, self.height - y)
        rows = [self.rgb[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h)]
        return Image(w, h, b"".join(rows), (self.origin[0] + x, self.origin[1] + y))

    def colours(self, step=4):
        """The set of colours sampled every `step` pixels."""
        return {self.pixel(x, y) for y in range(0, self.height, step) for x in range(0, self.width, step)}

    def diff_share(self, other, step=2):
        """Share of sampled pixels that differ from another image of the same size (1 when sizes differ)."""
        if (self.width, self.height) != (other.width, other.height):
            return 1.0
        changed = total = 0
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                total += 1
                changed += self.pixel(x, y) != other.pixel(x, y)
        return changed / total if total else 0.0

    def mirrored(self):
        """The image flipped left to right."""
        rows = []
        for r in range(self.height):
            row = self.rgb[r * self.width * 3:(r + 1) * self.width * 3]
            rows.append(b"".join(row[i:i + 3] for i in range(len(row) - 3, -1, -3)))
        return Image(self.width, self.height, b"".join(rows), self.origin)

    def mean_difference(self, other, step=2):
        """Mean absolute difference of the sampled channels from another image of the same size (255 when sizes differ)."""
        if (self.width, self.height) != (other.width, other.height):
            return 255.0
        total = count = 0
        for y in range(0, self.height, step):
            for x in range(0, self.width, step):
                a, b = self.pixel(x, y), other.pixel(x, y)
                total += abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2])
                count += 3
        return total / count if count else 0.0

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[r * self.width * 3:(r + 1) * self.width * 3] for r in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))
        return path


class Session:
    """One LunoqPlayer with its own X server, session bus and AT-SPI bus.

    name: used for the temporary folder and the kept output.
    files, channels, seconds: the recorder folder lunoq-datgen writes (files
      .dat files of `channels` channels, `seconds` long each; None: no folder).
    ini: Player.ini keys to set {key: value}.
    args: the program's arguments; None: the recorder folder.
    env: variables added to the program's environment {name: value}.
    """

    def __init__(self, name, files=8, channels=4, seconds=10, ini=None, args=None, datgen_args=(), env=None):
        self.label = name
        self._procs = []  # (label, Popen) in start order; ended in reverse
        self.root = tempfile.mkdtemp(prefix="lunoq-e2e-%s-" % name)
        self.program = os.path.join(self.root, "bin")
        self.home = os.path.join(self.root, "home")
        self.recordings = os.path.join(self.root, "rec") if files else None
        self.output = os.path.join(self.root, "output.txt")
        self._files, self._channels, self._seconds = files, channels, seconds
        self._ini, self._args, self._datgen_args = dict(ini or {}), args, list(datgen_args)
        self._extra_env = dict(env or {})
        self.player = None
        self.display = None
        self._x = None
        self._watchers = []  # the connections of watch_window_manager_requests
        self._app = None
        self.env = {}

    # -- start and stop -----------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, tb):
        self.close(failed=kind is not None)
        return False

    def start(self):
        self._prepare_folders()
        self._start_x()
        self._start_buses()
        self._start_player()
        return self

    def _prepare_folders(self):
        if not os.path.isfile(os.path.join(BUILD_BIN, "LunoqPlayer")):
            raise E2EError("no LunoqPlayer in %s (set LUNOQ_BUILD_BIN)" % BUILD_BIN)
        runtime = os.path.join(self.root, "run")
        for d in (self.program, os.path.join(self.home, ".config"), os.path.join(self.home, ".local", "share"),
                  os.path.join(self.home, ".cache"), runtime, os.path.join(self.root, "tmp")):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        for entry in os.listdir(BUILD_BIN):
            if entry not in _OWN_FILES:
                os.symlink(os.path.join(BUILD_BIN, entry), os.path.join(self.program, entry))
        with open(os.path.join(BUILD_BIN, "Player.ini"), encoding="utf-8", errors="surrogateescape") as f:
            ini = f.read()
        for key, value in self._ini.items():
            ini = set_ini_key(ini, key, value)
        with open(self.ini_path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(ini)
        with open(os.path.join(self.program, "LOG.INI"), "w") as f:
            f.write("[LOG]\nLEVEL=1\nSIZE=50\n")
        if self.recordings:
            cmd = [os.path.join(BUILD_BIN, "lunoq-datgen"), "--folder", self.recordings, "--files", str(self._files),
                   "--channels", str(self._channels), "--seconds", str(self._seconds)] + self._datgen_args
            done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), timeout=600)
            if done.returncode != 0:
                raise E2EError("lunoq-datgen failed: %s" % done.stdout.decode(errors="replace")[-2000:])
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": os.environ.get("LANG", "C.UTF-8"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "TMPDIR": os.path.join(self.root, "tmp"),
            "TZ": "UTC",
        }
        if "UBSAN_OPTIONS" in os.environ:
            self.env["UBSAN_OPTIONS"] = os.environ["UBSAN_OPTIONS"]

    def _spawn(self, label, cmd, env, **kw):
        """A child in a process group of its own (so that its own children end with it)."""
        log = open(os.path.join(self.root, label + ".log"), "ab")
        p = subprocess.Popen(cmd, env=env, stdout=kw.pop("stdout", log), stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True, **kw)
        log.close()
        self._procs.append((label, p))
        return p

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        try:
            self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-noreset"],
                        self.env, pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        import select
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or not select.select([read_fd], [], [], deadline - time.monotonic())[0]:
                break
            part = os.read(read_fd, 16)
            if not part:
                break
            number += part
        os.close(read_fd)
        if not number.strip().isdigit():
            raise E2EError("Xvfb did not start (see %s)" % os.path.join(self.root, "xvfb.log"))
        self.display = ":" + number.strip().decode()
        self.env["DISPLAY"] = self.display
        from Xlib import display as xdisplay
        self._x = xdisplay.Display(self.display)

    def _start_buses(self):
        bus_path = os.path.join(self.root, "session-bus")
        self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--nosyslog",
                             "--address=unix:path=" + bus_path], self.env)
        wait_for(lambda: os.path.exists(bus_path), START_TIMEOUT, "the session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus_path
        self._spawn("at-spi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], self.env)

        def address():
            r = subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply=literal",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
            text = r.stdout.decode().strip()
            return text if r.returncode == 0 and text.startswith("unix:") else None

        self.env["AT_SPI_BUS_ADDRESS"] = wait_for(address, START_TIMEOUT, "the AT-SPI bus")
        # This process reads the tree on the same buses (libatspi reads them
        # when it first connects, at the import).
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            os.environ[key] = self.env[key]
        import pyatspi  # (after the environment is set)
        # libatspi gives up on an answer after 0.8 s, and the sanitized program
        # on a loaded machine often takes longer: a call then failed as if
        # the object had no name, action or place. A call waits for its
        # answer instead, bounded like every other wait.
        pyatspi.setTimeout(int(CALL_TIMEOUT * 1000), int(START_TIMEOUT * 1000))

    def _player_env(self):
        env = dict(self.env)
        # Qt finds the AT-SPI bus through the session bus: given the address
        # directly, it connects but never puts its tree on the bus.
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env.update({
            "LUNOQ_PROGRAM_DIR": self.program + "/",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QT_QPA_PLATFORM": "xcb",
            # The map's browser engine keeps out of the tree (GTK's bridge).
            "NO_AT_BRIDGE": "1",
            # The leak checker's pass over the browser engine at exit is not
            # what these tests judge; the address checks stay.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        env.update(self._extra_env)
        return env

    def _start_player(self):
        args = self._args if self._args is not None else ([self.recordings] if self.recordings else [])
        out = open(self.output, "ab")
        self.player = self._spawn("player", [os.path.join(self.program, "LunoqPlayer")] + list(args),
                                  self._player_env(), stdout=out)
        out.close()

    def quit(self, timeout=START_TIMEOUT):
        """Ends the program as a user does (the main window's Close, then OK
        to the question); returns its exit status."""
        main = self.wait_window("PentarPlayer")
        self.press("Close", within=main)
        box = self.wait_window("Exit the player?")
        self.press("OK", within=box)
        return self.wait_exit(timeout)

    def restart(self, args=None, ini=None):
        """Starts LunoqPlayer again on the same desktop, as the same user, once
        the one before has ended (`quit`, or it ended itself): the next start
        finds what the last one wrote. ini: Player.ini keys to set first;
        args: as for the session (None: the session's). One session a test
        program: libatspi reads the buses once, so a second session's tree
        would not be seen, while a restart keeps them."""
        if self.alive():
            raise E2EError("LunoqPlayer still runs: end it before it starts again")
        if ini:
            with open(self.ini_path, encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
            for key, value in ini.items():
                text = set_ini_key(text, key, value)
            with open(self.ini_path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(text)
        if args is not None:
            self._args = args
        self._app = None
        self._start_player()

    def start_again(self, args):
        """Starts LunoqPlayer a second time as the same user on the same
        desktop (while the first runs); returns its process. Its output goes
        to the session's output file too; it is ended with the session."""
        out = open(self.output, "ab")
        p = self._spawn("player-again", [os.path.join(self.program, "LunoqPlayer")] + list(args),
                        self._player_env(), stdout=out)
        out.close()
        return p

    def serve_file_manager(self):
        """Owns the desktop's file manager service (org.freedesktop.FileManager1)
        on the session bus, as a file manager does; each ShowItems call's
        URIs are appended, one a line, to the returned file."""
        calls = os.path.join(self.root, "file-manager-calls.txt")
        ready = calls + ".ready"
        self._spawn("file-manager", [sys.executable, os.path.join(HERE, "fake_file_manager.py"), calls, ready],
                    self.env)
        wait_for(lambda: os.path.exists(ready), START_TIMEOUT, "the file manager service on the session bus")
        return calls

    def close(self, failed=False):
        """Ends the program and everything else the session started, last first."""
        if failed and self._x is not None:
            # What the screen showed when the test failed.
            try:
                path = self.screenshot("e2e-%s-failed.png" % self.label)
                sys.stderr.write("e2e: the screen at the failure is in %s\n" % path)
            except Exception:
                pass
        for watcher in self._watchers:
            try:
                watcher.close()
            except Exception:
                pass
        self._watchers = []
        if self._x is not None:
            try:
                self._x.close()
            except Exception:
                pass
            self._x = None
        for label, p in reversed(self._procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    p.wait()
            else:
                # Children the group left behind (activated services).
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
        self._procs = []
        if failed or os.environ.get("LUNOQ_E2E_KEEP"):
            os.makedirs(OUT_DIR, exist_ok=True)
            kept = os.path.join(OUT_DIR, "e2e-%s-output.txt" % self.label)
            try:
                shutil.copyfile(self.output, kept)
                sys.stderr.write("e2e: the program's output is in %s\n" % kept)
                sys.stderr.write(self.output_tail())
            except OSError:
                pass
            log = os.path.join(OUT_DIR, "e2e-%s-log.txt" % self.label)
            try:
                with open(log, "w", encoding="utf-8") as f:
                    f.writelines(line + "\n" for line in self.log_lines(prefix=""))
                sys.stderr.write("e2e: the program's log is in %s\n" % log)
            except OSError:
                pass
        if os.environ.get("LUNOQ_E2E_KEEP"):
            sys.stderr.write("e2e: kept %s\n" % self.root)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    # -- the program --------------------------------------------------------

    @property
    def ini_path(self):
        return os.path.join(self.program, "Player.ini")

    @property
    def registry_path(self):
        """The user's store of accounts and switches (the program's registry)."""
        return os.path.join(self.home, ".config", "lunoq", "registry")

    @property
    def log_folder(self):
        return os.path.join(self.program, "Log", "LunoqPlayer")

    def alive(self):
        return self.player is not None and self.player.poll() is None

    def output_tail(self, lines=30):
        try:
            with open(self.output, encoding="utf-8", errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def log_lines(self, text=None, prefix="PentarPlayer"):
        """The lines of the program's log files (those whose names start with
        prefix), those holding `text` when given."""
        lines = []
        try:
            names = sorted(n for n in os.listdir(self.log_folder) if n.startswith(prefix))
        except OSError:
            return lines
        for n in names:
            with open(os.path.join(self.log_folder, n), encoding="utf-8", errors="replace") as f:
                lines.extend(l.rstrip("\n") for l in f if text is None or text in l)
        return lines

    def wait_log(self, text, timeout=START_TIMEOUT, count=1):
        """Waits until `count` log lines hold text; returns them."""
        def found():
            self._check_alive()
            lines = self.log_lines(text)
            return lines if len(lines) >= count else None
        return wait_for(found, timeout, "log line %r" % text)

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the program has ended; returns its exit status."""
        wait_for(lambda: self.player.poll() is not None, timeout, "LunoqPlayer to end")
        return self.player.returncode

    def _check_alive(self):
        if not self.alive():
            raise E2EError("LunoqPlayer ended (status %s):\n%s" % (self.player.poll(), self.output_tail()))

    # -- the accessibility tree ----------------------------------------------

    @property
    def app(self):
        """The program's application object in the AT-SPI tree (waits for it)."""
        import pyatspi
        if self._app is None:
            def find_app():
                self._check_alive()
                desktop = pyatspi.Registry.getDesktop(0)
                desktop.clear_cache()
                for i in range(desktop.childCount):
                    try:
                        a = desktop.getChildAtIndex(i)
                        if a is not None and a.get_process_id() == self.player.pid:
                            return a
                    except Exception:
                        continue
                return None
            self._app = wait_for(find_app, START_TIMEOUT, "LunoqPlayer in the accessibility tree")
        return self._app

    @staticmethod
    def role(acc):
        try:
            return acc.getRoleName()
        except Exception:
            return ""

    @staticmethod
    def name(acc):
        """An object's accessible name as it is now (not the one cached at its creation)."""
        try:
            acc.clear_cache()
            return acc.name or ""
        except Exception:
            return ""

    @staticmethod
    def description(acc):
        try:
            acc.clear_cache()
            return acc.description or ""
        except Exception:
            return ""

    @staticmethod
    def text(acc):
        """The text an object shows (its text interface: an edit's contents), "" when it has none."""
        try:
            acc.clear_cache()
            t = acc.queryText()
            return t.getText(0, t.characterCount) or ""
        except Exception:
            return ""

    @staticmethod
    def showing(acc):
        import pyatspi
        try:
            return acc.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False

    @staticmethod
    def has_state(acc, state):
        """Whether an object now has a state (a pyatspi.STATE_ value)."""
        try:
            acc.clear_cache()
            return acc.getState().contains(state)
        except Exception:
            return False

    def checked(self, acc):
        import pyatspi
        return self.has_state(acc, pyatspi.STATE_CHECKED)

    def video_panes(self):
        """The playback page's video panes now showing, in reading order."""
        found = self.find_all(None, "Video window")
        return sorted(found, key=lambda p: (self.extents(p)[1], self.extents(p)[0]))

    def wait_video_panes(self, count, timeout=DEFAULT_TIMEOUT):
        """Waits until at least `count` video panes show; returns them."""
        return wait_for(lambda: (lambda p: p if len(p) >= count else None)(self.video_panes()),
                        timeout, "%d video panes" % count)

    def windows(self):
        """The program's top-level windows now in the tree."""
        app = self.app
        app.clear_cache()
        out = []
        for i in range(app.childCount):
            try:
                w = app.getChildAtIndex(i)
            except Exception:
                continue
            if w is not None:
                out.append(w)
        return out

    def walk(self, root=None, showing_only=True, max_nodes=20000):
        """Every object below root (the whole program when None), breadth first;
        with showing_only, hidden objects and what they hold are skipped."""
        roots = [root] if root is not None else self.windows()
        queue = list(roots)
        seen = 0
        while queue and seen < max_nodes:
            acc = queue.pop(0)
            seen += 1
            if showing_only and acc not in roots and not self.showing(acc):
                continue
            yield acc
            try:
                n = acc.childCount
            except Exception:
                continue
            for i in range(min(n, 5000)):
                try:
                    c = acc.getChildAtIndex(i)
                except Exception:
                    continue
                if c is not None:
                    queue.append(c)

    def find_all(self, role=None, name=None, within=None, showing_only=True):
        """The objects of that role (AT-SPI role name, e.g. "push button") and
        name (a string: exact; a compiled pattern: searched) now in the tree."""
        if within is None:
            self.app.clear_cache()
        else:
            within.clear_cache()
        out = []
        for acc in self.walk(within, showing_only):
            if role is not None and self.role(acc) != role:
                continue
            if name is not None:
                n = self.name(acc)
                if (name.search(n) is None) if hasattr(name, "search") else n != name:
                    continue
            out.append(acc)
        return out

    def find(self, role=None, name=None, within=None, timeout=DEFAULT_TIMEOUT, showing_only=True):
        """Waits for an object of that role and name; returns the first."""
        def found():
            self._check_alive()
            hits = self.find_all(role, name, within, showing_only)
            return hits[0] if hits else None
        return wait_for(found, timeout, "%s %r" % (role or "an object", getattr(name, "pattern", name)))

    def wait_window(self, title, timeout=DEFAULT_TIMEOUT):
        """Waits for a showing top-level window (frame or dialog) whose title is
        `title` (a string: exact; a compiled pattern: searched; a function of
        the window: true for the one wanted); returns it."""
        def matches(w):
            if callable(title):
                return title(w)
            n = self.name(w)
            return title.search(n) if hasattr(title, "search") else n == title

        def found():
            self._check_alive()
            for w in self.windows():
                if self.showing(w) and matches(w):
                    return w
            return None
        return wait_for(found, timeout, "window %r" % getattr(title, "pattern", title))

    def wait_main_window(self, timeout=START_TIMEOUT):
        """The main window, once its file page has listed the recorder folder."""
        window = self.wait_window("PentarPlayer", timeout)
        if self.recordings:
            self.wait_log("CRavelleDlg::OnPreviewFinished end", timeout)
        return window

    def wait_gone(self, acc, timeout=DEFAULT_TIMEOUT):
        """Waits until an object is no longer showing (or gone from the tree)."""
        def gone():
            self._check_alive()
            try:
                acc.clear_cache()
            except Exception:
                return True
            return not self.showing(acc)
        return wait_for(gone, timeout, "%s %r to close" % (self.role(acc), self.name(acc)))

    def actions(self, acc):
        try:
            a = acc.queryAction()
            return [a.getName(i) for i in range(a.nActions)]
        except Exception:
            return []

    def do_action(self, acc, action=None):
        """Runs an object's action by name (its first one when None)."""
        a = acc.queryAction()
        names = [a.getName(i) for i in range(a.nActions)]
        if not names:
            raise E2EError("%s %r has no action" % (self.role(acc), self.name(acc)))
        index = 0 if action is None else names.index(action)
        if not a.doAction(index):
            raise E2EError("action %s of %r refused" % (names[index], self.name(acc)))

    def press(self, name, within=None, role="push button", timeout=DEFAULT_TIMEOUT):
        """Presses a button by its accessible name; returns it."""
        button = self.find(role, name, within, timeout)
        wait_for(lambda: self._enabled(button), timeout, "button %r to be enabled" % name)
        actions = wait_for(lambda: self.actions(button), timeout, "button %r to offer its action" % name)
        self.do_action(button, "Press" if "Press" in actions else None)
        return button

    def _enabled(self, acc):
        import pyatspi
        return self.has_state(acc, pyatspi.STATE_ENABLED)

    def extents(self, acc):
        """(x, y, width, height) of an object on the screen."""
        import pyatspi
        e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    # -- input (XTest) -------------------------------------------------------

    def move_to(self, x, y):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self._x, X.MotionNotify, x=int(x), y=int(y))
        self._x.sync()

    def click_at(self, x, y, button=1, count=1):
        from Xlib import X
        from Xlib.ext import xtest
        self.move_to(x, y)
        for _ in range(count):
            xtest.fake_input(self._x, X.ButtonPress, button)
            xtest.fake_input(self._x, X.ButtonRelease, button)
        self._x.sync()

    def drag_at(self, start, end, steps=8):
        """Presses the left button at start (x, y), moves to end in steps and releases it there."""
        from Xlib import X
        from Xlib.ext import xtest
        self.move_to(*start)
        xtest.fake_input(self._x, X.ButtonPress, 1)
        self._x.sync()
        for i in range(1, steps + 1):
            self.move_to(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
        xtest.fake_input(self._x, X.ButtonRelease, 1)
        self._x.sync()

    def click(self, acc, button=1, count=1, at=(0.5, 0.5)):
        """Clicks an object where it shows (its extents; `at` the fraction
        across and down), count times in a row (2: a double-click)."""
        x, y, w, h = wait_for(lambda: (lambda e: e if e[2] > 0 and e[3] > 0 else None)(self.extents(acc)),
                              DEFAULT_TIMEOUT, "%r to take room on the screen" % self.name(acc))
        self.click_at(x + w * at[0], y + h * at[1], button, count)

    def double_click(self, acc, **kw):
        self.click(acc, count=2, **kw)

    def xdotool(self, *args):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        if r.returncode != 0:
            raise E2EError("xdotool %s: %s" % (" ".join(args), r.stdout.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def type_text(self, text):
        """Types text into the focused window (XTest, through xdotool)."""
        self.xdotool("type", "--delay", "30", text)

    def key(self, *keys):
        """Presses keys by their X names ("Return", "Escape", "ctrl+a")."""
        self.xdotool("key", *keys)

    def set_text(self, acc, text):
        """Replaces the text of an edit (its editable text, else focus, select all and type)."""
        try:
            if acc.queryEditableText().setTextContents(text):
                wait_for(lambda: self.text_of(acc) == text, DEFAULT_TIMEOUT, "the edit to hold %r" % text)
                return
        except NotImplementedError:
            pass
        self.focus(acc)
        self.key("ctrl+a")
        self.type_text(text)
        wait_for(lambda: self.text_of(acc) == text, DEFAULT_TIMEOUT, "the edit to hold %r" % text)

    def type_into(self, acc, text):
        """Types text into an edit as a user does (XTest): a click puts the
        pointer and the focus there, ctrl+a selects what it held. Waits
        until the edit holds as many characters (a password edit shows no text)."""
        self.click(acc)
        self.key("ctrl+a")
        self.type_text(text)

        def count():
            try:
                return acc.queryText().characterCount
            except Exception:
                return -1
        wait_for(lambda: count() == len(text), DEFAULT_TIMEOUT, "the edit to hold %d characters" % len(text))

    @staticmethod
    def text_of(acc):
        """The whole text an object holds (its text interface; '' without one)."""
        try:
            t = acc.queryText()
            return t.getText(0, t.characterCount)
        except Exception:
            return ""

    def focus(self, acc):
        """Gives an object the keyboard focus (its component's grabFocus, else a click)."""
        try:
            if acc.queryComponent().grabFocus():
                return
        except Exception:
            pass
        self.click(acc)

    # -- drag and drop (XDND) ---------------------------------------------------

    def _xdnd_target(self, x, y):
        """The top-level X window at (x, y) that takes drops (XdndAware), topmost first."""
        aware = self._x.intern_atom("XdndAware")
        from Xlib import X
        for child in reversed(self._x.screen().root.query_tree().children):
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
                g = child.get_geometry()
                if not (g.x <= x < g.x + g.width and g.y <= y < g.y + g.height):
                    continue
                if child.get_full_property(aware, X.AnyPropertyType) is not None:
                    return child
            except Exception:
                continue
        return None

    def x_window(self, acc, timeout=DEFAULT_TIMEOUT):
        """The top-level X window (Xlib) that shows a top-level object: the
        viewable one of its place and size that a window manager could close."""
        from Xlib import X
        delete = self._x.intern_atom("WM_DELETE_WINDOW")

        def window():
            x, y, w, h = self.extents(acc)
            for child in reversed(self._x.screen().root.query_tree().children):
                try:
                    if child.get_attributes().map_state != X.IsViewable:
                        continue
                    g = child.get_geometry()
                    if (g.x, g.y, g.width, g.height) == (x, y, w, h) and delete in (child.get_wm_protocols() or []):
                        return child
                except Exception:
                    continue
            return None
        return wait_for(window, timeout, "the X window of %r" % self.name(acc))

    def watch_window_manager_requests(self):
        """Starts taking the client messages that programs send to the root
        window, their requests to a window manager (the sessions run none);
        returns a function that gives those sent since, as (window id,
        message type name, first data word)."""
        from Xlib import X, display as xdisplay
        watcher = xdisplay.Display(self.display)
        watcher.screen().root.change_attributes(event_mask=X.StructureNotifyMask)
        watcher.sync()
        self._watchers.append(watcher)

        def requests():
            out = []
            while watcher.pending_events():
                e = watcher.next_event()
                if e.type == X.ClientMessage:
                    out.append((e.window.id, watcher.get_atom_name(e.client_type), e.data[1][0]))
            return out
        return requests

    def close_window(self, acc, timeout=DEFAULT_TIMEOUT):
        """Asks a top-level window to close as a window manager's close button
        does (WM_DELETE_WINDOW); the sessions run no window manager, so a
        dialog without a close button of its own is closed this way."""
        from Xlib import X
        from Xlib.protocol import event as xevent
        protocols = self._x.intern_atom("WM_PROTOCOLS")
        delete = self._x.intern_atom("WM_DELETE_WINDOW")
        target = self.x_window(acc, timeout)
        message = xevent.ClientMessage(window=target, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(message, event_mask=0, propagate=False)
        self._x.flush()

    def wait_popup(self, x, y, timeout=DEFAULT_TIMEOUT):
        """Waits until a pop-up (a menu: an override-redirect top-level X
        window) shows over (x, y); pop-up menus keep out of the AT-SPI tree,
        so a test chooses their entries with the keyboard once this returned."""
        wait_for(lambda: self._popup_at(x, y), timeout, "a pop-up at %d,%d" % (x, y))

    def wait_popup_gone(self, x, y, timeout=DEFAULT_TIMEOUT):
        """Waits until no pop-up shows over (x, y) (a menu closed after its entry was chosen)."""
        wait_for(lambda: not self._popup_at(x, y), timeout, "the pop-up at %d,%d to close" % (x, y))

    def _popup_at(self, x, y):
        from Xlib import X

        def shown():
            for child in self._x.screen().root.query_tree().children:
                try:
                    a = child.get_attributes()
                    if a.map_state != X.IsViewable or not a.override_redirect:
                        continue
                    g = child.get_geometry()
                    if g.x <= x < g.x + g.width and g.y <= y < g.y + g.height:
                        return True
                except Exception:
                    continue
            return False
        return shown()

    def drop_paths(self, paths, acc, timeout=DEFAULT_TIMEOUT):
        """Drops files or folders on an object as a file manager does: the
        XDND protocol (version 5) from a window of this process, offering
        the paths as text/uri-list with the copy action. Returns whether the
        program took the drop (its XdndFinished)."""
        from urllib.parse import quote
        from Xlib import X
        from Xlib.protocol import event as xevent
        x, y, w, h = self.extents(acc)
        px, py = int(x + w / 2), int(y + h / 2)
        target = wait_for(lambda: self._xdnd_target(px, py), timeout, "a window that takes drops at %d,%d" % (px, py))
        atom = self._x.intern_atom
        uri_list = atom("text/uri-list")
        selection = atom("XdndSelection")
        copy = atom("XdndActionCopy")
        data = "".join("file://%s\r\n" % quote(os.path.abspath(p)) for p in paths).encode()
        root = self._x.screen().root
        source = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        source.set_selection_owner(selection, X.CurrentTime)

        def send(kind, values):
            values = (list(values) + [0] * 5)[:5]
            message = xevent.ClientMessage(window=target, client_type=atom(kind), data=(32, values))
            target.send_event(message, event_mask=0, propagate=False)
            self._x.flush()

        def serve(wanted):
            """Handles events until a client message of kind `wanted` comes; returns its data."""
            end = time.monotonic() + timeout
            import select
            while time.monotonic() < end:
                if not self._x.pending_events():
                    select.select([self._x.fileno()], [], [], 0.1)
                    if not self._x.pending_events():
                        continue
                e = self._x.next_event()
                if e.type == X.SelectionRequest and e.owner == source:
                    prop = e.property or e.target
                    if e.target == uri_list:
                        e.requestor.change_property(prop, uri_list, 8, data)
                    else:
                        prop = X.NONE
                    reply = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                   target=e.target, property=prop)
                    e.requestor.send_event(reply, event_mask=0, propagate=False)
                    self._x.flush()
                elif e.type == X.ClientMessage and e.client_type == atom(wanted):
                    return e.data[1]
            raise E2EError("timed out after %.0f s waiting for %s from the drop target" % (timeout, wanted))

        try:
            self.move_to(px, py)
            send("XdndEnter", [source.id, 5 << 24, uri_list])
            send("XdndPosition", [source.id, 0, (px << 16) | py, X.CurrentTime, copy])
            status = serve("XdndStatus")
            if not status[1] & 1:
                send("XdndLeave", [source.id])
                return False
            send("XdndDrop", [source.id, 0, X.CurrentTime])
            finished = serve("XdndFinished")
            return bool(finished[1] & 1)
        finally:
            source.destroy()
            self._x.flush()

    # -- the screen ------------------------------------------------------------

    def grab(self, region=None):
        """The screen (or region (x, y, w, h) of it) as an Image."""
        from Xlib import X
        x, y, w, h = region if region else (0, 0) + SCREEN
        x, y = max(0, int(x)), max(0, int(y))
        w, h = min(int(w), SCREEN[0] - x), min(int(h), SCREEN[1] - y)
        root = self._x.screen().root
        raw = root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
        data = raw if isinstance(raw, (bytes, bytearray)) else raw.encode("latin-1")
        rgb = bytearray(w * h * 3)
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return Image(w, h, bytes(rgb), (x, y))

    def grab_object(self, acc):
        return self.grab(self.extents(acc))

    def screenshot(self, filename, region=None):
        """Writes the screen (or region) as a PNG into the output folder; returns its path."""
        os.makedirs(OUT_DIR, exist_ok=True)
        path = os.path.join(OUT_DIR, filename)
        self.grab(region).save_png(path)
        return path


def pdf_pages(path, dpi=50):
    """The pages of a PDF as pdftoppm renders them, each an Image."""
    out = tempfile.mkdtemp(prefix="lunoq-e2e-pdf-")
    try:
        done = subprocess.run(["pdftoppm", "-r", str(dpi), path, os.path.join(out, "page")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        if done.returncode != 0:
            raise E2EError("pdftoppm cannot render %s: %s" % (path, done.stdout.decode(errors="replace")))
        return [_read_ppm(os.path.join(out, n)) for n in sorted(os.listdir(out)) if n.endswith(".ppm")]
    finally:
        shutil.rmtree(out, ignore_errors=True)


def _read_ppm(path):
    """An 8-bit binary PPM (P6) as an Image."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise E2EError("%s is not an 8-bit binary PPM" % path)
    width, height = int(fields[1]), int(fields[2])
    return Image(width, height, data[at + 1:at + 1 + width * height * 3])


def main():
    """Runs the test module's cases (unittest), verbose, failing the program when one fails."""
    unittest.main(verbosity=2)
