"""The check sequence against real networks: offline and online namespaces made here."""

import re
import time

from conftest import needs_root

pytestmark = needs_root

TICK = re.compile(r"^(.*) (\d+)$")


def ticks(titles):
    return [(t, int(m.group(2)), m.group(1)) for t, title in titles if (m := TICK.match(title))]


def test_offline_with_wait_time_2_ends_with_201_after_3_ticks(uplinker, netns):
    run = uplinker(ns=netns.offline(), ini={"General": {"WaitTime": 2}})
    run.window()
    titles = run.record_titles(10)
    assert run.wait(timeout=5) == 201
    ended = time.monotonic() - run.started
    seen = ticks(titles)
    # Tick 3 shows its count, times out and ends (no error page), mostly before a look at the
    # title catches the count; on a busy machine the look may come first.
    assert [n for _, n, _ in seen] in ([1, 2], [1, 2, 3]), titles
    assert all(text == "Checking for Internet Conneciton..." for _, _, text in seen)
    # Tick 3 is when the count-2 text went away (for count 3, the time-out text, or the
    # window itself); tearing the program down afterwards is not a tick and takes longer on
    # slow builds.
    first_tick, second_tick = seen[0][0], seen[1][0]
    after = [t for t, _ in titles if t > second_tick]
    third_tick = after[0] if after else ended
    assert 1.7 < third_tick - first_tick < 2.5, (ended, titles)
    assert ended - third_tick < 3.0, (ended, titles)


def test_online_with_resolve_and_ping_on_loopback_ends_with_1_on_the_first_tick(uplinker, netns):
    ns = netns.online()
    run = uplinker(ns=ns, ini={"General": {"WaitTime": 5, "ResolveHost": "localhost",
                                           "PingHost": "127.0.0.1"}})
    run.window()
    shown = time.monotonic()
    titles = run.record_titles(5)
    assert run.wait(timeout=5) == 1
    # Only tick 1 was seen: it passed every stage and ended. Each stage's text reaches the
    # screen before its probe runs, but a quick probe may replace it before a look catches
    # it, and the last text may or may not show before the window goes (a window already
    # gone reads as an empty title).
    assert {t for _, t in titles if t} <= {
        "Checking for Internet Conneciton...", "Checking for Internet Conneciton... 1",
        "Resolving Host... 1", "Pinging Host... 1", "Internet Connected."}, titles
    # From the window on, not from the process's start: the session bus and the toolkit
    # start as slowly as a busy machine makes them. Tick 2 would have come about 2 s after it.
    assert time.monotonic() - shown < 3.5


def test_address_prefix_decides(uplinker, netns):
    ns = netns.online()
    mismatch = uplinker(ns=ns, ini={"General": {"WaitTime": 1, "IPAddress": "10.99."}})
    match = uplinker(ns=ns, ini={"General": {"WaitTime": 3, "IPAddress": ns.address[:-1]}})
    assert match.wait(timeout=10) == 1
    assert mismatch.wait(timeout=10) == 201


def test_the_address_prefix_from_the_command_line_wins(uplinker, netns):
    ns = netns.online()
    run = uplinker(ns=ns, ini={"General": {"WaitTime": 1, "IPAddress": "10.99."}},
                   args=[f"-ip:{ns.address}"])
    assert run.wait(timeout=10) == 1
