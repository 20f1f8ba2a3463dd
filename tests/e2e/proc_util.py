"""Ending the helper processes the tests start (servers, stand-ins)."""

import subprocess


def end_process(proc, grace=5):
    """Ends |proc|, if it still runs: SIGTERM, then SIGKILL after |grace| seconds; reaps it."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
