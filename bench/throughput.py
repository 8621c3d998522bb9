#!/usr/bin/env python3
"""Brisklet's batch command side by side with curl, wget and (over FTP) lftp over loopback.

Starts nginx (plain, and TLS with a test CA made here by the openssl command) and vsftpd
(anonymous, active mode only) on 127.0.0.1 high ports, makes a large file and many small ones with
list files, runs every tool on the same work in alternation (a warm-up,
then BENCH_RUNS timed runs each under /usr/bin/time) and prints one table of medians. Every server
it started is stopped by its pid, also on Ctrl-C and on errors. Called by bench/run, which builds
the batch command and passes its path, and the path of the responsiveness probe as a second
argument: the probe then downloads the large file in the desktop window, over the same servers.
"""

import filecmp
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
GiB = 1 << 30


def env_int(name, default):
    value = os.environ.get(name, "")
    try:
        return int(value) if value else default
    except ValueError:
        sys.exit(f"bench: {name} must be a whole number, not {value!r}")


SIZE_MB = env_int("BENCH_SIZE_MB", 1024)
FILES = env_int("BENCH_FILES", 500)
FILE_KB = env_int("BENCH_FILE_KB", 64)
RUNS = env_int("BENCH_RUNS", 5)
ALL_ROWS = ("http-big", "https-big", "ftp-big", "http-small", "https-small", "ftp-small", "http-par",
            "ftp-par")
# Transfers at once in the -par rows, for every tool of those rows.
PARALLEL = env_int("BENCH_PARALLEL", 4)
# The tools of each row: the -par rows compare the tools that fetch several files at once.
ROW_TOOLS = {"http-par": ("brisklet", "curl", "aria2"), "ftp-par": ("brisklet", "curl", "lftp")}
ROWS = os.environ.get("BENCH_ROWS", " ".join(ALL_ROWS)).split()
# List lengths of the batch-scale check: Brisklet alone fetching that many tiny files over HTTP.
SCALE = [int(n) for n in os.environ.get("BENCH_SCALE", "100 10000").split()]
# Protocols the responsiveness probe fetches the large file over, and its runs of each.
PROBE = os.environ.get("BENCH_PROBE", "http ftp").split()
PROBE_RUNS = env_int("BENCH_PROBE_RUNS", 3)
# Every FTP transfer leaves a loopback socket in TIME_WAIT for a minute, and here both ends of it
# are on this machine. Past several thousand of them the kernel's search for a free port (the
# server's connect, the client's listening socket) slows every tool down by up to 5 times, at
# random: a state that a client fetching from another machine never meets, so a round waits until
# no more than this many are left by the rounds before.
TW_MAX = env_int("BENCH_TW_MAX", 3000)
TW_WAIT_LIMIT = 120.0
START_TIMEOUT = 5.0
RUN_TIMEOUT = 600.0

servers = []


def stop_servers():
    for proc in servers:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
    servers.clear()


