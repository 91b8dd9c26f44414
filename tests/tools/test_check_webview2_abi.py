#!/usr/bin/env python3
"""The WebView2 declaration check must catch and name every kind of binary-interface slip: a copy
of our real headers is broken one slip at a time and checked against the real facts.

Usage: test_check_webview2_abi.py --cxx MINGW_GXX --facts FACTS_JSON [--facts MORE_FACTS_JSON ...]
                                  [unittest arguments]
Several facts files are read as one. Exits 77 (skipped) when a facts file is absent.
"""
import argparse
import concurrent.futures
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import check_webview2_abi as check  # noqa: E402

HEADER = "shell/win32/webview2.hpp"
CXX = None
FACTS_PATHS = []


def swap(first, second):
    def apply(text):
        return text.replace(first, "\0").replace(second, first).replace("\0", second)

    return [first, second], apply


def replace(old, new):
    return [old], lambda text: text.replace(old, new)


CONTROLLER2_IID = "c979903e-d4ca-4228-92eb-47ee3fa96eab"

# One slip each: (slip, (anchors in the real header, edit), a line the report must contain).
SLIPS = [
    ("methods of one type in the wrong order",
     swap("remove_GotFocus(EventRegistrationToken token)",
          "remove_LostFocus(EventRegistrationToken token)"),
     "ICoreWebView2Controller::remove_GotFocus: vtable slot 18, expected 16"),
    ("wrong IID in the constant",
     replace("IID_ICoreWebView2Controller2 = {\n    0xc979903e",
             "IID_ICoreWebView2Controller2 = {\n    0xc979903f"),
     "IID_ICoreWebView2Controller2: c979903f-d4ca-4228-92eb-47ee3fa96eab,"
     f" expected {CONTROLLER2_IID}"),
    ("wrong IID in the traits",
     replace("static constexpr const IID& value = IID_ICoreWebView2Settings5;",
             "static constexpr IID value = "
             "{0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x3a}};"),
     "IidOf<ICoreWebView2Settings5>::value: 183e7052-1d03-43a0-ab99-98e043b66b3a,"
     " expected 183e7052-1d03-43a0-ab99-98e043b66b39"),
    ("traits pointing at another interface's IID",
     replace("static constexpr const IID& value = IID_ICoreWebView2Controller2;",
             "static constexpr const IID& value = IID_ICoreWebView2Controller;"),
     "IidOf<ICoreWebView2Controller2>::value: 4d00c0d1-9434-4eb6-8078-8697a560334f,"
     f" expected {CONTROLLER2_IID} (the IID of ICoreWebView2Controller)"),
    ("wrong Parent in the traits",
     replace("using Parent = ICoreWebView2Settings4;", "using Parent = ICoreWebView2Settings3;"),
     "IidOf<ICoreWebView2Settings5>::Parent: ICoreWebView2Settings3,"
     " expected ICoreWebView2Settings4"),
    ("wrong base",
     replace("struct ICoreWebView2Controller2 : public ICoreWebView2Controller {",
             "struct ICoreWebView2Controller2 : public IUnknown {"),
     "ICoreWebView2Controller2: direct bases are not exactly ICoreWebView2Controller"
     " (1 direct base(s), the first IUnknown)"),
    ("a second base",
     replace("struct ICoreWebView2Settings2 : public ICoreWebView2Settings {",
             "struct ICoreWebView2Settings2 : public ICoreWebView2Settings, public IDispatch {"),
     "ICoreWebView2Settings2: direct bases are not exactly ICoreWebView2Settings"
     " (2 direct base(s), the first ICoreWebView2Settings)"),
    ("wrong IUnknown IID",
     replace("0x00000000, 0x0000, 0x0000, {0xc0,", "0x00000000, 0x0000, 0x0000, {0xc1,"),
     "IidOf<IUnknown>::value: 00000000-0000-0000-c100-000000000046,"
     " expected 00000000-0000-0000-c000-000000000046"),
    ("wrong parameter type",
     replace("put_IsVisible(BOOL isVisible)", "put_IsVisible(UINT isVisible)"),
     "ICoreWebView2Controller::put_IsVisible: parameter 1 (isVisible) is not BOOL"),
    ("wrong return type",
     replace("virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged()",
             "virtual ULONG STDMETHODCALLTYPE NotifyParentWindowPositionChanged()"),
     "ICoreWebView2Controller::NotifyParentWindowPositionChanged: does not return HRESULT"),
    ("an extra virtual after the last method",
     replace("put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;\n",
             "put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;\n"
             "  virtual HRESULT STDMETHODCALLTYPE get_Extra(BOOL* value) = 0;\n"),
     "ICoreWebView2Controller2: 29 vtable slots, expected 28 (26 inherited and 2 of its own)"),
    ("a missing virtual",
     replace("  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor("
             "COREWEBVIEW2_COLOR value) = 0;\n", ""),
     "ICoreWebView2Controller2::put_DefaultBackgroundColor: not declared (or overloaded)"),
    ("a method that is not virtual",
     replace("virtual HRESULT STDMETHODCALLTYPE Close() = 0;",
             "HRESULT STDMETHODCALLTYPE Close();"),
     "ICoreWebView2Controller::Close: not a virtual member function"),
    ("an interface the facts do not know",
     replace("// Interface identifiers.",
             "struct ICoreWebView2Unlisted : public IUnknown {\n"
             "  virtual HRESULT STDMETHODCALLTYPE Run() = 0;\n};\n\n// Interface identifiers."),
     "ICoreWebView2Unlisted: declared by our header but not among the facts"),
    ("wrong enumerator value",
     replace("COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,",
             "COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 3,"),
     "COREWEBVIEW2_MOVE_FOCUS_REASON::COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT: 3, expected 1"),
    ("wrong loader export type",
     replace("CompareBrowserVersions(PCWSTR version1, PCWSTR version2, int* result)",
             "CompareBrowserVersions(PCWSTR version1, PCWSTR version2, UINT* result)"),
     "shell::win32::CompareBrowserVersionsFn: parameter 3 (result) is not int *"),
]


