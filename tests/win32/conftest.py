"""Fixtures for the Windows program's end-to-end tests (helpers in wine_util.py).

Each session gets a private X display and a fresh Wine prefix in a temporary directory; each
test gets Uplinker.exe in a directory of its own and, when it asks, registry values that are
removed again afterwards.
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from xserver import start_xvfb  # noqa: E402
from wine_util import LAUNCH_PROBE, PROGRAM, UNIT_TESTS, WINE, Program, Wine  # noqa: E402


def pytest_collection_modifyitems(config, items):
    missing = [p for p in (PROGRAM, UNIT_TESTS, LAUNCH_PROBE) if not p.exists()]
    reason = None
    if missing:
        reason = f"not built: {', '.join(str(p) for p in missing)} (run scripts/test-win32)"
    elif not os.path.exists(WINE):
        reason = f"{WINE} is missing (scripts/install-deps-win32)"
    if reason:
        for item in items:
            item.add_marker(pytest.mark.skip(reason=reason))


@pytest.fixture(scope="session")
def display():
    """A private X display; Wine draws its windows there."""
    try:
        server, number = start_xvfb("1280x1024x24")
    except RuntimeError as error:
        pytest.fail(str(error))
    yield f":{number}"
    server.terminate()
    server.wait(10)


@pytest.fixture(scope="session")
def wine(display):
    prefix = tempfile.mkdtemp(prefix="uplinker-wine-")
    w = Wine(prefix, display)
    w.boot()
    print(f"\nwine prefix ready in {w.boot_seconds:.1f} s")
    yield w
    w.shutdown()
    shutil.rmtree(prefix, ignore_errors=True)


@pytest.fixture
def program(wine, tmp_path):
    p = Program(wine, tmp_path)
    yield p
    for run in p.runs:
        run.kill()


@pytest.fixture
def registry(wine):
    """Registry values under the program's keys, removed again after the test."""
    keys = (r"HKLM\Software\Velmora", r"HKCU\Software\Velmora")
    yield wine
    for key in keys:
        wine.reg_delete(key)