def on_signal(signum, _frame):
    raise SystemExit(128 + signum)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, name, log):
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            sys.exit(f"bench: {name} exited at start:\n{read(log)}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"bench: {name} did not accept connections on 127.0.0.1:{port}\n{read(log)}")


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


# One cipher for every tool, so that each does the same work per byte: TLS 1.3 with AES-128-GCM
# (nginx 1.22 offers TLS 1.3 only when told).
TLS_CONFIG = ("    ssl_protocols TLSv1.3;\n"
              "    ssl_conf_command Ciphersuites TLS_AES_128_GCM_SHA256;\n")


def make_certificates(work):
    """A test CA and a certificate for 127.0.0.1 signed by it; returns (CA file, cert, key)."""
    d = os.path.join(work, "certs")
    os.makedirs(d)
    key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    script = f"""set -e
openssl req -x509 {key} -keyout ca.key -out ca.pem -days 30 -subj "/CN=Brisklet Bench CA" \\
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
openssl req {key} -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 30 \\
    -extfile server.ext -out server.pem
"""
    done = subprocess.run(["sh", "-c", script], cwd=d, capture_output=True)
    if done.returncode != 0:
        sys.exit(f"bench: openssl could not make the certificates:\n"
                 f"{done.stderr.decode(errors='replace')}")
    return tuple(os.path.join(d, n) for n in ("ca.pem", "server.pem", "server.key"))


def start_nginx(work, www, cert, key):
    """nginx serving www over plain HTTP and over TLS; returns the two base URLs."""
    d = os.path.join(work, "nginx")
    os.makedirs(os.path.join(d, "tmp"))
    port = free_port()
    tls_port = free_port()
    while tls_port == port:
        # The port just released may well be the next one offered.
        tls_port = free_port()
    conf = os.path.join(d, "nginx.conf")
    temps = "".join(f"  {k}_temp_path {d}/tmp/{k};\n"
                    for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(conf, "w") as f:
        f.write(f"daemon off;\nmaster_process off;\nworker_processes 1;\npid {d}/nginx.pid;\n"
                f"error_log {d}/error.log;\nevents {{ worker_connections 256; }}\n"
                f"http {{\n  access_log off;\n{temps}  default_type application/octet-stream;\n"
                f"  sendfile on;\n  server {{\n    listen 127.0.0.1:{port};\n"
                f"    listen 127.0.0.1:{tls_port} ssl;\n    ssl_certificate {cert};\n"
                f"    ssl_certificate_key {key};\n{TLS_CONFIG}    root {www};\n"
                f"  }}\n}}\n")
    log = os.path.join(d, "output.log")
    proc = subprocess.Popen(["/usr/sbin/nginx", "-p", d + "/", "-c", conf, "-e", f"{d}/error.log"],
                            stdout=open(log, "w"), stderr=subprocess.STDOUT)
    servers.append(proc)
    wait_for_port(port, proc, "nginx", log)
    wait_for_port(tls_port, proc, "nginx", log)
    return f"http://127.0.0.1:{port}", f"https://127.0.0.1:{tls_port}"


def start_vsftpd(work, www):
    d = os.path.join(work, "vsftpd")
    os.makedirs(d)
    port = free_port()
    conf = os.path.join(d, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write(f"listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port={port}\n"
                "background=NO\nseccomp_sandbox=NO\nrun_as_launching_user=YES\n"
                f"anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\nanon_root={www}\n"
                "pasv_enable=NO\nport_enable=YES\nwrite_enable=NO\nxferlog_enable=NO\n"
                "max_clients=0\nmax_per_ip=0\n")
    log = os.path.join(d, "output.log")
    proc = subprocess.Popen(["/usr/sbin/vsftpd", conf], stdout=open(log, "w"),
                            stderr=subprocess.STDOUT)
    servers.append(proc)
    wait_for_port(port, proc, "vsftpd", log)
    return f"ftp://127.0.0.1:{port}"


def make_data(www):
    os.makedirs(os.path.join(www, "small"))
    block = os.urandom(MiB)
    with open(os.path.join(www, "big.bin"), "wb") as f:
        for i in range(SIZE_MB):
            # Every MiB differs a little so that no layer can take a shortcut on repeated blocks.
            f.write(i.to_bytes(8, "little") + block[8:])
    names = []
    for i in range(FILES):
        name = f"f{i:05d}.bin"
        with open(os.path.join(www, "small", name), "wb") as f:
            f.write(os.urandom(FILE_KB * 1024))
        names.append(name)
    for root, dirs, files in os.walk(www):
        os.chmod(root, 0o755)
        for n in files:
            os.chmod(os.path.join(root, n), 0o644)
    return names


def protocol(row):
    return row.split("-")[0]


def is_big(row):
    return row.endswith("big")


def parallel(row):
    return row.endswith("par")


def write_lists(work, bases, www, names, dest):
    """Writes the list files and curl's config files of every row: [(list, curl config)] by row,
    the first for Brisklet, the second for curl and wget; and lftp's script of each FTP row.
    Returns the two dicts, by row."""
    # vsftpd runs without a chroot as the launching user: a session starts in the anonymous root,
    # and curl and wget name files relative to it, while Brisklet changes to the URL's directory
    # from the file system's root.
    lists = {}
    scripts = {}
    for row in ALL_ROWS:
        items = ["big.bin"] if is_big(row) else ["small/" + n for n in names]
        pair = []
        base = bases[protocol(row)]
        for base in ((base + www, base) if protocol(row) == "ftp" else (base, base)):
            urls = [f"{base}/{item}" for item in items]
            lst = os.path.join(work, f"{row}-{len(pair)}.txt")
            with open(lst, "w") as f:
                f.write("".join(u + "\n" for u in urls))
            cfg = os.path.join(work, f"{row}-{len(pair)}.curl")
            with open(cfg, "w") as f:
                for u in urls:
                    f.write(f'url = "{u}"\noutput = "{os.path.basename(u)}"\n')
            pair.append((lst, cfg))
        lists[row] = pair
        if protocol(row) == "ftp":
            # One session: every file in one `get`, in active mode (vsftpd offers no other).
            script = os.path.join(work, f"{row}.lftp")
            with open(script, "w") as f:
                f.write("set ftp:passive-mode off\nset cmd:fail-exit yes\nset net:max-retries 1\n"
                        f"open {bases['ftp']}\nget -O {dest} " + " ".join(items) + "\n")
            scripts[row] = script
    return lists, scripts


def applies(tool, row):
    """lftp runs the FTP rows only."""
    return tool != "lftp" or protocol(row) == "ftp"


def row_tools_of(row, tools):
    """The tools of a row: the -par rows have their own."""
    return list(ROW_TOOLS[row]) if row in ROW_TOOLS else [t for t in tools if applies(t, row)]


def commands(row, tool, batch, lst, cfg, dest, ca, lftp_script, base):
    ftp = protocol(row) == "ftp"
    tls = protocol(row) == "https"
    if parallel(row):
        jobs = str(PARALLEL)
        if tool == "brisklet":
            return [batch, "--add", lst, "--dest", dest, "--existing", "replace", "--quiet", "--no-save",
                    "--parallel", jobs]
        if tool == "curl":
            # As a user would run it: over HTTP its connections are kept for the next files; over
            # FTP it keeps its one login and cannot run transfers at once, so -Z is left out.
            extra = ["-P", "127.0.0.1"] if ftp else ["-Z", "--parallel-max", jobs]
            return ["curl", "-sS", "-f", "--output-dir", dest, "-K", cfg] + extra
        if tool == "aria2":
            return ["aria2c", "-q", "-j", jobs, "-i", lst, "-d", dest, "--allow-overwrite=true",
                    "--auto-file-renaming=false", "--file-allocation=none"]
        if tool == "lftp":
            # One session per transfer at once, each logged in once; vsftpd here allows active
            # mode only.
            return ["lftp", "-c", f"set ftp:passive-mode off; set cmd:fail-exit yes; open {base}; "
                    f"mirror -P {jobs} small {dest}"]
        sys.exit(f"bench: no command for {tool} on {row}")
    # Each tool trusts the test CA alone and checks the certificate as usual: curl's --cacert
    # replaces the system's bundle, so Brisklet is given the same single file through OpenSSL's
    # SSL_CERT_FILE rather than --ca-file, which would read the system's bundle as well.
    if tool == "brisklet":
        return (["env", f"SSL_CERT_FILE={ca}"] if tls else []) + [
            batch, "--add", lst, "--dest", dest, "--existing", "replace", "--quiet", "--no-save"]
    if tool == "curl":
        # "Connection: close" makes curl open one connection per file, as the others do; over FTP
        # curl keeps its one login for the whole list (it has no switch against reusing it).
        extra = ["-P", "127.0.0.1"] if ftp else ["-H", "Connection: close"]
        return (["curl", "-sS", "-f", "--output-dir", dest, "-K", cfg] + extra +
                (["--cacert", ca] if tls else []))
    if tool == "lftp":
        return ["lftp", "-f", lftp_script]
    extra = ["--no-passive-ftp"] if ftp else ["--no-http-keep-alive"]
    return (["wget", "-q", "-nd", "-P", dest, "-i", lst] + extra +
            ([f"--ca-certificate={ca}"] if tls else []))


def expected(row):
    return (SIZE_MB * MiB, 1) if is_big(row) else (FILE_KB * 1024 * FILES, FILES)


def run_once(row, tool, argv, dest, cwd, www, check_content):
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    tfile = os.path.join(cwd, "time.txt")
    timed = ["/usr/bin/time", "-f", "%U %S %M", "-o", tfile] + argv
    # /usr/bin/time gives CPU and peak memory; its wall time has only 10 ms steps.
    started = time.perf_counter()
    done = subprocess.run(timed, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=RUN_TIMEOUT)
    wall = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"bench: {tool} failed on {row} (exit {done.returncode}):\n"
                 f"{done.stderr.decode(errors='replace')[-2000:]}")
    files = os.listdir(dest)
    size = sum(os.path.getsize(os.path.join(dest, n)) for n in files)
    if (size, len(files)) != expected(row):
        sys.exit(f"bench: {tool} on {row} left {len(files)} files of {size} bytes, expected "
                 f"{expected(row)[1]} of {expected(row)[0]}")
    if check_content:
        src = os.path.join(www, "big.bin") if is_big(row) else None
        pairs = ([(src, os.path.join(dest, "big.bin"))] if src else
                 [(os.path.join(www, "small", n), os.path.join(dest, n)) for n in files])
        for a, b in pairs:
            if not filecmp.cmp(a, b, shallow=False):
                sys.exit(f"bench: {tool} on {row}: {b} differs from the served file")
    user, sys_, rss = read(tfile).split()[-3:]
    return wall, float(user) + float(sys_), int(rss) / 1024


def time_wait_sockets():
    """Sockets in TIME_WAIT on this machine, or 0 where the kernel does not tell."""
    try:
        with open("/proc/net/sockstat") as f:
            for line in f:
                if line.startswith("TCP:"):
                    fields = line.split()
                    return int(fields[fields.index("tw") + 1])
    except (OSError, ValueError, IndexError):
        pass
    return 0


def wait_for_time_wait(waits):
    """Waits, at most TW_WAIT_LIMIT seconds, until at most TW_MAX sockets are in TIME_WAIT, and
    notes the count the round starts with."""
    started = time.monotonic()
    count = time_wait_sockets()
    while count > TW_MAX and time.monotonic() - started < TW_WAIT_LIMIT:
        time.sleep(1)
        count = time_wait_sockets()
    waits.append((time.monotonic() - started, count))


def batch_scale(batch, work, http, www):
    """Brisklet's cost per entry on lists of different lengths: a batch over many tiny files must
    not cost more per file than one over a few."""
    if not SCALE:
        return []
    tiny = os.path.join(www, "tiny")
    os.makedirs(tiny, mode=0o755)
    for i in range(max(SCALE)):
        path = os.path.join(tiny, f"t{i:05d}")
        with open(path, "wb") as f:
            f.write(b"0123456789abcdef")
        os.chmod(path, 0o644)
    cwd, dest = os.path.join(work, "cwd-scale"), os.path.join(work, "dest")
    os.makedirs(cwd, exist_ok=True)
    rows = []
    for n in SCALE:
        lst = os.path.join(work, f"scale-{n}.txt")
        with open(lst, "w") as f:
            f.write("".join(f"{http}/tiny/t{i:05d}\n" for i in range(n)))
        argv = [batch, "--add", lst, "--dest", dest, "--existing", "replace", "--quiet"]
        # Without --no-save the list is saved as the batch goes and at its end, into a fresh
        # Brisklet.ini each run; the two kinds of run alternate.
        samples = {"no-save": [], "save": []}
        for r in range(RUNS + 1):
            for kind in ("no-save", "save"):
                shutil.rmtree(dest, ignore_errors=True)
                os.makedirs(dest)
                for name in ("Brisklet.ini", "Brisklet.ini.lock"):
                    if os.path.exists(os.path.join(cwd, name)):
                        os.remove(os.path.join(cwd, name))
                extra = ["--no-save"] if kind == "no-save" else []
                started = time.perf_counter()
                done = subprocess.run(argv + extra, cwd=cwd, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
                wall = time.perf_counter() - started
                if done.returncode != 0 or len(os.listdir(dest)) != n:
                    sys.exit(f"bench: batch over {n} tiny files failed (exit {done.returncode}):\n"
                             f"{done.stderr.decode(errors='replace')[-2000:]}")
                if r > 0:
                    samples[kind].append(wall)
        rows.append((n, statistics.median(samples["no-save"]), statistics.median(samples["save"])))
        print(f"bench: batch over {n} tiny files done", file=sys.stderr)
    return rows


def probe(program, http, ftp, www):
    """The desktop window's timer lateness while it downloads the large file; returns the probe's
    own report."""
    if not program or not PROBE:
        return ""
    bases = {"http": http, "ftp": ftp + www}
    urls = []
    for proto in PROBE:
        if proto not in bases:
            sys.exit(f"bench: unknown protocol {proto!r} in BENCH_PROBE")
        urls.append(bases[proto] + "/big.bin")
    runs = [[program, "--runs", str(PROBE_RUNS)] + urls]
    if "http" in PROBE and PARALLEL > 1:
        # PARALLEL files that make the large file's size together, fetched at once over HTTP: the
        # same amount of data as the single download, so that the disk's share is the same.
        links = []
        part = SIZE_MB // PARALLEL or 1
        for i in range(1, PARALLEL + 1):
            name = f"part-{i}.bin"
            path = os.path.join(www, name)
            if not os.path.exists(path):
                with open(os.path.join(www, "big.bin"), "rb") as src, open(path, "wb") as dst:
                    for _ in range(part):
                        dst.write(src.read(MiB))
                os.chmod(path, 0o644)
            links.append(f"{http}/{name}")
        runs.append([program, "--runs", str(PROBE_RUNS), "--idle-ms", "0", "--parallel", str(PARALLEL)]
                    + links)
    out = ""
    for argv in runs:
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_TIMEOUT * len(urls) * PROBE_RUNS)
        out += done.stdout.decode(errors="replace")
        if done.returncode != 0:
            sys.exit(f"bench: the responsiveness probe failed (exit {done.returncode}):\n{out}\n"
                     f"{done.stderr.decode(errors='replace')[-2000:]}")
    print("bench: responsiveness probe done", file=sys.stderr)
    return out


def machine():
    model = "unknown CPU"
    for line in read("/proc/cpuinfo").splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    mem = 0
    for line in read("/proc/meminfo").splitlines():
        if line.startswith("MemTotal"):
            mem = int(line.split()[1]) // 1024
    return f"{os.cpu_count()} CPUs ({model}), {mem / 1024:.1f} GiB memory"


def fmt_ratio(a, b):
    return f"{a / b:.2f}x" if b else "-"


def report_scale(rows):
    if not rows:
        return
    print()
    print("Batch over tiny files (16 bytes each, HTTP, Brisklet alone, median wall time):")
    first_n, first_wall, _ = rows[0]
    for n, wall, saving in rows:
        extra = ""
        if n != first_n:
            # The start-up (settings, the socket layer) is paid once per run: the cost of each
            # further entry is the difference over the difference in length.
            marginal = (wall - first_wall) / (n - first_n) * 1000
            extra = f"; each entry beyond {first_n}: {marginal:.3f} ms"
        print(f"  {n:6d} entries {wall:8.3f} s  {wall / n * 1000:7.3f} ms/entry{extra}")
        print(f"  {n:6d} entries {saving:8.3f} s  saving the list as it goes"
              f" ({fmt_ratio(saving, wall)} of the run with --no-save)")


def paired_rate(peer, brisklet):
    """Brisklet's rate over a peer's as the median of the rounds' ratios: the tools of a round run
    one right after another, so each round's ratio is free of the machine's slower and faster
    spells (a busy neighbour, sockets still closing from the round before), which move the
    medians of the wall times apart."""
    return statistics.median(p[0] / b[0] for p, b in zip(peer, brisklet))


def report(results, tools, meta):
    print()
    print(f"Machine: {meta['machine']}")
    print(f"Data in {meta['where']}; large file {SIZE_MB} MiB, {FILES} small files of {FILE_KB} KiB;"
          f" medians of {RUNS} runs after one warm-up, tools alternating.")
    print()
    head = (f"{'row':<11} {'tool':<9} {'wall s':>7} {'spread':>7} {'rate':>14} {'CPU':>14} "
            f"{'peak RSS':>9}  {'rate vs others':>17}  {'CPU vs others':>16}")
    print(head)
    print("-" * len(head))
    for row in ROWS:
        big = is_big(row)
        lines = {}
        figs = {}
        row_tools = [t for t in row_tools_of(row, tools) if (row, t) in results]
        peers = [t for t in row_tools if t != "brisklet"]
        for tool in row_tools:
            samples = results[(row, tool)]
            walls = [s[0] for s in samples]
            wall = statistics.median(walls)
            cpu = statistics.median(s[1] for s in samples)
            rss = max(s[2] for s in samples)
            spread = (max(walls) - min(walls)) / wall * 100 if wall else 0
            if big:
                rate, cpu_unit = SIZE_MB / wall, cpu / (SIZE_MB / 1024)
                rate_s, cpu_s = f"{rate:8.0f} MiB/s", f"{cpu_unit:6.2f} s/GiB"
            else:
                rate, cpu_unit = FILES / wall, cpu / FILES * 1000
                rate_s, cpu_s = f"{rate:6.0f} files/s", f"{cpu_unit:6.2f} ms/file"
            figs[tool] = (rate, cpu_unit)
            lines[tool] = (f"{row:<11} {tool:<9} {wall:7.3f} {spread:6.0f}% {rate_s:>14} "
                           f"{cpu_s:>14} {rss:6.1f} MiB")
        for tool in row_tools:
            ratios = ["", ""]
            if tool == "brisklet" and tool in figs:
                rate, cpu_unit = figs[tool]
                ratios = [" / ".join(fmt_ratio(paired_rate(results[(row, p)], results[(row, tool)]), 1)
                                     for p in peers),
                          " / ".join(fmt_ratio(cpu_unit, figs[p][1]) for p in peers)]
            print(f"{lines[tool]}  {ratios[0]:>17}  {ratios[1]:>16}")
    print()
    print("spread: (slowest - fastest) / median of the wall times. Ratios: Brisklet's rate and CPU")
    print("over each other tool's of the row, in the order listed (rate above 1 and CPU below 1 mean")
    print("Brisklet does better); the rate's is the median of the rounds' ratios, the CPU's that of")
    print("the medians (the CPU times come in 10 ms steps). Over FTP Brisklet (one transfer at a")
    print("time), curl (-K with every URL) and lftp (one `get` of every file) log in once for the")
    print("whole list; wget logs in per file.")
    waited = sum(w for w, _ in meta["waits"])
    print(f"Each round started with at most {max(c for _, c in meta['waits'])} sockets in TIME_WAIT"
          f" (BENCH_TW_MAX {TW_MAX}; {waited:.0f} s waited for them to close).")
    if any(parallel(row) for row in ROWS):
        print(f"-par rows: {PARALLEL} transfers at once: brisklet-batch --parallel {PARALLEL} (one login"
              f" per transfer over FTP),")
        print(f"curl -Z --parallel-max {PARALLEL} (HTTP; over FTP curl -K, one login, one file at a time),"
              f" aria2c -j {PARALLEL}, lftp mirror -P {PARALLEL}.")
    if any(protocol(row) == "https" for row in ROWS):
        print("https: TLS 1.3 with TLS_AES_128_GCM_SHA256 for every tool (nginx offers no other);")
        print("each tool checks the certificate against the test CA, one connection per file.")


def main():
    batch = os.path.abspath(sys.argv[1])
    prober = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    for row in ROWS:
        if row not in ALL_ROWS:
            sys.exit(f"bench: unknown row {row!r} in BENCH_ROWS")
    tools = os.environ.get("BENCH_TOOLS", "brisklet curl wget lftp").split()
    base = os.environ.get("BENCH_DIR") or (
        "/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    work = tempfile.mkdtemp(prefix="brisklet-bench-", dir=base)
    try:
        www = os.path.join(work, "www")
        print(f"bench: making data in {work}", file=sys.stderr)
        names = make_data(www)
        ca, cert, key = make_certificates(work)
        http, https = start_nginx(work, www, cert, key)
        ftp = start_vsftpd(work, www)
        dest = os.path.join(work, "dest")
        lists, scripts = write_lists(work, {"http": http, "https": https, "ftp": ftp}, www, names, dest)
        results = {}
        waits = []
        for row in ROWS:
            for r in range(RUNS + 1):
                wait_for_time_wait(waits)
                # Rotated each round so that no tool always runs right after the same one.
                row_tools = row_tools_of(row, tools)
                order = row_tools[r % len(row_tools):] + row_tools[:r % len(row_tools)]
                for tool in order:
                    cwd = os.path.join(work, "cwd-" + tool)
                    os.makedirs(cwd, exist_ok=True)
                    lst, cfg = lists[row][0 if tool == "brisklet" else 1]
                    argv = commands(row, tool, batch, lst, cfg, dest, ca, scripts.get(row), ftp)
                    sample = run_once(row, tool, argv, dest, cwd, www, check_content=(r == 0))
                    if r > 0:
                        results.setdefault((row, tool), []).append(sample)
                print(f"bench: {row} round {r}/{RUNS} done", file=sys.stderr)
        scale = batch_scale(batch, work, http, www)
        shutil.rmtree(os.path.join(work, "dest"), ignore_errors=True)
        probed = probe(prober, http, ftp, www)
        if ROWS:
            report(results, tools, {"machine": machine(), "where": base or "/tmp", "waits": waits})
        report_scale(scale)
        if probed:
            print()
            if not ROWS:
                print(f"Machine: {machine()}")
            print(f"The desktop window (offscreen) downloading the {SIZE_MB} MiB file, a 10 ms timer"
                  f" beside it (brisklet-responsiveness, {PROBE_RUNS} runs each):")
            print(probed, end="")
    finally:
        stop_servers()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
