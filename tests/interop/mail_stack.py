"""A private Postfix with Dovecot SASL, for the interop tests.

Everything lives under one temporary directory: Postfix's configuration, queue and data
directories and its mail log, Dovecot's configuration, run directory, password file and
log, the test PKI and the Maildirs that Postfix's virtual delivery agent writes. Nothing
under /etc is read for configuration or written.

Listeners on loopback (free high ports):
  submission  STARTTLS optional, AUTH offered in the clear too;
  strict      TLS required before AUTH and MAIL, messages go through a cleanup service
              that refuses 8-bit headers, undeclared 8-bit bodies and unknown encodings;
  smtps       TLS from the first byte;
  small       as submission, but announcing a message size limit of SMALL_LIMIT bytes.

SMTPUTF8 is on (Postfix 3's default): UTF8_MAILBOX is a mailbox whose local part is not
ASCII.
"""
import os
import re
import shutil
import smtplib
import socket
import subprocess
import tempfile
import time

from smtp_server import HOST

DOMAIN = "test.local"
USER = "alice"
PASSWORD = "s3cret pass"
# The mailboxes that exist; any other local part is an unknown user.
MAILBOXES = tuple(f"box{i}" for i in range(1, 100))
# A mailbox only a client with SMTPUTF8 can reach; its Maildir has an ASCII name.
UTF8_MAILBOX = "j\u00f6rg"
UTF8_MAILDIR = "joerg"
SMALL_LIMIT = 20000

# Words Postfix logs when a client breaks the protocol.
COMPLAINTS = ("improper command pipelining", "bare <LF>", "non-SMTP command", "lost connection")

POSTFIX = "/usr/sbin/postfix"
DOVECOT = "/usr/sbin/dovecot"
VIRTUAL_UID = 65534  # nobody: the virtual delivery agent refuses root


def settled(log_text):
    """Every connection the log text shows opening is also shown closed."""
    return (len(re.findall(r"\]: connect from ", log_text))
            == len(re.findall(r"\]: disconnect from ", log_text)))


def _free_ports(count):
    socks = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((HOST, 0))
            socks.append(s)
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


def main_cf(d, auth_socket, key, cert):
    """Postfix parameters; `d` maps directory roles to paths."""
    return f"""\
compatibility_level = 3.6
queue_directory = {d['queue']}
data_directory = {d['data']}
mail_owner = postfix
setgid_group = postdrop
maillog_file = {d['maillog']}
maillog_file_prefixes = {d['top']}
myhostname = mx.{DOMAIN}
mydomain = {DOMAIN}
myorigin = {DOMAIN}
mydestination =
inet_interfaces = {HOST}
inet_protocols = ipv4
# Loopback is an ordinary outside client here, so no check is waived for it.
mynetworks = 192.0.2.1/32
alias_maps =
alias_database =
local_recipient_maps =
biff = no
smtputf8_enable = yes
# Nothing leaves this instance: no DNS, no outside delivery, no bounces to outside senders.
default_transport = error:outside mail is not delivered here
relay_transport = error:outside mail is not delivered here
message_size_limit = 52428800
virtual_mailbox_limit = 0
virtual_mailbox_domains = {DOMAIN}
virtual_mailbox_base = {d['mail']}
virtual_mailbox_maps = texthash:{d['conf']}/mailboxes
virtual_uid_maps = static:{VIRTUAL_UID}
virtual_gid_maps = static:{VIRTUAL_UID}
smtpd_sasl_type = dovecot
smtpd_sasl_path = {auth_socket}
smtpd_sasl_auth_enable = yes
smtpd_tls_chain_files = {key}, {cert}
smtpd_tls_security_level = may
smtpd_tls_loglevel = 1
smtpd_tls_received_header = yes
smtpd_relay_restrictions = permit_sasl_authenticated, reject_unauth_destination
smtpd_recipient_restrictions = reject_unauth_pipelining, permit_sasl_authenticated, reject_unauth_destination
smtpd_data_restrictions = reject_unauth_pipelining
smtpd_forbid_bare_newline = reject
smtpd_forbid_bare_newline_exclusions =
smtpd_forbid_unauth_pipelining = yes
strict_rfc821_envelopes = yes
"""


