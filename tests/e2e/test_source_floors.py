"""The include rule: a folder includes only its own floor's folders and those below it."""
import re
from pathlib import Path

import pytest

from doc_util import ROOT as ROOT_TEXT

ROOT = Path(ROOT_TEXT)

# From the bottom up. Folders of one floor do not include each other, except within net/.
FLOORS = [
    ["base"],
    ["platform"],
    ["core"],
    ["net", "net/auth", "net/tls", "mime", "cmdline", "update"],
    ["smtp"],
    ["app"],
]
FLOOR_OF = {folder: level for level, floor in enumerate(FLOORS) for folder in floor}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def allowed(source_folder, included_folder):
    if included_folder == source_folder:
        return True
    if source_folder.startswith("net") and included_folder.startswith("net"):
        return not ({source_folder, included_folder} == {"net/auth", "net/tls"})
    return FLOOR_OF[included_folder] < FLOOR_OF[source_folder]


def includes_of(folder):
    for path in sorted((ROOT / folder).glob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = included.rsplit("/", 1)[0] if "/" in included else ""
            if target in FLOOR_OF:
                yield path.relative_to(ROOT), target, included


@pytest.mark.parametrize("folder", sorted(FLOOR_OF))
def test_no_folder_includes_one_above_or_beside_it(folder):
    wrong = [f"{path} includes {included}" for path, target, included in includes_of(folder)
             if not allowed(folder, target)]
    assert wrong == []


def test_the_rule_knows_every_source_folder():
    # A new folder has to be given its floor, or the rule would silently pass it by.
    found = {str(p.parent.relative_to(ROOT)) for p in ROOT.glob("*/**/*.cpp")
             if p.parts[len(ROOT.parts)] not in ("tests", "bench", "build", "packaging")}
    assert found <= set(FLOOR_OF), sorted(found - set(FLOOR_OF))
