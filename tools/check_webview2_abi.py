#!/usr/bin/env python3
"""Checks our WebView2 declarations (shell/win32/webview2.hpp, and the IID traits that
shell/win32/com.hpp relies on) against the recorded binary-interface facts. The compiler does the
reading: this writes a translation unit that asks mingw-w64 g++ about every interface the facts
list and our header declares (its vtable slots from pointers to members, its slot count, its
direct bases, each method's exact type), every IID spelling (constants and traits, IUnknown's
too), the enumerators' values and the loader exports' types. The compiler's answers land in
constinit constants of an object file, read back here. A wrong slot or IID would break the
program on every Windows machine while everything here keeps passing, so this check guards them.

Usage: check_webview2_abi.py --cxx MINGW_GXX SOURCE_ROOT FACTS_JSON [MORE_FACTS_JSON ...]
SOURCE_ROOT is the tree holding shell/win32/. Several facts files are read as one; an interface,
enumeration or export may be in any of them. Exits 0 when declarations and facts agree, 1 listing
every difference (or the compiler's errors), 2 when it cannot check (no compiler, or the facts
spell a type it does not know), 77 (skipped) when the facts file is absent.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
from collections import namedtuple

SKIP = 77
TOOLS = os.path.dirname(os.path.abspath(__file__))
HEADERS = ("shell/win32/webview2.hpp", "shell/win32/com.hpp")
POINTER_SIZE = 8  # x86-64

# Type names the facts spell, beyond WebView2's own: the platform's types as its headers declare
# them, and the language's.
PLATFORM_TYPES = {
    "HRESULT", "BOOL", "INT", "UINT", "UINT32", "UINT64", "LPCWSTR", "LPWSTR", "PCWSTR", "HWND",
    "RECT", "VARIANT", "IStream", "IUnknown", "EventRegistrationToken", "POINT",
}
BUILTIN_TYPES = {"int", "double"}
WEBVIEW2_PREFIXES = ("ICoreWebView2", "COREWEBVIEW2_")
INTERFACE_PREFIX = "ICoreWebView2"

# Bits and field offsets as in webview2_abi_probes.hpp.
TYPE_DIFFERS, CLASS_DIFFERS, RETURN_DIFFERS, ARITY_DIFFERS, FIRST_PARAMETER_DIFFERS = 1, 2, 4, 8, 16
OTHER_DIRECT_BASES, PARENT_NOT_PUBLIC, PARENT_IS_VIRTUAL, NOT_ONE_POINTER = 1, 2, 4, 8
NOT_AN_ENUM, NOT_32_BITS = 1, 2

Member = namedtuple("Member", "present virtual slot adjust mismatches")
Found = namedtuple("Found", "present value")


class CannotCheck(Exception):
    """The check cannot run: no usable compiler, or facts it cannot turn into C++."""


class DoesNotCompile(Exception):
    """The questions about our declarations do not compile; the compiler's errors say why."""


def cxx_type(spelling):
    """The C++ type for a type as the facts spell it ("LPWSTR *", "const LPCWSTR", ...)."""
    match = re.fullmatch(r"\s*(const\s+)?([A-Za-z_]\w*)\s*((?:\*\s*)*)", spelling)
    name = match and match.group(2)
    if not match or not (
        name in PLATFORM_TYPES or name in BUILTIN_TYPES or name.startswith(WEBVIEW2_PREFIXES)
    ):
        raise CannotCheck(f"the facts spell a type this check does not know: {spelling!r}")
    return f"{match.group(1) or ''}{name}{'*' * match.group(3).count('*')}"


def parameters(signature):
    return ", ".join(cxx_type(p["type"]) for p in signature["params"])


def format_iid(raw):
    data1, data2, data3 = struct.unpack_from("<IHH", raw)
    tail = raw[8:16].hex()
    return f"{data1:08x}-{data2:04x}-{data3:04x}-{tail[:4]}-{tail[4:]}"


def identifiers(source_root):
    """Every name our headers mention outside comments: which WebView2 names to ask about."""
    names = set()
    for header in HEADERS:
        with open(os.path.join(source_root, header), encoding="utf-8") as f:
            text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", f.read(), flags=re.S)
        names.update(re.findall(r"\b[A-Za-z_]\w*", text))
    return names


def decode_member(raw):
    ptr, adjust, present, mismatches = struct.unpack_from("<qq?7xQ", raw)
    # A pointer to a virtual member function holds 1 + the byte offset of its slot.
    virtual = ptr % 2 == 1
    slot = (ptr - 1) // POINTER_SIZE if virtual else None
    return Member(present, virtual, slot, adjust, mismatches)


