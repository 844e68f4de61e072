"""The command bridge in the real host: key protection by the real Secret Service and external links."""
import json
import os
import stat
import subprocess
import tempfile
import time
import unittest
import urllib.request

from dev_service import ORIGIN as SERVICE_ORIGIN, ROOT, SERVICE, DevService
from probe import Probe, host_env


def started_probe(*args, env=None):
    p = Probe(args, env=env)
    p.wait_for("started")
    p.wait_for("loaded")
    return p


def env_with_recording_browser():
    """A desktop whose default web browser is a stand-in on PATH that appends each address to a file."""
    env = host_env()
    home = env["HOME"]
    bin_dir = os.path.join(home, "bin")
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(bin_dir)
    os.makedirs(apps)
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    record = os.path.join(home, "opened.txt")
    script = os.path.join(bin_dir, "record-browser")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % record)
    os.chmod(script, os.stat(script).st_mode | stat.S_IEXEC)
    with open(os.path.join(apps, "record-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=record-browser %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=record-browser.desktop\n"
                "x-scheme-handler/https=record-browser.desktop\n")
    env["PATH"] = bin_dir + os.pathsep + env["PATH"]
    return env, record


def read_lines(path, count, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                lines = f.read().splitlines()
            if len(lines) >= count:
                return lines
        time.sleep(0.2)
    return open(path).read().splitlines() if os.path.exists(path) else []


INVOKE = ("try { return { ok: await window.__QUILLON__.invoke(%s, %s) } } catch (e) { return { error: e } }")


def invoke(p, command, args):
    return p.call(INVOKE % (json.dumps(command), json.dumps(args)))


class LinkTests(unittest.TestCase):
    def setUp(self):
        self.env, self.record = env_with_recording_browser()
        self.p = started_probe(env=self.env)

    def tearDown(self):
        self.p.close()

    def test_open_external_hands_the_address_to_the_system_browser(self):
        self.assertEqual(invoke(self.p, "open_external", {"url": "HTTPS://Example.com/Путь?q=1"}), {"ok": None})
        self.assertEqual(invoke(self.p, "open_external", {"url": "mailto:a@example.com"}),
                         {"error": "Разрешены только http/https-ссылки"})
        self.assertEqual(invoke(self.p, "open_external", {"url": "/relative"}), {"error": "Некорректная ссылка"})
        self.assertEqual(read_lines(self.record, 1), ["HTTPS://Example.com/Путь?q=1"])

    def test_a_click_on_an_external_link_opens_the_browser_and_the_window_stays(self):
        # The client replaces window.open with its own when it runs inside the host.
        self.assertFalse(self.p.call("return window.open.toString().includes('[native code]')"))
        before = self.p.call("return location.href")
        self.p.call("const a = document.createElement('a'); a.href = 'https://example.com/doc'; a.id = 'ext';"
                    "a.textContent = 'x'; document.body.append(a); a.click(); return null")
        self.assertEqual(read_lines(self.record, 1), ["https://example.com/doc"])
        time.sleep(0.5)
        self.assertEqual(self.p.call("return location.href"), before)
        self.p.call("const a = document.createElement('a'); a.href = '#/inside'; document.body.append(a);"
                    "a.click(); return null")
        time.sleep(0.5)
        self.assertTrue(self.p.call("return location.href").endswith("#/inside"))
        self.assertEqual(read_lines(self.record, 1, timeout=1), ["https://example.com/doc"])


class NoBrowserTests(unittest.TestCase):
    def test_without_a_default_browser_open_external_fails_with_its_text(self):
        empty = tempfile.mkdtemp(prefix="quillon-no-apps-")
        p = started_probe(env=host_env(extra={"XDG_DATA_DIRS": empty, "XDG_CONFIG_DIRS": empty}))
        try:
            self.assertEqual(invoke(p, "open_external", {"url": "https://example.com/"}),
                             {"error": "Не удалось открыть ссылку в браузере"})
        finally:
            p.close()


class BridgeTests(unittest.TestCase):
    def test_the_window_does_not_navigate_away_from_the_private_origin(self):
        p = started_probe()
        try:
            # Navigations start after the answer so that the answer is not lost with the old page.
            p.call("setTimeout(() => { location.href = 'https://example.com/' }, 50); return null")
            time.sleep(1)
            self.assertEqual(p.call("return location.origin"), "solmarek://localhost")
            p.call("setTimeout(() => { location.href = 'data:text/html,<p>x</p>' }, 50); return null")
            time.sleep(1)
            self.assertEqual(p.call("return location.origin"), "solmarek://localhost")
            p.call("setTimeout(() => { location.href = '/about.html' }, 50); return null")
            p.wait_until("location.pathname === '/about.html'")
            self.assertEqual(p.call("return window.isQuillon"), True)
        finally:
            p.close()

    def test_an_object_url_document_is_saved_as_a_download_and_never_shown(self):
        env = host_env()
        p = started_probe(env=env)
        try:
            page = "<script>document.title = 'ran'</script><p>расшифрованное вложение</p>"
            p.call("const u = URL.createObjectURL(new Blob([%s], { type: 'text/html' }));"
                   "setTimeout(() => { location.href = u }, 50); return null" % json.dumps(page))
            downloads = os.path.join(env["HOME"], "Downloads")
            deadline = time.time() + 20
            saved = []
            while time.time() < deadline and not saved:  # the engine writes under a temporary name first
                saved = [f for f in os.listdir(downloads) if not f.endswith(".wkdownload")] \
                    if os.path.isdir(downloads) else []
                time.sleep(0.2)
            self.assertEqual(len(saved), 1, "no download was saved")
            with open(os.path.join(downloads, saved[0]), encoding="utf-8") as f:
                self.assertEqual(f.read(), page)
            self.assertEqual(p.call("return location.href"), "solmarek://localhost/index.html")
            self.assertNotEqual(p.call("return document.title"), "ran")
        finally:
            p.close()

    def test_bad_calls_get_clear_errors_and_the_host_survives(self):
        p = started_probe()
        try:
            self.assertEqual(invoke(p, "no_such_command", {}), {"error": "Неизвестная команда: no_such_command"})
            self.assertIn("plaintext", invoke(p, "secure_encrypt", {"plaintext": 5})["error"])
            raw = p.call("const h = window.webkit.messageHandlers.quillon; const out = [];"
                         "for (const m of ['', '{', '[]', '{\"cmd\":1}', 12, null, {a: 1}]) {"
                         "  try { out.push(JSON.parse(await h.postMessage(m)).ok) } catch (e) { out.push('threw') } }"
                         "return out")
            self.assertEqual(raw, [False] * 7)
            self.assertEqual(invoke(p, "plugin:app|version", {}), {"ok": "1.8.0"})
        finally:
            p.close()


@unittest.skipUnless(os.path.exists(SERVICE), "the development service is not built")
class KeyProtectionTests(unittest.TestCase):
    """Sign-in through the real client against the development service on the build's origin."""

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="quillon-service-")
        self.service = DevService(self.data)
        self.probes = []

    def tearDown(self):
        for p in self.probes:
            p.close()
        self.service.stop()

    def probe(self, env):
        p = started_probe("--record-page", env=env)
        self.probes.append(p)
        return p

    def sign_in(self, p, username, password):
        p.wait_until("document.querySelector('form.signin__card')")
        p.call("""
          const form = document.querySelector('form.signin__card');
          const set = (input, value) => {
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
            input.dispatchEvent(new Event('input', { bubbles: true }));
          };
          const inputs = form.querySelectorAll('input');
          set(inputs[0], %s);
          set(inputs[inputs.length - 1], %s);
          /* Let the screen render with the new values before submitting. */
          await new Promise((resolve) => setTimeout(resolve, 300));
          form.querySelector('button[type=submit]').click();
          return null""" % (json.dumps(username), json.dumps(password)))

    # Opens the key database only once the client has created it: opening it first would create it empty.
    KEY_ENTRIES = """
      if (!(await indexedDB.databases()).some((d) => d.name === 'solmarek-e2ee')) return null;
      const db = await new Promise((ok, fail) => { const r = indexedDB.open('solmarek-e2ee');
        r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
      if (!db.objectStoreNames.contains('keys')) return null;
      const get = (k) => new Promise((ok) => { const r = db.transaction('keys').objectStore('keys').get(k);
        r.onsuccess = () => ok(r.result === undefined ? null : r.result); r.onerror = () => ok('error'); });
      const out = { self_encrypted: await get('self_encrypted'), self: await get('self') };
      db.close();
      return out"""

    def wait_for_protected_key(self, p):
        deadline = time.time() + 30
        while time.time() < deadline:
            entries = p.call(self.KEY_ENTRIES)
            if entries and entries["self_encrypted"]:
                return entries
            time.sleep(0.3)
        raise AssertionError("no protected key was stored; page errors: %s" % p.call("return window.__probe.errors"))

    def test_the_private_key_is_kept_protected_and_opens_after_a_restart(self):
        body = json.dumps({"username": "keyuser", "password": "secret-pass", "displayName": "Key User"}).encode()
        urllib.request.urlopen(urllib.request.Request(SERVICE_ORIGIN + "/auth/register", data=body,
                                                      headers={"Content-Type": "application/json"}), timeout=10)
        env = host_env()
        p = self.probe(env)
        self.sign_in(p, "keyuser", "secret-pass")
        entries = self.wait_for_protected_key(p)
        self.assertIsNone(entries["self"], "an unprotected copy of the key was stored")
        blob = entries["self_encrypted"]["encryptedPriv"]
        self.assertNotIn('"d"', blob)
        jwk = json.loads(invoke(p, "secure_decrypt", {"ciphertext": blob})["ok"])
        self.assertEqual((jwk["kty"], jwk["crv"]), ("EC", "P-256"))
        self.assertIn("d", jwk)

        p.ask("wm-close")
        p.proc.wait(timeout=20)
        q = self.probe(env)  # the same profile and the same Secret Service
        q.wait_until("!document.querySelector('form.signin__card') && document.getElementById('app').childElementCount")
        time.sleep(2)
        self.assertEqual(q.call(self.KEY_ENTRIES)["self_encrypted"]["encryptedPriv"], blob)
        self.assertEqual(json.loads(invoke(q, "secure_decrypt", {"ciphertext": blob})["ok"]), jwk)
        errors = q.call("return window.__probe.errors")
        self.assertFalse([e for e in errors if "safeStorage" in e], errors)
        requests = q.call("return window.__probe.requests")
        self.assertFalse([r for r in requests if "/keys/me" in r], requests)

        # A message sealed for this user after the restart opens with the key from the Secret Service alone.
        me = q.call("const r = await fetch('%s/auth/me', { headers: { Authorization: 'Bearer ' + "
                    "localStorage.getItem('token') } }); return (await r.json()).user.id" % SERVICE_ORIGIN)
        sent = subprocess.run(["node", os.path.join(os.path.dirname(__file__), "send_sealed_dm.mjs"), SERVICE_ORIGIN,
                               me, "Секрет после перезапуска"], capture_output=True, text=True, timeout=60)
        self.assertEqual(json.loads(sent.stdout.strip().splitlines()[-1]), {"ok": True}, sent.stderr)
        q.wait_until("[...document.querySelectorAll('[data-testid=conversation-preview]')]"
                     ".some((e) => e.textContent === 'Секрет после перезапуска')")
        requests = q.call("return window.__probe.requests")
        self.assertFalse([r for r in requests if "/keys/me" in r], requests)


if __name__ == "__main__":
    unittest.main()
