"""Memory (PSS) and first paint of the real host under Xvfb, per web-engine setting.

PSS, not RSS: RSS counts every shared page once per process, PSS shares it out. The figures are the host
process, the engine's network process and its web process, at the sign-in screen and signed in on the home
screen (against the development service on the build's origin, 127.0.0.1:8080), and the time from starting the
host to the first frame that is not the background colour. Each variant runs RUNS times; the median is shown.

Where the start goes: beside the first paint it prints when the window was shown, when the engine's web process
began the navigation, when the page had loaded and when the page itself recorded its first contentful paint (all
from the host's start), and the CPU the host and its engine processes used until the first paint. An empty document
in the same window gives the engine's own floor: what any page pays before its first byte is parsed.

With SOLMAREK_BENCH_BASELINE=BUILD_DIR (a second host build, for example of the commit before a change) every
variant also runs that build's probe, interleaved run by run with this one, so that before and after share the
machine's load. SOLMAREK_BENCH_CLIENT=DIST serves another build of the web client (for example of the commit before
a change) to the host instead of this tree's.
Usage: memory.py [RUNS [VARIANT]]  (bench/host/run.sh provides the display, the D-Bus session and the network namespace)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../host/tests/integration"))
from probe import PROBE, Probe, host_env  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
ORIGIN = "http://127.0.0.1:8080"
# The web client the service hands the host: this tree's build, or another build's dist to compare clients.
CLIENT = os.path.abspath(os.environ.get("SOLMAREK_BENCH_CLIENT", os.path.join(ROOT, "client/dist")))

# name, probe flags; "product" is what the host ships with.
VARIANTS = [
    ("engine defaults", ["--accel=on-demand", "--cache=browser", "--page-cache=1"]),
    ("no hardware acceleration", ["--accel=never", "--cache=browser", "--page-cache=1"]),
    ("document-viewer cache, no page cache", ["--accel=on-demand", "--cache=viewer", "--page-cache=0"]),
    ("both", ["--accel=never", "--cache=viewer", "--page-cache=0"]),
    ("product", []),
]


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        children.append(int(entry))
            except OSError:
                continue
    return children + [d for c in children for d in descendants(c)]


def memory(pid):
    """PSS in MiB of the host, the network process and the web process, once two samples agree within 1 MiB."""
    def sample():
        out = {"host": pss_kib(pid), "network": 0, "web": 0}
        for child in descendants(pid):
            try:
                name = open("/proc/%d/comm" % child).read().strip()
            except OSError:
                continue
            kind = "network" if "Network" in name else "web" if "Web" in name else None
            if kind:
                out[kind] += pss_kib(child)
        return {k: v / 1024 for k, v in out.items()}
    last = sample()
    for _ in range(40):  # up to 20 s for the engine to settle after the screen is shown
        time.sleep(0.5)
        now = sample()
        if abs(sum(now.values()) - sum(last.values())) < 1:
            return now
        last = now
    return last


def cpu_ms(pids):
    """CPU time (user + system) the processes have used, in ms: a start-up figure that a busy machine does
    not inflate the way it inflates wall time."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total * 1000 / os.sysconf("SC_CLK_TCK")


