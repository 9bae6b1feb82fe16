"""One headless Chromium: started with its sandbox on, as an unprivileged
user when the service runs as root, in a private profile folder only that
user can read, in a process group of its own that dies with the service.

The network is fenced twice. Every request a page makes is paused and
answered by the service (see job.py); and should anything slip past that
(a socket the interception does not see), no name resolves and every
connection, loopback ones included, is sent to a proxy where nothing
listens."""

from __future__ import annotations

import ctypes
import fcntl
import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import tempfile
from typing import TYPE_CHECKING, List, Optional

from .devtools import Connection

if TYPE_CHECKING:
    from .stock import Stock

PR_SET_PDEATHSIG = 1
# A port of the loopback where nothing listens (the discard service, never run): the dead proxy.
DEAD_PROXY = "http://127.0.0.1:9"
# Profile folders are tempfile's folders of this prefix; each holds a file its service keeps locked while the
# browser may use the folder, so a folder whose lock nobody holds was left by a service that was killed.
PREFIX = "pressmark-chromium-"
PROFILE_NAME = re.compile(re.escape(PREFIX) + r"[A-Za-z0-9_]{8}\Z")
LOCK = ".pressmark-service"


def flags(profile: str, heap_mb: int) -> List[str]:
    return ["--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-default-apps", "--disable-extensions", "--disable-breakpad", "--disable-crash-reporter",
            "--mute-audio",
            # Each browser context opens a window of its own, and the window's omnibox popups are web pages of the
            # browser's own, drawn in a renderer each: some 600 ms of processor time per context for nothing a
            # headless page shows.
            "--disable-features=Translate,MediaRouter,OptimizationHints,DialMediaRouteProvider,WebUIOmniboxPopup,"
            "WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,PreloadTopChromeWebUI",
            "--host-resolver-rules=MAP * ~NOTFOUND", f"--proxy-server={DEAD_PROXY}",
            # Without this the loopback is reached directly, past the proxy.
            "--proxy-bypass-list=<-loopback>",
            f"--js-flags=--max-old-space-size={heap_mb}", "--renderer-process-limit=2",
            "--remote-debugging-pipe", f"--user-data-dir={profile}", "about:blank"]


class Browser:
    """A running browser and its DevTools connection."""

    def __init__(self, program: str, user: str, heap_mb: int) -> None:
        self.profile = tempfile.mkdtemp(prefix=PREFIX)
        self._lock = os.open(os.path.join(self.profile, LOCK), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW,
                             0o600)
        fcntl.flock(self._lock, fcntl.LOCK_EX)
        # WebRTC's UDP (STUN and TURN to an address given as a number) passes neither the proxy nor the resolver's
        # rules: the profile lets it through the proxy only, so it goes nowhere.
        default = os.path.join(self.profile, "Default")
        os.mkdir(default)
        with open(os.path.join(default, "Preferences"), "w") as f:
            json.dump({"webrtc": {"ip_handling_policy": "disable_non_proxied_udp"}}, f)
        uid = gid = -1
        if os.geteuid() == 0 and user:
            entry = pwd.getpwnam(user)
            uid, gid = entry.pw_uid, entry.pw_gid
            if uid == 0:
                self._forget_profile()
                raise RuntimeError("the browser does not run as root: name another user (chromium_user)")
            for path in (self.profile, default, os.path.join(default, "Preferences")):
                os.chown(path, uid, gid)
        os.chmod(self.profile, 0o700)
        cmd_r, cmd_w = os.pipe()
        out_r, out_w = os.pipe()

        def child() -> None:
            # In the new process, once it has its user (a change of user clears the signal), before the browser
            # starts: its pipe's ends at fds 3 and 4, and the signal that ends it with the thread that started it.
            a, b = os.dup(cmd_r), os.dup(out_w)
            os.dup2(a, 3, inheritable=True)
            os.dup2(b, 4, inheritable=True)
            ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)

        env = {"HOME": self.profile, "PATH": "/usr/bin:/bin", "LANG": os.environ.get("LANG", "C.UTF-8"),
               "XDG_CONFIG_HOME": os.path.join(self.profile, ".config"),
               "XDG_CACHE_HOME": os.path.join(self.profile, ".cache")}
        try:
            self.proc: Optional[subprocess.Popen[bytes]] = subprocess.Popen(
                [program, *flags(self.profile, heap_mb)], preexec_fn=child, pass_fds=(3, 4),
                user=uid if uid >= 0 else None, group=gid if gid >= 0 else None,
                extra_groups=[] if uid >= 0 else None,
                start_new_session=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, env=env, cwd=self.profile, close_fds=True)
        except BaseException:
            for fd in (cmd_r, cmd_w, out_r, out_w):
                os.close(fd)
            self._forget_profile()
            raise
        os.close(cmd_r)
        os.close(out_w)
        self.pid = self.proc.pid
        self.devtools = Connection(cmd_w, out_r)
        # The tabs jobs take, made ahead (given by the pool once the browser answers).
        self.stock: Optional["Stock"] = None

    @property
    def alive(self) -> bool:
        return self.proc is not None and self.proc.poll() is None and not self.devtools.closed.is_set()

    def kill(self) -> None:
        """The browser's whole process group ends, and its profile goes."""
        if self.proc is not None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
            self.proc = None
        self.devtools.close()
        self._forget_profile()

    def _forget_profile(self) -> None:
        shutil.rmtree(self.profile, ignore_errors=True)
        if self._lock >= 0:
            os.close(self._lock)
            self._lock = -1


def profile_owner(user: str) -> int:
    """The user the profile folders belong to: the browser's user when the service runs as root, else the
    service's own."""
    return pwd.getpwnam(user).pw_uid if os.geteuid() == 0 and user else os.geteuid()


def sweep_profiles(user: str) -> int:
    """The profile folders of services that ended without removing them (killed) go; answers how many. Only
    real folders (no link is followed) of the profiles' owner, named as a profile, whose lock file is there
    and held by no one: a live service's folder (its lock held, or just made and not yet locked) and any
    other user's stay."""
    owner, base, removed = profile_owner(user), tempfile.gettempdir(), 0
    for name in os.listdir(base):
        path = os.path.join(base, name)
        try:
            if not PROFILE_NAME.match(name) or not stale(path, owner):
                continue
        except OSError:
            continue
        # rmtree walks by descriptors and refuses a link put in the folder's place.
        shutil.rmtree(path, ignore_errors=True)
        removed += not os.path.lexists(path)
    return removed


def stale(path: str, owner: int) -> bool:
    """A real folder of `owner` whose lock file no one holds (a pipe or link in the lock's place is no lock)."""
    st = os.lstat(path)
    if not stat.S_ISDIR(st.st_mode) or st.st_uid != owner:
        return False
    folder = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        lock = os.open(LOCK, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK, dir_fd=folder)
    finally:
        os.close(folder)
    try:
        if not stat.S_ISREG(os.fstat(lock).st_mode):
            return False
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)   # released at the close below
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(lock)
