"""The progress window as a user and the window manager see it: geometry, frame, stacking,
icon, keyboard and the Cancel lock. Runs offline so that the window stays up."""

import re
import subprocess
import time

import pytest

from conftest import needs_root, wait_for

pytestmark = needs_root

# The harness's screen is 1280 x 800 with nothing reserved, so the template-sized window
# (375 x 78 client area in a 1 px border) is centred at 451, 360.
SCREEN = (1280, 800)
OUTER = (377, 80)
CENTRED = ((SCREEN[0] - OUTER[0]) // 2, (SCREEN[1] - OUTER[1]) // 2)
# The Cancel button's centre in window coordinates: client 148, 41, 75 x 26, plus the border.
CANCEL = (1 + 148 + 37, 1 + 41 + 13)


@pytest.fixture
def offline_window(uplinker, netns, display):
    """Starts the program offline with |general| as its General section; returns the run."""
    def start(general=None, args=()):
        # Windows are found by class, so the last run's must be gone first.
        wait_for(lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "^uplinker$"],
            env=display.env, capture_output=True).stdout.strip(), 10,
            what="the last progress window to go")
        run = uplinker(ns=netns.offline(), ini={"General": {"WaitTime": 0, **(general or {})}},
                       args=list(args))
        run.window()
        return run
    return start


def xprop(run, *props):
    return run.display.run("xprop", "-id", str(run.window()), "-notype", *props)


def still_running(run, seconds=1.5):
    """True when the run is still going |seconds| from now. An unlocked Cancel ends the run
    within 100 ms of its event, so a second shows a refusal even on a busy machine."""
    time.sleep(seconds)
    return run.running()


def painted(px):
    """Whether the window has drawn its first frame: a window is mapped before the toolkit
    paints it, and until then a screenshot shows whatever lay below (black, or the root's
    weave). Drawn, the background is light and even, and the status line holds dark text."""
    light = lambda p: min(p) > 200
    return (light(px[40][100]) and px[40][101] == px[41][100] == px[40][100] and
            any(max(p) < 120 for p in px[22][12:200]))


def rgb_pixels(run, path):
    """Rows of (r, g, b) of a screenshot of the window, once it has drawn itself."""
    width, height = run.geometry()[2:]

    def shot():
        run.display.screenshot(path, run.window())
        raw = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], check=True,
                             capture_output=True).stdout
        assert len(raw) == width * height * 3
        px = [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
              for y in range(height)]
        return painted(px) and px
    return wait_for(shot, 10, interval=0.1, what="the window's first frame")


def press(run, key):
    """A real key press on the focused progress window."""
    run.display.run("xdotool", "windowactivate", "--sync", str(run.window()), check=False)
    wait_for(lambda: run.display.run("xdotool", "getactivewindow", check=False).strip()
             == str(run.window()), 5, what="the window to have the focus")
    run.display.run("xdotool", "key", key)


def close_request(run):
    """The window manager's close: _NET_CLOSE_WINDOW, which openbox turns into
    WM_DELETE_WINDOW for the window."""
    run.display.run("wmctrl", "-i", "-c", hex(run.window()))


GEOMETRY_CASES = [
    # General settings -> outer x, y, width, height
    ({}, (*CENTRED, *OUTER)),
    # A size alone keeps the corner of the centred template-sized window.
    ({"Width": 500, "Height": 200}, (*CENTRED, 500, 200)),
    ({"Width": 200, "Height": 40}, (*CENTRED, 200, 40)),
    ({"Width": 500, "Height": 0}, (*CENTRED, *OUTER)),
    ({"Width": 0, "Height": 200}, (*CENTRED, *OUTER)),
    ({"Left": 100, "Top": 50}, (100, 50, *OUTER)),
    ({"Left": 100, "Top": 0}, (*CENTRED, *OUTER)),
    ({"Left": 0, "Top": 50}, (*CENTRED, *OUTER)),
    ({"Left": -200, "Top": 10}, (-200, 10, *OUTER)),
    ({"Width": 420, "Height": 120, "Left": 30, "Top": 700}, (30, 700, 420, 120)),
]


