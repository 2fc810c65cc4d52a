#!/usr/bin/env python3
"""Checks that every area includes only its own headers and those of the
areas it declares.

An area is a folder under src/ with a CMakeLists.txt. Its declared areas are
the morvex_* targets named in that file: the DEPS of morvex_library(), or the
libraries of target_link_libraries() for an executable. A quoted include
"a/b/c.h" belongs to the area whose folder is the longest prefix of "a/b";
includes that belong to no area (third-party headers) are not checked.

- A file of an area may include its own area and the areas it declares
  directly (not those it only reaches through another area).
- The declared areas must form no cycle, so no area reaches a higher one.
- A subfolder without a CMakeLists.txt only groups files of its area (the
  window's code has one such folder per feature); no two source files under
  src/ share a file name, so a name alone finds the file.
- Test and benchmark folders (tests/*, bench/*, each with a CMakeLists.txt)
  may include every area their targets reach, directly or not, and files of
  tests/ itself.

Prints one line per wrong include and exits 1, or prints a summary and
exits 0. Usage: check_layering.py [--root <checkout>]
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CALL = re.compile(r"\b(\w+)\s*\(([^)]*)\)", re.S)
TARGET = re.compile(r"^morvex_\w+$")


def cmake_calls(path):
    """(command, [arguments]) of each command call in a CMake file."""
    with open(path, encoding="utf-8") as f:
        text = "\n".join(line.split("#", 1)[0] for line in f)
    return [(m.group(1).lower(), m.group(2).split()) for m in CALL.finditer(text)]


def declared(path):
    """(targets the folder defines, morvex_* targets it links) of one CMakeLists.txt."""
    defines, links = [], []
    for command, args in cmake_calls(path):
        if not args:
            continue
        if command == "morvex_library":
            defines.append("morvex_" + args[0])
            links += [a for a in args[1:] if TARGET.match(a)]
        elif command == "morvex_test":
            links += [a for a in args[1:] if TARGET.match(a)]
        elif command in ("add_executable", "add_library"):
            defines.append(args[0])
        elif command == "target_link_libraries":
            links += [a for a in args[1:] if TARGET.match(a)]
    return defines, links


def folders_with_lists(top):
    """Folders under `top` (relative, '/'-separated) holding a CMakeLists.txt."""
    found = []
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        if "CMakeLists.txt" in files and folder != top:
            found.append(os.path.relpath(folder, top).replace(os.sep, "/"))
    return found


def sources(top, folder, owned):
    """Source files of `folder`, with its subfolders that are no folder of their own."""
    result = []
    base = os.path.join(top, folder)
    for current, dirs, files in os.walk(base):
        rel = os.path.relpath(current, top).replace(os.sep, "/")
        if current != base and rel in owned:
            dirs[:] = []
            continue
        dirs.sort()
        result += [os.path.join(current, f) for f in sorted(files) if f.endswith(SOURCE_SUFFIXES)]
    return result


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def owner(include, areas):
    """The area whose folder is the longest prefix of the include's folder."""
    parts = include.split("/")[:-1]
    while parts:
        candidate = "/".join(parts)
        if candidate in areas:
            return candidate
        parts.pop()
    return None


def reach(area, graph):
    seen, todo = set(), list(graph.get(area, ()))
    while todo:
        a = todo.pop()
        if a not in seen:
            seen.add(a)
            todo += graph.get(a, ())
    return seen


def find_cycle(graph):
    state, stack = {}, []

    def visit(a):
        state[a] = 1
        stack.append(a)
        for b in sorted(graph.get(a, ())):
            if state.get(b) == 1:
                return stack[stack.index(b):] + [b]
            if b not in state:
                found = visit(b)
                if found:
                    return found
        stack.pop()
        state[a] = 2
        return None

    for a in sorted(graph):
        if a not in state:
            found = visit(a)
            if found:
                return found
    return None


def check(root):
    """Returns (errors, number of files checked)."""
    src = os.path.join(root, "src")
    errors = []
    area_folders = folders_with_lists(src)
    target_area, links = {}, {}
    for folder in area_folders:
        defines, linked = declared(os.path.join(src, folder, "CMakeLists.txt"))
        links[folder] = linked
        for t in defines:
            target_area[t] = folder
    graph = {}
    for folder in area_folders:
        deps = set()
        for t in links[folder]:
            if t in target_area:
                if target_area[t] != folder:
                    deps.add(target_area[t])
            else:
                errors.append(f"src/{folder}/CMakeLists.txt: declares {t}, which no area under src/ defines")
        graph[folder] = deps
    areas = set(area_folders)

    cycle = find_cycle(graph)
    if cycle:
        errors.append("areas depend on each other in a cycle: " + " -> ".join(cycle))

    first_seen = {}
    for folder in area_folders:
        for path in sources(src, folder, areas):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            name = os.path.basename(path)
            if name in first_seen:
                errors.append(f"{rel}: has the file name of {first_seen[name]}")
            else:
                first_seen[name] = rel

    checked = 0
    for folder in area_folders:
        for path in sources(src, folder, areas):
            checked += 1
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            for number, inc in includes(path):
                a = owner(inc, areas)
                if a is None or a == folder or a in graph[folder]:
                    continue
                why = f"which {folder} does not declare"
                if folder in reach(a, graph):
                    why = f"a higher area than {folder} (it depends on {folder})"
                errors.append(f'{rel}:{number}: includes "{inc}" of area {a}, {why}')

    tests_root = os.path.join(root, "tests")
    for top_name in ("tests", "bench"):
        top = os.path.join(root, top_name)
        if not os.path.isdir(top):
            continue
        folders = folders_with_lists(top)
        for folder in folders:
            _, linked = declared(os.path.join(top, folder, "CMakeLists.txt"))
            allowed = set()
            for t in linked:
                if t in target_area:
                    allowed.add(target_area[t])
                    allowed |= reach(target_area[t], graph)
            for path in sources(top, folder, set(folders)):
                checked += 1
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                here = os.path.dirname(path)
                for number, inc in includes(path):
                    if os.path.exists(os.path.join(tests_root, inc)) or os.path.exists(os.path.join(here, inc)):
                        continue
                    a = owner(inc, areas)
                    if a is None or a in allowed:
                        continue
                    errors.append(f'{rel}:{number}: includes "{inc}" of area {a}, '
                                  f"which {top_name}/{folder} does not link")
    return errors, checked


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    errors, checked = check(os.path.abspath(args.root))
    for e in errors:
        print(e)
    if errors:
        print(f"layering: {len(errors)} wrong include(s) or declaration(s)")
        return 1
    print(f"layering: {checked} files checked, every include is of a declared area")
    return 0


if __name__ == "__main__":
    sys.exit(main())
