"""python3-vobject for the tests of the contact cards. Debian installs it
for the system interpreter; a test started by another python3 (pyenv, a
virtual environment) runs itself again under that interpreter to find it,
as the browser test does for Selenium."""

import os
import sys

SYSTEM_PYTHON = "/usr/bin/python3"


def load():
    """The vobject module, or None when no interpreter here has it. May run
    the calling program again (os.execv) under the system interpreter, with
    the same arguments, and so never return; call it from main only."""
    try:
        import vobject
        return vobject
    except ImportError:
        pass
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and \
            os.access(SYSTEM_PYTHON, os.X_OK) and not os.environ.get("ZB_REEXECUTED"):
        os.environ["ZB_REEXECUTED"] = "1"
        # -B: no bytecode files left beside the sources.
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, "-B"] + sys.argv)
    return None
