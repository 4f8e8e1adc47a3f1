"""The manual page: it renders cleanly and documents what the program offers."""
import os
import re
import subprocess

from doc_util import (MANPAGE, ROOT, complete, help_groups, manpage_groups,
                      manpage_sections, manpage_source, render_manpage)


def test_renders_without_warnings():
    code, text, warnings = render_manpage()
    assert code == 0
    assert warnings == ""
    assert "TARVELSEND(1)" in text


def test_groff_reports_nothing_at_all_warning_levels():
    proc = subprocess.run(["groff", "-man", "-ww", "-z", MANPAGE], capture_output=True,
                          timeout=60)
    assert proc.returncode == 0
    assert proc.stderr == b""


def test_sections_in_order():
    assert manpage_sections(manpage_source()) == [
        "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SENDMAIL INTERFACE",
        "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]


def test_options_are_grouped_and_ordered_like_the_help_screen():
    on_help = help_groups()
    help_names = {n for g in on_help for n in g}
    documented = [g for g in manpage_groups(manpage_source()) if g[0] in help_names]
    assert documented == on_help


def test_every_help_option_can_be_found_in_the_rendered_page():
    # What a reader searches for in the pager: the name as typed on a command line.
    _, text, _ = render_manpage()
    options = text.split("\nOPTIONS\n", 1)[1].split("\nEXIT STATUS\n", 1)[0]
    words = set(re.findall(r"(?<![\w-])-[A-Z?]+", options))
    missing = [n for g in help_groups() for n in g if n not in words]
    assert missing == []


def test_documents_the_same_options_the_completion_offers():
    documented = {n for g in manpage_groups(manpage_source()) for n in g}
    assert set(complete(["-"])) == documented


def readme_levels():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme.split("## Exit codes and warning levels", 1)[1]
    return re.findall(r"^\| (\d+) \|", section, re.M)


def test_exit_status_lists_every_level_of_the_readme():
    source = manpage_source()
    exit_status = source.split("\n.SH EXIT STATUS\n", 1)[1].split("\n.SH ", 1)[0]
    tags = re.findall(r"^\.TP\n\.B (\d+)$", exit_status, re.M)
    assert sorted(tags, key=int) == sorted(readme_levels(), key=int)


def environment_read_by_program():
    names = set()
    for sub in ("app", "base", "cmdline", "core", "mime", "smtp", "net", "platform", "update"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, sub)):
            for name in files:
                # The manual page is the POSIX program's; Windows files read their own.
                if name.endswith((".cpp", ".h")) and "-win32." not in name:
                    with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                        names |= set(re.findall(r'(?:getenv|EnvOrEmpty)\("([A-Za-z_]+)"\)',
                                                f.read()))
    # Every program reads these; they need no page of their own.
    return names - {"HOME", "PATH"}


def test_environment_names_every_variable_the_program_reads():
    source = manpage_source()
    environment = source.split("\n.SH ENVIRONMENT\n", 1)[1].split("\n.SH ", 1)[0]
    read = environment_read_by_program()
    assert read, "no variables found; has the way the program reads them changed?"
    missing = sorted(v for v in read if not re.search(rf"^\.BR? .*\b{v}\b", environment, re.M))
    assert missing == []

