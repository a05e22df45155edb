#!/usr/bin/env python3
"""Fails when a source includes a header of a layer above its own, or an engine source includes a
Qt header or an include whose name only a macro knows.

    check_layers.py ROOT          check the tree at ROOT
    check_layers.py --self-test   check that each known way round the rules is caught

Layers, lowest first: backend/utils, backend/models, backend/config, the converter contract
(backend/converters/Converter.h, MetadataOption.h and Registry.h), the shared converter helpers
(one folder each, used by the categories named in SHARED_HELPERS and by no other; they include
only the contract and below), one folder per converter category (which never include one
another), backend/converters/Registration, backend/services; cli/ and shell/ are two front ends
over the services that never include each other and reach the converters only through the
registration.

Every include is resolved the way the compiler may resolve it: a quoted name against the including
file's folder and against the source root (the one include path of the project), an angled name
against the source root; the result is normalised ("a/b/../c" is "a/c") before the layer is
looked up, so neither "..", nor angle brackets, nor the file's suffix gets an include past the
rules.
"""
import os
import posixpath
import re
import sys
import tempfile

CHECKED_FOLDERS = ("backend", "cli", "shell")
SUFFIXES = (".h", ".hpp", ".hh", ".hxx", ".cpp", ".cc", ".cxx", ".c", ".ipp", ".inl", ".tpp")

BELOW_CONFIG = ["backend/utils/", "backend/models/"]
BELOW_CONTRACT = BELOW_CONFIG + ["backend/config/"]
CONTRACT = ["backend/converters/Converter.h", "backend/converters/MetadataOption.h",
            "backend/converters/Registry.h"]
REGISTRATION = ["backend/converters/Registration.h"]
# The folders below backend/converters/ that several categories share, and which categories may
# include each: FFmpeg's argument builder, progress reader and job runner; the Markdown reader.
SHARED_HELPERS = {
    "ffmpeg": ("audio", "video"),
    "markdown": ("document", "ebook"),
}
ENGINE_FOR_FRONT_ENDS = BELOW_CONTRACT + CONTRACT + REGISTRATION + ["backend/services/"]


def allowed_prefixes(path):
    """What a source at `path` (relative to the root) may include, as path prefixes."""
    if path.startswith("backend/utils/"):
        return ["backend/utils/"]
    if path.startswith("backend/models/"):
        return BELOW_CONFIG
    if path.startswith("backend/config/"):
        return BELOW_CONTRACT
    if re.match(r"backend/converters/Registration\.", path):
        return BELOW_CONTRACT + ["backend/converters/"]
    category = re.match(r"backend/converters/([^/]+)/", path)
    if category:
        name = category.group(1)
        allowed = BELOW_CONTRACT + CONTRACT + ["backend/converters/%s/" % name]
        if name in SHARED_HELPERS:
            return allowed
        allowed += ["backend/converters/%s/" % shared
                    for shared, users in SHARED_HELPERS.items() if name in users]
        return allowed
    if path.startswith("backend/converters/"):
        return BELOW_CONTRACT + CONTRACT
    if path.startswith("backend/services/"):
        return BELOW_CONTRACT + CONTRACT + REGISTRATION + ["backend/services/"]
    if path.startswith("cli/"):
        return ENGINE_FOR_FRONT_ENDS + ["cli/"]
    if path.startswith("shell/"):
        return ENGINE_FOR_FRONT_ENDS + ["shell/"]
    return []


def is_allowed(target, allowed):
    return any(target == prefix or target.startswith(prefix) for prefix in allowed)


# Qt's headers: <QObject>, <QtCore/QObject>, <QtCore>, <qobject.h>, in quotes or angle brackets.
QT_HEADER = re.compile(r"^(Qt[A-Za-z0-9]*(/.*)?|Q[A-Z][A-Za-z0-9]*|Q[a-z][A-Za-z0-9]*|q[a-z0-9_]+\.h)$")
DIRECTIVE = re.compile(r"^\s*#\s*include(?:_next)?\b\s*(.*)$")


def strip_comments(text):
    """Blanks out comments and joins continued lines, keeping the line count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join("\n" if c == "\n" else " " for c in text[i:end]))
            i = end
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    joined = "".join(out)
    # A backslash-newline continues the directive; keep a newline per joined line at the end.
    lines = []
    pending = ""
    extra = 0
    for line in joined.split("\n"):
        if line.endswith("\\"):
            pending += line[:-1]
            extra += 1
            continue
        lines.append(pending + line)
        lines.extend([""] * extra)
        pending, extra = "", 0
    if pending:
        lines.append(pending)
    return lines


def includes_of(text):
    """(line number, kind, name) per include directive; kind is '"', '<' or 'macro'."""
    found = []
    for number, line in enumerate(strip_comments(text), 1):
        match = DIRECTIVE.match(line)
        if not match:
            continue
        rest = match.group(1).strip()
        quoted = re.match(r'^"([^"]*)"', rest)
        angled = re.match(r"^<([^>]*)>", rest)
        if quoted:
            found.append((number, '"', quoted.group(1)))
        elif angled:
            found.append((number, "<", angled.group(1)))
        else:
            found.append((number, "macro", rest))
    return found


def normalise(path):
    """Root-relative normal form, or None when the path leaves the root."""
    path = posixpath.normpath(path)
    if path.startswith("../") or path == ".." or path.startswith("/"):
        return None
    return path


def project_folders(root):
    return {entry for entry in os.listdir(root) if os.path.isdir(os.path.join(root, entry))
            and not entry.startswith(".")} | set(CHECKED_FOLDERS)


def candidates(root, source, kind, name):
    """The project paths the compiler may take `name` to be (None: outside the root)."""
    if name.startswith("/"):
        return [None]
    beside = posixpath.join(posixpath.dirname(source), name)
    if kind == '"' and os.path.exists(os.path.join(root, beside)):
        return [normalise(beside)]  # found beside the including file: the search stops there
    found = [normalise(name)]
    if kind == '"' and ".." in name.split("/"):
        found.append(normalise(beside))  # whichever way it resolves, both must be allowed
    return found


def check_file(root, source, folders):
    with open(os.path.join(root, source), encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    allowed = allowed_prefixes(source)
    in_engine = source.startswith("backend/")
    problems = []
    for number, kind, name in includes_of(text):
        where = "%s:%d" % (source, number)
        if kind == "macro":
            problems.append("%s includes a name made by a macro (%s)" % (where, name))
            continue
        if in_engine and QT_HEADER.match(name):
            problems.append("%s includes the Qt header %s" % (where, name))
            continue
        targets = candidates(root, source, kind, name)
        if all(target is None for target in targets):
            problems.append("%s includes %s, outside the source tree" % (where, name))
        for target in targets:
            if target is None:
                continue
            if target.split("/")[0] not in folders:
                continue  # a system or library header
            if not is_allowed(target, allowed):
                problems.append("%s includes %s (%s)" % (where, target, name))
    return problems


def sources_under(root):
    found = []
    for folder in CHECKED_FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = [d for d in dirs if d != "node_modules"]
            for entry in files:
                if entry.endswith(SUFFIXES):
                    found.append(os.path.relpath(os.path.join(base, entry), root).replace(os.sep, "/"))
    return sorted(found)


def check_tree(root):
    folders = project_folders(root)
    sources = sources_under(root)
    problems = []
    for source in sources:
        problems.extend(check_file(root, source, folders))
    return sources, problems


# Each of these must be refused on its own: (file, its text).
FOOLING_CASES = [
    ("backend/utils/A.cpp", '#include "backend/utils/../services/AppService.h"\n'),
    ("backend/utils/A.cpp", "#include <backend/services/Bridge.h>\n"),
    ("backend/utils/A.cpp", '#include "../services/Engine.h"\n'),
    ("backend/converters/data/A.cpp", '#include "backend/converters/data/../image/Image.h"\n'),
    ("cli/A.cpp", '#include "cli/../shell/QtShell.h"\n'),
    ("backend/utils/A.cpp", "#define HEADER <backend/services/Engine.h>\n#include HEADER\n"),
    ("backend/utils/A.cpp", '#include "QtCore/QObject"\n'),
    ("backend/utils/A.hpp", '#include "backend/services/AppService.h"\n'),
    # The shared converter helpers: only their own categories use them, and they use none.
    ("backend/converters/image/A.cpp", '#include "backend/converters/ffmpeg/FFmpegJob.h"\n'),
    ("backend/converters/ffmpeg/A.cpp", '#include "backend/converters/audio/Audio.h"\n'),
    ("backend/converters/video/A.cpp", '#include "backend/converters/audio/Audio.h"\n'),
]

# A tree that follows the rules, so the self-test also sees the check pass.
SOUND_TREE = [
    ("backend/utils/Error.h", "#pragma once\n#include <string>\n"),
    ("backend/utils/Error.cpp", '#include "backend/utils/Error.h"\n#include "Error.h"\n'),
    ("backend/converters/Converter.h", '#include "backend/utils/Error.h"\n'),
    ("backend/converters/data/A.cpp",
     '#include "backend/converters/Converter.h"\n#include "../Converter.h"\n'
     '// #include "backend/services/Engine.h"\n/* #include <QObject> */\n'),
    ("backend/converters/image/Image.h", "#pragma once\n"),
    ("backend/converters/ffmpeg/FFmpegJob.h", '#include "backend/converters/Converter.h"\n'),
    ("backend/converters/audio/Audio.h", '#include "backend/converters/ffmpeg/FFmpegJob.h"\n'),
    ("backend/converters/video/V.cpp", '#include "backend/converters/ffmpeg/FFmpegJob.h"\n'),
    ("backend/services/AppService.h", '#include "backend/converters/Converter.h"\n'),
    ("backend/services/Engine.h", "#pragma once\n"),
    ("backend/services/Bridge.h", "#pragma once\n"),
    ("shell/QtShell.h", '#include <QObject>\n#include "backend/services/AppService.h"\n'),
    ("cli/A.cpp", '#include "backend/services/Engine.h"\n#include "cli/B.h"\n'),
    ("cli/B.h", "#pragma once\n"),
]


def write_tree(root, files):
    for path, text in files:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write(text)


def self_test():
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, SOUND_TREE)
        _, problems = check_tree(root)
        print("%s  sound tree passes" % ("ok  " if not problems else "FAIL"))
        for problem in problems:
            print("      " + problem)
        failures += bool(problems)
    for path, text in FOOLING_CASES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, SOUND_TREE + [(path, text)])
            _, problems = check_tree(root)
            shown = text.strip().splitlines()[-1]
            print("%s  %s: %s -> %s" % ("ok  " if problems else "FAIL", path, shown,
                                         problems[0] if problems else "not caught"))
            failures += not problems
    print("%d passed, %d failed" % (len(FOOLING_CASES) + 1 - failures, failures))
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sources, problems = check_tree(argv[1])
    if problems:
        print("Includes against the layering:\n  " + "\n  ".join(problems))
        return 1
    print("%d sources follow the layering" % len(sources))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
