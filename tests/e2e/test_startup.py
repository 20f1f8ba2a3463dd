"""Start-up, the settings file named on the command line, and the exit codes of a plain run."""

import re
import time

import pytest

from conftest import needs_root, reg_file


def test_window_appears_and_a_click_on_cancel_ends_with_2(uplinker):
    # A prefix no address has keeps the run waiting, online or not.
    run = uplinker(args=["-ip:no-such-prefix"])
    window = run.window()
    assert run.title() == "Checking for Internet Conneciton..."
    # The Cancel button sits at 148,41 (75 x 26) in the client area, inside a 1 px border.
    run.click(1 + 148 + 37, 1 + 41 + 13, window=window)
    assert run.wait() == 2


@needs_root
def test_the_settings_file_named_with_ini_is_the_one_read(uplinker, netns):
    ini = {"Status": {"CheckingNetwork": "Waiting for the site network"}, "General": {"WaitTime": 0}}
    run = uplinker(ns=netns.offline(), ini=ini)
    run.wait_title(r"^Waiting for the site network \d+$", timeout=15)
    run.kill()


@needs_root
def test_ini_path_keeps_its_case_and_the_option_word_is_case_blind(uplinker, netns, tmp_path):
    path = tmp_path / "Site.INI"
    path.write_text("[Status]\nCheckingNetwork=From Site.INI\n")
    (tmp_path / "site.ini").write_text("[Status]\nCheckingNetwork=From site.ini\n")
    run = uplinker(ns=netns.offline(), args=[f"-INI:{path}"])
    run.wait_title(r"^From Site\.INI 1$", timeout=15)
    run.kill()


@needs_root
def test_wait_time_from_file_registry_and_command_line(uplinker, netns, tmp_path):
    """file < machine-wide < per-user < command line, seen through when the time-out comes."""
    ns = netns.offline()
    # A settings file saved as "Unicode": UTF-16LE after its byte-order mark.
    unicode_ini = tmp_path / "Unicode.ini"
    unicode_ini.write_bytes(b"\xff\xfe" + "[General]\r\nWaitTime=2\r\n".encode("utf-16-le"))
    # The machine-wide file in the second directory of a desktop session's list.
    (tmp_path / "xdg-desktop" / "velmora").mkdir(parents=True)
    (tmp_path / "xdg-site" / "velmora").mkdir(parents=True)
    (tmp_path / "xdg-site" / "velmora" / "uplinker.reg").write_text(
        reg_file("machine", {"General": {"WaitTime": "2"}}))
    xdg_dirs = f"{tmp_path}/xdg-desktop:{tmp_path}/xdg-site"

    def last_tick(run):
        # Each stage's text shows only while its quick probe runs, so a poll of the title may
        # miss the count of any tick, and the time-out's text shows only as the run ends; the
        # clock does not miss: the run times out one tick after the wait time, on whole
        # seconds from tick 1. Both ends are changes of the title: the end of the process
        # comes later by a teardown that a busy machine makes as long as it likes.
        tick_1 = next((t for t, title in run.titles if title.endswith(" 1")), None)
        assert tick_1 is not None, run.titles
        timed_out = next((t for t, title in run.titles if t > tick_1 and
                          (title == "" or title.startswith("Timed out"))), run.ended)
        return round(timed_out - tick_1)

    cases = [
        (dict(ini={"General": {"WaitTime": 1}}), 1),
        (dict(ini={"General": {"WaitTime": 1}}, machine={"General": {"WaitTime": "2"}}), 2),
        (dict(ini={"General": {"WaitTime": 1}}, machine={"General": {"WaitTime": "2"}},
              user={"General": {"WaitTime": "3"}}), 3),
        (dict(ini={"General": {"WaitTime": 5}}, user={"General": {"WaitTime": "4"}},
              args=["-time:1"]), 1),
        (dict(args=[f"-ini:{unicode_ini}"]), 2),
        (dict(ini={"General": {"WaitTime": 1}}, env={"XDG_CONFIG_DIRS": xdg_dirs}), 2),
        # A deletion later in the per-user file leaves the machine-wide value in force.
        (dict(machine={"General": {"WaitTime": "2"}},
              user=reg_file("user", {"General": {"WaitTime": "3"}}) +
              "[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]\r\n\"WaitTime\"=-\r\n"), 2),
        # Only the first section of a name counts: the status text of a repeated [Status] does
        # not show (the count would not be found after it).
        (dict(ini="[Status]\n[General]\nWaitTime=1\n[Status]\nCheckingNetwork=Repeated\n"), 1),
    ]
    for kwargs, expected_ticks in cases:
        run = uplinker(ns=ns, **kwargs)
        run.window()
        run.titles = run.record_titles(15, interval=0.02)
        run.ended = time.monotonic() - run.started
        assert run.wait(timeout=5) == 201, kwargs
        assert last_tick(run) == expected_ticks, (kwargs, run.titles)


