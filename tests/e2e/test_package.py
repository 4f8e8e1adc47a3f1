"""Installation: `cmake --install` and the Debian package put the same files in place, and
the packaged program runs."""
import gzip
import os
import re
import stat
import subprocess

import pytest

from conftest import BIN, posix_only
from doc_util import BASH_COMPLETION, COMPLETION, HELP_HEADER, MANPAGE, ROOT

# The Debian package and the installed tree are the Linux program's.
pytestmark = posix_only("the Debian package and cmake --install are the Linux build's")

BUILD_DIR = os.path.dirname(os.path.abspath(BIN))

# Paths below the installation prefix, with the source each must equal (None: the program).
INSTALLED = [
    ("bin/tarvelsend", None),
    ("share/man/man1/tarvelsend.1.gz", MANPAGE),
    ("share/bash-completion/completions/tarvelsend", COMPLETION),
    ("share/doc/tarvelsend/README.md", os.path.join(ROOT, "README.md")),
    ("share/doc/tarvelsend/copyright", os.path.join(ROOT, "packaging", "copyright")),
]


def run(*cmd, **kw):
    proc = subprocess.run(cmd, capture_output=True, timeout=600, **kw)
    assert proc.returncode == 0, (cmd, proc.stdout.decode(), proc.stderr.decode())
    return proc.stdout.decode()


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    run("cmake", "--install", BUILD_DIR, "--prefix", str(prefix))
    return prefix


@pytest.fixture(scope="module")
def debs(tmp_path_factory):
    out = tmp_path_factory.mktemp("deb")
    run("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
        "-B", str(out))
    found = {p.name.split("_")[0]: p for p in out.glob("*.deb")}
    assert sorted(found) == ["tarvelsend", "tarvelsend-sendmail"], found
    return found


@pytest.fixture(scope="module")
def deb(debs):
    return debs["tarvelsend"]


@pytest.fixture(scope="module")
def sendmail_deb(debs):
    return debs["tarvelsend-sendmail"]


@pytest.fixture(scope="module")
def unpacked(deb, tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    run("dpkg-deb", "-x", str(deb), str(root))
    return root / "usr"


def read_installed(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


@pytest.mark.parametrize("where", ["installed", "unpacked"])
@pytest.mark.parametrize("relative, source", INSTALLED, ids=[p for p, _ in INSTALLED])
def test_files_in_place(where, relative, source, request):
    prefix = request.getfixturevalue(where)
    path = os.path.join(prefix, relative)
    mode = os.stat(path).st_mode
    if source is None:
        assert mode & stat.S_IXOTH
    else:
        assert not mode & stat.S_IXUSR
        with open(source, "rb") as f:
            assert read_installed(path) == f.read()


@pytest.mark.parametrize("where", ["installed", "unpacked"])
def test_installed_program_runs(where, request):
    prefix = request.getfixturevalue(where)
    proc = subprocess.run([os.path.join(prefix, "bin", "tarvelsend"), "-?"],
                          capture_output=True, timeout=60, env=dict(os.environ, NO_COLOR="1"))
    assert proc.returncode == 0
    assert HELP_HEADER in proc.stdout.decode("utf-8", "replace")


def test_package_holds_only_root_owned_files_under_usr(deb):
    listing = run("dpkg-deb", "-c", str(deb)).splitlines()
    assert listing
    for line in listing:
        fields = line.split()
        assert fields[1] == "root/root", line
        assert fields[5].startswith("./usr/") or fields[5] == "./", line


def control(deb):
    fields, key = {}, None
    for line in run("dpkg-deb", "-f", str(deb)).splitlines():
        if line.startswith(" ") and key:
            fields[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def test_control_fields(deb):
    f = control(deb)
    assert f["Package"] == "tarvelsend"
    assert f["Section"] == "mail"
    assert re.fullmatch(r"\d+\.\d+(\.\d+)?(-\S+)?", f["Version"]), f["Version"]
    assert re.fullmatch(r".+ <[^<>@\s]+@[^<>\s]+>", f["Maintainer"]), f["Maintainer"]
    summary, *body = f["Description"].split("\n")
    assert summary and len(summary) < 80
    # A long description: continuation lines start with a space; " ." is an empty line.
    assert len(body) >= 3 and all(l.startswith(" ") and l.strip() for l in body), body


def test_depends_on_the_tls_and_http_libraries(deb):
    depends = {d.strip().split()[0] for d in control(deb)["Depends"].split(",")}
    assert {"libc6", "libssl3", "libcurl4"} <= depends


@pytest.mark.parametrize("where", ["installed", "unpacked"])
def test_bash_completion_finds_the_installed_completion(where, request, tmp_path):
    # bash-completion loads a command's completion on first use from
    # <data dir>/bash-completion/completions/<command>.
    prefix = request.getfixturevalue(where)
    script = ('source "$1"; __load_completion tarvelsend || exit 3; '
              'complete -p tarvelsend')
    env = dict(os.environ, XDG_DATA_DIRS=os.path.join(prefix, "share"),
               BASH_COMPLETION_USER_DIR=str(tmp_path), HOME=str(tmp_path))
    out = run("bash", "--norc", "--noprofile", "-c", script, "bash", BASH_COMPLETION, env=env)
    assert "-F " in out and out.rstrip().endswith(" tarvelsend")


# The sendmail package is judged from its fields and contents only: installing it would
# take the place of the Postfix the interop tests run.
def test_sendmail_package_is_a_mail_transport_agent(deb, sendmail_deb):
    f = control(sendmail_deb)
    assert f["Package"] == "tarvelsend-sendmail"
    assert f["Architecture"] == "all"
    assert f["Section"] == "mail"
    for field in ("Provides", "Conflicts", "Replaces"):
        assert f[field] == "mail-transport-agent", field
    assert f["Depends"] == f"tarvelsend (= {control(deb)['Version']})"
    summary, *body = f["Description"].split("\n")
    assert "sendmail" in summary and len(summary) < 80
    assert len(body) >= 3 and all(l.startswith(" ") and l.strip() for l in body), body


def test_sendmail_package_holds_the_two_links(sendmail_deb):
    entries = {}
    for line in run("dpkg-deb", "-c", str(sendmail_deb)).splitlines():
        fields = line.split()
        assert fields[1] == "root/root", line
        if not fields[0].startswith("d"):
            entries[fields[5]] = (fields[0][0], fields[7] if len(fields) > 7 else None)
    assert entries == {
        "./usr/sbin/sendmail": ("l", "../bin/tarvelsend"),
        "./usr/lib/sendmail": ("l", "../sbin/sendmail"),
    }


def test_a_plain_install_leaves_the_system_sendmail_alone(installed):
    assert not os.path.lexists(os.path.join(installed, "sbin", "sendmail"))
    assert not os.path.lexists(os.path.join(installed, "lib", "sendmail"))