def master_cf(ports):
    """Services; nothing is chrooted so that the temporary paths work as they are."""
    submission = (f"{HOST}:{ports['submission']} inet n - n - - smtpd\n"
                  "  -o smtpd_tls_auth_only=no\n")
    strict = (f"{HOST}:{ports['strict']} inet n - n - - smtpd\n"
              "  -o smtpd_tls_security_level=encrypt\n"
              "  -o smtpd_tls_auth_only=yes\n"
              "  -o cleanup_service_name=strict_cleanup\n")
    smtps = (f"{HOST}:{ports['smtps']} inet n - n - - smtpd\n"
             "  -o smtpd_tls_wrappermode=yes\n")
    small = (f"{HOST}:{ports['small']} inet n - n - - smtpd\n"
             "  -o smtpd_tls_auth_only=no\n"
             f"  -o message_size_limit={SMALL_LIMIT}\n")
    services = """\
pickup    unix  n - n 60 1 pickup
cleanup   unix  n - n - 0 cleanup
strict_cleanup unix n - n - 0 cleanup
  -o strict_7bit_headers=yes
  -o strict_8bitmime_body=yes
  -o strict_mime_encoding_domain=yes
qmgr      unix  n - n 300 1 qmgr
tlsmgr    unix  - - n 1000? 1 tlsmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
smtp      unix  - - n - - smtp
relay     unix  - - n - - smtp
showq     unix  n - n - - showq
error     unix  - - n - - error
retry     unix  - - n - - error
discard   unix  - - n - - discard
local     unix  - n n - - local
virtual   unix  - n n - - virtual
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
"""
    return submission + strict + smtps + small + services


def dovecot_conf(d, auth_socket, passwd):
    return f"""\
base_dir = {d['dovecot_run']}
state_dir = {d['dovecot_state']}
instance_name = tarvelsend-interop-{os.getpid()}
protocols = none
log_path = {d['dovecot_log']}
ssl = no
# Postfix tells Dovecot whether TLS is up; the clear-text listener must still offer AUTH.
disable_plaintext_auth = no
auth_mechanisms = plain login cram-md5
auth_verbose = yes
# Wrong-password cases need no penalty wait here.
auth_failure_delay = 0
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {passwd}
}}
userdb {{
  driver = static
  args = uid={VIRTUAL_UID} gid={VIRTUAL_UID} home={d['top']}/home/%u
}}
service auth {{
  unix_listener {auth_socket} {{
    mode = 0666
  }}
}}
"""


