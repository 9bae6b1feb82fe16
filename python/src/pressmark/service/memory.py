"""The C allocator's share of the process's memory.

glibc's malloc gives each new thread an arena of its own, up to eight per
processor, and an arena keeps the high-water mark of the work done in it:
what was freed stays in that arena for its next allocation, not for the
others'. The service makes short-lived threads all the time (the framework's
thread pool, the office bridge's connections, remade after an office dies),
and each lands in some arena and lifts its mark, so the memory the process
held free kept growing under load while its Python objects, descriptors and
threads stayed flat. Few arenas hold one high-water mark each, and most
allocation happens under the interpreter's lock anyway, so arenas bought no
speed here.

Blocks of 128 KiB and more (uploads read in batches, files, page images)
are mappings of their own, given back when freed. glibc raises that bound
to the size of each such block freed, up to 32 MiB, after which those
blocks come from the arenas and leave holes there that other sizes do not
fill: the bound stays put. What the arenas hold free is handed back to the
system when the jobs stop coming.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import logging
from typing import Any, Optional

log = logging.getLogger("pressmark.service")

# mallopt's parameters (malloc.h): the most arenas, and the size from which a block is a mapping of its own.
M_ARENA_MAX = -8
M_MMAP_THRESHOLD = -3
ARENAS = 2
MAPPED_FROM = 128 * 1024


def _libc() -> Optional[Any]:
    """The C library when it is glibc (the only one with these calls), else None."""
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6")
    except OSError:
        return None
    return libc if hasattr(libc, "mallopt") and hasattr(libc, "malloc_trim") else None


_LIBC = _libc()


def settle_allocator() -> bool:
    """At most ARENAS malloc arenas, and big blocks always mapped on their own: called at start-up, before
    threads have taken arenas of their own (one taken stays in use). True when the allocator took both."""
    if _LIBC is None:
        return False
    ok = True
    for param, value in ((M_ARENA_MAX, ARENAS), (M_MMAP_THRESHOLD, MAPPED_FROM)):
        if not _LIBC.mallopt(ctypes.c_int(param), ctypes.c_int(value)):
            log.warning("the allocator refused the setting %d = %d", param, value)
            ok = False
    return ok


def trim() -> None:
    """The free memory of every arena goes back to the system (whole free pages only); cheap when idle."""
    if _LIBC is not None:
        _LIBC.malloc_trim(ctypes.c_size_t(0))
