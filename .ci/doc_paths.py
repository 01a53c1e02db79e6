#!/usr/bin/env python3
"""Checks that every repository path the documents name exists.

Scans README.md and docs/*.md (or the files given) for links, [text](target),
and for code spans that are one word, `like/this.h`, and takes those that look
like a path of the repository: they hold a "/" or end with one of the
extensions below. A link is resolved from its document's folder, a code span
from the repository's top. Names that a document shows as examples, not as
files of the repository, are left out by the patterns of SKIP. Prints each
path that does not exist as FILE:LINE: PATH and fails when there is any.

    python3 .ci/doc_paths.py [FILE.md...]
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXTENSIONS = (".cpp", ".h", ".py", ".sh", ".md", ".qel", ".txt", ".1", ".png", ".gp",
              ".cmake", ".json", ".conf", ".lua", ".bat", ".ps1")
# What is no path of the repository, each pattern with its reason.
SKIP = [
    (r"^[a-z][a-z0-9+.-]*://|^mailto:", "a URL"),
    (r"^#", "an anchor in the same document"),
    (r"^[/~$\\]|^[A-Za-z]:", "an absolute path, the home folder, a variable, a Windows path"),
    (r"^build/", "a build's output"),
    (r"[*?%<>{}\\]", "a pattern or a placeholder"),
    (r"^-|=", "an option or a setting"),
    (r"^\.[A-Za-z0-9]+$", "an extension alone"),
    (r"^[^/]+\.(qel|txt|dat)$", "a recording or a text named in an example, or a file of a ZIP"),
    (r"^(data|text|out|logs|archive)/", "a user's folder in an example"),
    (r"^examples/damped\.txt$", "the converted example, which a run writes"),
    (r"^(qel2txt-[0-9.]+|modulefiles|share|bin)/", "a path inside an installed or unpacked package"),
]
# Broken paths that a document still names and that its next revision mends:
# reported, but not failed on. An entry that is no longer found is reported
# too, so that it goes.
KNOWN: set = set()
CODE = re.compile(r"(?<!`)`([^`\s]+)`(?!`)")
LINK = re.compile(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def looks_like_path(word: str) -> bool:
    return "/" in word or word.endswith(EXTENSIONS)


def skipped(word: str) -> bool:
    return any(re.search(pattern, word) for pattern, _ in SKIP)


def tracked_names() -> set:
    files = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True,
                           check=True).stdout.split("\n")
    return {pathlib.PurePosixPath(f).name for f in files if f}


def main() -> int:
    documents = [pathlib.Path(a) for a in sys.argv[1:]] or [ROOT / "README.md",
                                                           *sorted((ROOT / "docs").glob("*.md"))]
    names = tracked_names()
    broken, known = [], []
    for document in documents:
        in_fence = False
        for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
            if line.lstrip().startswith("```"):
                in_fence = not in_fence
                continue
            if in_fence:
                continue
            words = [(w, ROOT) for w in CODE.findall(line)]
            words += [(w.split("#")[0], document.parent) for w in LINK.findall(line)]
            for word, base in words:
                word = word.rstrip(".,:;")
                if not word or not looks_like_path(word) or skipped(word):
                    continue
                if "/" in word.rstrip("/"):
                    exists = (base / word).exists()
                else:
                    # A bare name: a file of that name somewhere in the repository.
                    exists = word.rstrip("/") in names or (base / word).exists()
                if not exists:
                    name = str(document.relative_to(ROOT))
                    (known if (name, word) in KNOWN else broken).append((name, number, word))
    for name, number, word in known:
        print(f"{name}:{number}: {word} (known, to be mended in {name})")
    for name, word in sorted(KNOWN - {(n, w) for n, _, w in known}):
        print(f"{name} no longer names {word}: remove it from KNOWN in .ci/doc_paths.py")
    for name, number, word in broken:
        print(f"{name}:{number}: {word} does not exist")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