class MailStack:
    """Starts Dovecot then Postfix; `stop` ends both (safe to call more than once)."""

    def __init__(self, pki):
        self.pki = pki
        self.top = tempfile.mkdtemp(prefix="tarvelsend-interop-")
        os.chmod(self.top, 0o755)  # Postfix and Dovecot daemons run as their own users
        names = ("conf", "queue", "data", "mail", "dovecot_run", "dovecot_state")
        self.dirs = {n: os.path.join(self.top, n) for n in names}
        self.dirs.update(top=self.top, maillog=os.path.join(self.top, "mail.log"),
                         dovecot_log=os.path.join(self.top, "dovecot.log"))
        for n in ("conf", "queue", "mail", "dovecot_run", "dovecot_state"):
            os.makedirs(self.dirs[n], mode=0o755)
        os.chown(self.dirs["mail"], VIRTUAL_UID, VIRTUAL_UID)
        self.ports = dict(zip(("submission", "strict", "smtps", "small"), _free_ports(4)))
        self.started = []

    def path(self, *parts):
        return os.path.join(self.top, *parts)

    def _configure(self):
        d = self.dirs
        auth_socket = self.path("auth-postfix")
        passwd = self.path("passwd")
        with open(passwd, "w") as f:
            f.write(f"{USER}:{{PLAIN}}{PASSWORD}\n")
        os.chmod(passwd, 0o644)
        # The key is only a test key; the daemons read it under their own user.
        key, cert = self.path("server.key"), self.path("server.pem")
        shutil.copy(self.pki.path("server.key"), key)
        shutil.copy(self.pki.path("server.pem"), cert)
        os.chmod(key, 0o644)
        with open(self.path("dovecot.conf"), "w") as f:
            f.write(dovecot_conf(d, auth_socket, passwd))
        with open(os.path.join(d["conf"], "main.cf"), "w") as f:
            f.write(main_cf(d, auth_socket, key, cert))
        with open(os.path.join(d["conf"], "master.cf"), "w") as f:
            f.write(master_cf(self.ports))
        with open(os.path.join(d["conf"], "mailboxes"), "w", encoding="utf-8") as f:
            f.writelines(f"{box}@{DOMAIN} {DOMAIN}/{box}/\n" for box in MAILBOXES)
            f.write(f"{UTF8_MAILBOX}@{DOMAIN} {DOMAIN}/{UTF8_MAILDIR}/\n")

    def _run(self, *args):
        # A file, not a pipe: the daemons keep their inherited output open.
        with tempfile.TemporaryFile() as out:
            proc = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, timeout=60)
            out.seek(0)
            text = out.read().decode(errors="replace")
        if proc.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} failed:\n{text}\n{self.logs()}")
        return text

    def start(self):
        self._configure()
        self.started.append("dovecot")
        self._run(DOVECOT, "-c", self.path("dovecot.conf"))
        self._wait_for(lambda: os.path.exists(self.path("auth-postfix")), "Dovecot's auth socket")
        self.started.append("postfix")
        self._run(POSTFIX, "-c", self.dirs["conf"], "start")
        self._wait_for(self._greets, "Postfix's greeting")
        # The tests read the log from their own start on; the probe must be over by then.
        self._wait_for(lambda: settled(self.maillog_since(0)), "the probe's end in the mail log")

    def _greets(self):
        try:
            with smtplib.SMTP(HOST, self.ports["submission"], timeout=5) as s:
                s.ehlo("probe.test.local")
            return True
        except OSError:
            return False

    def _wait_for(self, ready, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if ready():
                return
            time.sleep(0.1)
        raise RuntimeError(f"{what} did not appear within {timeout} s\n{self.logs()}")

    def stop(self):
        errors = []
        if "postfix" in self.started:
            self.started.remove("postfix")
            self._stop_master([POSTFIX, "-c", self.dirs["conf"], "stop"],
                              os.path.join(self.dirs["queue"], "pid", "master.pid"), errors)
        if "dovecot" in self.started:
            self.started.remove("dovecot")
            self._stop_master([DOVECOT, "-c", self.path("dovecot.conf"), "stop"],
                              os.path.join(self.dirs["dovecot_run"], "master.pid"), errors)
        # Every daemon of either master works in a directory of ours; none may outlive it.
        deadline = time.monotonic() + 10
        while self.leftover_processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in self.leftover_processes():
            os.kill(pid, 9)
            errors.append(f"process {pid} outlived its master and was killed")
        if errors:
            raise RuntimeError("; ".join(errors))

    def leftover_processes(self):
        """Live processes whose working directory lies in our temporary directory."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                cwd = os.readlink(f"/proc/{entry}/cwd")
            except OSError:
                continue
            if (cwd == self.top or cwd.startswith(self.top + os.sep)) and _alive(int(entry)):
                found.append(int(entry))
        return found

    @staticmethod
    def _stop_master(command, pid_file, errors):
        """Asks politely, then kills the master by the id it recorded."""
        pid = _read_pid(pid_file)
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        if pid is None:
            return
        deadline = time.monotonic() + 20
        while _alive(pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        if _alive(pid):
            os.kill(pid, 9)
            errors.append(f"{command[0]} master {pid} had to be killed")

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def logs(self):
        out = []
        for name in ("maillog", "dovecot_log"):
            try:
                with open(self.dirs[name], errors="replace") as f:
                    out.append(f"--- {name} ---\n" + f.read()[-6000:])
            except OSError:
                pass
        return "\n".join(out)

    # --- what the tests read ---

    def maillog_size(self):
        try:
            return os.path.getsize(self.dirs["maillog"])
        except OSError:
            return 0

    def maillog_since(self, offset):
        with open(self.dirs["maillog"], "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")

    def maildir(self, local_part):
        return os.path.join(self.dirs["mail"], DOMAIN, local_part)

    def delivered(self, local_part):
        """The raw messages in a mailbox, oldest first."""
        new = os.path.join(self.maildir(local_part), "new")
        if not os.path.isdir(new):
            return []
        names = sorted(os.listdir(new), key=lambda n: os.path.getmtime(os.path.join(new, n)))
        result = []
        for n in names:
            with open(os.path.join(new, n), "rb") as f:
                result.append(f.read())
        return result

    def wait_for_mail(self, local_part, count=1, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            msgs = self.delivered(local_part)
            if len(msgs) >= count:
                return msgs
            time.sleep(0.1)
        raise AssertionError(f"{count} message(s) for {local_part} not delivered within "
                             f"{timeout} s\n{self.logs()}")


def _read_pid(pid_file):
    try:
        with open(pid_file) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A child of ours that has exited stays a zombie until reaped; the daemons are not.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split()[2] != "Z"
    except OSError:
        return False
