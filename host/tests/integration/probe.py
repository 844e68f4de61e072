"""Drives host_probe (the real host under test control) for the integration tests."""
import json
import os
import queue
import subprocess
import tempfile
import threading
import time

BUILD = os.environ.get("SOLMAREK_HOST_BUILD", os.path.join(os.path.dirname(__file__), "../../../build/host"))
PROBE = os.path.join(BUILD, "tests", "host_probe")


def host_env(home=None, extra=None):
    """A private HOME and XDG folders so that no test touches a real profile or keyring."""
    env = dict(os.environ)
    home = home or tempfile.mkdtemp(prefix="quillon-home-")
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "WEBKIT_DISABLE_COMPOSITING_MODE": env.get("WEBKIT_DISABLE_COMPOSITING_MODE", "1"),
    })
    env.update(extra or {})
    return env


class Probe:
    def __init__(self, args=(), env=None, executable=PROBE, pass_fds=()):
        self.proc = subprocess.Popen([executable, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env or host_env(), text=True, bufsize=1,
                                     pass_fds=pass_fds)
        self.lines = queue.Queue()
        self.events = []  # started / loaded / exit notices that arrived while waiting for an answer
        self.stderr = []
        threading.Thread(target=self._read, args=(self.proc.stdout, True), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stderr, False), daemon=True).start()

    def _read(self, stream, is_out):
        for line in stream:
            if not is_out:
                self.stderr.append(line)
            elif line.startswith("probe "):
                self.lines.put(line[len("probe "):].strip())
        if is_out:
            self.lines.put(None)

    def next(self, timeout=30):
        line = self.lines.get(timeout=timeout)
        if line is None:
            raise EOFError("the host closed its output; stderr: " + "".join(self.stderr[-20:]))
        return line if line == "ok" else json.loads(line)

    EVENT_KEYS = ("started", "loaded", "exit")

    def wait_for(self, key, timeout=60):
        for i, msg in enumerate(self.events):
            if key in msg:
                return self.events.pop(i)
        deadline = time.time() + timeout
        while True:
            msg = self.next(max(0.1, deadline - time.time()))
            if isinstance(msg, dict) and key in msg:
                return msg
            if isinstance(msg, dict) and any(k in msg for k in self.EVENT_KEYS):
                self.events.append(msg)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def ask(self, line, timeout=30):
        """Sends a command and returns its answer; notices that arrive meanwhile are kept for wait_for."""
        self.send(line)
        deadline = time.time() + timeout
        while True:
            msg = self.next(max(0.1, deadline - time.time()))
            if isinstance(msg, dict) and any(k in msg for k in self.EVENT_KEYS):
                self.events.append(msg)
                continue
            return msg

    def call(self, js, timeout=30):
        """Runs JS as an async function body in the page and returns its JSON value."""
        msg = self.ask("call " + js.replace("\n", " "), timeout)
        if "error" in msg:
            raise AssertionError("page script failed: " + msg["error"])
        return msg["value"]

    def wait_until(self, js, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.call("return !!(" + js + ")"):
                return True
            time.sleep(0.2)
        raise AssertionError("timed out waiting for: " + js)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass
