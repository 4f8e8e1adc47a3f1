def test_no_arguments_shows_get_help(tool):
    r = tool()
    assert r.code == 0, r
    assert "GET HELP" in r.out and "MORE HELP" in r.out


def test_help_with_quiet_prints_only_the_empty_line(tool):
    r = tool("-?", "-Q")
    assert r.code == 0
    assert r.out == "\n"
