"""Builds the shared library with the project's CMake build and ships it
inside the package, so that the wheel is one for this platform.

    pip install .                        # with the build tools from the index
    pip install --no-build-isolation .   # with the setuptools and wheel installed

Needs CMake 3.25 or later and a C++20 compiler. ZEMBRA_CMAKE_ARGS adds
arguments to the configure step (for example -DZEMBRA_NATIVE=ON);
CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (4 by default).
"""

import os
import shlex
import shutil
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

ROOT = os.path.dirname(os.path.abspath(__file__))

if sys.platform == "win32":
    LIBRARY = "zembra.dll"
elif sys.platform == "darwin":
    LIBRARY = "libzembra.dylib"
else:
    LIBRARY = "libzembra.so"


class build_with_library(build_py):
    """build_py, then the library from CMake into the package."""

    def run(self):
        super().run()
        if shutil.which("cmake") is None:
            sys.exit("zembra: building the package needs CMake 3.25 or later on PATH")
        build_dir = os.path.join(os.path.abspath(self.get_finalized_command("build").build_temp),
                                 "cmake")
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(4, os.cpu_count() or 1))
        configure = ["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                     "-DZEMBRA_BUILD_TESTS=OFF", "-DZEMBRA_BUILD_EXAMPLES=OFF"]
        configure += shlex.split(os.environ.get("ZEMBRA_CMAKE_ARGS", ""))
        self.spawn(configure)
        self.spawn(["cmake", "--build", build_dir, "--config", "Release", "--target", "zembra",
                    "--parallel", jobs])
        built = None
        for directory, _, files in os.walk(build_dir):
            if LIBRARY in files:
                built = os.path.join(directory, LIBRARY)
                break
        if built is None:
            sys.exit(f"zembra: the CMake build made no {LIBRARY} under {build_dir}")
        target = os.path.join(self.build_lib, "zembra", LIBRARY)
        self.mkpath(os.path.dirname(target))
        # The file itself, not the name link the build tree has.
        shutil.copyfile(os.path.realpath(built), target)
        os.chmod(target, 0o755)


class with_native_code(Distribution):
    """The package holds a shared library, so it is no pure-Python one."""

    def has_ext_modules(self):
        return True


commands = {"build_py": build_with_library}
try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:
    pass
else:
    class platform_wheel(bdist_wheel):
        """Tagged for the platform; the library is loaded through ctypes,
        so any Python 3 on that platform can use it."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = platform_wheel

setup(cmdclass=commands, distclass=with_native_code,
      options={"build": {"build_base": os.path.join("build", "python")}})