# Options that are GTK's own: the toolkit never sees the program's arguments, so none of
# them acts or warns; to the program's own scan they are options that match no word.
TOOLKIT_OPTIONS = {
    "--name last": ["--name"],
    "--display": ["--display=:4077"],
    "--gtk-module": ["--gtk-module=no-such-module"],
    "--class and --name": ["--class=Other", "--name=other"],
    "--g-fatal-warnings": ["--g-fatal-warnings", "--name"],
}


@needs_root
@pytest.mark.parametrize("args", list(TOOLKIT_OPTIONS.values()), ids=list(TOOLKIT_OPTIONS))
def test_the_toolkit_reads_none_of_the_arguments(uplinker, netns, args):
    run = uplinker(ns=netns.offline(), ini={"General": {"WaitTime": 1}}, args=args)
    window = run.window()
    wm_class = run.display.run("xprop", "-id", str(window), "WM_CLASS")
    assert run.wait(timeout=10) == 201, run.stderr
    assert '"uplinker"' in wm_class, wm_class
    # The program's own word on each is its warning; the toolkit says nothing.
    own = [line for line in run.stderr.splitlines() if line.startswith("uplinker: warning: ")]
    others = [line for line in run.stderr.splitlines() if not line.startswith("uplinker: ")]
    assert not [line for line in others if "Gtk" in line or "module" in line], run.stderr
    assert len(own) == len(args), run.stderr


def lose_display_by(way, run, own_display):
    if way == "window killed":
        run.display.run("xdotool", "windowkill", str(run.window()))
    elif way == "xkill":
        run.display.run("xkill", "-id", str(run.window()))
    elif way == "X server gone":
        own_display.xvfb.kill()


@needs_root
@pytest.mark.parametrize("way", ["window killed", "xkill", "X server gone"])
def test_losing_the_display_ends_with_255_and_one_line(uplinker, netns, way):
    """Waiting offline without a limit and with Cancel locked; the display goes. The run
    ends with -1, never with 1 (which reads as "every check passed"), and says so in one
    line."""
    from conftest import Display
    own = Display() if way == "X server gone" else None
    try:
        # No session bus: its daemon may say things of its own on standard error.
        run = uplinker(ns=netns.offline(), session_bus=False, **({"display": own} if own else {}),
                       ini={"General": {"WaitTime": 0, "DisableCancel": "TRUE"}})
        run.window()
        run.wait_title(r"^Checking for Internet Conneciton\.\.\. 1$")
        lose_display_by(way, run, own)
        assert run.wait(timeout=10) == 255, run.stderr
        lines = [l for l in run.stderr.splitlines() if l.strip()]
        assert len(lines) == 1 and "display" in lines[0], run.stderr
    finally:
        if own:
            own.close()


@needs_root
def test_losing_the_display_while_the_message_window_shows(uplinker, display, netns, tmp_path):
    """The run has timed out and shows its error page, FailAction=reboot; the display goes.
    The run ends with -1 and one line, and no failure action follows."""
    from logind_util import StandInLogind, assert_private_system_bus
    from message_util import message_ini, message_window, page, private_env
    error_page = tmp_path / "error.html"
    error_page.write_text(page())
    ini = message_ini(str(error_page), general={"FailAction": "reboot"})
    logind = StandInLogind(tmp_path / "logind")
    try:
        env = dict(private_env(tmp_path), DBUS_SYSTEM_BUS_ADDRESS=logind.address)
        assert_private_system_bus(dict(display.env, **env), tmp_path, logind.bus)
        run = uplinker(ns=netns.offline(), session_bus=False, env=env, ini=ini)
        window = message_window(run)
        run.display.run("xdotool", "windowkill", str(window))
        assert run.wait(timeout=10) == 255, run.stderr
        lines = [l for l in run.stderr.splitlines() if l.strip()]
        assert len(lines) == 1 and "display" in lines[0], run.stderr
        assert logind.calls() == []
    finally:
        logind.close()
