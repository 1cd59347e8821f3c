"""The desktops the pair is proven on, and how a test module runs its flow once on each.

A module decorates its TestCase with over_the_matrix; the case's check(desktop) then runs as one
test per desktop, test_on_openbox_picom and so on. TAVRIN_E2E_MATRIX (desktop names separated by
commas) keeps only those desktops, as each CTest entry does for one desktop.
"""

import os
import re

# Each manager as people meet it, each way of compositing, two monitors, scales set both ways
# desktops set them, and a Wayland session through Xwayland.
MATRIX = ("none", "openbox", "openbox+xcompmgr", "openbox+picom", "xfwm4", "xfwm4+compositor", "mutter", "kwin", "i3",
          "weston", "openbox/dual",
          "openbox@1.25", "openbox@1.5", "openbox@2", "openbox@2:qt", "xfwm4@2", "mutter@1.5")


def test_name(desktop):
    return "test_on_" + re.sub(r"[^a-z0-9]+", "_", desktop).strip("_")


def chosen_desktops():
    wanted = os.environ.get("TAVRIN_E2E_MATRIX")
    if not wanted:
        return MATRIX
    chosen = tuple(name.strip() for name in wanted.split(",") if name.strip())
    unknown = [name for name in chosen if name not in MATRIX]
    if unknown:
        raise ValueError("not in the desktop matrix: %s" % ", ".join(unknown))
    return chosen


def over_the_matrix(case):
    """One test per chosen desktop, each running case.check(desktop)."""
    for desktop in chosen_desktops():
        def test(self, desktop=desktop):
            self.check(desktop)
        test.__doc__ = "on %s" % desktop
        test.desktop = desktop  # for list_cases.py, which gives each desktop's test its own entry
        setattr(case, test_name(desktop), test)
    return case


def report(flow, desktop, **figures):
    """One line of figures for the README's desktop table, in the test's output."""
    print("\nmatrix %s %s %s" % (flow, desktop, " ".join("%s=%s" % item for item in figures.items())))