def copy_of_headers(edit=None):
    """A source tree holding our WebView2 headers, the declarations edited by `edit`."""
    root = tempfile.mkdtemp(prefix="webview2-abi-")
    for header in check.HEADERS:
        os.makedirs(os.path.dirname(os.path.join(root, header)), exist_ok=True)
        shutil.copy(os.path.join(ROOT, header), os.path.join(root, header))
    if edit is not None:
        path = os.path.join(root, HEADER)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(edit(text))
    return root


def problems_after(edit, facts):
    root = copy_of_headers(edit)
    try:
        return check.check(CXX, root, facts)[0]
    except check.DoesNotCompile as error:
        return [f"does not compile: {error}"]
    finally:
        shutil.rmtree(root)


class CheckWebView2Abi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.facts = {"interfaces": {}, "functions": {}, "enums": {}}
        for path in FACTS_PATHS:
            with open(path, encoding="utf-8") as f:
                read = json.load(f)
            for part in cls.facts:
                cls.facts[part].update(read.get(part, {}))

    def test_our_headers_match_and_the_command_says_so(self):
        result = subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "check_webview2_abi.py"), "--cxx", CXX,
             ROOT, *FACTS_PATHS], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("our declarations match", result.stdout)

    def test_every_slip_is_caught_and_named(self):
        with open(os.path.join(ROOT, HEADER), encoding="utf-8") as f:
            header = f.read()
        for slip, (anchors, _), _ in SLIPS:
            for anchor in anchors:
                self.assertEqual(header.count(anchor), 1, f"{slip}: anchor {anchor!r} is gone")
        # Two compilers at a time: each case is one compile of the whole header.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            results = pool.map(lambda s: problems_after(s[1][1], self.facts), SLIPS)
            for (slip, _, expected), problems in zip(SLIPS, results):
                with self.subTest(slip):
                    self.assertIn(expected, problems, "\n".join(problems))

    def test_a_type_spelling_it_does_not_know_stops_the_check(self):
        facts = copy.deepcopy(self.facts)
        facts["interfaces"]["ICoreWebView2"]["signatures"][2]["params"][0]["type"] = "LPCSTR"
        with self.assertRaisesRegex(check.CannotCheck, "'LPCSTR'"):
            check.check(CXX, ROOT, facts)

    def test_absent_facts_skip(self):
        result = subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "check_webview2_abi.py"), "--cxx", CXX,
             ROOT, os.path.join(tempfile.gettempdir(), "no-such-facts.json")],
            capture_output=True, text=True)
        self.assertEqual(result.returncode, check.SKIP, result.stdout + result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--facts", required=True, action="append")
    args, rest = parser.parse_known_args()
    for path in args.facts:
        if not os.path.exists(path):
            print(f"SKIPPED: no binary-interface facts at {path}")
            sys.exit(check.SKIP)
    CXX, FACTS_PATHS = args.cxx, args.facts
    unittest.main(argv=[sys.argv[0], *rest])
