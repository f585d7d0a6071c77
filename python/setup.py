"""Builds the extension icv._icv with CMake, from the project's own CMake
build (python/CMakeLists.txt), so that it is compiled from the same engine,
encodings and fast paths, with the same flags, as the modules.

ICV_CMAKE_BUILD_DIR names a configured build tree to build it in instead of
a Release tree of its own (the tests use theirs); ICV_SOURCE_DIR the top of
the source tree, when this folder is not in its place beside it.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("ICV_SOURCE_DIR") or HERE.parent)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        tree = os.environ.get("ICV_CMAKE_BUILD_DIR")
        if not tree:
            tree = Path(self.build_temp).resolve() / "cmake"
            subprocess.run(
                ["cmake", "-S", str(SOURCE_DIR), "-B", str(tree), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DICV_BUILD_TESTS=OFF",
                 f"-DPython3_EXECUTABLE={sys.executable}"],
                check=True)
        subprocess.run(["cmake", "--build", str(tree), "--target", "icv_python"], check=True)
        built = Path(tree, "python", "extension_path.txt").read_text().strip()
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    ext_modules=[Extension("icv._icv", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
)