@pytest.mark.parametrize("general,expected", GEOMETRY_CASES,
                         ids=[",".join(f"{k}={v}" for k, v in g.items()) or "defaults"
                              for g, _ in GEOMETRY_CASES])
def test_size_and_position(offline_window, general, expected):
    run = offline_window(general)
    # xwininfo reports the window itself; with no frame of the window manager's around it,
    # that is the outer rectangle.
    assert run.geometry() == expected
    run.kill()


# Settings beyond what X carries (16-bit positions; drawing surfaces up to 32767 px) reach it
# clamped: no wrap-around and no toolkit warning. Where a window sits mostly off the screen,
# openbox moves it back until a tenth of it shows, so a place clamped to the far right comes
# out at the right edge, where a wrapped one would have come out on the left. None: the
# window manager's choice for a window larger than the screen.
EXTREME_CASES = [
    ({"Width": 100000, "Height": 100000}, (None, None, 32767, 32767)),
    ({"Width": 2147483647, "Height": 70000}, (None, None, 32767, 32767)),
    ({"Width": -2147483648, "Height": -2147483648}, (*CENTRED, 3, 3)),
    ({"Left": 100000, "Top": -100000}, (SCREEN[0] - 37, -72, *OUTER)),
    ({"Left": -2147483648, "Top": 2147483647}, (-339, SCREEN[1] - 8, *OUTER)),
]


@pytest.mark.parametrize("general,expected", EXTREME_CASES,
                         ids=[",".join(f"{k}={v}" for k, v in g.items()) for g, _ in EXTREME_CASES])
def test_sizes_and_places_beyond_x11s_range(offline_window, general, expected):
    run = offline_window(general)
    geometry = run.geometry()
    run.kill()
    errors = run.proc.stderr.read().decode(errors="replace")
    assert [g if e is not None else None for g, e in zip(geometry, expected)] == list(expected)
    assert "WARNING" not in errors and "CRITICAL" not in errors, errors


def test_no_frame_a_taskbar_entry_and_the_client_area_inside_a_1px_border(offline_window,
                                                                           tmp_path):
    run = offline_window()
    assert re.search(r"_NET_FRAME_EXTENTS = 0, 0, 0, 0", xprop(run, "_NET_FRAME_EXTENTS"))
    state = xprop(run, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE")
    assert "SKIP_TASKBAR" not in state and "_NET_WM_WINDOW_TYPE_NORMAL" in state
    # The frame window openbox reparents into is no larger than the window.
    tree = run.display.run("xwininfo", "-id", str(run.window()), "-tree")
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1)
    frame = run.display.run("xwininfo", "-id", parent)
    assert re.search(r"Width: 377\b", frame) and re.search(r"Height: 80\b", frame)

    px = rgb_pixels(run, tmp_path / "window.png")
    background = px[40][100]
    assert px[40][0] != background and px[40][376] != background  # the border
    assert px[0][100] != background and px[79][100] != background
    assert px[40][1] == background and px[40][375] == background
    # The status line's own border: client 10, 11, 354 x 23, so outer 11..364 and 12..34.
    row = px[20]
    assert row[10] == background and row[11] != background
    assert row[364] != background and row[365] == background
    column = [px[y][50] for y in range(80)]
    assert column[11] == background and column[12] != background
    assert column[34] != background and column[35] == background
    run.kill()


def test_a_larger_window_keeps_cancel_in_its_place(offline_window):
    run = offline_window({"Width": 600, "Height": 300})
    run.click(*CANCEL)
    assert run.wait(timeout=5) == 2


def test_always_on_top_is_the_default_and_can_be_turned_off(offline_window):
    on = offline_window()
    assert "_NET_WM_STATE_ABOVE" in xprop(on, "_NET_WM_STATE")
    on.kill()
    off = offline_window({"AlwaysOnTop": 0})
    assert "_NET_WM_STATE_ABOVE" not in xprop(off, "_NET_WM_STATE")
    off.kill()


