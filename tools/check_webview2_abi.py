#!/usr/bin/env python3
"""Compares our WebView2 declarations (shell/win32/webview2.hpp) with the recorded binary-interface
facts: every interface's IID, parent and methods in vtable order with return and parameter types,
the enumerations and the loader exports. A wrong slot or IID would break the program on every
Windows machine while everything here keeps passing, so this check is what guards them.

Usage: check_webview2_abi.py HEADER FACTS_JSON
Exits 0 when they agree, 1 listing every difference, 77 (skipped) when the facts file is absent.
"""
import json
import os
import re
import sys

SKIP = 77


def normalise_type(text):
    text = re.sub(r"\s+", " ", text.strip())
    text = re.sub(r"\s*\*\s*", "*", text)
    return text.replace("*", " *").replace("  ", " ").strip()


def strip_comments(source):
    source = re.sub(r"/\*.*?\*/", " ", source, flags=re.S)
    return re.sub(r"//[^\n]*", " ", source)


def split_params(text):
    text = text.strip()
    if not text or text == "void":
        return []
    params = []
    for part in text.split(","):
        match = re.fullmatch(r"\s*(.*?[\s*&])\s*([A-Za-z_]\w*)\s*", part)
        if not match:
            raise ValueError(f"cannot read parameter {part.strip()!r}")
        params.append((normalise_type(match.group(1)), match.group(2)))
    return params


def parse_header(source):
    source = strip_comments(source)
    interfaces = {}
    for match in re.finditer(r"struct\s+(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\n\};", source, re.S):
        name, parent, body = match.groups()
        methods = []
        for method in re.finditer(
            r"virtual\s+(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\(([^)]*)\)\s*=\s*0\s*;", body
        ):
            ret, method_name, params = method.groups()
            methods.append({"name": method_name, "ret": ret, "params": split_params(params)})
        declared = len(re.findall(r"\bvirtual\b", body))
        interfaces[name] = {"parent": parent, "methods": methods, "declared": declared}

    iids = {}
    for match in re.finditer(
        r"inline\s+constexpr\s+IID\s+IID_(\w+)\s*=\s*\{\s*0x([0-9a-fA-F]+)\s*,\s*0x([0-9a-fA-F]+)"
        r"\s*,\s*0x([0-9a-fA-F]+)\s*,\s*\{([^}]*)\}\s*\}\s*;",
        source,
    ):
        name, d1, d2, d3, rest = match.groups()
        tail = [int(b, 16) for b in re.findall(r"0x([0-9a-fA-F]+)", rest)]
        iids[name] = (int(d1, 16), int(d2, 16), int(d3, 16), tuple(tail))

    enums = {}
    for match in re.finditer(r"enum\s+(\w+)\s*:\s*int\s*\{(.*?)\};", source, re.S):
        members = {}
        for member in re.finditer(r"(\w+)\s*=\s*(-?(?:0x[0-9a-fA-F]+|\d+))", match.group(2)):
            members[member.group(1)] = int(member.group(2), 0)
        enums[match.group(1)] = members

    functions = {}
    block = re.search(r'extern\s+"C"\s*\{(.*?)\}', source, re.S)
    if block:
        for match in re.finditer(r"(\w+)\s+STDAPICALLTYPE\s+(\w+)\s*\(([^)]*)\)\s*;", block.group(1)):
            ret, name, params = match.groups()
            functions[name] = {"ret": ret, "params": split_params(params)}
    return interfaces, iids, enums, functions


def parse_iid(text):
    parts = text.split("-")
    tail = parts[3] + parts[4]
    return (
        int(parts[0], 16),
        int(parts[1], 16),
        int(parts[2], 16),
        tuple(int(tail[i : i + 2], 16) for i in range(0, 16, 2)),
    )


def compare(header_source, facts):
    problems = []
    interfaces, iids, enums, functions = parse_header(header_source)
    facts_interfaces = facts["interfaces"]

    for name in interfaces:
        if name not in facts_interfaces:
            problems.append(f"{name}: declared with methods but absent from the facts")
    for name, fact in facts_interfaces.items():
        ours = interfaces.get(name)
        if ours is None:
            problems.append(f"{name}: not declared")
            continue
        if ours["parent"] != fact["parent"]:
            problems.append(f"{name}: parent {ours['parent']}, expected {fact['parent']}")
        if ours["declared"] != len(ours["methods"]):
            problems.append(f"{name}: a virtual member is not a plain STDMETHODCALLTYPE method")
        if iids.get(name) != parse_iid(fact["iid"]):
            problems.append(f"{name}: IID differs from {fact['iid']} (or IID_{name} is missing)")
        # Slot numbers follow from the chain of parents.
        base, parent = 3, fact["parent"]
        while parent != "IUnknown":
            if parent not in interfaces:
                break
            base += len(interfaces[parent]["methods"])
            parent = interfaces[parent]["parent"]
        if base != fact["slot_base"]:
            problems.append(f"{name}: first own slot {base}, expected {fact['slot_base']}")
        got_names = [m["name"] for m in ours["methods"]]
        if got_names != fact["methods"]:
            problems.append(f"{name}: methods {got_names}, expected {fact['methods']}")
            continue
        for method, signature in zip(ours["methods"], fact["signatures"]):
            where = f"{name}::{method['name']}"
            if method["ret"] != signature["ret"]:
                problems.append(f"{where}: returns {method['ret']}, expected {signature['ret']}")
            got = [t for t, _ in method["params"]]
            want = [normalise_type(p["type"]) for p in signature["params"]]
            if got != want:
                problems.append(f"{where}: parameters {got}, expected {want}")

    for name, fact in facts.get("enums", {}).items():
        if enums.get(name) != fact["members"]:
            problems.append(f"enum {name}: members differ from {fact['members']}")

    for name, fact in facts.get("functions", {}).items():
        ours = functions.get(name)
        if ours is None:
            problems.append(f"export {name}: not declared")
            continue
        got = [t for t, _ in ours["params"]]
        want = [normalise_type(p["type"]) for p in fact["params"]]
        if ours["ret"] != fact["ret"] or got != want:
            problems.append(f"export {name}: {ours['ret']}({got}), expected {fact['ret']}({want})")
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    header_path, facts_path = argv[1], argv[2]
    if not os.path.exists(facts_path):
        print(f"SKIPPED: no binary-interface facts at {facts_path}; nothing to compare against")
        return SKIP
    with open(header_path, encoding="utf-8") as header, open(facts_path, encoding="utf-8") as f:
        problems = compare(header.read(), json.load(f))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} difference(s) between {header_path} and {facts_path}")
        return 1
    print(f"{header_path} matches {facts_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
