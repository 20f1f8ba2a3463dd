"""What a user installs: the install tree, the Debian package, the man page, and the example
files read by the program as the documentation says.

The package is made once per session from the build that UPLINKER_PACKAGE_BUILD names
(scripts/build-package's, which scripts/test makes once for both suites), or else from a
build of its own by the same script, which takes a minute or two.
"""

import fcntl
import gzip
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from conftest import ROOT, is_root, needs_root, wait_for

EXAMPLES = ROOT / "examples"
VERSION = re.search(r"project\(uplinker VERSION ([0-9.]+)",
                    (ROOT / "CMakeLists.txt").read_text()).group(1)
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                           text=True, check=True).stdout.strip()
ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                      check=True).stdout.strip()
HELPER_DIR = f"lib/{MULTIARCH}/uplinker"
DOC_FILES = ["README.md", "Uplinker.ini", "error.html", "uplinker.reg", "uplinker-kiosk.desktop",
             "50-uplinker-kiosk.rules", "uplinker-wait-online.service", "wait-online.ini",
             "uplinker-kiosk.service", "xinitrc"]

# Every file below the prefix, and the source it must be a copy of (None: built).
EXPECTED = {
    "bin/uplinker": None,
    f"{HELPER_DIR}/uplinker-message": None,
    "share/applications/uplinker.desktop": ROOT / "ui/res/uplinker.desktop",
    "share/icons/hicolor/scalable/apps/uplinker.svg": ROOT / "ui/res/uplinker.svg",
    "share/man/man1/uplinker.1.gz": None,
    **{f"share/icons/hicolor/{n}x{n}/apps/uplinker.png": ROOT / f"ui/res/icons/uplinker-{n}.png"
       for n in (16, 32, 48, 64, 128)},
    **{f"share/doc/uplinker/{name}": (ROOT / name if name == "README.md" else EXAMPLES / name)
       for name in DOC_FILES},
    "share/doc/uplinker/copyright": ROOT / "packaging/copyright",
    "share/doc/uplinker/changelog.gz": None,
    "lib/systemd/catalog/uplinker.catalog": ROOT / "packaging/uplinker.catalog",
}
# Outside the prefix: the machine-wide settings file, a conffile in the package.
CONFFILES = {"etc/uplinker/Uplinker.ini": ROOT / "packaging/Uplinker.ini"}


def files_below(top):
    return {str(p.relative_to(top)) for p in Path(top).rglob("*") if p.is_file() or p.is_symlink()}


def run_cmd(*cmd, **kwargs):
    return subprocess.run(list(cmd), capture_output=True, text=True, **kwargs)


# ---------------------------------------------------------------- the package build

class PackageBuild:
    def __init__(self, top):
        self.out = top / "deb"
        self._deb = None
        # scripts/test builds the package's configuration once for both suites and names it;
        # alone, the tests build it here.
        given = os.environ.get("UPLINKER_PACKAGE_BUILD")
        self.build = Path(given) if given else top / "build"
        if not given:
            subprocess.run([str(ROOT / "scripts/build-package"), str(self.build)], check=True,
                           capture_output=True)
        cache = (self.build / "CMakeCache.txt").read_text()
        assert "CMAKE_INSTALL_PREFIX:PATH=/usr\n" in cache, f"{self.build} is not configured for /usr"

    def install(self, destdir):
        subprocess.run(["cmake", "--install", str(self.build)], check=True, capture_output=True,
                       env=dict(os.environ, DESTDIR=str(destdir)))
        return Path(destdir) / "usr"

    def deb(self):
        if self._deb is None:
            result = run_cmd("cpack", "-G", "DEB", "-B", str(self.out), cwd=self.build)
            assert result.returncode == 0, result.stdout + result.stderr
            debs = list(self.out.glob("uplinker_*.deb"))
            assert [d.name for d in debs] == [f"uplinker_{VERSION}_{ARCH}.deb"], debs
            self._deb = debs[0]
        return self._deb


@pytest.fixture(scope="session")
def package(tmp_path_factory):
    return PackageBuild(tmp_path_factory.mktemp("package"))


# ---------------------------------------------------------------- install tree and package

