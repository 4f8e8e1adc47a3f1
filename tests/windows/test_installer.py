"""The Windows packages under wine: the MSI installs per machine and puts the program on
the system PATH, the installed copy delivers mail, a newer MSI replaces the older one,
and removing it takes the files and the PATH entry away. Run by scripts/test-windows in
its wine prefix, after scripts/package-windows; the tests follow one installation's life
in the order they are written."""
import os
import re
import subprocess
import sys
import zipfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from smtp_server import HOST, RecordingServer  # noqa: E402

PACKAGES = os.environ.get("TARVELSEND_PACKAGE_DIR", os.path.join(ROOT, "build", "package"))
VERSION_CHECK = os.path.join(ROOT, "build", "windows", "version_check.exe")
WINE = os.environ.get("WINE", "/usr/bin/wine")

PRODUCT = "Tarvel Kestrum"
ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
HELP_HEADER = "Command(s)         Description"

if not os.environ.get("WINEPREFIX"):
    pytest.skip("needs the wine prefix of scripts/test-windows", allow_module_level=True)
PREFIX = os.environ["WINEPREFIX"]
INSTALL_DIR = os.path.join(PREFIX, "drive_c", "Program Files", PRODUCT)
INSTALLED_EXE = os.path.join(INSTALL_DIR, "tarvelsend.exe")
INSTALL_DIR_WINDOWS = "C:\\Program Files\\" + PRODUCT


def package(suffix):
    names = [n for n in os.listdir(PACKAGES) if re.fullmatch(r"tarvelsend-.+-" + suffix, n)]
    assert len(names) == 1, (PACKAGES, names)
    return os.path.join(PACKAGES, names[0])


MSI = package(r"x64\.msi")
ZIP = package(r"win64\.zip")
VERSION = re.fullmatch(r"tarvelsend-(.+)-x64\.msi", os.path.basename(MSI)).group(1)


def wine(*args, cwd=None, timeout=300):
    proc = subprocess.run([WINE, *args], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout,
                          env={**os.environ, "NO_COLOR": "1", "LC_ALL": "C.UTF-8"})
    return proc.returncode, proc.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def msiexec(action, msi):
    code, out = wine("msiexec", action, windows_path(msi), "/qn")
    assert code == 0, (action, msi, out)


def system_path():
    code, out = wine("reg", "query", ENVIRONMENT_KEY, "/v", "PATH")
    assert code == 0, out
    value = re.search(r"^[ \t]+PATH[ \t]+REG_\w+[ \t]+(.*)$", out, re.M | re.I)
    assert value, out
    return [entry.rstrip("\\").lower() for entry in value.group(1).strip().split(";")]


def uninstall_entries():
    """DisplayVersion of every uninstall entry that carries the product's name."""
    code, out = wine("reg", "query", UNINSTALL_KEY, "/s")
    assert code == 0, out
    entries = []
    for block in re.split(r"\n(?=HKEY_)", out):
        values = dict(re.findall(r"^[ \t]+(\w+)[ \t]+REG_\w+[ \t]*(.*?)[ \t]*$", block, re.M))
        if values.get("DisplayName") == PRODUCT:
            entries.append(values.get("DisplayVersion"))
    return entries


def on_path():
    return INSTALL_DIR_WINDOWS.lower() in system_path()


@pytest.fixture(scope="module")
def state():
    """What is installed now; the tests below move it along."""
    assert not os.path.exists(INSTALLED_EXE), "already installed before the first test"
    current = {"msi": MSI, "path_before": system_path()}
    msiexec("/i", MSI)
    yield current
    if os.path.exists(INSTALLED_EXE):  # a test failed half-way: leave the prefix clean
        wine("msiexec", "/x", windows_path(current["msi"]), "/qn")


def test_installs_into_program_files_with_an_uninstall_entry(state):
    assert os.path.isfile(INSTALLED_EXE)
    for doc in ("README.txt", "LICENSE.txt", "tarvelsend-manual.txt"):
        assert os.path.isfile(os.path.join(INSTALL_DIR, doc)), doc
    assert on_path(), system_path()
    assert uninstall_entries() == [VERSION]


def test_a_new_command_prompt_finds_it_on_the_path(state, tmp_path):
    # From an empty folder, so the command can only come from the PATH.
    code, out = wine("cmd", "/c", "tarvelsend", "-?", cwd=tmp_path)
    assert code == 0, out
    assert HELP_HEADER in out, out


def test_the_installed_copy_delivers(state, tmp_path):
    with RecordingServer() as server:
        code, out = wine("cmd", "/c", "tarvelsend", "-SERVER", HOST, "-PORT", str(server.port),
                         "-FROM", "sender@example.com", "-TO", "rcpt@example.com",
                         "-SUBJECT", "installed", "-BODY", "from Program Files", cwd=tmp_path)
    assert code == 0, out
    assert len(server.messages) == 1, out
    message = server.messages[0]
    assert message.rcpt_tos == ["rcpt@example.com"]
    assert b"Subject: installed\r\n" in message.content
    assert b"from Program Files" in message.content


def test_installed_copy_carries_the_version_resource(state):
    code, out = wine(VERSION_CHECK, windows_path(INSTALLED_EXE))
    assert code == 0, out


def test_the_zip_holds_the_installed_program(state):
    with zipfile.ZipFile(ZIP) as archive:
        assert sorted(archive.namelist()) == sorted(
            ["tarvelsend.exe", "README.txt", "LICENSE.txt", "tarvelsend-manual.txt"])
        packed = archive.read("tarvelsend.exe")
    with open(INSTALLED_EXE, "rb") as f:
        assert f.read() == packed


def newer(version):
    parts = [int(p) for p in version.split(".")] + [0, 0]
    # Windows Installer compares the first three fields only.
    return f"{parts[0]}.{parts[1]}.{parts[2] + 1}"


def test_a_newer_msi_replaces_the_older_one(state, tmp_path):
    later = newer(VERSION)
    subprocess.run([os.path.join(ROOT, "scripts", "package-windows"), "--version", later,
                    "--out", str(tmp_path)], check=True, stdout=subprocess.DEVNULL, timeout=1200)
    msi = os.path.join(tmp_path, f"tarvelsend-{later}-x64.msi")
    msiexec("/i", msi)
    state["msi"] = msi
    assert uninstall_entries() == [later]
    assert os.path.isfile(INSTALLED_EXE)
    # The older package's removal takes its PATH entry; the newer one's stays, once.
    assert system_path().count(INSTALL_DIR_WINDOWS.lower()) == 1, system_path()


def test_removing_it_takes_the_files_and_the_path_entry(state):
    msiexec("/x", state["msi"])
    assert not os.path.exists(INSTALLED_EXE)
    assert not os.path.exists(INSTALL_DIR)
    assert not on_path(), system_path()
    # Only our entry goes; wine's msi leaves its separator behind, an empty entry.
    assert [e for e in system_path() if e] == [e for e in state["path_before"] if e]
    assert uninstall_entries() == []