def decode_iid(raw):
    return Found(raw[16] != 0, format_iid(raw[:16]))


KINDS = {  # answer kind: bytes read, decoder
    "flag": (1, lambda raw: raw[0] != 0),
    "mask": (8, lambda raw: struct.unpack_from("<Q", raw)[0]),
    "number": (9, lambda raw: Found(raw[8] != 0, struct.unpack_from("<q", raw)[0])),
    "iid": (17, decode_iid),
    "member": (32, decode_member),
}


class Unit:
    """The translation unit being written: each question is one constant the compiler must
    initialise while compiling."""

    def __init__(self, forward_declared, undeclared_enums=()):
        self.known_types = ["void", "IUnknown", *forward_declared]
        self.lines = [
            '#include "webview2_abi_probes.hpp"',
            "",
            "// Every WebView2 interface named below, so a name our header lacks is still a type.",
            *(f"struct {name};" for name in forward_declared),
            *(f"enum {name} : int;" for name in undeclared_enums),
            f"using KnownTypes = abi_probe::Types<{', '.join(self.known_types)}>;",
            "",
        ]
        self.kinds = []

    def ask(self, kind, expression, about):
        symbol = f"abi_probe_answer_{len(self.kinds)}"
        self.lines.append(f"// {about}")
        self.lines.append(f'extern "C" constinit const auto {symbol} = {expression};')
        self.kinds.append(kind)
        return len(self.kinds) - 1

    def known_index(self, name):
        return self.known_types.index(name)

    def known_name(self, index):
        if 0 <= index < len(self.known_types):
            return self.known_types[index]
        return "a type the facts do not name"

    def text(self):
        return "\n".join(self.lines) + "\n"


def member_question(interface, method, expected):
    # No local variables: g++ takes one inside an extern "C" declaration for an extern one.
    absent = "abi_probe::Member<abi_probe::Absent>"
    mismatches = f"abi_probe::mismatches<Got, {expected}>()"
    return (
        f"[]<class I = {interface}>() {{"
        f" if constexpr (requires {{ &I::{method}; }}) {{"
        f" using Got = decltype(&I::{method});"
        f" if constexpr (std::is_member_function_pointer_v<Got>) {{"
        f" return abi_probe::Member<Got>{{&I::{method}, true, {mismatches}}};"
        f" }} else {{ return {absent}{{{{}}, true, {mismatches}}}; }}"
        f" }} else {{ return {absent}{{}}; }} }}()"
    )


def enumerator_question(enum, name):
    return (
        f"[]<class E = {enum}>() {{"
        f" if constexpr (requires {{ E::{name}; }}) {{"
        f" return abi_probe::Number{{static_cast<std::int64_t>(E::{name}), true}};"
        f" }} else {{ return abi_probe::Number{{}}; }} }}()"
    )


def mismatch_text(where, mismatches, signature, expected):
    parts = []
    if mismatches & CLASS_DIFFERS:
        parts.append("declared in another interface")
    if mismatches & RETURN_DIFFERS:
        parts.append(f"does not return {signature['ret']}")
    if mismatches & ARITY_DIFFERS:
        parts.append(f"does not take {len(signature['params'])} parameter(s)")
    for index, param in enumerate(signature["params"]):
        if mismatches & (FIRST_PARAMETER_DIFFERS << index):
            parts.append(f"parameter {index + 1} ({param['name']}) is not {param['type']}")
    if not parts:
        parts.append(f"its type is not exactly {expected} (noexcept or qualifiers)")
    return f"{where}: " + "; ".join(parts)


