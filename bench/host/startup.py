"""Start-to-first-paint time and memory of the real host (host process and web processes) under Xvfb."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../host/tests/integration"))
from probe import Probe, host_env  # noqa: E402


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                children.append(int(entry))
        except OSError:
            continue
    return children + [d for c in children for d in descendants(c)]


def main(runs=3):
    for run in range(runs):
        start = time.monotonic()
        p = Probe(env=host_env())
        p.wait_for("loaded")
        p.wait_until("document.getElementById('app') && document.getElementById('app').childElementCount > 0")
        painted = None
        while painted is None:
            shot = p.ask("snapshot /dev/null")
            if shot.get("differing", 0) > 1000:
                painted = time.monotonic() - start
        time.sleep(2)
        host = rss_kib(p.proc.pid)
        web = {}
        for child in descendants(p.proc.pid):
            try:
                name = open("/proc/%d/comm" % child).read().strip()
            except OSError:
                continue
            web[name] = web.get(name, 0) + rss_kib(child)
        web_text = ", ".join("%s %.1f MiB" % (k, v / 1024) for k, v in sorted(web.items()))
        print("run %d: first paint %.0f ms; memory: host %.1f MiB; %s; total %.1f MiB"
              % (run + 1, painted * 1000, host / 1024, web_text, (host + sum(web.values())) / 1024))
        p.ask("wm-close")
        p.proc.wait(timeout=20)
        p.close()


if __name__ == "__main__":
    main()
