"""Private X servers for the test suites.

Each server gets an explicit, random, high display number whose socket file is then watched.
Xvfb's own -displayfd choice is not safe here: a server started inside a network namespace
sees no other server's abstract socket there and may take a number that is already in use
(every such server takes :0), and two servers on one number delete each other's socket file.
On a machine shared with other X servers lock files can go missing, too. Programs inside a
network namespace can only use the socket file (abstract sockets belong to the namespace).
"""

import random
import subprocess
import time
from pathlib import Path


def unused_display_number():
    """A display number with neither a lock file nor a socket file."""
    while True:
        number = random.randint(100, 4000)
        if not (socket_path(number).exists() or Path(f"/tmp/.X{number}-lock").exists()):
            return number


def socket_path(number):
    return Path(f"/tmp/.X11-unix/X{number}")


def start_xvfb(screen, attempts=20):
    """Starts Xvfb with one |screen| ("WxHxD") on an unused number; returns the process and
    the number once its socket file is there."""
    for _ in range(attempts):
        number = unused_display_number()
        server = subprocess.Popen(
            ["Xvfb", f":{number}", "-noreset", "-nolisten", "tcp", "-screen", "0", screen],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not socket_path(number).exists() and server.poll() is None:
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if server.poll() is None and socket_path(number).exists():
            return server, number
        server.kill()
        server.wait()
    raise RuntimeError("Xvfb did not start")