def test_install_tree_holds_the_program_helper_desktop_entry_icons_man_page_and_examples(
        package, tmp_path):
    usr = package.install(tmp_path / "dest")
    assert files_below(tmp_path / "dest") == {f"usr/{p}" for p in EXPECTED} | set(CONFFILES)
    for rel, source in EXPECTED.items():
        if source is not None:
            assert (usr / rel).read_bytes() == source.read_bytes(), rel
    for rel, source in CONFFILES.items():
        assert (tmp_path / "dest" / rel).read_bytes() == source.read_bytes(), rel
    assert os.access(usr / "bin/uplinker", os.X_OK)
    assert os.access(usr / HELPER_DIR / "uplinker-message", os.X_OK)
    assert gzip.decompress((usr / "share/man/man1/uplinker.1.gz").read_bytes()) == \
        (ROOT / "man/uplinker.1").read_bytes()
    # The program looks for the helper where the tree puts it.
    assert f"/usr/{HELPER_DIR}".encode() in (usr / "bin/uplinker").read_bytes()


def test_deb_holds_the_install_tree_with_dependencies_from_both_elf_files(package):
    deb = package.deb()
    listing = run_cmd("dpkg-deb", "-c", str(deb), check=True).stdout
    files = {line.split()[-1].removeprefix("./") for line in listing.splitlines()
             if not line.startswith("d")}
    assert files == {f"usr/{p}" for p in EXPECTED} | set(CONFFILES)
    control = run_cmd("dpkg-deb", "-I", str(deb), "conffiles", check=True).stdout
    assert control.split() == [f"/{p}" for p in CONFFILES]

    def field(name):
        return run_cmd("dpkg-deb", "-f", str(deb), name, check=True).stdout.strip()

    assert field("Package") == "uplinker"
    assert field("Version") == VERSION
    assert field("Architecture") == ARCH
    assert field("Section") == "net"
    assert re.fullmatch(r".+ <[^@>\s]+@[^>\s]+>", field("Maintainer")), field("Maintainer")
    description = field("Description").splitlines()
    assert len(description) > 2 and "network" in description[0]
    depends = {d.split()[0] for d in field("Depends").split(", ")}
    # The program links GTK; only the message window links the web engine and X11.
    assert {"libc6", "libstdc++6", "libglib2.0-0", "libgtk-3-0", "libwebkit2gtk-4.1-0",
            "libx11-6"} <= depends, depends
    assert "logind" in field("Recommends")
    # The URL check loads libcurl itself, so dpkg-shlibdeps cannot name it.
    assert "libcurl4" in field("Recommends")


def test_deb_passes_lintian_with_its_copyright_and_changelog(package, tmp_path):
    result = run_cmd("lintian", "--pedantic", "--tag-display-limit", "0", str(package.deb()))
    assert result.returncode == 0, result.stdout + result.stderr
    assert not re.search(r"^[EW]: ", result.stdout, re.M), result.stdout
    # Release builds are hardened: no hardening tag at any level.
    assert "hardening" not in result.stdout, result.stdout
    usr = package.install(tmp_path / "dest")
    # The changelog's newest entry is this version, and the copyright file grants nothing.
    changelog = gzip.decompress((usr / "share/doc/uplinker/changelog.gz").read_bytes()).decode()
    assert changelog.startswith(f"uplinker ({VERSION}) "), changelog.splitlines()[0]
    copyright_text = (usr / "share/doc/uplinker/copyright").read_text()
    assert re.search(r"^License: none$", copyright_text, re.M)


@pytest.mark.parametrize("page", ["source", "installed"])
def test_man_page_renders_without_warnings(package, tmp_path, page):
    path = ROOT / "man/uplinker.1"
    if page == "installed":
        path = package.install(tmp_path / "dest") / "share/man/man1/uplinker.1.gz"
    result = run_cmd("man", "--warnings", "-l", str(path), env=dict(os.environ, MANWIDTH="80"))
    assert result.returncode == 0 and result.stderr == "", result.stderr
    text = result.stdout
    for heading in ("NAME", "SYNOPSIS", "OPTIONS", "SETTINGS", "EXIT STATUS", "FILES"):
        assert re.search(rf"^{heading}$", text, re.M), heading
    for word in ("-ini:", "WaitTime", "ButtonOK", "201", "uplinker.reg"):
        assert word in text, word


# ---------------------------------------------------------------- the installed package

