"""The package's own build backend (PEP 517), so that `pip install .` works offline with
Debian's tools alone: it needs nothing from an index, builds the compiled module with the
project's CMake (the same flags and sources as the synth) and writes the wheel itself.

The build folder is build-wheel/ beside the sources, or $TARNOVELLE_WHEEL_BUILD."""

import base64
import hashlib
import os
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = "tarnovelle"


def _version():
    with open(os.path.join(ROOT, "VERSION")) as file:
        return file.read().strip()


def _metadata():
    return "\n".join([
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {_version()}",
        "Summary: The Tarnovelle synthesizer for Python: parameter sets rendered to the bit, and datasets on Dask",
        "License: GPL-3.0-or-later",
        "Requires-Python: >=3.9",
        "Requires-Dist: numpy",
        "Provides-Extra: dataset",
        'Requires-Dist: dask; extra == "dataset"',
        'Requires-Dist: distributed; extra == "dataset"',
        'Requires-Dist: h5py; extra == "dataset"',
        'Requires-Dist: soundfile; extra == "dataset"',
        'Requires-Dist: tqdm; extra == "dataset"',
        "Provides-Extra: match",
        'Requires-Dist: cmaes; extra == "match"',
        'Requires-Dist: soundfile; extra == "match"',
        'Requires-Dist: tqdm; extra == "match"',
        "",
    ])


def _tag():
    version = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{version}-{version}-{platform}"


def _dist_info_files():
    dist_info = f"{NAME}-{_version()}.dist-info"
    return dist_info, {
        f"{dist_info}/METADATA": _metadata().encode(),
        f"{dist_info}/WHEEL": (f"Wheel-Version: 1.0\nGenerator: tarnovelle_build\nRoot-Is-Purelib: false\n"
                               f"Tag: {_tag()}\n").encode(),
        f"{dist_info}/entry_points.txt": (b"[console_scripts]\ntarnovelle-dataset = tarnovelle.dataset:main\n"
                                          b"tarnovelle-match = tarnovelle.match:main\n"),
    }


def _build_module():
    build = os.environ.get("TARNOVELLE_WHEEL_BUILD", os.path.join(ROOT, "build-wheel"))
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DTARNOVELLE_BUILD_TESTS=OFF",
                    f"-DPython_EXECUTABLE={sys.executable}"], check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", build, "--target", "tarnovelle-python", "--parallel", str(os.cpu_count() or 1)],
                   check=True, stdout=sys.stderr)
    package = os.path.join(build, "python", NAME)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    if not os.path.exists(os.path.join(package, "_tarnovelle" + suffix)):
        raise RuntimeError(f"the build made no _tarnovelle{suffix} for this Python (pybind11 and python3-dev?)")
    return package


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info, files = _dist_info_files()
    for path, data in files.items():
        target = os.path.join(metadata_directory, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as file:
            file.write(data)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    package = _build_module()
    dist_info, files = _dist_info_files()
    contents = {}
    for name in sorted(os.listdir(package)):
        if name.endswith(".py") or name.startswith("_tarnovelle."):
            with open(os.path.join(package, name), "rb") as file:
                contents[f"{NAME}/{name}"] = file.read()
    contents.update(files)
    record = f"{dist_info}/RECORD"
    lines = [_record_line(path, data) for path, data in contents.items()] + [f"{record},,"]
    contents[record] = ("\n".join(lines) + "\n").encode()

    wheel = f"{NAME}-{_version()}-{_tag()}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel), "w", zipfile.ZIP_DEFLATED) as archive:
        for path, data in contents.items():
            info = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if path.endswith(".so") else 0o644) << 16
            archive.writestr(info, data, zipfile.ZIP_DEFLATED)
    return wheel


def build_sdist(sdist_directory, config_settings=None):
    """The sources as git tracks them (or, outside a clone, the tree less its build folders)."""
    base = f"{NAME}-{_version()}"
    try:
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], check=True, capture_output=True).stdout
        paths = [p for p in listed.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for folder, subfolders, names in os.walk(ROOT):
            subfolders[:] = [d for d in subfolders if not d.startswith(("build", "."))]
            paths += [os.path.relpath(os.path.join(folder, n), ROOT) for n in names]
    sdist = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist), "w:gz") as archive:
        for path in sorted(paths):
            archive.add(os.path.join(ROOT, path), arcname=f"{base}/{path}", recursive=False)
    return sdist
