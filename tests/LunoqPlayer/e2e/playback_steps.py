"""Steps the playback page's end-to-end tests share: playing the first group
of the recorder folder, and reading what a conversion wrote."""
import glob
import json
import os
import re
import subprocess

import lunoq_e2e as e2e


def play_first_group(s, channels=4):
    """Double-clicks the first group of the file page (the one from 10:20:30,
    however long, of `channels` files); waits for its panes."""
    s.wait_main_window()
    tree = s.find("tree")
    first = s.find("table cell", re.compile(r"^2023-09-15 10:20:30--"), within=tree)
    s.double_click(first)
    s.wait_log("CRavelleDlg::PrepareGroupPanels: %d files" % channels, e2e.START_TIMEOUT)
    return s.wait_video_panes(channels)


def speed_label(s, main):
    """Where the control bar paints its rate label ("1X", "2X", ...): right of
    the jump group's button, on the bar's text line."""
    go = s.extents(s.find("push button", "Jump to the time", within=main))
    return go[0] + go[2] + 5, go[1] + 3, 30, 14


def close_window(s, window, button):
    """Closes a dialog with one of its buttons and waits until it is gone."""
    s.press(button, within=window)
    s.wait_gone(window)


def ffprobe_video(path):
    """What ffprobe finds of a file's first video stream, decoding it:
    {"frames", "width", "height", "codec"}."""
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_frames,codec_name,width,height", "-of", "json", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if done.returncode != 0:
        raise AssertionError("ffprobe cannot read %s: %s" % (path, done.stderr.decode(errors="replace")))
    streams = json.loads(done.stdout)["streams"]
    if not streams:
        raise AssertionError("ffprobe finds no video in %s" % path)
    stream = streams[0]
    return {"frames": int(stream["nb_read_frames"]), "width": int(stream["width"]), "height": int(stream["height"]),
            "codec": stream.get("codec_name", "")}


def video_frame(path, index):
    """Picture `index` (counting from 0) of a file's first video stream as
    ffmpeg decodes it, an `Image`."""
    size = ffprobe_video(path)
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vf", "select=eq(n\\,%d)" % index,
                           "-fps_mode", "passthrough", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    length = size["width"] * size["height"] * 3
    if done.returncode != 0 or len(done.stdout) != length:
        raise AssertionError("ffmpeg gives no picture %d of %s: %s" % (index, path, done.stderr.decode(errors="replace")))
    return e2e.Image(size["width"], size["height"], done.stdout)


def ffprobe_frames(path):
    """The video frames ffprobe counts in a file (decoding it)."""
    return ffprobe_video(path)["frames"]


def outputs(folder, extension):
    return sorted(glob.glob(os.path.join(folder, "**", "*" + extension), recursive=True))


def play_positions(s):
    """(group start in UTC seconds, position in seconds) of every time the
    control bar showed, oldest first (its log lines)."""
    out = []
    for line in s.log_lines("CDlgCtrlBar::SetPlayTime, BeginTime_UTC:"):
        m = re.search(r"BeginTime_UTC:(-?\d+), Increment:(-?\d+)", line)
        if m:
            out.append((int(m.group(1)), int(m.group(2))))
    return out


def wait_positions(s, condition, what, after=0, timeout=120):
    """Waits until the positions shown since index `after` of play_positions
    meet condition(list); returns that list."""
    return e2e.wait_for(lambda: (lambda p: p if p and condition(p) else None)(play_positions(s)[after:]), timeout,
                        what)


def wait_moving(s, region, what, timeout=120):
    """Waits until what shows in region changes between two grabs; returns the later grab."""
    first = [s.grab(region)]

    def moved():
        now = s.grab(region)
        if now.diff_share(first[0]) > 0.01:
            return now
        first[0] = now
        return None
    return e2e.wait_for(moved, timeout, what, interval=0.3)


def wait_still(s, region, what, hold=2.0, timeout=120):
    """Waits until region shows the same picture for `hold` seconds; returns it."""
    import time
    state = {"image": s.grab(region), "since": time.monotonic()}

    def still():
        now = s.grab(region)
        if now.diff_share(state["image"], step=3) > 0.0:
            state["image"], state["since"] = now, time.monotonic()
            return None
        return now if time.monotonic() - state["since"] >= hold else None
    return e2e.wait_for(still, timeout, what, interval=0.25)
