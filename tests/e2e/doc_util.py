"""Option names as the help screen, the manual page and the shell completion list them."""
import os
import re
import subprocess

from conftest import run_tool

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MANPAGE = os.path.join(ROOT, "docs", "tarvelsend.1")
COMPLETION = os.path.join(ROOT, "completion", "tarvelsend")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

HELP_HEADER = "Command(s)         Description"


def help_groups():
    """The option groups of the help screen, each the list of its names in printed order."""
    lines = run_tool("-?").out.splitlines()
    start = lines.index(HELP_HEADER) + 2
    end = lines.index("REQUIRED PARAMETERS")
    groups, current = [], []
    for line in lines[start:end]:
        if not line.strip():
            if current:
                groups.append(current)
            current = []
        elif line.startswith("-"):
            # Names stand at the left margin; description lines are indented.
            current.append(line.split()[0])
    if current:
        groups.append(current)
    return groups


def manpage_source():
    with open(MANPAGE, encoding="utf-8") as f:
        return f.read()


def manpage_sections(source):
    return re.findall(r'^\.SH\s+"?([^"\n]+)"?$', source, re.M)


def manpage_groups(source):
    """The option groups of the OPTIONS section: the bold names of each .TP tag line."""
    options = source.split("\n.SH OPTIONS\n", 1)[1].split("\n.SH ", 1)[0]
    lines = options.splitlines()
    groups = []
    for i, line in enumerate(lines[:-1]):
        if line.startswith(".TP"):
            names = re.findall(r"\\fB\\-([A-Z?]+)\\fR", lines[i + 1])
            if names:
                groups.append(["-" + n for n in names])
    return groups


def render_manpage():
    """The page as man shows it, 80 columns wide; returns (exit code, text, warnings)."""
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
    proc = subprocess.run(["man", "--warnings", "-l", MANPAGE], env=env, capture_output=True,
                          timeout=60)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8")


def complete(words, cwd=None, with_bash_completion=False):
    """Runs the registered completion function of tarvelsend in bash on the command line
    `tarvelsend WORDS...` with the cursor at the end of the last word; returns COMPREPLY."""
    script = r"""
if [ "$1" = yes ]; then source "$2"; fi
source "$3"
shift 3
spec=$(complete -p tarvelsend)
fn=${spec#*-F }
fn=${fn%% *}
COMP_WORDS=(tarvelsend "$@")
COMP_CWORD=$#
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
"$fn" tarvelsend "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""
    flag = "yes" if with_bash_completion else "no"
    proc = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", flag,
                           BASH_COMPLETION, COMPLETION, *words],
                          cwd=cwd, capture_output=True, timeout=60)
    assert proc.returncode == 0, proc.stderr.decode()
    return [w for w in proc.stdout.decode().split("\n") if w]
