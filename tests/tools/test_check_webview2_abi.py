#!/usr/bin/env python3
"""The WebView2 declaration check must fail on every kind of binary-interface slip, and only on
those: a small header and facts of our own, then one mutation per kind of slip."""
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_webview2_abi as check  # noqa: E402

FACTS = {
    "interfaces": {
        "IThing": {
            "iid": "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9",
            "parent": "IUnknown",
            "slot_base": 3,
            "methods": ["get_Name", "put_Name"],
            "signatures": [
                {"name": "get_Name", "ret": "HRESULT", "params": [{"type": "LPWSTR *", "name": "value"}]},
                {"name": "put_Name", "ret": "HRESULT", "params": [{"type": "LPCWSTR", "name": "value"}]},
            ],
        },
        "IThing2": {
            "iid": "10203040-5060-7080-90a0-b0c0d0e0f000",
            "parent": "IThing",
            "slot_base": 5,
            "methods": ["Run"],
            "signatures": [
                {"name": "Run", "ret": "HRESULT", "params": [
                    {"type": "const LPCWSTR", "name": "text"},
                    {"type": "IDone *", "name": "done"},
                    {"type": "EventRegistrationToken *", "name": "token"}]},
            ],
        },
    },
    "enums": {"KIND": {"flags": False, "members": {"KIND_A": 0, "KIND_B": 4}}},
    "functions": {
        "CreateThing": {"ret": "HRESULT", "params": [
            {"type": "PCWSTR", "name": "folder"}, {"type": "IThing **", "name": "thing"}]},
    },
}

HEADER = """
// A comment with struct X : public Y { in it is ignored.
enum KIND : int {
  KIND_A = 0,
  KIND_B = 4,
};

struct IDone;

struct IThing : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Name(LPCWSTR value) = 0;
};

struct IThing2 : public IThing {
  virtual HRESULT STDMETHODCALLTYPE Run(const LPCWSTR text, IDone * done,
                                        EventRegistrationToken *token) = 0;
};

inline constexpr IID IID_IThing = {0x0a1b2c3d, 0x4e5f, 0x6071, {0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9}};
inline constexpr IID IID_IThing2 = {0x10203040, 0x5060, 0x7080, {0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0x00}};

extern "C" {
HRESULT STDAPICALLTYPE CreateThing(PCWSTR folder, IThing** thing);
}
"""

# One slip each: (what, text in the good header, replacement).
SLIPS = [
    ("methods swapped", "get_Name(LPWSTR* value) = 0;\n  virtual HRESULT STDMETHODCALLTYPE put_Name(LPCWSTR value)",
     "put_Name(LPCWSTR value) = 0;\n  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value)"),
    ("method missing", "  virtual HRESULT STDMETHODCALLTYPE put_Name(LPCWSTR value) = 0;\n", ""),
    ("method added", "struct IThing2 : public IThing {\n",
     "struct IThing2 : public IThing {\n  virtual HRESULT STDMETHODCALLTYPE Extra() = 0;\n"),
    ("pointer level", "get_Name(LPWSTR* value)", "get_Name(LPWSTR value)"),
    ("parameter type", "IDone * done", "IUnknown * done"),
    ("const dropped", "const LPCWSTR text", "LPCWSTR text"),
    ("return type", "virtual HRESULT STDMETHODCALLTYPE put_Name", "virtual ULONG STDMETHODCALLTYPE put_Name"),
    ("calling convention", "virtual HRESULT STDMETHODCALLTYPE put_Name", "virtual HRESULT put_Name"),
    ("parent", "struct IThing2 : public IThing {", "struct IThing2 : public IUnknown {"),
    ("IID byte", "0xe8, 0xf9}}", "0xe8, 0xfa}}"),
    ("IID missing", "inline constexpr IID IID_IThing2", "inline constexpr IID IID_IThingTwo"),
    ("enum value", "KIND_B = 4", "KIND_B = 2"),
    ("export parameter", "CreateThing(PCWSTR folder, IThing** thing)", "CreateThing(PCWSTR folder, IThing* thing)"),
    ("export missing", "HRESULT STDAPICALLTYPE CreateThing", "HRESULT STDAPICALLTYPE MakeThing"),
]


class CheckWebView2Abi(unittest.TestCase):
    def test_matching_header_passes(self):
        self.assertEqual(check.compare(HEADER, FACTS), [])

    def test_every_slip_is_reported(self):
        for what, old, new in SLIPS:
            with self.subTest(what):
                self.assertIn(old, HEADER)
                self.assertNotEqual(check.compare(HEADER.replace(old, new, 1), FACTS), [])

    def test_slot_base_follows_the_parents(self):
        facts = {**FACTS, "interfaces": {**FACTS["interfaces"], "IThing2": {**FACTS["interfaces"]["IThing2"], "slot_base": 6}}}
        self.assertTrue(any("slot" in p for p in check.compare(HEADER, facts)))


if __name__ == "__main__":
    unittest.main()
