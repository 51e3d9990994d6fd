#!/usr/bin/env python3
"""The layering check on small trees: what it must refuse in the windows (a
header of the core or an engine, a link to one, windows that include each
other round a circle) and what it must let through (the same through an
adaptor or through the one who owns the windows, a window family's own
adaptor, circles between helpers that are no windows). Each case is a tree
of a few files in a temporary folder, removed after it."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check_layers.py")

LAYERS = ["baselib", "vezororod/framework", "clientcommon/meetingcore", "app/models", "app/adaptors",
          "app/ui/controls", "app/ui/whiteboard", "app/ui/login"]

# Libraries: name -> (folder, links). Every library has one source, lib.cpp.
LIBRARIES = {
    "baselib": ("baselib", []),
    "framework": ("vezororod/framework", ["baselib"]),
    "meetingcore": ("clientcommon/meetingcore", ["framework"]),
    "app_models": ("app/models", ["meetingcore"]),
    "app_adaptors": ("app/adaptors", ["app_models", "meetingcore"]),
    "app_ui_controls": ("app/ui/controls", ["app_models"]),
    "whiteboard_ui": ("app/ui/whiteboard", ["app_models"]),
    "whiteboard_adaptor": ("app/ui/whiteboard/adaptor", ["whiteboard_ui", "meetingcore"]),
    "ui_login": ("app/ui/login", ["app_adaptors", "app_ui_controls"]),
}

# The files every tree has; a case adds or replaces some.
BASE_FILES = {
    "baselib/wlock.h": "",
    "vezororod/framework/component.h": '#include "baselib/wlock.h"\n',
    "clientcommon/meetingcore/config/conf_config.h": '#include "vezororod/framework/component.h"\n',
    "app/models/config_objs.h": "",
    "app/adaptors/conf_config_adaptor.h": '#include "app/models/config_objs.h"\n',
    "app/adaptors/conf_config_adaptor.cpp": ('#include "app/adaptors/conf_config_adaptor.h"\n'
                                             '#include "clientcommon/meetingcore/config/conf_config.h"\n'),
    "app/ui/controls/alert.h": "",
    "app/ui/whiteboard/shape.h": "",
    "app/ui/whiteboard/adaptor/record_conversion.cpp": ('#include "app/ui/whiteboard/shape.h"\n'
                                                        '#include "clientcommon/meetingcore/config/conf_config.h"\n'),
    "app/ui/login/login_road.h": "",
    "app/ui/login/login_window.h": '#include "app/ui/login/login_road.h"\n',
    "app/ui/login/login_window.cpp": ('#include "app/ui/login/login_window.h"\n'
                                      '#include "app/adaptors/conf_config_adaptor.h"\n'),
    "app/ui/login/rooms_window.h": '#include "app/ui/login/login_road.h"\n',
    "app/ui/login/rooms_window.cpp": '#include "app/ui/login/rooms_window.h"\n',
    # The owner of both windows includes both: no circle.
    "app/ui/login/login_windows.h": '#include "app/ui/login/login_road.h"\n',
    "app/ui/login/login_windows.cpp": ('#include "app/ui/login/login_windows.h"\n'
                                       '#include "app/ui/login/login_window.h"\n'
                                       '#include "app/ui/login/rooms_window.h"\n'),
    # Two helpers that include each other, neither a window.
    "app/ui/login/server_list.h": "",
    "app/ui/login/server_list.cpp": '#include "app/ui/login/server_list.h"\n#include "app/ui/login/server_row.h"\n',
    "app/ui/login/server_row.h": '#include "app/ui/login/server_list.h"\n',
}


def run_check(files, links=None, layers=LAYERS):
    """Writes the tree and runs the check: (exit code, output)."""
    with tempfile.TemporaryDirectory(prefix="layers-") as root:
        tree = dict(BASE_FILES)
        tree.update(files)
        for rel, text in tree.items():
            if text is None:
                continue
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        with open(os.path.join(root, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("".join(f"add_subdirectory({d})\n" for d in layers))
        lines = []
        for name, (folder, deps) in LIBRARIES.items():
            deps = (links or {}).get(name, deps)
            source = os.path.join(root, folder, "lib.cpp")
            os.makedirs(os.path.dirname(source), exist_ok=True)
            open(source, "w", encoding="utf-8").close()
            lines.append(f"{name}|{os.path.join(root, folder)}|lib.cpp|{';'.join(deps)}\n")
        targets = os.path.join(root, "layer_targets.txt")
        with open(targets, "w", encoding="utf-8") as f:
            f.writelines(lines)
        done = subprocess.run([sys.executable, CHECK, root, targets], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr


class WindowRulesTest(unittest.TestCase):
    def test_the_tree_through_adaptors_and_an_owner_passes(self):
        code, out = run_check({})
        self.assertEqual(code, 0, out)
        self.assertIn("0 breaches", out)

    def test_refused_trees_name_the_file_and_line(self):
        cases = [
            # A window including the core's header (its adaptor links the
            # core, so only the window rule sees it), after blank lines and
            # an indented directive.
            ("core header in a window",
             {"app/ui/login/rooms_window.cpp": ('#include "app/ui/login/rooms_window.h"\n\n\n'
                                                '  #  include "clientcommon/meetingcore/config/conf_config.h"\n')},
             None,
             ["app/ui/login/rooms_window.cpp:4 includes clientcommon/meetingcore/config/conf_config.h"]),
            # A component header is refused as the core's is.
            ("component header in a control",
             {"app/ui/controls/alert.cpp": '#include "app/ui/controls/alert.h"\n#include "vezororod/framework/component.h"\n'},
             {"app_ui_controls": ["app_models"]},
             ["app/ui/controls/alert.cpp:2 includes vezororod/framework/component.h"]),
            # A window library linking the core itself.
            ("core linked by a window library", {}, {"whiteboard_ui": ["app_models", "meetingcore"]},
             ["whiteboard_ui (app/ui/whiteboard) links meetingcore"]),
            # Two windows that make each other.
            ("two windows in a circle",
             {"app/ui/login/rooms_window.cpp": ('#include "app/ui/login/rooms_window.h"\n'
                                                '#include "app/ui/login/login_window.h"\n'),
              "app/ui/login/login_window.cpp": ('#include "app/ui/login/login_window.h"\n'
                                                '#include "app/adaptors/conf_config_adaptor.h"\n'
                                                '#include "app/ui/login/rooms_window.h"\n')},
             None,
             ["app/ui/login/login_window.cpp:3 includes app/ui/login/rooms_window.h",
              "app/ui/login/rooms_window.cpp:2 includes app/ui/login/login_window.h"]),
            # The same circle round a helper that is no window.
            ("two windows in a circle through a helper",
             {"app/ui/login/rooms_window.cpp": ('#include "app/ui/login/rooms_window.h"\n'
                                                '#include "app/ui/login/server_list.h"\n'),
              "app/ui/login/server_list.cpp": ('#include "app/ui/login/server_list.h"\n'
                                               '#include "app/ui/login/login_window.h"\n'),
              "app/ui/login/login_window.cpp": ('#include "app/ui/login/login_window.h"\n'
                                                '#include "app/ui/login/rooms_window.h"\n')},
             None,
             ["app/ui/login/login_window.cpp:2 includes app/ui/login/rooms_window.h",
              "app/ui/login/server_list.cpp:2 includes app/ui/login/login_window.h"]),
            # A window that does not say so by its name: its header derives
            # from the window controller base.
            ("a circle with a controller-derived window",
             {"app/ui/login/picker.h": "class Picker : public zvcontrols::ZVWindowController {};\n",
              "app/ui/login/picker.cpp": '#include "app/ui/login/picker.h"\n#include "app/ui/login/login_window.h"\n',
              "app/ui/login/login_window.cpp": '#include "app/ui/login/login_window.h"\n#include "app/ui/login/picker.h"\n'},
             None,
             ["app/ui/login/picker.cpp:2 includes app/ui/login/login_window.h"]),
        ]
        for name, files, links, expected in cases:
            with self.subTest(name):
                code, out = run_check(files, links)
                self.assertEqual(code, 1, out)
                for text in expected:
                    self.assertIn(text, out)

    def test_a_tree_without_the_window_rules_bounds_is_refused(self):
        # Were the core's folder renamed, the window rule would check nothing.
        layers = [d for d in LAYERS if d != "app/models"]
        code, out = run_check({}, layers=layers)
        self.assertEqual(code, 1, out)
        self.assertIn("window rule's bounds", out)

    def test_what_the_window_rules_leave_alone(self):
        # A window family's own adaptor may include the core it links; a
        # plain (non-window) unit of a window folder may include an engine's
        # interface header that no library builds from.
        code, out = run_check({
            "Client/include/iboard.h": "",
            "app/ui/whiteboard/page.cpp": '#include "Client/include/iboard.h"\n',
        })
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
