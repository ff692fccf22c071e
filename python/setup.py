"""The wheel carries the C library it calls and the automation server of quorvanuc.automation:
build_py builds them with CMake from the source tree around this directory (or takes the ones
$QVUC_PREBUILT_LIBRARY names, the server beside it) and puts them beside the module, which
loads them first. The metadata is in pyproject.toml."""

import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
LIBRARY = "libquorvanuc.so.1"
AUTOMATION = "libquorvanuc-automation.so.1"


class BuildWithLibrary(build_py):
    """The Python files, and the shared library built for them."""

    def run(self):
        super().run()
        # At the top of site-packages, so the interpreter runs it at start-up.
        shutil.copyfile(os.path.join(HERE, "quorvanuc-fsspec.pth"),
                        os.path.join(self.build_lib, "quorvanuc-fsspec.pth"))
        library = os.environ.get("QVUC_PREBUILT_LIBRARY")
        if not library:
            tree = os.path.join(self.get_finalized_command("build").build_temp, "quorvanuc-cmake")
            configure = ["cmake", "-S", TOP, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                         "-DQVUC_BUILD_TESTS=OFF", "-DQVUC_BUILD_BENCH=OFF"]
            if shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            subprocess.check_call(configure)
            subprocess.check_call(["cmake", "--build", tree, "--target", "quorvanuc_shared",
                                   "quorvanuc_automation_shared", "-j", str(os.cpu_count() or 2)])
            library = os.path.join(tree, LIBRARY)
        for name, path in ((LIBRARY, library),
                           (AUTOMATION, os.path.join(os.path.dirname(library), AUTOMATION))):
            target = os.path.join(self.build_lib, "quorvanuc", name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            # The real file, not the link the build tree may hold.
            shutil.copyfile(os.path.realpath(path), target)


class BinaryDistribution(Distribution):
    """A wheel for this platform: it holds a compiled library."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
