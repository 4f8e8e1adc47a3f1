"""Shared fixtures: the binary under test and a way to run it."""
import os
import subprocess

import pytest

BIN = os.environ.get("TARVELSEND_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "normal", "tarvelsend"))


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.raw = proc.stdout

    def __repr__(self):
        return f"exit {self.code}\n{self.out}"


def run_tool(*args, cwd=None, env=None, timeout=120, input=None):
    full_env = dict(os.environ)
    full_env.setdefault("NO_COLOR", "1")
    full_env.setdefault("LC_ALL", "C.UTF-8")
    if env:
        full_env.update(env)
    proc = subprocess.run([BIN, *args], cwd=cwd, env=full_env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout, input=input)
    return Result(proc)


@pytest.fixture
def tool():
    return run_tool
