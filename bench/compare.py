"""One table: tarvelsend against other command-line mail senders, each sending the same
message to a loopback sink that discards it (SMTP_SINK, built from bench/smtp_sink.cpp).
Whole processes, timed in the same run; peak resident memory from the kernel's accounting
of each child.
Usage: compare.py TARVELSEND SMTP_SINK WORKDIR"""
import os
import shutil
import statistics
import subprocess
import sys
import time

binary, sink, work = sys.argv[1], sys.argv[2], sys.argv[3]
FROM, TO, SUBJECT, BODY = "bench@example.com", "sink@example.com", "bench", "A short note."

cert, key = os.path.join(work, "sink.pem"), os.path.join(work, "sink.key")
subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)

attachment = os.path.join(work, "payload.bin")
with open(attachment, "wb") as f:
    f.write(os.urandom(20 * 1024 * 1024))
body_file = os.path.join(work, "body.txt")
with open(body_file, "w") as f:
    f.write(BODY + "\n")


def saved_message(extra):
    """The message tarvelsend would send, for the tools that only transmit a file."""
    path = os.path.join(work, "msg.eml")
    subprocess.run([binary, "-FROM", FROM, "-TO", TO, "-SUBJECT", SUBJECT, "-BODY", BODY, *extra,
                    "-SAVEEML", path, "-Q"], check=True, stdout=subprocess.DEVNULL)
    return path


# Each tool: how it is called for (attachment or None, message file, STARTTLS?), and
# what it reads on standard input. Tools that compose do so themselves.
def tarvelsend(att, eml, tls):
    cmd = [binary, "-SERVER", "127.0.0.1", "-PORT", str(port), "-FROM", FROM, "-TO", TO,
           "-SUBJECT", SUBJECT, "-BODY", BODY, "-Q"]
    return cmd + (["-ATTACH", att] if att else []) + (["-STARTTLS"] if tls else []), None


def curl(att, eml, tls):
    cmd = ["curl", "-s", f"smtp://127.0.0.1:{port}", "--mail-from", FROM, "--mail-rcpt", TO,
           "--upload-file", eml]
    return cmd + (["--ssl-reqd", "--cacert", cert] if tls else []), None


def msmtp(att, eml, tls):
    cmd = ["msmtp", "-C", "/dev/null", "--host=127.0.0.1", f"--port={port}", "--auth=off",
           f"--from={FROM}"]
    cmd += ["--tls=on", "--tls-starttls=on", f"--tls-trust-file={cert}"] if tls else ["--tls=off"]
    return cmd + [TO], eml


def snail(att, eml, tls):
    cmd = ["s-nail", "-:/", "-S", "nosave", "-S", "v15-compat", "-S", f"mta=smtp://127.0.0.1:{port}",
           "-S", "smtp-auth=none", "-S", "sendwait", "-r", FROM, "-s", SUBJECT]
    if tls:
        cmd += ["-S", "smtp-use-starttls", "-S", f"tls-ca-file={cert}"]
    return cmd + (["-a", att] if att else []) + [TO], body_file


def swaks(att, eml, tls):
    cmd = ["swaks", "--server", "127.0.0.1", "--port", str(port), "--from", FROM, "--to", TO,
           "--header", f"Subject: {SUBJECT}", "--body", BODY]
    return cmd + (["--attach", "@" + att] if att else []) + (["--tls"] if tls else []), None


TOOLS = [("tarvelsend", tarvelsend, None), ("curl", curl, "curl"), ("msmtp", msmtp, "msmtp"),
         ("s-nail", snail, "s-nail"), ("swaks", swaks, "swaks")]
PAIRS = 21
CASES = [("small", None, False, 21), ("20 MB", attachment, False, 9),
         ("20 MB STARTTLS", attachment, True, 9)]


def run(cmd, stdin, env):
    inp = open(stdin, "rb") if stdin else subprocess.DEVNULL
    try:
        rc = subprocess.run(cmd, stdin=inp, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env).returncode
    finally:
        if stdin:
            inp.close()
    if rc != 0:
        raise SystemExit(f"failed ({rc}): {' '.join(cmd)}")


def peak_rss(cmd, stdin, env):
    """Peak RSS (KiB) of one run, from GNU time: a child of this Python process would
    report this process's size."""
    peak_file = os.path.join(work, "peak.txt")
    run(["/usr/bin/time", "-f", "%M", "-o", peak_file, *cmd], stdin, env)
    with open(peak_file) as f:
        return int(f.read().split()[-1])


env = dict(os.environ, SSL_CERT_FILE=cert, HOME=work)
rows = []
ours = {}
# Compiled, so that taking 20 MB over TLS costs the sink less than it costs the client.
server = subprocess.Popen([sink, cert, key], stdout=subprocess.PIPE)
port_line = server.stdout.readline()
if not port_line.strip():
    raise SystemExit(f"{sink} did not start ({server.wait()})")
port = int(port_line)
try:
    for case, att, tls, runs in CASES:
        eml = saved_message(["-ATTACH", att] if att else [])
        present = [(name, make(att, eml, tls)) for name, make, exe in TOOLS
                   if not exe or shutil.which(exe)]
        # The tools take turns, so that a busy moment of the machine falls on all of them.
        times = {name: [] for name, _ in present}
        for _ in range(runs):
            for name, (cmd, stdin) in present:
                t = time.perf_counter()
                run(cmd, stdin, env)
                times[name].append(time.perf_counter() - t)
        measured = {name: (statistics.median(times[name]), peak_rss(cmd, stdin, env))
                    for name, (cmd, stdin) in present}
        ours[case] = measured["tarvelsend"]
        for name, _, _ in TOOLS:
            rows.append((case, name, *measured.get(name, (None, None))))
    # The cost of TLS from pairs run back to back: the two 20 MB cases above are timed
    # minutes apart, and on a shared machine that alone moves their ratio by a third.
    pair_ratios = []
    for _ in range(PAIRS):
        pair = []
        for tls in (False, True):
            cmd, stdin = tarvelsend(attachment, None, tls)
            t = time.perf_counter()
            run(cmd, stdin, env)
            pair.append(time.perf_counter() - t)
        pair_ratios.append(pair[1] / pair[0])
finally:
    # A tool that fails ends the script; the sink must not outlive it.
    server.terminate()
    server.wait()

print(f"Loopback sink that discards the data; median wall time of whole processes "
      f"(the tools taking turns), peak RSS of one more run; ratios are tarvelsend's value over the tool's.")
print()
print("| case | tool | time | peak RSS | time ratio | RSS ratio |")
print("|---|---|---:|---:|---:|---:|")
for case, name, t, rss in rows:
    if t is None:
        print(f"| {case} | {name} | not installed | | | |")
        continue
    ot, orss = ours[case]
    ratios = ("", "") if name == "tarvelsend" else (f"{ot / t:.2f}", f"{orss / rss:.2f}")
    print(f"| {case} | {name} | {t * 1000:.1f} ms | {rss / 1024:.1f} MiB | {ratios[0]} | {ratios[1]} |")
print()
plain, secure = ours["20 MB"][0], ours["20 MB STARTTLS"][0]
print(f"tarvelsend, 20 MB over STARTTLS against plain: {secure / plain:.2f}x from the table; "
      f"{statistics.median(pair_ratios):.2f}x as the median of {PAIRS} back-to-back pairs")
