"""The service's shared state: the job store, the engine, the webhooks and
what waits on them. Made with the application; its threads start and stop
with the application's lifespan."""

from __future__ import annotations

import asyncio
import json
import os
import threading
import time
from typing import Dict, List, Optional, Tuple

from . import browser
from .config import Settings
from .conventions import delivery
from .engines import Embedded, Engine, Gateway, farm
from .engines.base import office_pool_size
from .lifecycle import Lifecycle, wait_within
from .metrics import Metrics
from .store import Job, Store, remove_job
from .views import status_of
from .webhooks import Hooks, Sender

Waiter = Tuple[asyncio.AbstractEventLoop, "asyncio.Future[bool]"]


class Service:
    def __init__(self, settings: Settings) -> None:
        self.settings = settings
        self.metrics = Metrics()
        browser.configure(settings)
        os.makedirs(settings.jobs_dir(), mode=0o700, exist_ok=True)
        os.chmod(settings.jobs_dir(), 0o700)
        self.store = Store(os.path.join(settings.state_dir, "jobs.sqlite"))
        self.hooks: Sender
        if settings.broker:
            self.hooks = farm.Hooks()
        else:
            self.hooks = Hooks(settings, self.store)
        self._waiters: Dict[str, List[Waiter]] = {}
        self._lock = threading.Lock()
        self.lifecycle = Lifecycle(settings.drain_grace)
        self.engine: Engine
        if settings.broker:
            self.engine = Gateway(settings, self.store, self.metrics, self.finished)
        else:
            self.engine = Embedded(settings, self.store, self.metrics, self.finished)
        self.metrics.workers.set(self.engine.workers)
        self.metrics.pool.set(office_pool_size())
        self._stopping = threading.Event()
        self._wake = threading.Event()
        # What the kept jobs' folders take, each measured once, after its job ended (those an earlier run left,
        # at the first check), and kept with its record: the cap is checked after every job, and walking every
        # kept folder each time cost more than a small job itself. Only the total is held here.
        self._total = 0
        self._ended: List[str] = []
        self._sized_all = False
        self._expiry = threading.Thread(target=self._expire, name="job-expiry", daemon=True)

    def start(self) -> None:
        self.hooks.start()
        self.engine.start()
        self._expiry.start()

    def stop(self) -> None:
        self._stopping.set()
        self._wake.set()
        self.engine.stop()
        self.hooks.stop()

    def finished(self, job_id: str) -> None:
        """Called once per job from the thread that saw it end."""
        job = self.store.get(job_id)
        if job is None:
            return
        self.metrics.finished(job)
        with self._lock:
            self._ended.append(job_id)
            waiters = self._waiters.pop(job_id, [])
        for loop, fut in waiters:
            try:
                loop.call_soon_threadsafe(lambda f=fut: f.done() or f.set_result(True))
            except RuntimeError:
                pass  # the loop has ended: nobody waits any more
        self._wake.set()   # the kept results have grown: the disk cap is checked again
        if job.webhook:
            body = json.dumps(status_of(job)).encode()
            self.hooks.send(job.webhook, body, job.request_id)
        hook = delivery(job)
        if hook is not None:
            url, method, headers, body, file = hook
            self.hooks.send(url, body, job.request_id, method, headers, file)

    async def wait(self, job_id: str, budget: float) -> Optional[Job]:
        """The job once it has finished, or as it is when the budget runs out."""
        loop = asyncio.get_running_loop()
        fut: "asyncio.Future[bool]" = loop.create_future()
        with self._lock:
            self._waiters.setdefault(job_id, []).append((loop, fut))
        try:
            job = self.store.get(job_id)
            if job is None or job.done:
                return job
            await wait_within(self.lifecycle, fut, budget)
            return self.store.get(job_id)
        finally:
            with self._lock:
                lst = self._waiters.get(job_id, [])
                if (loop, fut) in lst:
                    lst.remove((loop, fut))
                if not lst:
                    self._waiters.pop(job_id, None)

    def remove(self, job_id: str) -> None:
        size = self.store.size_of(job_id)
        remove_job(self.settings.jobs_dir(), self.store, job_id)
        with self._lock:
            self._total -= size

    def _expire(self) -> None:
        period = max(1.0, min(60.0, self.settings.result_ttl / 4))
        due = 0.0
        while not self._stopping.is_set():
            self._wake.wait(period)
            self._wake.clear()
            # A job's end wakes this thread for the cap only; the store is searched for expired jobs (and the
            # total taken from the store again, for jobs removed while they were measured) once a period.
            if time.monotonic() >= due:
                due = time.monotonic() + period
                for job_id in self.store.expired(time.time() - self.settings.result_ttl):
                    self.remove(job_id)
                with self._lock:
                    self._total = self.store.kept_size()
            self._cap()

    def _cap(self) -> None:
        """The oldest finished jobs go until the kept ones fit in results_disk_cap; the newest stays, so an
        answer being sent is never taken away."""
        with self._lock:
            ended, self._ended = self._ended, []
        if not self._sized_all:
            self._sized_all = True
            ended = list(dict.fromkeys(ended + self.store.unsized()))
        for job_id in ended:
            size = folder_size(os.path.join(self.settings.jobs_dir(), job_id))
            self.store.set_size(job_id, size)
            with self._lock:
                self._total += size
        while self._total > self.settings.results_disk_cap:
            oldest = self.store.oldest_finished(64)
            if not oldest:
                break
            for job_id, _ in oldest:
                if self._total <= self.settings.results_disk_cap:
                    break
                self.remove(job_id)


def folder_size(folder: str) -> int:
    total = 0
    for base, _, files in os.walk(folder):
        for f in files:
            try:
                total += os.lstat(os.path.join(base, f)).st_size
            except OSError:
                pass
    return total