def start_service():
    data = tempfile.mkdtemp(prefix="quillon-bench-")
    service = subprocess.Popen(["node", os.path.join(ROOT, "service/dist/main.js"), "serve", "--host", "127.0.0.1",
                                "--port", "8080", "--data", data, "--client", CLIENT,
                                # Every variant registers from 127.0.0.1: the sign-in limit is raised as in the other benchmarks.
                                "--auth-limit", "100000", "--write-pace", "100000"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        try:
            urllib.request.urlopen(ORIGIN + "/health", timeout=1)
            return service
        except OSError:
            time.sleep(0.1)
    raise SystemExit("the development service did not start on " + ORIGIN)


def register(username):
    body = json.dumps({"username": username, "password": "bench-pass", "displayName": "Bench"}).encode()
    urllib.request.urlopen(urllib.request.Request(ORIGIN + "/auth/register", data=body,
                                                  headers={"Content-Type": "application/json"}), timeout=10)


SIGN_IN = """
  const form = document.querySelector('form.signin__card');
  const set = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const inputs = form.querySelectorAll('input');
  set(inputs[0], %s);
  set(inputs[inputs.length - 1], 'bench-pass');
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  form.querySelector('button[type=submit]').click();
  return null"""


# The page's own clock: when the navigation began in the web process, and its first contentful paint.
PAGE_TIMING = """
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  return { origin: performance.timeOrigin, fcp: paint ? paint.startTime : null }"""


def engine_env():
    env = host_env()
    env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)  # measure the engine as the product runs it
    return env


def run_once(probe, flags, username):
    # Wall-clock start: the page reports its times on the same clock (performance.timeOrigin).
    start = time.time()
    p = Probe(flags, env=engine_env(), executable=probe)
    try:
        p.wait_for("started")
        window = (time.time() - start) * 1000  # the host is built and its window shown
        p.wait_for("loaded")
        loaded = (time.time() - start) * 1000
        while True:
            shot = p.ask("snapshot " + os.devnull)  # only the share of painted pixels is wanted, not the picture
            if shot.get("differing", 0) > 1000:
                painted = (time.time() - start) * 1000
                cpu = cpu_ms([p.proc.pid] + descendants(p.proc.pid))
                break
        page = p.call(PAGE_TIMING)
        navigation = page["origin"] - start * 1000
        fcp = navigation + page["fcp"] if page["fcp"] is not None else float("nan")
        p.wait_until("document.querySelector('form.signin__card')")
        signin = memory(p.proc.pid)
        p.call(SIGN_IN % json.dumps(username))
        p.wait_until("!document.querySelector('form.signin__card') && "
                     "document.getElementById('app').childElementCount", timeout=60)
        home = memory(p.proc.pid)
        p.ask("wm-close")
        p.proc.wait(timeout=20)
        return {"painted": painted, "signin": signin, "home": home, "window": window, "navigation": navigation,
                "loaded": loaded, "fcp": fcp, "cpu": cpu}
    finally:
        p.close()


def engine_floor(probe):
    """Window shown and an empty document loaded, and the PSS then: the part of the start and of the memory that no
    page content can remove."""
    start = time.time()
    p = Probe(["--empty-page"], env=engine_env(), executable=probe)
    try:
        p.wait_for("started")
        window = (time.time() - start) * 1000
        p.wait_for("loaded")
        loaded = (time.time() - start) * 1000
        pss = memory(p.proc.pid)
        p.ask("wm-close")
        p.proc.wait(timeout=20)
        return window, loaded, pss
    finally:
        p.close()


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def main(runs, only=None):
    baseline = os.environ.get("SOLMAREK_BENCH_BASELINE")
    builds = [("", PROBE)]
    if baseline:
        builds.append((" [baseline]", os.path.join(os.path.abspath(baseline), "tests", "host_probe")))
    service = start_service()
    print("load average before: " + load_average())
    print("web client: " + CLIENT)
    try:
        n = 0
        print("%-49s %9s %6s  %-28s %-28s %s" % ("variant", "1st paint", "FCP", "sign-in PSS (host+net+web)",
                                                 "home PSS (host+net+web)",
                                                 "window, navigation, loaded; CPU to 1st paint; load"))
        for name, flags in [v for v in VARIANTS if only is None or v[0] == only]:
            results = {label: [] for label, _ in builds}
            for _ in range(runs):
                for label, probe in builds:  # interleaved, so that each build sees the same load
                    n += 1
                    register("bench%d" % n)
                    results[label].append(run_once(probe, flags, "bench%d" % n))
            for label, _ in builds:
                rs = results[label]

                def med(key):
                    values = [r[key] for r in rs if r[key] == r[key]]  # a page without a paint entry has NaN
                    return statistics.median(values) if values else float("nan")

                def fmt(key):
                    parts = {k: statistics.median(r[key][k] for r in rs) for k in ("host", "network", "web")}
                    return "%4.0f MiB (%3.0f+%3.0f+%3.0f)" % (sum(parts.values()), parts["host"], parts["network"],
                                                               parts["web"])
                print("%-49s %6.0f ms %6.0f  %-28s %-28s %.0f, %.0f, %.0f ms; %.0f ms; %s" % (
                    name + label, med("painted"), med("fcp"), fmt("signin"), fmt("home"), med("window"),
                    med("navigation"), med("loaded"), med("cpu"), load_average()), flush=True)
        if only in (None, "product"):
            for label, probe in builds:
                floors = [engine_floor(probe) for _ in range(runs)]
                pss = {k: statistics.median(f[2][k] for f in floors) for k in ("host", "network", "web")}
                print("%-49s window %.0f ms, empty document loaded %.0f ms, PSS %.0f MiB (%.0f+%.0f+%.0f); load %s" % (
                    "engine floor (empty page)" + label, statistics.median(f[0] for f in floors),
                    statistics.median(f[1] for f in floors), sum(pss.values()), pss["host"], pss["network"],
                    pss["web"], load_average()), flush=True)
    finally:
        service.terminate()
        service.wait(timeout=10)
        print("load average after: " + load_average())


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 3, sys.argv[2] if len(sys.argv) > 2 else None)
