"""Bash completion: option names ignoring case, keyword values, file names where a file
is expected, and nothing where a free value is expected."""
import pytest

from doc_util import complete, help_groups

AUTH = {"PLAIN", "LOGIN", "PLAINOLD", "NTLM", "CRAM-MD5", "AUTO", "XOAUTH2", "OAUTHBEARER"}
PRIORITY = {"LOWEST", "LOW", "NORMAL", "HIGH", "HIGHEST", "NOTSET"}
TLS = {"1.0", "1.1", "1.2", "1.3", "SSLv3", "ALL", "ANY"}

# Both with and without the bash-completion package's helpers loaded.
LOADERS = pytest.mark.parametrize("with_bash_completion", [False, True],
                                  ids=["alone", "bash-completion"])


def test_offers_every_option_of_the_help_screen():
    offered = set(complete(["-"]))
    missing = [n for g in help_groups() for n in g if n not in offered]
    assert missing == []


@LOADERS
@pytest.mark.parametrize("words, expected", [
    # Option names, ignoring case; a lower-case word gets lower-case names.
    (["-SUBJ"], {"-SUBJ", "-SUBJECT"}),
    (["-subj"], {"-subj", "-subject"}),
    (["-sUbJe"], {"-SUBJECT"}),
    (["-IGNORET"], {"-IGNORETLSERRORS"}),
    (["-??"], {"-??"}),
    (["-FROM", "me@example.com", "-rep"], {"-replyto", "-replytoname", "-report"}),
    (["-NOSUCH"], set()),
    # Keyword values right after their option.
    (["-AUTH", ""], AUTH),
    (["-auth", "cr"], {"cram-md5"}),
    (["-PRIORITY", "HIGH"], {"HIGH", "HIGHEST"}),
    (["-Priority", "lo"], {"low", "lowest"}),
    (["-TLS", "1."], {"1.0", "1.1", "1.2", "1.3"}),
    (["-TLS", "A"], {"ALL", "ANY"}),
    (["-RET", ""], {"FULL", "HDRS"}),
    (["-ret", "h"], {"hdrs"}),
    (["-NOTIFY", ""], {"NEVER", "SUCCESS", "FAILURE", "DELAY"}),
    (["-NOTIFY", "SUCCESS,D"], {"SUCCESS,DELAY"}),
    (["-notify", "success,"], {"success,success", "success,failure", "success,delay"}),
    # Free values get nothing, and so do words before the first option.
    ([""], set()),
    (["rep"], set()),
    (["-SUBJECT", ""], set()),
    (["-ENVID", ""], set()),
    (["-FROM", "me@example.com", "-TO", "rep"], set()),
    (["-AUTH", "LOGIN", "rep"], set()),
    (["-ATTACH", "a.txt", "-BODY", "rep"], set()),
])
def test_candidates(words, expected, with_bash_completion, tmp_path):
    # Files that would match, to show they are not offered where no file is expected.
    (tmp_path / "report.eml").write_text("x")
    assert set(complete(words, cwd=tmp_path, with_bash_completion=with_bash_completion)) == expected


FILE_OPTIONS = ["-ATTACH", "-FILE", "-UF", "-USEFILE", "-CONFIG", "-CFG", "-HTMLFILE",
                "-SAVEEML", "-OPENEML", "-LOG", "-LOGSUCCESS", "-LS", "-LOGFAILURE", "-LF", "-REPORT"]


@LOADERS
@pytest.mark.parametrize("words", [[o, "rep"] for o in FILE_OPTIONS] + [
    ["-attach", "rep"],
    ["-openEml", "rep"],
    ["-BODY", "-UF", "rep"],                  # the value-file marker makes any value a file
    ["-TO", "-usefile", "rep"],
    ["-ATTACH", "notes.txt", "rep"],          # a later word of a file option's value
    ["-SUBJECT", "x", "-ATTACH", "rep"],
], ids=lambda w: " ".join(w))
def test_file_names_where_a_file_is_expected(words, with_bash_completion, tmp_path):
    for name in ("report.eml", "report.html", "notes.txt"):
        (tmp_path / name).write_text("x")
    got = complete(words, cwd=tmp_path, with_bash_completion=with_bash_completion)
    assert set(got) == {"report.eml", "report.html"}
