"""The development service and signed releases for the host's integration tests: the service on the
build's origin (the tests run in a private network namespace, so the port is theirs) and installers signed
with a fresh key by the real minisign tool."""
import base64
import json
import os
import subprocess
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))
SERVICE = os.path.join(ROOT, "service/dist/main.js")
ORIGIN = "http://127.0.0.1:8080"


class DevService:
    """Starts the service with a data folder (and a folder of update files, when given) and waits until it
    answers its health check."""

    def __init__(self, data, updates=None):
        args = ["node", SERVICE, "serve", "--host", "127.0.0.1", "--port", "8080", "--data", data,
                "--client", os.path.join(ROOT, "client/dist"), "--auth-limit", "1000"]
        if updates:
            args += ["--updates", updates]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while True:
            try:
                urllib.request.urlopen(ORIGIN + "/health", timeout=1)
                return
            except OSError:
                if time.time() > deadline or self.proc.poll() is not None:
                    self.stop()
                    raise AssertionError("the development service did not start on " + ORIGIN)
                time.sleep(0.2)  # polling the health check until the service answers

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stderr.close()


def publish_signed_release(folder, work, file_name, platform_key, version="9.0.0", notes="Первое\nВторое"):
    """Signs `folder/file_name` (already written) with a new key in `work` and publishes the manifest that
    offers it for `platform_key`. Returns the Base64 of the public key file, as the host takes it."""
    key = os.path.join(work, "update.key")
    pub = os.path.join(work, "update.pub")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True, capture_output=True)
    installer = os.path.join(folder, file_name)
    subprocess.run(["minisign", "-S", "-s", key, "-m", installer, "-x", installer + ".sig",
                    "-t", "1700000000\t" + file_name], check=True, capture_output=True)
    with open(installer + ".sig", "rb") as f:
        signature = base64.b64encode(f.read()).decode()
    manifest = {"version": version, "notes": notes, "pub_date": "2026-07-19T12:00:00Z",
                "platforms": {platform_key: {"url": ORIGIN + "/updates/" + file_name, "signature": signature}}}
    with open(os.path.join(folder, "quillon-updater.json"), "w") as f:
        json.dump(manifest, f)
    with open(pub, "rb") as f:
        return base64.b64encode(f.read()).decode()