def package_installed():
    result = run_cmd("dpkg-query", "-W", "-f=${Status}", "uplinker")
    return result.returncode == 0 and "installed" in result.stdout.split()[-1:]


def children(pid):
    out = run_cmd("ps", "-o", "pid=", "--ppid", str(pid)).stdout
    return [int(p) for p in out.split()]


def windows_of(run, pid):
    return [(w, run.title(w)) for w in run.find_windows(str(pid), by="pid")]


def message_window(run, pid, title_pattern, timeout=30):
    regex = re.compile(title_pattern)

    def find():
        if not run.running():
            raise AssertionError(f"uplinker ended with {run.proc.returncode}")
        # The message window is its helper's, a child of the program.
        return next((w for p in [pid] + children(pid) for w, t in windows_of(run, p)
                     if regex.search(t)), None)
    return wait_for(find, timeout, what=f"a window titled {title_pattern!r}")


def close_window(run, window):
    """The window manager's close request, as the close box sends it."""
    run.display.run("wmctrl", "-i", "-c", hex(window))


@pytest.fixture
def machine_packages():
    """The machine's package database to ourselves: another suite on the same machine
    installing and purging the same package would pull it away under this one. Skips
    when an uplinker package is there once it is our turn."""
    with open("/run/lock/uplinker-package-test.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if package_installed():
            pytest.skip("an uplinker package is installed already; not touching it")
        yield


@needs_root
@pytest.mark.skipif(is_root and package_installed(),
                    reason="an uplinker package is installed already; not touching it")
def test_installed_package_runs_and_finds_its_message_window_helper(package, uplinker, netns,
                                                                    machine_packages):
    deb = package.deb()
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    # Another apt run may hold the lock for a while; wait for it rather than fail.
    apt = ["apt-get", "-o", "DPkg::Lock::Timeout=120"]
    result = run_cmd(*apt, "install", "-y", "--no-install-recommends", str(deb), env=env)
    assert result.returncode == 0, result.stdout + result.stderr
    try:
        assert package_installed()
        assert run_cmd("man", "-P", "cat", "uplinker").stdout.startswith("UPLINKER(1)")
        # The installed example settings, pointing at the installed example error page, with
        # a short wait from the command line; offline, so the wait runs out.
        run = uplinker(exe="/usr/bin/uplinker", ns=netns.offline(),
                       args=["-ini:/usr/share/doc/uplinker/Uplinker.ini", "-time:1"])
        run.window()
        pid = run.program_pid()
        helper = wait_for(lambda: next(
            (p for p in children(pid)
             if os.path.realpath(f"/proc/{p}/exe") == f"/usr/{HELPER_DIR}/uplinker-message"),
            None), 30, what="the installed message-window helper")
        window = message_window(run, pid, r"^No network connection - 00:\d\d$")
        assert "webkit2gtk" in Path(f"/proc/{helper}/maps").read_text()
        assert "webkit2gtk" not in Path(f"/proc/{pid}/maps").read_text()
        assert run.title() == "The network did not come up in time."
        close_window(run, window)
        assert run.wait(15) == 2
    finally:
        # Purged, not removed: a removal keeps the conffile in /etc/uplinker, which every
        # later run without a settings file beside it would then read.
        result = run_cmd(*apt, "purge", "-y", "uplinker", env=env)
        assert result.returncode == 0, result.stdout + result.stderr
    assert not package_installed()
    assert not Path("/usr/bin/uplinker").exists()
    assert not Path(f"/usr/{HELPER_DIR}").exists()
    assert not Path("/etc/uplinker").exists()


# ---------------------------------------------------------------- the examples, as documented

def ticks_seen(titles, text):
    return [int(m.group(1)) for _, t in titles if (m := re.fullmatch(re.escape(text) + r" (\d+)", t))]


@needs_root
def test_example_settings_file_status_texts_wait_time_and_message_window(uplinker, netns):
    run = uplinker(ns=netns.offline(), args=[f"-ini:{EXAMPLES / 'Uplinker.ini'}"])
    window = run.window()
    assert "_NET_WM_STATE_ABOVE" in run.display.run("xprop", "-id", str(window), "_NET_WM_STATE")
    pid = run.program_pid()
    titles = []
    while not titles or titles[-1][1] != "The network did not come up in time.":
        assert time.monotonic() - run.started < 40 and run.running(), titles
        title = run.title(window)
        if not titles or titles[-1][1] != title:
            titles.append((time.monotonic() - run.started, title))
        time.sleep(0.05)
    seen = ticks_seen(titles, "Waiting for the network...")
    # WaitTime=20: a check on each of ticks 1 to 21, the 21st timing out.
    assert seen[0] == 1 and seen[-1] >= 20 and max(seen) <= 21, titles
    # Timer=60 runs in the title.
    # 00:5x shows for ten seconds; the helper with its engine may take a while to start.
    message = message_window(run, pid, r"^No network connection - 00:5\d$", timeout=9)
    close_window(run, message)
    # FailAction=exit: nothing more happens.
    assert run.wait(15) == 2


# The example page's background and its buttons' focus outline.
EXAMPLE_BACKGROUND = (0xf3, 0xf1, 0xee)
FOCUS_OUTLINE = bytes((0x2a, 0x6f, 0xdb))


def client_size(run, window):
    geometry = run.display.run("xdotool", "getwindowgeometry", str(window))
    return tuple(map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups()))


