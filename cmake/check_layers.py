#!/usr/bin/python3
"""Checks the structure of the source tree; exits 1 with every break it finds.

    check_layers.py stages ROOT    the stage folders of ROOT/src
    check_layers.py public ROOT    the folders built on the public headers

Stages: a file of src/ includes headers of its own folder and of the folders below its own,
never of a folder above it or beside it on its level:

    api -> passes -> scan -> locate, read -> symbol, image -> host -> state

(all thread-local storage is in state/: the working blocks of a thread, its pending trace and
the host layer's test hooks)

and the modules of src/ (a header and its source file) depend on one another without a loop,
inside a folder too. A module depends on another when one of its files includes the other's
header, or declares a type ahead that the other defines (a loop of types through such a
declaration is a loop all the same).

Public: io/, tools/, python/, web/ and output/ (the JSON lines and explanations that the
command-line reader and the Python module both write) include the library's public headers
(<codeone/...>) and files of their own folder; tools/ and python/ also output/. None of them
reaches into src/ or into another's folder.
"""
import os
import re
import sys

LEVELS = {'api': 7, 'passes': 6, 'scan': 5, 'locate': 4, 'read': 4, 'symbol': 3, 'image': 3,
          'host': 2, 'state': 1}
PUBLIC_FOLDERS = {'io': [], 'tools': ['output'], 'python': ['output'], 'web': [], 'output': []}
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.cc')

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# A type declared ahead at namespace level: "struct Name;" or "class Name;".
AHEAD = re.compile(r'^(?:struct|class)\s+([A-Za-z_]\w*)\s*;', re.M)
DEFINED = re.compile(r'^(?:struct|class)\s+([A-Za-z_]\w*)\b[^;]*\{', re.M)


def files_under(root, suffixes=SOURCE_SUFFIXES):
    out = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in ('node_modules', 'build') and not d.startswith('.')]
        out += [os.path.join(folder, n) for n in names if n.endswith(suffixes)]
    return sorted(out)


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def module_of(relative):
    return os.path.splitext(relative)[0]


def find_cycles(edges):
    """The strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def check_stages(root):
    src = os.path.join(root, 'src')
    broken = []
    files = files_under(src)
    relative = {p: os.path.relpath(p, src) for p in files}
    texts = {p: read(p) for p in files}
    modules = {module_of(r) for r in relative.values()}
    defined = {}
    for p, r in relative.items():
        if r.endswith('.h'):
            for name in DEFINED.findall(texts[p]):
                defined.setdefault(name, module_of(r))
    edges = {}
    why = {}
    for p, r in relative.items():
        folder = r.split('/')[0]
        if folder not in LEVELS:
            broken.append(f'{r}: folder {folder}/ has no level')
            continue
        me = module_of(r)
        for kind, target in INCLUDE.findall(texts[p]):
            if kind != '"':
                continue
            to = target.split('/')[0] if '/' in target else folder
            if '/' in target and to != folder:
                if to not in LEVELS:
                    broken.append(f'{r}: includes {target} of an unknown folder')
                elif LEVELS[to] >= LEVELS[folder]:
                    broken.append(f'{r}: includes {target}, which is not below {folder}/')
            other = module_of(target if '/' in target else f'{folder}/{target}')
            if other in modules and other != me:
                edges.setdefault(me, set()).add(other)
                why.setdefault((me, other), f'{r} includes {target}')
        if r.endswith('.h'):
            for name in AHEAD.findall(texts[p]):
                other = defined.get(name)
                if other and other != me:
                    edges.setdefault(me, set()).add(other)
                    why.setdefault((me, other), f'{r} declares {name} of {other} ahead')
                    to = other.split('/')[0]
                    if to != folder and LEVELS.get(to, 0) >= LEVELS[folder]:
                        broken.append(f'{r}: declares {name} ahead, a type of {other}, which '
                                      f'is not below {folder}/')
    for component in find_cycles(edges):
        links = [why[(a, b)] for a in component for b in sorted(edges.get(a, ()))
                 if b in component]
        broken.append('a loop of ' + ', '.join(component) + ': ' + '; '.join(links))
    return broken, len(files)


def check_public(root):
    broken = []
    count = 0
    stage_folders = set(LEVELS)
    for folder, allowed in PUBLIC_FOLDERS.items():
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for p in files_under(base):
            count += 1
            r = os.path.relpath(p, root)
            here = os.path.dirname(p)
            for kind, target in INCLUDE.findall(read(p)):
                first = target.split('/')[0]
                if target.startswith('codeone/'):
                    if kind == '"' or os.path.exists(os.path.join(root, 'include', target)):
                        continue
                if first in stage_folders or target.startswith('src/') or '..' in target.split('/'):
                    broken.append(f'{r}: includes {target}, a file of the library\'s own')
                    continue
                if kind != '"':
                    continue  # a system or library header
                if os.path.exists(os.path.join(here, target)) or \
                        os.path.exists(os.path.join(base, target)):
                    continue
                if any(os.path.exists(os.path.join(root, a, target)) for a in allowed):
                    continue
                owner = [f for f in PUBLIC_FOLDERS if os.path.exists(os.path.join(root, f, target))]
                broken.append(f'{r}: includes {target}' +
                              (f' of {owner[0]}/' if owner else ', which is not in its folder'))
    return broken, count


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('stages', 'public'):
        print(__doc__, file=sys.stderr)
        return 2
    broken, count = (check_stages if sys.argv[1] == 'stages' else check_public)(sys.argv[2])
    if broken:
        print('the structure is broken:\n  ' + '\n  '.join(broken))
        return 1
    print(f'{sys.argv[1]}: the structure holds in {count} files')
    return 0


if __name__ == '__main__':
    sys.exit(main())
