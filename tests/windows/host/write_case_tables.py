#!/usr/bin/env python3
"""Writes each table of the shared asset request cases (tests/data/asset_cases.json) as a
front-end folder, so that test copies of the executable embed exactly those entries.

Usage: write_case_tables.py CASES_JSON OUT_DIR
Prints one line per table, "<table>|<damaged key>,<damaged key>...", for CMake to read. Files are
only rewritten when their contents change, so an unchanged table rebuilds nothing.
"""
import json
import os
import shutil
import sys


def write_if_different(path, data):
    if os.path.exists(path):
        with open(path, "rb") as existing:
            if existing.read() == data:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main(cases_path, out_dir):
    with open(cases_path, encoding="utf-8") as f:
        doc = json.load(f)
    for name, table in doc["tables"].items():
        root = os.path.join(out_dir, name)
        wanted = set()
        for key, entry in table["entries"].items():
            data = entry["text"].encode("utf-8") if "text" in entry else bytes.fromhex(entry["hex"])
            path = os.path.join(root, *key.lstrip("/").split("/"))
            wanted.add(os.path.normpath(path))
            write_if_different(path, data)
        # Entries removed from the cases leave the folder too.
        for folder, _, files in os.walk(root):
            for file in files:
                path = os.path.normpath(os.path.join(folder, file))
                if path not in wanted:
                    os.remove(path)
        print(f"{name}|{','.join(table.get('damaged', []))}")
    known = set(doc["tables"])
    if os.path.isdir(out_dir):
        for name in os.listdir(out_dir):
            if name not in known:
                shutil.rmtree(os.path.join(out_dir, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
