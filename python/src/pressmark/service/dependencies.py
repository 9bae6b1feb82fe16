"""What routes are given: the service's shared state."""

from __future__ import annotations

from fastapi import Request

from .service import Service


# A coroutine, so the framework calls it on the event loop: a plain function it would hand to a worker thread
# and back on every request, for one attribute.
async def get_service(request: Request) -> Service:
    svc = request.app.state.svc
    assert isinstance(svc, Service)
    return svc
