"""The Windows host under Wine: the executable without a WebView2 runtime shows its dialog and fails, and
the Windows update facility (WinHTTP, minisign, the installer start) against the development service."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from dev_service import ORIGIN, ROOT, SERVICE, DevService, publish_signed_release

BUILD = os.path.join(ROOT, "build/host-windows")
WINE = shutil.which("wine64") or shutil.which("wine") or "/usr/lib/wine/wine64"


def wine_env(**extra):
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.update(extra)
    return env


def exe(name):
    return os.path.join(BUILD, name)


@unittest.skipUnless(os.path.exists(exe("solmarek-quillon.exe")), "the Windows host is not built")
class RuntimeMissingTests(unittest.TestCase):
    def test_without_a_runtime_the_dialog_shows_and_the_host_ends_with_a_failure(self):
        host = subprocess.Popen([WINE, exe("solmarek-quillon.exe"), "--some-argument"], env=wine_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # The closer waits (up to its limit) for the dialog window, reads its texts and presses OK.
            closer = subprocess.run([WINE, exe("dialog_closer.exe"), "Error", "150"], env=wine_env(),
                                    capture_output=True, timeout=200)
            self.assertEqual(closer.returncode, 0, closer.stderr.decode(errors="replace"))
            texts = closer.stdout.decode("utf-8").replace("\r\n", "\n")
            self.assertTrue(texts.startswith("Could not find the WebView2 Runtime."), texts)
            self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", texts)
            self.assertIn("You may have it installed on another user account, but it is not available for this one.",
                          texts)
            self.assertIn("OK", texts.splitlines())
            status = host.wait(timeout=120)
        finally:
            if host.poll() is None:
                host.kill()
        self.assertNotEqual(status, 0)


@unittest.skipUnless(os.path.exists(SERVICE) and os.path.exists(exe("update_probe.exe")),
                     "the development service or the Windows update probe is not built")
class WindowsUpdateTests(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-windows-update-")
        self.updates = os.path.join(self.dir, "updates")
        os.makedirs(self.updates)
        self.record = os.path.join(self.dir, "installer-args.txt")
        # The installer is the recorder: it writes down its arguments when it runs.
        self.installer = os.path.join(self.updates, "solmarek-quillon-9.0.0-setup.exe")
        shutil.copy(exe("arg_recorder.exe"), self.installer)
        self.public_key = publish_signed_release(self.updates, self.dir, "solmarek-quillon-9.0.0-setup.exe",
                                                 "windows-x86_64")
        self.service = DevService(os.path.join(self.dir, "data"), self.updates)

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_probe(self, **env):
        # The Windows path of the record file, through Wine's Z: drive.
        record = "Z:" + self.record.replace("/", "\\")
        done = subprocess.run([WINE, exe("update_probe.exe"), ORIGIN + "/quillon-updater.json", self.public_key,
                               "--profile", "two words", "trailing\\"],
                              env=wine_env(SOLMAREK_RECORD_TO=record, **env), capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return [json.loads(line) for line in done.stdout.decode("utf-8").splitlines() if line.strip()]

    def test_a_signed_installer_is_downloaded_over_winhttp_verified_and_started(self):
        lines = self.run_probe()
        check = lines[0]
        self.assertTrue(check["ok"], check)
        self.assertEqual(check["check"]["version"], "9.0.0")
        self.assertEqual(check["check"]["currentVersion"], "1.8.0")
        self.assertEqual(check["check"]["body"], "Первое\nВторое")
        events = [line["channel"] for line in lines if "channel" in line]
        self.assertEqual(events[0]["event"], "Started")
        self.assertEqual(events[0]["data"]["contentLength"], os.path.getsize(self.installer))
        self.assertEqual(sum(e["data"]["chunkLength"] for e in events if e["event"] == "Progress"),
                         os.path.getsize(self.installer))
        self.assertEqual(events[-1], {"event": "Finished"})
        self.assertEqual(lines[-1], {"exit": 0})
        # The shell starts the installer on its own; wait for its record.
        deadline = time.time() + 120
        while not os.path.exists(self.record) and time.time() < deadline:
            time.sleep(0.1)
        with open(self.record, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), ["/P", "/R", "/UPDATE", "/ARGS", "--profile", "two words",
                                                     "trailing\\"])

    def test_a_tampered_installer_is_refused_and_nothing_starts(self):
        with open(self.installer, "ab") as f:
            f.write(b"tampered")
        lines = self.run_probe()
        self.assertTrue(lines[0]["ok"])
        install = lines[-1]
        self.assertEqual(install, {"install": "The signature verification failed", "ok": False})
        self.assertNotIn({"exit": 0}, lines)
        self.assertFalse(os.path.exists(self.record), "the tampered installer ran")

    def test_a_launcher_failure_reaches_the_page_and_the_host_keeps_running(self):
        # No temporary folder can be made under a folder that does not exist.
        missing = "Z:" + os.path.join(self.dir, "no-such-folder").replace("/", "\\")
        lines = self.run_probe(SOLMAREK_PROBE_TEMP=missing)
        self.assertTrue(lines[0]["ok"])
        self.assertEqual(lines[-1], {"install": "failed to create temporary directory", "ok": False})
        self.assertNotIn({"exit": 0}, lines)
        self.assertFalse(os.path.exists(self.record), "an installer ran")


if __name__ == "__main__":
    unittest.main()