class Plan:
    """The questions about our declarations and the checks that judge the compiler's answers."""

    def __init__(self, facts, names):
        self.facts = facts
        self.names = names
        interfaces = facts["interfaces"]
        mentioned = {
            name
            for signature in self.all_signatures()
            for param in signature["params"]
            for name in re.findall(r"\b" + INTERFACE_PREFIX + r"\w*", param["type"])
        }
        ours = {name for name in names if name.startswith(INTERFACE_PREFIX)}
        self.unknown = sorted(ours - set(interfaces))
        # Enumerations only the signatures of interfaces we leave undeclared name: declared here
        # so those questions compile (their answers say "not declared").
        undeclared_types = sorted(
            {
                name
                for signature in self.all_signatures()
                for param in signature["params"]
                for name in re.findall(r"\bCOREWEBVIEW2_\w*", param["type"])
            }
            - names
        )
        self.unit = Unit(sorted(set(interfaces) | mentioned | ours), undeclared_types)
        self.checks = []
        self.iid_owners = {fact["iid"]: name for name, fact in interfaces.items()}
        self.interface_answers = {}

        unknown_iid_constants = sorted(
            name[len("IID_"):] for name in names
            if name.startswith("IID_" + INTERFACE_PREFIX) and name[len("IID_"):] not in interfaces
        )
        for name, fact in interfaces.items():
            self.plan_interface(name, fact)
        self.plan_iunknown()
        for name in self.unknown:
            self.plan_unknown_interface(name)
        for name in unknown_iid_constants:
            answer = self.unit.ask("iid", f"abi_probe::Iid{{IID_{name}, true}}", f"IID_{name}")
            self.checks.append(lambda a, name=name, answer=answer: [
                f"IID_{name}: {a[answer].value} for an interface not among the facts"])
        for name, fact in facts.get("functions", {}).items():
            self.plan_export(name, fact)
        for name, fact in facts.get("enums", {}).items():
            self.plan_enum(name, fact)

    def all_signatures(self):
        for fact in self.facts["interfaces"].values():
            yield from fact["signatures"]
        yield from self.facts.get("functions", {}).values()

    def whose(self, iid):
        owner = self.iid_owners.get(iid)
        return f" (the IID of {owner})" if owner else ""

    def plan_interface(self, name, fact):
        unit, parent, base = self.unit, fact["parent"], fact["slot_base"]
        if [s["name"] for s in fact["signatures"]] != fact["methods"]:
            raise CannotCheck(f"the facts list {name}'s methods and signatures differently")
        complete = unit.ask("flag", f"abi_probe::complete<{name}>", f"{name} is declared in full")
        bases = unit.ask(
            "mask", f"abi_probe::base_mismatches<{name}, {parent}>()", f"{name}: bases"
        )
        base_count = unit.ask("number", f"abi_probe::direct_base_count<{name}>()", f"{name}: bases")
        first_base = unit.ask(
            "number", f"abi_probe::first_direct_base<{name}, KnownTypes>()", f"{name}: first base"
        )
        after_last = unit.ask("member", f"abi_probe::after_last_slot<{name}>()", f"{name}: slots")
        methods = []
        for signature in fact["signatures"]:
            method = signature["name"]
            expected = (
                f"{cxx_type(signature['ret'])} (STDMETHODCALLTYPE {name}::*)"
                f"({parameters(signature)})"
            )
            answer = unit.ask(
                "member", member_question(name, method, expected), f"{name}::{method}"
            )
            methods.append((signature, expected, answer))

        def judge(a):
            if not a[complete]:
                return []
            problems = []
            mask = a[bases]
            if mask & OTHER_DIRECT_BASES:
                problems.append(
                    f"{name}: direct bases are not exactly {parent} ({a[base_count].value} direct"
                    f" base(s), the first {unit.known_name(a[first_base].value)})"
                )
            if mask & PARENT_NOT_PUBLIC:
                problems.append(f"{name}: {parent} is not a public, unambiguous base")
            if mask & PARENT_IS_VIRTUAL:
                problems.append(f"{name}: {parent} is a virtual base")
            if mask & NOT_ONE_POINTER:
                problems.append(f"{name}: an object is more than one vtable pointer")
            for slot, (signature, expected, answer) in enumerate(methods, start=base):
                where, member = f"{name}::{signature['name']}", a[answer]
                if not member.present:
                    problems.append(f"{where}: not declared (or overloaded)")
                    continue
                if not member.virtual:
                    problems.append(f"{where}: not a virtual member function")
                elif member.slot != slot:
                    problems.append(f"{where}: vtable slot {member.slot}, expected {slot}")
                if member.adjust:
                    problems.append(f"{where}: this-adjustment {member.adjust}, expected 0")
                if member.mismatches:
                    problems.append(mismatch_text(where, member.mismatches, signature, expected))
            slots, expected_slots = a[after_last].slot, base + len(methods)
            if slots != expected_slots:
                problems.append(
                    f"{name}: {slots} vtable slots, expected {expected_slots}"
                    f" ({base} inherited and {len(methods)} of its own)"
                )
            return problems

        self.checks.append(judge)
        self.interface_answers[name] = (complete, len(methods))
        self.plan_iid_spellings(name, fact["iid"], parent, complete)

    def plan_iid_spellings(self, name, iid, parent, complete):
        unit = self.unit
        traits = unit.ask("iid", f"abi_probe::traits_iid<{name}>()", f"IidOf<{name}>::value")
        traits_parent = unit.ask(
            "number", f"abi_probe::traits_parent<{name}, KnownTypes>()", f"IidOf<{name}>::Parent"
        )
        constant = None
        if f"IID_{name}" in self.names:
            constant = unit.ask("iid", f"abi_probe::Iid{{IID_{name}, true}}", f"IID_{name}")

        def judge(a):
            problems = []
            if constant is not None and a[constant].value != iid:
                got = a[constant].value
                problems.append(f"IID_{name}: {got}, expected {iid}{self.whose(got)}")
            if not a[traits].present:
                if a[complete]:
                    problems.append(f"IidOf<{name}>: missing, so no QueryInterface can ask for it")
                return problems
            if a[traits].value != iid:
                got = a[traits].value
                problems.append(f"IidOf<{name}>::value: {got}, expected {iid}{self.whose(got)}")
            found = a[traits_parent]
            if not found.present:
                problems.append(f"IidOf<{name}>::Parent: missing, expected {parent}")
            elif found.value != unit.known_index(parent):
                problems.append(
                    f"IidOf<{name}>::Parent: {unit.known_name(found.value)}, expected {parent}"
                )
            return problems

        self.checks.append(judge)

    def plan_iunknown(self):
        unit = self.unit
        traits = unit.ask("iid", "abi_probe::traits_iid<IUnknown>()", "IidOf<IUnknown>::value")
        platform = unit.ask("iid", "abi_probe::Iid{__uuidof(IUnknown), true}", "IUnknown's IID")
        parent = unit.ask(
            "number", "abi_probe::traits_parent<IUnknown, KnownTypes>()", "IidOf<IUnknown>::Parent"
        )

        def judge(a):
            problems = []
            want = a[platform].value
            if not a[traits].present:
                problems.append("IidOf<IUnknown>: missing")
            elif a[traits].value != want:
                got = a[traits].value
                problems.append(f"IidOf<IUnknown>::value: {got}, expected {want}{self.whose(got)}")
            if a[traits].present and a[parent].value != unit.known_index("void"):
                problems.append(
                    f"IidOf<IUnknown>::Parent: {unit.known_name(a[parent].value)}, expected void"
                )
            return problems

        self.checks.append(judge)

    def plan_unknown_interface(self, name):
        complete = self.unit.ask("flag", f"abi_probe::complete<{name}>", f"{name} is declared")
        traits = self.unit.ask("iid", f"abi_probe::traits_iid<{name}>()", f"IidOf<{name}>::value")

        def judge(a):
            problems = []
            if a[complete]:
                problems.append(f"{name}: declared by our header but not among the facts")
            if a[traits].present:
                problems.append(
                    f"IidOf<{name}>: {a[traits].value} for an interface not among the facts"
                )
            return problems

        self.checks.append(judge)

    def plan_export(self, name, fact):
        expected = f"{cxx_type(fact['ret'])} (STDAPICALLTYPE*)({parameters(fact)})"
        spellings = []
        if name in self.names:
            spellings.append((f"export {name}", f"decltype(&{name})"))
        if f"{name}Fn" in self.names:
            spellings.append((f"shell::win32::{name}Fn", f"shell::win32::{name}Fn"))
        for where, spelled in spellings:
            answer = self.unit.ask("mask", f"abi_probe::mismatches<{spelled}, {expected}>()", where)
            self.checks.append(lambda a, where=where, answer=answer: [
                mismatch_text(where, a[answer], fact, expected)] if a[answer] else [])

    def plan_enum(self, name, fact):
        if name not in self.names:
            return
        members = fact["members"]
        extra = sorted(n for n in self.names if n.startswith(name + "_") and n not in members)
        shape = self.unit.ask("mask", f"abi_probe::enum_mismatches<{name}>()", f"enum {name}")
        answers = [
            (member, members.get(member), self.unit.ask(
                "number", enumerator_question(name, member), f"{name}::{member}"))
            for member in [*members, *extra]
        ]

        def judge(a):
            problems = []
            if a[shape] & NOT_AN_ENUM:
                problems.append(f"{name}: not an enumeration")
            if a[shape] & NOT_32_BITS:
                problems.append(f"{name}: not 32 bits wide")
            for member, want, answer in answers:
                found = a[answer]
                if want is None:
                    if found.present:
                        problems.append(f"{name}::{member}: an enumerator not among the facts")
                elif not found.present:
                    problems.append(f"{name}::{member}: not declared")
                elif found.value != want:
                    problems.append(f"{name}::{member}: {found.value}, expected {want}")
            return problems

        self.checks.append(judge)


