"""Builds the shared libraries (libzembra and libzembra_ext) with the
project's CMake build and ships them inside the package, so that the wheel is one for this platform.

    pip install .                        # with the build tools from the index
    pip install --no-build-isolation .   # with the setuptools and wheel installed

Needs CMake 3.25 or later and a C++20 compiler. Each build configures a
fresh CMake build directory of its own. ZEMBRA_CMAKE_ARGS adds arguments to
the configure step; a wheel of a -DZEMBRA_NATIVE=ON library is refused unless
ZEMBRA_ALLOW_NATIVE_WHEEL=1 says it stays on this machine.
CMAKE_BUILD_PARALLEL_LEVEL sets the number of build jobs (4 by default).
"""

import os
import shlex
import shutil
import sys
import tempfile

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
# The second library, the first's eight functions and saving, loading and
# seeded creation; the package loads it in preference to the first.
LIBRARY_EXT = LIBRARY.replace("zembra", "zembra_ext")
# The package's compiled row loops, a shared object of their own beside the
# library; without them the package runs the same loops in Python.
ROWS = LIBRARY.replace("zembra", "zembra_rows")


def _cache_value(build_dir, name):
    """A variable of the CMake cache in build_dir, or None."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                key, _, value = line.strip().partition("=")
                if key.split(":")[0] == name:
                    return value
    except OSError:
        pass
    return None


class build_with_library(build_py):
    """build_py, then the library from CMake into the package."""

    def run(self):
        super().run()
        if shutil.which("cmake") is None:
            sys.exit("zembra: building the package needs CMake 3.25 or later on PATH")
        # A build directory of its own for each build, out of the source tree:
        # one build's options (ZEMBRA_NATIVE, say) never reach the next, and
        # a copied checkout carries no cache that names another place.
        build_dir = tempfile.mkdtemp(prefix="zembra-cmake-")
        try:
            native = self._build(build_dir)
        finally:
            shutil.rmtree(build_dir, ignore_errors=True)
        self.distribution.zembra_native = native

    def _build(self, build_dir):
        """Builds the library, copies it where the package is loaded from and
        returns whether it was built for this CPU only."""
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(4, os.cpu_count() or 1))
        configure = ["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                     "-DZEMBRA_BUILD_TESTS=OFF", "-DZEMBRA_BUILD_EXAMPLES=OFF"]
        configure += shlex.split(os.environ.get("ZEMBRA_CMAKE_ARGS", ""))
        self.spawn(configure)
        self.spawn(["cmake", "--build", build_dir, "--config", "Release", "--target", "zembra",
                    "zembra_ext", "zembra_rows", "--parallel", jobs])
        for name in (LIBRARY, LIBRARY_EXT, ROWS):
            self._copy(build_dir, name)
        return (_cache_value(build_dir, "ZEMBRA_NATIVE") or "").upper() in (
            "ON", "1", "YES", "TRUE", "Y")

    def _copy(self, build_dir, name):
        built = None
        for directory, _, files in os.walk(build_dir):
            if name in files:
                built = os.path.join(directory, name)
                break
        if built is None:
            sys.exit(f"zembra: the CMake build made no {name}")
        if self.editable_mode:
            # An editable install imports the package from the source tree,
            # so the library goes beside its modules there.
            target = os.path.join(ROOT, "python", "zembra", name)
        else:
            target = os.path.join(self.build_lib, "zembra", name)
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
            # The platform from what the shared objects need of the C
            # library (python/wheel_tag.py): manylinux_2_29_x86_64, say.
            # A library for this CPU only keeps the plain tag, which the
            # package index refuses.
            _, _, platform = super().get_tag()
            if sys.platform.startswith("linux") and not getattr(
                    self.distribution, "zembra_native", False):
                sys.path.insert(0, os.path.join(ROOT, "python"))
                try:
                    import wheel_tag
                finally:
                    sys.path.pop(0)
                package = os.path.join(self.get_finalized_command("build_py").build_lib, "zembra")
                # Every shared object the package ships, whichever joins it.
                objects = sorted(os.path.join(package, name) for name in os.listdir(package)
                                 if name.endswith(".so")) if os.path.isdir(package) else []
                platform = wheel_tag.platform_tag([wheel_tag.read_needs(p) for p in objects],
                                                  platform)
            return "py3", "none", platform

        def run(self):
            # The build first, as bdist_wheel would run it, to know what it made.
            self.run_command("build")
            if getattr(self.distribution, "zembra_native", False) and not os.environ.get(
                    "ZEMBRA_ALLOW_NATIVE_WHEEL"):
                # A -march=native library under a tag such as linux_x86_64
                # would install on any such machine and crash on older CPUs.
                sys.exit("zembra: a library built with -DZEMBRA_NATIVE=ON runs only on CPUs "
                         "like this one, so it gets no wheel with a portable platform tag; "
                         "build the wheel without it, or set ZEMBRA_ALLOW_NATIVE_WHEEL=1 to "
                         "install such a wheel on this machine only")
            super().run()

    commands["bdist_wheel"] = platform_wheel

setup(cmdclass=commands, distclass=with_native_code,
      options={"build": {"build_base": os.path.join("build", "python")}})
