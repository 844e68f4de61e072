"""The real host under Xvfb with the real client package: window, private origin and content policy."""
import glob
import os
import subprocess
import tempfile
import time
import unittest

from probe import BUILD, Probe, host_env

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))
HOST = os.path.join(BUILD, "solmarek-quillon")


def started_probe(*args, env=None):
    p = Probe(args, env=env)
    p.wait_for("started")
    p.wait_for("loaded")
    return p


class WindowTests(unittest.TestCase):
    def setUp(self):
        self.probes = []

    def tearDown(self):
        for p in self.probes:
            p.close()

    def probe(self, *args, env=None):
        p = started_probe(*args, env=env)
        self.probes.append(p)
        return p

    def test_client_paints_under_the_entry_page_policy(self):
        p = self.probe()
        p.wait_until("document.getElementById('app') && document.getElementById('app').childElementCount > 0")
        self.assertEqual(p.call("return location.origin"), "solmarek://localhost")
        shot = p.ask("snapshot " + os.path.join(tempfile.mkdtemp(), "client.png"))
        self.assertEqual((shot["width"], shot["height"]), (1100, 720))
        self.assertGreater(shot["differing"], 1000, "the client drew nothing over the background")

        policy = p.call("const r = await fetch('/'); return r.headers.get('content-security-policy')")
        script_src = next(d for d in policy.split("; ") if d.startswith("script-src ")).split()[1:]
        modules = glob.glob(os.path.join(ROOT, "client/dist/assets/*.js"))
        self.assertEqual(script_src[0], "'self'")
        hashes = [s for s in script_src if s.startswith("'sha256-")]
        self.assertGreaterEqual(len(hashes), len(modules))
        self.assertEqual(len(hashes), len(set(hashes)))
        style_src = next(d for d in policy.split("; ") if d.startswith("style-src ")).split()[1:]
        self.assertEqual(style_src, ["'self'", "'unsafe-inline'"])
        module = p.call("const r = await fetch('%s'); return [r.headers.get('content-type'), "
                        "r.headers.get('content-security-policy')]" % ("/assets/" + os.path.basename(modules[0])))
        self.assertEqual(module, ["text/javascript", None])

    def test_an_inline_script_without_a_digest_does_not_run(self):
        p = self.probe("--inject-script")
        p.wait_until("document.getElementById('app').childElementCount > 0")
        self.assertEqual(p.call("return [window.__injected === undefined, document.title]"), [True, "Solmarek"])
        self.assertIn("__injected", p.call("return document.documentElement.outerHTML"))

    def test_the_background_colour_shows_until_the_page_paints(self):
        p = self.probe("--empty-page")
        shot = p.ask("snapshot " + os.path.join(tempfile.mkdtemp(), "empty.png"))
        self.assertEqual((shot["width"], shot["height"]), (1100, 720))
        self.assertEqual(shot["differing"], 0, "pixels other than RGB (49, 51, 56) behind an empty page")

    def test_host_marker_is_defined_before_page_scripts_and_read_only(self):
        p = self.probe()
        self.assertEqual(p.call("window.isQuillon = false; return [window.isQuillon, "
                                "Object.getOwnPropertyDescriptor(window, 'isQuillon').writable]"), [True, False])

    def test_the_window_title_does_not_follow_the_page(self):
        p = self.probe()
        p.call("document.title = 'Другой заголовок'; return null")
        time.sleep(0.5)
        self.assertEqual(p.ask("title"), {"title": "Solmarek"})

    def test_initial_and_minimum_size(self):
        p = self.probe()
        size = p.ask("size")
        self.assertEqual((size["width"], size["height"]), (1100, 720))
        self.assertEqual(p.ask("hints"), {"minWidth": 800, "minHeight": 560})
        p.ask("resize 300 200")
        time.sleep(0.5)
        size = p.ask("size")
        self.assertEqual((size["viewWidth"], size["viewHeight"]), (800, 560))
        p.ask("resize 1300 900")
        time.sleep(0.5)
        self.assertEqual(p.ask("size")["viewWidth"], 1300)

    def test_keyboard_and_wheel_zoom_stay_at_100_percent(self):
        p = self.probe()
        before = p.call("return [window.innerWidth, window.devicePixelRatio, visualViewport.scale]")
        p.ask("key-ctrl-plus")
        p.ask("wheel-ctrl-up")
        time.sleep(1)
        self.assertEqual(p.ask("zoom"), {"zoom": 1.0})
        self.assertEqual(p.call("return [window.innerWidth, window.devicePixelRatio, visualViewport.scale]"), before)

    def test_closing_the_window_ends_the_process_with_status_0(self):
        p = self.probe()
        p.ask("wm-close")
        self.assertEqual(p.proc.wait(timeout=20), 0)

    def test_exit_is_refused_and_restart_relaunches_with_the_same_arguments(self):
        p = self.probe("--some-flag", "two words")
        refused = p.call("try { await window.__QUILLON__.invoke('plugin:process|exit', {code: 7}); return 'ran' }"
                         " catch (e) { return e }")
        self.assertEqual(refused, "Команда не разрешена для этого окна: plugin:process|exit")
        first_pid = p.proc.pid
        p.send("call await window.__QUILLON__.invoke('plugin:process|restart'); return null")
        again = p.wait_for("started")
        self.assertEqual(again["args"], ["--some-flag", "two words"])
        self.assertNotEqual(again["started"], first_pid)
        self.assertEqual(p.proc.wait(timeout=20), 0)  # the first process ended by itself
        p.wait_for("loaded")
        p.ask("wm-close")  # the relaunched host reads the same input
        while True:
            ended = p.wait_for("exit")
            if ended["pid"] == again["started"]:
                break
        self.assertEqual(ended["exit"], 0)

    def test_restart_hands_no_open_descriptor_to_the_new_process(self):
        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        p = Probe(["--x"], pass_fds=(write_end,))
        os.close(write_end)
        self.probes.append(p)
        p.wait_for("started")
        p.wait_for("loaded")
        pipe = "pipe:[%d]" % os.fstat(read_end).st_ino

        def held(pid):
            fds = "/proc/%d/fd" % pid
            return [fd for fd in os.listdir(fds) if os.readlink(os.path.join(fds, fd)) == pipe]

        self.assertTrue(held(p.proc.pid), "the first host should hold the descriptor it was given")
        p.send("call await window.__QUILLON__.invoke('plugin:process|restart'); return null")
        again = p.wait_for("started")
        self.assertEqual(held(again["started"]), [])
        self.assertEqual(p.proc.wait(timeout=20), 0)
        p.wait_for("loaded")
        p.ask("wm-close")
        while p.wait_for("exit")["pid"] != again["started"]:
            pass

    def test_the_profile_persists_across_restarts(self):
        env = host_env()
        p = self.probe(env=env)
        p.call("localStorage.setItem('probe-key', 'сохранено'); return null")
        p.ask("wm-close")
        p.proc.wait(timeout=20)
        q = self.probe(env=env)
        self.assertEqual(q.call("return localStorage.getItem('probe-key')"), "сохранено")


class ProgramTests(unittest.TestCase):
    def test_the_program_opens_its_window_and_keeps_running(self):
        proc = subprocess.Popen([HOST], env=host_env(), stderr=subprocess.PIPE)
        try:
            # Waits for the window to be mapped (the engine's start takes seconds on a busy machine).
            deadline = time.time() + 60
            title = None
            while time.time() < deadline and proc.poll() is None:
                title = subprocess.run(["xprop", "-name", "Solmarek", "WM_NAME"], capture_output=True, text=True)
                if '"Solmarek"' in title.stdout:
                    break
                time.sleep(0.2)
            self.assertIsNone(proc.poll(), "the host ended on its own")
            self.assertIn('"Solmarek"', title.stdout if title else "")
        finally:
            proc.terminate()
            proc.wait(timeout=10)

    def test_start_up_failure_is_reported_on_stderr_with_a_failure_status(self):
        env = host_env(extra={"DISPLAY": ":9999", "WAYLAND_DISPLAY": ""})
        result = subprocess.run([HOST], env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("failed to run Solmarek Quillon", result.stderr)


if __name__ == "__main__":
    unittest.main()
