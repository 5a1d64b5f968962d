#!/usr/bin/env python3
"""Rewrite #include "x.h" of library headers into folder-qualified form.

Usage: tools/qualify_includes.py ROOT  (the source tree's root). A header of a
library folder listed below is included as "folder/x.h" everywhere; other
plain includes (the tests' and benchmarks' own helpers) are left alone. A new
library folder goes into the list."""
import os, re, sys, collections
root = sys.argv[1]
libs = ['core', 'link', 'presets', 'widgets', 'ui', 'platform', 'record', 'cli', 'app']
where = collections.defaultdict(list)
for lib in libs:
    d = os.path.join(root, lib)
    if not os.path.isdir(d): continue
    for f in os.listdir(d):
        if f.endswith('.h'): where[f].append(lib)
clash = {h: l for h, l in where.items() if len(l) > 1}
if clash: print('CLASH', clash); sys.exit(1)
pat = re.compile(r'^(\s*#\s*include\s+)"([^"/]+\.h)"', re.M)
changed = 0
for dirpath, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
    for f in files:
        if not f.endswith(('.cpp', '.h')): continue
        p = os.path.join(dirpath, f)
        s = open(p, encoding='utf-8').read()
        def rep(m):
            h = m.group(2)
            if h in where: return f'{m.group(1)}"{where[h][0]}/{h}"'
            return m.group(0)
        t = pat.sub(rep, s)
        if t != s:
            open(p, 'w', encoding='utf-8').write(t); changed += 1
print('files changed', changed)