def icon_images(run):
    """The window's _NET_WM_ICON as {size: ARGB values}, empty while it has none."""
    out = xprop(run, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    if "=" not in out:
        return {}
    data = [int(v) for v in out.split("=", 1)[1].split(",")]
    images, i = {}, 0
    while i < len(data):
        w, h = data[i], data[i + 1]
        images[w] = data[i + 2:i + 2 + w * h]
        assert w == h
        i += 2 + w * h
    return images


def test_the_icon_is_set_in_five_sizes_without_an_icon_theme(offline_window):
    run = offline_window()
    # The small images come with the window, the large ones once it is on the screen.
    assert {16, 32, 48} <= set(icon_images(run))
    def all_five():
        images = icon_images(run)
        return images if len(images) == 5 else None
    images = wait_for(all_five, 5, what="all five icon images")
    assert sorted(images) == [16, 32, 48, 64, 128]

    big = images[128]
    def argb(x, y):
        v = big[y * 128 + x]
        return v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255
    assert argb(0, 127)[0] == 0 and argb(127, 0)[0] == 0  # transparent around the picture
    a, r, g, b = argb(25, 62)  # the green sheet, upper left
    assert a == 255 and g > r + 60 and g > b + 60
    a, r, g, b = argb(100, 115)  # the red sheet, lower right
    assert a == 255 and r > g + 100 and r > b + 100
    a, r, g, b = argb(64, 64)  # the yellow line between them
    assert a == 255 and r > 200 and g > 170 and b < 90
    run.kill()


def cancel_by(way, run):
    if way == "click":
        run.click(*CANCEL)
    elif way == "escape":
        press(run, "Escape")
    elif way == "space":
        press(run, "space")  # the focused Cancel button
    elif way in ("Return", "KP_Enter"):
        press(run, way)  # Enter presses the focused Cancel button
    elif way == "close request":
        close_request(run)


@pytest.mark.parametrize("way", ["click", "escape", "space", "KP_Enter", "close request"])
def test_cancel_ends_with_2(offline_window, way):
    run = offline_window()
    cancel_by(way, run)
    assert run.wait(timeout=5) == 2


@pytest.mark.parametrize("args,general", [([], {"DisableCancel": "TRUE"}), (["-c"], {})],
                         ids=["DisableCancel=TRUE", "-c"])
def test_the_cancel_lock_refuses_every_way_and_greys_the_button(offline_window, tmp_path,
                                                                args, general):
    run = offline_window(general, args)
    # Greyed from the first moment: the label is drawn in the theme's insensitive colour.
    px = rgb_pixels(run, tmp_path / "locked.png")
    button = [px[y][x] for y in range(43, 67) for x in range(150, 223)]
    assert min(sum(p) // 3 for p in button) > 110
    for way in ("click", "escape", "space", "Return", "KP_Enter", "close request"):
        cancel_by(way, run)
        assert still_running(run, 1.0), way
    assert re.fullmatch(r"Checking for Internet Conneciton\.\.\. \d+", run.title())
    run.kill()


def test_enter_on_the_focused_cancel_cancels(offline_window, tmp_path):
    run = offline_window()
    # The button is pressable and dark-labelled, unlike a locked one.
    px = rgb_pixels(run, tmp_path / "unlocked.png")
    assert min(sum(px[y][x]) // 3 for y in range(43, 67) for x in range(150, 223)) < 90
    press(run, "Return")
    assert run.wait(timeout=5) == 2


def test_a_status_text_too_long_for_the_line_is_cut_inside_it(uplinker, netns, tmp_path):
    text = "Checking for the Internet connection through the site gateway and two proxies"
    run = uplinker(ns=netns.offline(), ini={"Status": {"CheckingNetwork": text}})
    run.wait_title(rf"^{text} 1$", timeout=15)
    assert run.geometry() == (*CENTRED, *OUTER)
    # The line keeps its width: its right border is whole, the text stops short of it.
    px = rgb_pixels(run, tmp_path / "long.png")
    background = px[40][100]
    assert all(px[y][364] != background for y in range(12, 35))
    assert all(px[y][363] == background for y in range(13, 34))
    run.kill()


def test_a_status_text_not_in_utf8_shows_replacement_marks_without_warnings(uplinker, netns,
                                                                            tmp_path):
    # As saved by an editor in Latin-1: ü and é are single bytes that are not UTF-8.
    ini = tmp_path / "latin1.ini"
    ini.write_bytes(b"[General]\nWaitTime=1\n[Status]\nCheckingNetwork=Pr\xfcfe caf\xe9\n")
    run = uplinker(ns=netns.offline(), args=[f"-ini:{ini}"])
    run.wait_title("^Pr\ufffdfe caf\ufffd 1$", timeout=15)
    assert run.wait(timeout=10) == 201
    assert "WARNING" not in run.stderr and "UTF-8" not in run.stderr, run.stderr


ATSPI_QUERY = r"""
import json, sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def labels(obj, depth=0):
    if obj is None or depth > 12:
        return []
    found = [obj] if obj.get_role() == Atspi.Role.LABEL else []
    for i in range(obj.get_child_count()):
        found += labels(obj.get_child_at_index(i), depth + 1)
    return found

desktop = Atspi.get_desktop(0)
found = []
for _ in range(100):
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    found = [l for a in apps if a and a.get_name() == "uplinker" for l in labels(a)]
    if found:
        break
    time.sleep(0.1)
def read(label):
    entry = {"name": label.get_name(), "text": None}
    if "Text" in label.get_interfaces():
        word = Atspi.Text.get_string_at_offset(label, 2, Atspi.TextGranularity.WORD)
        line = Atspi.Text.get_string_at_offset(label, 2, Atspi.TextGranularity.LINE)
        entry.update(text=Atspi.Text.get_text(label, 0, -1),
                     count=Atspi.Text.get_character_count(label),
                     word=[word.content, word.start_offset, word.end_offset],
                     line=line.content,
                     char=Atspi.Text.get_character_at_offset(label, 0))
        box = Atspi.Text.get_character_extents(label, 0, Atspi.CoordType.SCREEN)
        entry["extents"] = [box.x, box.y, box.width, box.height]
        entry["at_point"] = Atspi.Text.get_offset_at_point(
            label, box.x + box.width // 2, box.y + box.height // 2, Atspi.CoordType.SCREEN)
        # The count goes up each second: a read that a tick fell into is made again.
        if Atspi.Text.get_text(label, 0, -1) != entry["text"]:
            return None
    return entry

def steady(label):
    for _ in range(20):
        try:
            entry = read(label)
        except Exception as error:  # a slow accessibility bus under load: try again
            print(f"retrying: {error}", file=sys.stderr)
            entry = None
        if entry is not None:
            return entry
        time.sleep(0.1)
    raise SystemExit("the status line never held still for one read")

out = [steady(label) for label in found]
print(json.dumps(out))
"""


def test_the_status_line_offers_a_labels_text_interface(uplinker, netns, tmp_path):
    """A screen reader reads the drawn status line through AT-SPI as it reads a label: by
    its name and through the Text interface, on a session bus and accessibility bus of the
    test's own."""
    import json
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address",
                            f"--address=unix:path={tmp_path}/session-bus"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        env = {"DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().strip(),
               "XDG_RUNTIME_DIR": str(runtime), "NO_AT_BRIDGE": "0"}
        run = uplinker(ns=netns.offline(), session_bus=False, env=env,
                       ini={"General": {"WaitTime": 0}})
        run.wait_title(r"^Checking for Internet Conneciton\.\.\. 1$")
        query = subprocess.run(["/usr/bin/python3", "-c", ATSPI_QUERY], env=run.env,
                               capture_output=True, text=True, timeout=60)
        assert query.returncode == 0, query.stderr
        [status] = json.loads(query.stdout)
        left, top = run.geometry()[:2]
        run.kill()
    finally:
        bus.terminate()
        bus.wait(10)
    text = status["text"]
    assert text is not None, "no Text interface"
    for read in (text, status["name"]):
        assert re.fullmatch(r"Checking for Internet Conneciton\.\.\. \d+", read), status
    assert status["count"] == len(text)
    assert status["word"] == ["Checking ", 0, 9]
    assert status["line"] == text
    assert status["char"] == ord("C")
    # The first character is where the line draws it: inside the line's border (client
    # 10, 11, 354 x 23 in a 1 px border), in its left half, and found there again.
    x, y, width, height = status["extents"]
    assert left + 12 <= x < left + 11 + 354 // 2 and width > 0, status
    assert top + 12 <= y and y + height <= top + 35, status
    assert status["at_point"] == 0
