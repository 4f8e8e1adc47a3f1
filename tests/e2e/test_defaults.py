"""Default settings files and accounts: the system's file (moved by
TARVELSEND_SYSTEM_CONFIG), the user's ($XDG_CONFIG_HOME/tarvelsend/config), -ACCOUNT,
-NODEFAULTS, and the refusal of a password that others can read."""
import os

import pytest

from auth_util import AuthServer
from conftest import posix_only, run_tool
from smtp_server import HOST, RecordingServer

USERS = {"alice": "s3cret"}


def user_file(tmp_path, text, mode=0o600):
    folder = tmp_path / "xdg" / "tarvelsend"
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "config"
    path.write_text(text)
    os.chmod(path, mode)
    return path


def system_file(tmp_path, text, mode=0o600):
    path = tmp_path / "system.conf"
    path.write_text(text)
    os.chmod(path, mode)
    return path


def env_for(tmp_path, system=None):
    env = {"XDG_CONFIG_HOME": str(tmp_path / "xdg")}
    if system is not None:
        env["TARVELSEND_SYSTEM_CONFIG"] = str(system)
    return env


@pytest.fixture
def server():
    with RecordingServer() as srv:
        yield srv


@posix_only("the user's file is found through XDG_CONFIG_HOME")
def test_both_files_apply_and_the_command_line_wins(server, tmp_path):
    system = system_file(tmp_path, f"-SERVER {HOST}\n-PORT {server.port}\n-FROM system@example.org\n"
                                   "-SUBJECT From the defaults\n-HEADER X-Site: defaults\n")
    user_file(tmp_path, "-FROM user@example.org\n")
    r = run_tool("-TO", "rcpt@example.org", "-BODY", "hi", "-SUBJECT", "Given", "-DEBUG",
                 env=env_for(tmp_path, system))
    assert r.code == 0, r
    [msg] = server.messages
    assert msg.mail_from == "user@example.org"  # the user's file is read after the system's
    assert b"\r\nSubject: Given\r\n" in msg.content  # replaced, not added to
    assert b"X-Site: defaults" in msg.content
    assert f"Settings file    {system}" in r.out


def test_nodefaults_reads_neither_file(server, tmp_path):
    system = system_file(tmp_path, f"-SERVER {HOST}\n-PORT {server.port}\n-FROM system@example.org\n")
    r = run_tool("-TO", "rcpt@example.org", "-BODY", "hi", "-NODEFAULTS",
                 env=env_for(tmp_path, system))
    assert r.code == 6, r
    assert "FROM are required" in r.out
    assert server.messages == []


@posix_only("the user's file is found through XDG_CONFIG_HOME")
def test_account_from_the_user_file_over_system_defaults(tmp_path):
    with AuthServer(USERS) as srv:
        system = system_file(tmp_path, f"-SERVER {HOST}\n-PORT {srv.port}\n-FROM a@example.org\n")
        user_file(tmp_path, "-SUBJECT everyday\n[work]\n-AUTH LOGIN\n-USER alice\n-PASS s3cret\n"
                            "-SUBJECT from work\n[home]\n-USER nobody\n")
        r = run_tool("-ACCOUNT", "work", "-TO", "rcpt@example.org", "-BODY", "hi",
                     env=env_for(tmp_path, system))
        assert r.code == 0, r
        assert [who for _, who in srv.attempts] == ["alice"], srv.attempts
        [msg] = srv.messages
        assert b"Subject: from work\r\n" in msg.content
        assert "s3cret" not in r.out


def test_account_in_the_system_file_and_an_option_after_it(server, tmp_path):
    system = system_file(tmp_path, f"[relay]\n-SERVER {HOST}\n-PORT {server.port}\n"
                                   "-FROM relay@example.org\n-SUBJECT relay subject\n")
    r = run_tool("-TO", "rcpt@example.org", "-BODY", "hi", "-ACCOUNT", "relay", "-SUBJECT", "mine",
                 env=env_for(tmp_path, system))
    assert r.code == 0, r
    [msg] = server.messages
    assert msg.mail_from == "relay@example.org"
    assert b"Subject: mine\r\n" in msg.content


def test_account_from_a_config_file(server, tmp_path):
    cfg = tmp_path / "run.cfg"
    cfg.write_text(f"-SUBJECT shared\n[one]\n-SERVER {HOST}\n-PORT {server.port}\n")
    r = run_tool("-CONFIG", str(cfg), "-ACCOUNT", "one", "-FROM", "a@example.org",
                 "-TO", "rcpt@example.org", "-BODY", "hi", env=env_for(tmp_path))
    assert r.code == 0, r
    assert len(server.messages) == 1


def test_unknown_account_is_refused_before_anything_is_sent(server, tmp_path):
    system = system_file(tmp_path, f"-SERVER {HOST}\n-PORT {server.port}\n[work]\n-FROM a@example.org\n")
    r = run_tool("-ACCOUNT", "play", "-FROM", "a@example.org", "-TO", "rcpt@example.org",
                 "-BODY", "hi", env=env_for(tmp_path, system))
    assert r.code == 39, r
    assert "Error: -ACCOUNT play is not a section of any settings file" in r.out
    assert server.messages == [] and server.commands == []


@posix_only("Windows keeps a file's readers in its access list, not in mode bits")
@pytest.mark.parametrize("where", ["system", "user", "config"])
@pytest.mark.parametrize("mode,refused", [(0o644, True), (0o640, True), (0o600, False), (0o400, False)])
def test_password_in_a_file_others_can_read_is_refused(tmp_path, where, mode, refused):
    with AuthServer(USERS) as srv:
        text = f"-SERVER {HOST}\n-PORT {srv.port}\n-USER alice\n-PASS s3cret\n"
        extra = []
        system = None
        if where == "system":
            path = system = system_file(tmp_path, text, mode)
        elif where == "user":
            path = user_file(tmp_path, text, mode)
        else:
            path = tmp_path / "secret.cfg"
            path.write_text(text)
            os.chmod(path, mode)
            extra = ["-CONFIG", str(path)]
        r = run_tool(*extra, "-FROM", "a@example.org", "-TO", "rcpt@example.org", "-BODY", "hi",
                     env=env_for(tmp_path, system))
        if refused:
            assert r.code == 40, r
            assert (f"Error: {path} holds a password and other users can read it; "
                    f"make it private with: chmod 600 {path}") in r.out
            assert srv.messages == [] and srv.commands == []
        else:
            assert r.code == 0, r
            assert len(srv.messages) == 1
        assert "s3cret" not in r.out


@posix_only("mode bits")
def test_file_others_can_read_is_fine_without_a_password(server, tmp_path):
    system = system_file(tmp_path, f"-SERVER {HOST}\n-PORT {server.port}\n-SUBJECT open\n", 0o644)
    r = run_tool("-FROM", "a@example.org", "-TO", "rcpt@example.org", "-BODY", "hi",
                 env=env_for(tmp_path, system))
    assert r.code == 0, r


def test_account_from_the_system_file_and_a_config_file(server, tmp_path):
    system = system_file(tmp_path, f"[work]\n-SERVER {HOST}\n-PORT {server.port}\n-FROM w@example.org\n")
    cfg = tmp_path / "more.cfg"
    cfg.write_text("[WORK]\n-SUBJECT from the config file\n")
    r = run_tool("-CONFIG", str(cfg), "-ACCOUNT", "work", "-TO", "rcpt@example.org", "-BODY", "hi",
                 env=env_for(tmp_path, system))
    assert r.code == 0, r
    [msg] = server.messages
    assert msg.mail_from == "w@example.org"
    assert b"Subject: from the config file\r\n" in msg.content
