#!/usr/bin/env python3
"""Fails on any include or link edge against the layer order, and inside a
folder with rooms (driver-ui/) against the rooms' order.

A folder may include and link its own files and anything on a lower floor;
nothing on its own floor (a sibling) or above. Tests, benchmarks and fuzz
targets are held to the same order as the code beside them. Folders outside
the order (cmake/, data/, packaging/, scripts/) are not checked.
"""
import pathlib
import re
import sys

FLOORS = [
    ["platform"],
    ["paper-data", "resources"],
    ["converter", "driver-info"],
    ["ui"],
    ["driver-ui", "paper-size-tool", "utility"],
    ["tools"],
]
FLOOR = {folder: n for n, folders in enumerate(FLOORS) for folder in folders}
# Inside a folder, rooms have an order of their own, checked the same way;
# a file directly in the folder (its CMakeLists.txt) may use every room.
ROOMS = {
    "driver-ui": [["layout"], ["interface"], ["core"], ["printer_properties", "preferences"], ["entry_points"]],
}
ROOM = {(folder, room): n for folder, rooms in ROOMS.items()
        for n, names in enumerate(rooms) for room in names}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}
# Commands whose first word names a target the file defines.
DEFINES = re.compile(r"\b(add_library|add_executable|klm71_test|klm71_benchmark|klm71_fuzz)\s*\(\s*([\w.+-]+)")
LINKS = re.compile(r"\b(target_link_libraries|klm71_test|klm71_benchmark|klm71_fuzz)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)",
                   re.S)
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "SOURCES", "LIBS"}


def place_of(parts):
    """(folder, room) of a path's parts; room is None outside a folder's rooms."""
    folder = parts[0]
    room = parts[1] if len(parts) > 2 and (folder, parts[1]) in ROOM else None
    return folder, room


def allowed(src, dst):
    if src[0] != dst[0]:
        return FLOOR[dst[0]] < FLOOR[src[0]]
    if src[1] is None:  # outside the rooms: the folder's own build files
        return True
    if dst[1] is None:  # a room reaching a file left outside the rooms
        return False
    return src[1] == dst[1] or ROOM[dst] < ROOM[src]


def edge_text(src, dst):
    if src[0] == dst[0]:
        return f"{src[0]}/{src[1]} (room {ROOM.get(src, '-')}) -> {dst[0]}/{dst[1]} (room {ROOM.get(dst, '-')})"
    return f"{src[0]} (floor {FLOOR[src[0]]}) -> {dst[0]} (floor {FLOOR[dst[0]]})"


def check_includes(root):
    faults = []
    for folder in FLOOR:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            src = place_of(path.relative_to(root).parts)
            for m in INCLUDE.finditer(text):
                parts = m.group(1).split("/")
                if parts[0] not in FLOOR:
                    continue
                dst = place_of(parts)
                if not allowed(src, dst):
                    line = text.count("\n", 0, m.start()) + 1
                    faults.append(f"{path.relative_to(root)}:{line}: includes \"{m.group(1)}\": "
                                  f"{edge_text(src, dst)}")
    return faults


def cmake_files(root):
    for folder in FLOOR:
        for path in sorted((root / folder).rglob("*")):
            if path.is_file() and (path.name == "CMakeLists.txt" or path.suffix == ".cmake"):
                yield place_of(path.relative_to(root).parts), path


def strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


def check_links(root):
    files = [(folder, path, strip_comments(path.read_text(encoding="utf-8"))) for folder, path in cmake_files(root)]
    home = {}
    for folder, _, text in files:
        for m in DEFINES.finditer(text):
            home.setdefault(m.group(2), folder)
    faults = []
    for _, path, text in files:
        for m in LINKS.finditer(text):
            words = m.group(2).split()
            if not words:
                continue
            target, rest = words[0], words[1:]
            if m.group(1) != "target_link_libraries":
                # klm71_test(NAME SOURCES ... LIBS ...): only what follows LIBS links.
                rest = rest[rest.index("LIBS") + 1:] if "LIBS" in rest else []
            src = home.get(target)
            if src is None:
                continue
            for word in rest:
                dst = home.get(word)
                if word in KEYWORDS or dst is None or allowed(src, dst):
                    continue
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{path.relative_to(root)}:{line}: {target} links {word}: {edge_text(src, dst)}")
    return faults


def self_test():
    """The check itself: a tree with one upward include and one upward link."""
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        for folder in FLOOR:
            (root / folder).mkdir()
        (root / "ui/a.cpp").write_text('#include "platform/ok.h"\n#include "a.h"\n')
        (root / "platform/b.cpp").write_text('// #include "ui/in_a_comment.h" is no edge\n#include "ui/a.h"\n')
        (root / "ui/CMakeLists.txt").write_text("add_library(low STATIC a.cpp)\n")
        (root / "platform/CMakeLists.txt").write_text(
            "klm71_test(high_test SOURCES b.cpp LIBS low)\n# target_link_libraries(x low)\n")
        (root / "resources/CMakeLists.txt").write_text("add_library(side STATIC)\n")
        (root / "driver-ui/layout").mkdir()
        (root / "driver-ui/core").mkdir()
        (root / "driver-ui/layout/l.h").write_text('#include "driver-ui/core/c.h"\n#include "platform/ok.h"\n')
        (root / "driver-ui/core/c.cpp").write_text('#include "driver-ui/layout/l.h"\n')
        (root / "paper-data/CMakeLists.txt").write_text(
            "add_library(pd STATIC)\ntarget_link_libraries(pd PUBLIC side\n  PRIVATE $<1:x>)\n")
        got = check_includes(root) + check_links(root)
    want = ["platform/b.cpp:2: includes \"ui/a.h\"", "platform/CMakeLists.txt:1: high_test links low",
            "driver-ui/layout/l.h:1: includes \"driver-ui/core/c.h\"",
            "paper-data/CMakeLists.txt:2: pd links side"]
    missing = [w for w in want if not any(g.startswith(w) for g in got)]
    if missing or len(got) != len(want):
        print("self-test: wanted", want, "got", got, file=sys.stderr)
        return 1
    print("self-test: the check finds upward and sideways edges, between folders and between rooms")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    faults = check_includes(root) + check_links(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        order = " -> ".join(", ".join(f) for f in FLOORS)
        rooms = "; ".join(f"{folder}: " + " -> ".join(", ".join(r) for r in order_) for folder, order_ in ROOMS.items())
        print(f"{len(faults)} edge(s) against the layer order {order} (rooms: {rooms})", file=sys.stderr)
        return 1
    print("layers: every include and link edge points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
