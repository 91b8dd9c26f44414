"""Fatal start-up failures of the real program: one report on standard error and status 101,
or status 101 alone when there is no standard error stream."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Session  # noqa: E402

REPORT = re.compile(r"thread 'main' failed at [\w/.]+:\d+:\n(.*)\n", re.S)


class StartupFailures(unittest.TestCase):
    def run_failing(self, expected_message, no_stderr=False, **app_args):
        with Session(standin=False, start_app=False) as s:
            app = s.start_app(no_stderr=no_stderr, **app_args)
            status = app.wait(60)
            windows = s.xvfb.toplevel_windows()
            stderr = app.stderr()
        self.assertEqual(status, 101, stderr)
        self.assertEqual(windows, [])
        if no_stderr:
            self.assertEqual(stderr, "")
        else:
            match = REPORT.fullmatch(stderr)
            self.assertIsNotNone(match, stderr)
            self.assertRegex(match.group(1), expected_message)

    def data_home_under_a_file(self):
        blocker = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"zev-blocker-{os.getpid()}")
        with open(blocker, "w", encoding="utf-8") as f:
            f.write("a file where a folder should be")
        self.addCleanup(os.remove, blocker)
        return os.path.join(blocker, "share")

    def test_data_folder_that_cannot_be_created(self):
        data_home = self.data_home_under_a_file()
        for no_stderr in (False, True):
            with self.subTest(no_stderr=no_stderr):
                self.run_failing(
                    r"^Failed to setup app: failed to create the data folder "
                    + re.escape(data_home) + r"/com\.zevurirod\.desktop: Not a directory$",
                    no_stderr=no_stderr, data_home=data_home)

    def test_event_loop_without_a_display(self):
        for no_stderr in (False, True):
            with self.subTest(no_stderr=no_stderr):
                self.run_failing(r"^error while running Zevurir OD desktop application: .+$",
                                 no_stderr=no_stderr, env={"DISPLAY": None})


if __name__ == "__main__":
    unittest.main(verbosity=2)
