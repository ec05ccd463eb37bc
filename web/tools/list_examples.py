#!/usr/bin/env python3
"""Writes the playground's menu of examples: the names of the .asm files of a folder, as JSON."""
import json, os, sys

folder, out = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(folder) if n.endswith('.asm'))
with open(out, 'w') as f:
    json.dump(names, f)
    f.write('\n')