def read_constants(obj, count):
    """The values of abi_probe_answer_0 .. count-1 in a COFF object, as raw bytes from their
    start."""
    if obj[:4] == b"\x7fELF":
        raise CannotCheck("the compiler made an ELF object; the check needs mingw-w64 g++")
    machine, sections, _, table, symbols, optional, _ = struct.unpack_from("<HHIIIHH", obj)
    if machine != 0x8664:
        raise CannotCheck(f"not an x86-64 COFF object (machine {machine:#x})")
    contents = []
    for index in range(sections):
        size, pointer = struct.unpack_from("<II", obj, 20 + optional + 40 * index + 16)
        # Zero-initialised data (.bss) has a size but no bytes in the file.
        contents.append(obj[pointer : pointer + size] if pointer else bytes(size))
    strings = table + 18 * symbols
    found = {}
    index = 0
    while index < symbols:
        short, value, section, _, _, aux = struct.unpack_from("<8sIhHBB", obj, table + 18 * index)
        if short[:4] == b"\0\0\0\0":
            start = strings + struct.unpack_from("<I", short, 4)[0]
            name = obj[start : obj.index(b"\0", start)].decode()
        else:
            name = short.rstrip(b"\0").decode()
        if name.startswith("abi_probe_answer_") and section > 0:
            found[int(name[len("abi_probe_answer_"):])] = contents[section - 1][value:]
        index += 1 + aux
    missing = [n for n in range(count) if n not in found]
    if missing:
        raise CannotCheck(f"the object file lacks answers {missing[:5]}")
    return [found[n] for n in range(count)]


