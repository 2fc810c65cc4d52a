"""The layering check on small trees: each wrong include fails with a line
that names the file, the include and the reason; right trees pass."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("MORVEX_SCRIPTS", os.path.join(os.path.dirname(__file__), "..", "..", "scripts")))
import check_layering  # noqa: E402

# util <- chess <- game, and database/types <- database/store; a test of game.
BASE = {
    "src/util/CMakeLists.txt": "morvex_library(util)\n",
    "src/util/text.h": "#pragma once\n",
    "src/chess/CMakeLists.txt": "morvex_library(chess DEPS morvex_util)\n",
    "src/chess/board.h": '#pragma once\n#include "util/text.h"\n#include <vector>\n#include "imgui.h"\n',
    "src/game/CMakeLists.txt": "# the game tree\nmorvex_library(game DEPS\n  morvex_chess morvex_util)\n",
    "src/game/tree.cpp": '#include "game/tree.h"\n#include "chess/board.h"\n',
    "src/game/tree.h": "#pragma once\n",
    "src/database/types/CMakeLists.txt": "morvex_library(database_types DEPS morvex_game)\n",
    "src/database/types/row.h": '#pragma once\n#include "game/tree.h"\n',
    "src/database/store/CMakeLists.txt": "morvex_library(database_store DEPS morvex_database_types)\n",
    "src/database/store/store.cpp": '#include "database/types/row.h"\n',
    "tests/game/CMakeLists.txt": "morvex_test(game DEPS morvex_game)\n",
    "tests/game/tree_test.cpp": '#include "game/tree.h"\n#include "util/text.h"\n#include "support/temp.h"\n',
    "tests/support/temp.h": "#pragma once\n",
}


def run_on(changes):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**BASE, **changes}.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        errors, checked = check_layering.check(root)
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
            old_argv = sys.argv
            sys.argv = ["check_layering.py", "--root", root]
            try:
                status = check_layering.main()
            finally:
                sys.argv = old_argv
        return errors, checked, status


class LayeringCheck(unittest.TestCase):
    def test_a_right_tree_passes(self):
        errors, checked, status = run_on({})
        self.assertEqual(errors, [])
        self.assertEqual(checked, 7)
        self.assertEqual(status, 0)

    def test_wrong_includes_fail(self):
        cases = [
            # (what, changed files, expected error)
            ("a lower area includes a higher one",
             {"src/chess/board.cpp": '#include "chess/board.h"\n#include "game/tree.h"\n'},
             'src/chess/board.cpp:2: includes "game/tree.h" of area game, a higher area than chess'),
            ("an area reached only through another area",
             {"src/game/tree.h": '#pragma once\n#include "database/types/row.h"\n'},
             'src/game/tree.h:2: includes "database/types/row.h" of area database/types, a higher area'),
            ("a sibling the area does not declare",
             {"src/util/CMakeLists.txt": "morvex_library(util)\n", "src/json/CMakeLists.txt": "morvex_library(json)\n",
              "src/json/value.h": "#pragma once\n", "src/util/text.h": '#pragma once\n#include "json/value.h"\n'},
             'src/util/text.h:2: includes "json/value.h" of area json, which util does not declare'),
            ("a transitive area included directly",
             {"src/database/store/store.cpp": '#include "database/types/row.h"\n#include "chess/board.h"\n'},
             'src/database/store/store.cpp:2: includes "chess/board.h" of area chess, which database/store does not declare'),
            ("the longest folder decides the area",
             {"src/database/types/row.h": '#pragma once\n#include "database/store/store.h"\n',
              "src/database/store/store.h": "#pragma once\n"},
             'src/database/types/row.h:2: includes "database/store/store.h" of area database/store, a higher area'),
            ("a test includes an area its target does not reach",
             {"tests/game/tree_test.cpp": '#include "database/types/row.h"\n'},
             'tests/game/tree_test.cpp:1: includes "database/types/row.h" of area database/types, which tests/game does not link'),
            ("an undefined target in DEPS",
             {"src/game/CMakeLists.txt": "morvex_library(game DEPS morvex_chess morvex_util morvex_nothing)\n"},
             "src/game/CMakeLists.txt: declares morvex_nothing, which no area under src/ defines"),
            ("two source files of one name in different areas",
             {"src/game/board.h": "#pragma once\n"},
             "src/game/board.h: has the file name of src/chess/board.h"),
            ("two source files of one name in one area's subfolders",
             {"src/game/view/tree.cpp": '#include "game/tree.h"\n'},
             "src/game/view/tree.cpp: has the file name of src/game/tree.cpp"),
            ("areas that declare each other",
             {"src/util/CMakeLists.txt": "morvex_library(util DEPS morvex_game)\n"},
             "areas depend on each other in a cycle: chess -> util -> game -> chess"),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                errors, _, status = run_on(changes)
                self.assertEqual(status, 1)
                self.assertTrue(any(e.startswith(expected) for e in errors), f"{expected!r} not in {errors!r}")

    def test_a_subfolder_without_a_list_belongs_to_its_area(self):
        errors, checked, status = run_on({
            "src/game/view/tree_view.cpp": '#include "game/tree.h"\n#include "chess/board.h"\n'})
        self.assertEqual(errors, [])
        self.assertEqual(checked, 8)
        errors, _, _ = run_on({"src/game/view/tree_view.cpp": '#include "database/types/row.h"\n'})
        self.assertTrue(any(e.startswith('src/game/view/tree_view.cpp:1: includes "database/types/row.h" of area '
                                         'database/types, a higher area than game') for e in errors), errors)

    def test_third_party_and_system_includes_are_not_checked(self):
        errors, _, _ = run_on({"src/util/text.h": '#pragma once\n#include "duckdb.h"\n#include <string>\n'})
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
