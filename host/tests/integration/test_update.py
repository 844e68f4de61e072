"""Signed self-update end to end: the development service offers a newer signed installer, the real host
checks, downloads with progress, verifies with the real minisign signature, starts it and ends."""
import os
import stat
import tempfile
import time
import unittest

from dev_service import SERVICE, DevService, publish_signed_release
from probe import Probe, host_env


CHECK_AND_INSTALL = """
  const found = await window.__QUILLON__.invoke('plugin:updater|check', { timeout: 15000 });
  const events = [];
  window.__updateEvents = events;
  const channel = new window.__QUILLON__.Channel((m) => events.push(m));
  try {
    await window.__QUILLON__.invoke('plugin:updater|download_and_install', { rid: found.rid, onEvent: channel });
    return { found, returned: true, events };
  } catch (e) {
    return { found, error: e, events };
  }"""

# Drives the client's own offer window, which the automatic check at start opens.
UNTIL = """
  const until = async (find, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      const found = find();
      if (found) return found;
      if (Date.now() > end) throw new Error('not seen in time');
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const offer = await until(() => document.querySelector('[role=dialog][aria-label="Доступно обновление"]'), 20000);
"""
CLICK_UPDATE = UNTIL + """
  [...offer.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Обновить').click();
"""


@unittest.skipUnless(os.path.exists(SERVICE), "the development service is not built")
class UpdateTests(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quillon-update-")
        self.updates = os.path.join(self.dir, "updates")
        os.makedirs(self.updates)
        self.record = os.path.join(self.dir, "installer-args.txt")
        self.installer = os.path.join(self.updates, "solmarek-quillon-9.0.0.sh")
        with open(self.installer, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' % self.record)
        os.chmod(self.installer, os.stat(self.installer).st_mode | stat.S_IEXEC)
        self.public_key = publish_signed_release(self.updates, self.dir, "solmarek-quillon-9.0.0.sh", "linux-x86_64")
        self.service = DevService(os.path.join(self.dir, "data"), self.updates)
        self.probe = Probe(["--update-public-key=" + self.public_key, "two words"], env=host_env())
        self.probe.wait_for("started")
        self.probe.wait_for("loaded")

    def tearDown(self):
        self.probe.close()
        self.service.stop()

    def test_a_signed_installer_is_downloaded_verified_started_and_the_host_ends(self):
        self.probe.send("call " + CHECK_AND_INSTALL.replace("\n", " "))
        self.assertEqual(self.probe.proc.wait(timeout=60), 0)
        deadline = time.time() + 10
        while not os.path.exists(self.record) and time.time() < deadline:
            time.sleep(0.1)
        with open(self.record) as f:
            args = f.read().splitlines()
        self.assertEqual(args, ["/P", "/R", "/UPDATE", "/ARGS", "--update-public-key=" + self.public_key, "two words"])

    def test_the_offer_window_downloads_with_progress_and_starts_the_installer(self):
        shown = self.probe.call(UNTIL + "return offer.textContent", timeout=30)
        self.assertIn("Доступно обновление", shown)
        self.assertIn("Новая: 9.0.0", shown)
        self.assertIn("Первое", shown)
        self.probe.send("call " + (CLICK_UPDATE + "return null").replace("\n", " "))
        self.assertEqual(self.probe.proc.wait(timeout=60), 0)
        deadline = time.time() + 10
        while not os.path.exists(self.record) and time.time() < deadline:
            time.sleep(0.1)
        with open(self.record) as f:
            self.assertEqual(f.read().splitlines()[:4], ["/P", "/R", "/UPDATE", "/ARGS"])

    def test_a_tampered_installer_shows_the_signature_error_in_the_offer_window(self):
        with open(self.installer, "a") as f:
            f.write("echo tampered\n")
        shown = self.probe.call(UNTIL + """
          const seen = [];
          const watch = new MutationObserver(() => {
            const bar = offer.querySelector('[role=progressbar]');
            if (bar) seen.push(bar.getAttribute('aria-valuenow'));
          });
          watch.observe(offer, { subtree: true, childList: true, attributes: true });
          [...offer.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Обновить').click();
          const alert = await until(() => offer.querySelector('[role=alert]'), 30000);
          watch.disconnect();
          return { error: alert.textContent, progress: seen };""", timeout=60)
        self.assertEqual(shown["error"], "The signature verification failed")
        self.assertIn("100", shown["progress"])
        time.sleep(0.5)
        self.assertFalse(os.path.exists(self.record), "the tampered installer ran")
        self.assertIsNone(self.probe.proc.poll(), "the host ended")

    def test_a_tampered_installer_is_refused_and_nothing_starts(self):
        with open(self.installer, "a") as f:
            f.write("echo tampered\n")
        result = self.probe.call(CHECK_AND_INSTALL, timeout=60)
        self.assertEqual(result["found"]["version"], "9.0.0")
        self.assertEqual(result["found"]["currentVersion"], "1.8.0")
        self.assertEqual(result["found"]["body"], "Первое\nВторое")
        self.assertEqual(result["error"], "The signature verification failed")
        time.sleep(0.5)
        events = self.probe.call("return window.__updateEvents")
        self.assertEqual(events[0]["event"], "Started")
        self.assertEqual(events[0]["data"]["contentLength"], os.path.getsize(self.installer))
        self.assertEqual(events[-1], {"event": "Finished"})
        self.assertEqual(sum(e["data"]["chunkLength"] for e in events if e["event"] == "Progress"),
                         os.path.getsize(self.installer))
        self.assertFalse(os.path.exists(self.record), "the tampered installer ran")
        self.assertIsNone(self.probe.proc.poll(), "the host ended")
        closed = self.probe.call("return await window.__QUILLON__.invoke('plugin:resources|close', { rid: %d })"
                                 % result["found"]["rid"])
        self.assertIsNone(closed)


if __name__ == "__main__":
    unittest.main()