def focus_outline_left(run, window):
    """The leftmost x of the focus outline in |window|, None while no button shows one."""
    width, _ = client_size(run, window)
    pixels = subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"],
                            env=run.display.env, capture_output=True).stdout
    xs, i = [], pixels.find(FOCUS_OUTLINE)
    while i >= 0:
        if i % 3 == 0:
            xs.append((i // 3) % width)
        i = pixels.find(FOCUS_OUTLINE, i + 1)
    return min(xs) if xs else None


def focus_page_and_press(run, window, keys):
    """Keyboard activation of the error page's buttons: a click on the page's empty lower
    part gives the view the focus, then Tab walks the buttons in page order. Each Tab is
    waited for until its outline shows on the next button, rather than trusting the page
    to have taken the click and keys within a fixed time."""
    from message_util import wait_pixel
    width, height = client_size(run, window)
    # The built-in page shows first; the example replaces it once that has loaded.
    wait_pixel(run.display, window, width // 2, height - 20, EXAMPLE_BACKGROUND)
    run.click(width // 2, height - 20, window=window)
    left = -1
    for key in keys:
        run.display.run("xdotool", "key", key)
        if key == "Tab":
            before = left
            left = wait_for(lambda: (x := focus_outline_left(run, window)) is not None and
                            x > before and (x,), 10,
                            what="the focus outline on the next button")[0]


@needs_root
@pytest.mark.parametrize("keys, code", [(["Tab", "Return"], 1), (["Tab", "Tab", "Return"], 2)],
                         ids=["ButtonOK", "ButtonCancel"])
def test_example_error_page_buttons_end_the_run(uplinker, netns, keys, code):
    ini = {"Message": {"Title": "Example page", "ErrorURL": str(EXAMPLES / "error.html")}}
    run = uplinker(ns=netns.offline(), ini=ini, args=["-time:1"])
    pid = run.program_pid()
    window = message_window(run, pid, r"^Example page$")
    focus_page_and_press(run, window, keys)
    assert run.wait(15) == code


@needs_root
def test_example_registry_file_is_read_from_the_per_user_location(uplinker, netns):
    reg = (EXAMPLES / "uplinker.reg").read_bytes()
    ns = netns.offline()
    # Its WaitTime of 120 overrides the settings file's 2.
    run = uplinker(ns=ns, user=reg, ini={"General": {"WaitTime": "2"}})
    run.wait_title(r"^Waiting for Wi-Fi\.\.\. 4$", timeout=10)
    assert run.running()
    run.kill()

    # The command line overrides it in turn; the hex(2) text is taken literally, and the
    # dword Timer is ignored, so the title carries no countdown.
    run = uplinker(ns=ns, user=reg, args=["-time:1"],
                   ini={"Message": {"ErrorURL": str(EXAMPLES / "error.html")}})
    pid = run.program_pid()
    message = message_window(run, pid, r"^No Wi-Fi")
    assert run.title() == "No network for %USER% yet."
    time.sleep(2.5)
    assert run.title(message) == "No Wi-Fi"
    close_window(run, message)
    assert run.wait(15) == 2
