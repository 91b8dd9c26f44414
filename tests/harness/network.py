"""Port 8000 for the end-to-end tests of the Linux twin.

The program's loading page hands over to http://localhost:8000/app/chat/, so tests that serve
the stand-in web application must hold 127.0.0.1:8000. Each such test runs in a network
namespace of its own (`unshare --net`, with its loopback interface brought up): it has a port
8000 of its own, so these tests run side by side and never meet another program on the
machine's port 8000. Everything else of the machine (files, the test's Xvfb, which it starts
inside) stays shared as usual.

Where a namespace cannot be made (no root, no unshare), tests/e2e/CMakeLists.txt falls back to
serialising these tests with the ctest resource lock "port8000"; the machine's port 8000 must
then be free.

    network.py --check            exit status 0 when a private loopback network can be made here
    network.py -- COMMAND [ARGS]  runs COMMAND in a private loopback network
"""

import os
import shutil
import subprocess
import sys

# The loopback interface of a new namespace is down until brought up.
_UP_THEN_RUN = 'ip link set lo up && exec "$@"'


def _ip_folder():
    ip = shutil.which("ip") or next(
        (p for p in ("/usr/sbin/ip", "/sbin/ip") if os.access(p, os.X_OK)), None)
    return os.path.dirname(ip) if ip else None


def private_loopback_command(command):
    """`command` wrapped to run in a new network namespace with loopback up."""
    folder = _ip_folder()
    path = os.environ.get("PATH", "")
    if folder and folder not in path.split(os.pathsep):
        path = f"{path}{os.pathsep}{folder}" if path else folder
    return ["unshare", "--net", "--", "env", f"PATH={path}", "sh", "-c", _UP_THEN_RUN, "sh",
            *command]


def available():
    if not shutil.which("unshare") or not _ip_folder():
        return False
    try:
        return subprocess.run(private_loopback_command(["true"]), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def main(argv):
    if argv == ["--check"]:
        return 0 if available() else 1
    if len(argv) >= 2 and argv[0] == "--":
        command = private_loopback_command(argv[1:])
        os.execvp(command[0], command)
    print("usage: network.py --check | network.py -- COMMAND [ARGS...]", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
