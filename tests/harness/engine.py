"""The real web engine's processes behind a program under test (the Linux twin on WebKitGTK).

WebKit runs each page in a WebKitWebProcess that the program starts; which one serves the window
is told by what it holds: a mark that only the shown page made (a random text of its own, or the
text of a page the host wrote) sits in that process's memory and in no other web process's.
Reading another process's memory needs the rights of a debugger over it, which a test has over
the programs it started.
"""

import os

WEB_PROCESS = "WebKitWebProcess"
# Reserved address space (the JavaScript heap's cage, the JIT's region) is mostly unbacked; the
# page's texts and the messages it sends also lie in the smaller mappings.
_LARGEST_REGION = 1 << 30
_CHUNK = 1 << 24


def descendants(pid):
    """{pid: executable's file name} of every process below `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                name = os.path.basename(f.read().split(b"\0", 1)[0].decode(errors="replace"))
        except (OSError, IndexError, ValueError):
            continue  # ended meanwhile
        children.setdefault(parent, []).append((int(entry), name))
    found, todo = {}, [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            found[child] = name
            todo.append(child)
    return found


def holds(pid, mark):
    """Whether `mark` (text) lies in the writable private memory of process `pid`."""
    needle = mark.encode()
    try:
        with open(f"/proc/{pid}/maps", encoding="ascii") as maps, \
                open(f"/proc/{pid}/mem", "rb", 0) as memory:
            for line in maps:
                fields = line.split()
                # Anonymous writable mappings only: no file name after the inode.
                if not fields[1].startswith("rw") or len(fields) > 5:
                    continue
                start, end = (int(x, 16) for x in fields[0].split("-"))
                if end - start > _LARGEST_REGION:
                    continue
                for at in range(start, end, _CHUNK):
                    try:
                        memory.seek(at)
                        data = memory.read(min(_CHUNK + len(needle), end - at))
                    except (OSError, ValueError, OverflowError):
                        continue  # pages that cannot be read
                    if needle in data:
                        return True
    except OSError:
        return False  # the process ended
    return False


def serving_web_process(program_pid, mark):
    """The PID of the one WebKitWebProcess below `program_pid` that holds `mark`, or None while
    there is none. Raises when two do, as no window would then be served by one process."""
    holding = [pid for pid, name in descendants(program_pid).items()
               if name == WEB_PROCESS and holds(pid, mark)]
    if len(holding) > 1:
        raise RuntimeError(f"several web processes hold {mark!r}: {holding}")
    return holding[0] if holding else None
