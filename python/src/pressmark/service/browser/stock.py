"""Tabs of one browser made ahead, each in a fresh context, fenced, its
renderer started: a job takes one ready and a thread of the browser's own
makes the next once the job is done (making one holds up the browser, and the
job with it, for tens of milliseconds), so starting a renderer is off the
jobs' way. A used tab's context is disposed of without anyone waiting for it."""

from __future__ import annotations

import logging
import threading
from typing import List, Optional

from .devtools import Connection, Gone
from .job import Tab, open_tab

log = logging.getLogger("pressmark.service")

# Tabs each browser keeps ready: jobs that come back to back each find one while the next is made.
READY = 2
# How long the keeper waits before trying again when a tab could not be made.
RETRY = 1.0


class Stock:
    def __init__(self, devtools: Connection, size: int = READY) -> None:
        self._devtools = devtools
        self._size = max(1, size)
        self._ready: List[Tab] = []
        self._cond = threading.Condition()
        self._failed = ""       # why the last tab could not be made ("" once one is made)
        self._stopped = False
        self._busy = False      # a job runs on the browser
        self._thread = threading.Thread(target=self._keep, name="browser-tabs", daemon=True)
        self._thread.start()

    def _keep(self) -> None:
        while True:
            with self._cond:
                while not self._stopped and (len(self._ready) >= self._size or self._busy):
                    self._cond.wait()
                if self._stopped:
                    return
            try:
                tab = open_tab(self._devtools)
            except Gone:
                self.stop()
                return
            except Exception as e:
                log.info("no tab made ahead: %s", e)
                with self._cond:
                    self._failed = str(e) or type(e).__name__
                    self._cond.notify_all()
                    self._cond.wait(RETRY)
                continue
            with self._cond:
                self._ready.append(tab)
                self._failed = ""
                self._cond.notify_all()

    def take(self, seconds: float) -> Tab:
        """A ready tab; the one being made when none is (or, when making them fails, one made here)."""
        with self._cond:
            self._cond.wait_for(lambda: self._ready or self._failed or self._stopped, seconds)
            tab: Optional[Tab] = self._ready.pop(0) if self._ready else None
            self._busy = True
        return tab if tab is not None else open_tab(self._devtools, seconds)

    def discard(self, tab: Optional[Tab]) -> None:
        """The used tab's context goes (its renderer ends with it); the job's answer does not wait for that. The
        next tab is made."""
        if tab is not None:
            self._devtools.send("Target.disposeBrowserContext", {"browserContextId": tab.box})
        with self._cond:
            self._busy = False
            self._cond.notify_all()

    def count(self) -> int:
        with self._cond:
            return len(self._ready)

    def stop(self) -> None:
        """No more tabs are made (the browser is going, and its tabs with it)."""
        with self._cond:
            self._stopped = True
            self._cond.notify_all()