def ask_compiler(cxx, source_root, unit, work_dir):
    source = os.path.join(work_dir, "webview2_abi_check.cpp")
    obj = os.path.join(work_dir, "webview2_abi_check.o")
    with open(source, "w", encoding="utf-8") as f:
        f.write(unit.text())
    command = [cxx, "-std=c++20", "-c", "-I", source_root, "-I", TOOLS, source, "-o", obj]
    try:
        result = subprocess.run(command, capture_output=True, text=True)
    except OSError as error:
        raise CannotCheck(f"cannot run the compiler {cxx!r}: {error}") from error
    if result.returncode != 0:
        raise DoesNotCompile(result.stderr)
    with open(obj, "rb") as f:
        raw = read_constants(f.read(), len(unit.kinds))
    return [KINDS[kind][1](value[: KINDS[kind][0]]) for kind, value in zip(unit.kinds, raw)]


def check(cxx, source_root, facts, work_dir=None):
    """Every difference between our declarations under source_root and the facts, and a line
    saying what was checked."""
    plan = Plan(facts, identifiers(source_root))
    if work_dir is None:
        with tempfile.TemporaryDirectory() as temporary:
            answers = ask_compiler(cxx, source_root, plan.unit, temporary)
    else:
        os.makedirs(work_dir, exist_ok=True)
        answers = ask_compiler(cxx, source_root, plan.unit, work_dir)
    problems = [problem for judge in plan.checks for problem in judge(answers)]
    declared = [n for n, (complete, _) in plan.interface_answers.items() if answers[complete]]
    methods = sum(plan.interface_answers[n][1] for n in declared)
    summary = (
        f"{len(declared)} of {len(facts['interfaces'])} interfaces of the facts declared in full"
        f" ({methods} methods), {len(plan.unit.kinds)} answers from the compiler"
    )
    return problems, summary


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--cxx", required=True, help="mingw-w64 g++ for x86-64")
    parser.add_argument("--work-dir", help="keep the translation unit and object here")
    parser.add_argument("source_root")
    parser.add_argument("facts", nargs="+")
    args = parser.parse_args(argv[1:])
    missing = [path for path in args.facts if not os.path.exists(path)]
    if missing:
        print(f"SKIPPED: no binary-interface facts at {missing[0]}; nothing to compare against")
        return SKIP
    facts = {"interfaces": {}, "functions": {}, "enums": {}}
    for path in args.facts:
        with open(path, encoding="utf-8") as f:
            read = json.load(f)
        for part in facts:
            facts[part].update(read.get(part, {}))
    args.facts = " and ".join(args.facts)
    try:
        problems, summary = check(args.cxx, args.source_root, facts, args.work_dir)
    except CannotCheck as error:
        print(f"cannot check: {error}", file=sys.stderr)
        return 2
    except DoesNotCompile as error:
        print(error, file=sys.stderr)
        print("the questions about our declarations do not compile (errors above)")
        return 1
    for problem in problems:
        print(problem)
    print(summary)
    if problems:
        print(f"{len(problems)} difference(s) between our declarations and {args.facts}")
        return 1
    print(f"our declarations match {args.facts}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
