"""The -DEBUG settings report as the binary prints it."""
import platform

from conftest import posix_only

SEP = " \u00b7 "
LABELS = {"OS", "Build", "From", "To", "Split", "CC", "BCC", "Reply-To", "Subject", "Body",
          "Attachment(s)", "Charset", "HTML file name", "Priority", "Precedence",
          "Organization", "Comment", "Confirm reading", "Custom header", "No X-Mailer",
          "Auto connect", "Use IP", "SMTP server", "SMTP port", "SMTP auth", "Username",
          "Password", "Wait before", "Wait after", "HTML test mode", "Log file name", "Oldstyle",
          "Save to EML", "Open EML"}


def os_pretty_name():
    try:
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    return line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    return ""


def report(tool, tmp_path, *extra):
    r = tool("-DEBUG", "-FROM", "a@example.com", "-TO", "b@example.com",
             "-SAVEEML", str(tmp_path / "out.eml"), *extra)
    assert r.code == 0, r
    return r.out


def test_report_lines_and_masked_password(tool, tmp_path):
    out = report(tool, tmp_path, "-FROMNAME", "Ann", "-TONAME", "Bob", "-USER", "ann",
                 "-PASS", "s3cret!pw", "-CHARSET", "ISO-8859-2", "-PRIORITY", "0",
                 "-SERVER", "mail.example.com", "-TIMEOUT", "30", "-SSL", "-AUTH", "LOGIN")
    lines = out.splitlines()
    for expected in [
        'From             "Ann" a@example.com',
        'To               "Bob" <b@example.com>',
        "Charset          ISO-8859-2" + SEP + "Central European",
        "Priority         0" + SEP + "Not set",
        "SMTP server      mail.example.com" + SEP + "30s timeout",
        "SMTP port        465" + SEP + "SSL",
        "SMTP auth        Login",
        "Username         ann",
        "Password         ********",
    ]:
        assert expected in lines, out
    assert "s3cret" not in out


@posix_only("the OS lines come from /etc/os-release and uname; Windows names its product and version")
def test_operating_system_lines(tool, tmp_path):
    name = os_pretty_name()
    lines = report(tool, tmp_path).splitlines()
    if not name:
        assert not any(l.startswith("OS ") for l in lines)
        return
    bits = "64-bit" if "64" in platform.machine() else "32-bit"
    i = lines.index("OS               " + name + SEP + bits)
    assert lines[i + 1] == "Build            " + platform.release()
    assert lines[i + 2] == ""


def test_every_report_line_has_a_17_character_label(tool, tmp_path):
    out = report(tool, tmp_path, "-REPLYTO", "r@example.com", "-CC", "c@example.com",
                 "-HEADER", "X-One: 1", "-WAITAFTER", "0", "-LOG", str(tmp_path / "run.log"))
    block = out[out.index("OS ") if "OS " in out else out.index("From "):out.index("Save to EML")]
    for line in block.splitlines():
        if line:
            label = line[:17]
            assert label.rstrip() in LABELS and label == label.rstrip().ljust(17), line
    assert "Reply-To          r@example.com" in out


def test_report_obeys_quiet(tool, tmp_path):
    r = tool("-DEBUG", "-Q", "-PASS", "x", "-FROM", "a@example.com", "-TO", "b@example.com",
             "-SAVEEML", str(tmp_path / "out.eml"))
    assert r.code == 0, r
    assert r.out == "\n"
