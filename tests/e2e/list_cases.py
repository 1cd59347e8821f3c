"""Prints the test cases of the named modules, one a line, for CMake to make a CTest entry of each.

    python3 -B list_cases.py test_player test_desktops_sequence ...

Each line is a case's unittest id (module.Class.test_method); a case of the desktop matrix has its
desktop after a space. The modules are imported, which runs nothing but their top level. A module
that does not import is printed alone, so that its one entry fails with the import's own error, and
the error goes to stderr.
"""

import importlib
import sys
import traceback
import unittest


def cases(suite):
    """The cases of a suite, however deeply the loader nested it."""
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def desktop_of(case):
    """The desktop a matrix case runs on (desktop_matrix marks its tests); None for the rest."""
    return getattr(getattr(case, case._testMethodName), "desktop", None)


def lines(module):
    try:
        suite = unittest.defaultTestLoader.loadTestsFromModule(importlib.import_module(module))
    except Exception as error:  # a syntax error as much as a missing import
        # The entry's own run shows the whole traceback; configure says what and where.
        sys.stderr.write("%s: %s" % (module, "".join(traceback.format_exception_only(error))))
        return [module]
    return [case.id() + (" " + desktop_of(case) if desktop_of(case) else "") for case in cases(suite)]


def main(modules):
    seen = set()
    for module in modules:
        for line in lines(module):
            # A case a module imports from another is listed, and run, under the module it lives in.
            if line not in seen:
                seen.add(line)
                print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
