"""Makes fsspec read .Z files whatever the import order, in every process of an environment
where quorvanuc is installed (the wheel's quorvanuc-fsspec.pth imports this module at start-up).

fsspec of Debian's version finds file systems through entry points but compressions only by
registration: "Z" must be registered in each process before a .Z file is opened. This module
does it when fsspec.compression is loaded (at once if it is already), through a finder that
waits for that one module; the work of opening is left to quorvanuc, imported only when a .Z
file is first opened. It imports nothing of quorvanuc itself, so a process that never touches a
.Z file pays for nothing but this module."""

import importlib.abc
import importlib.machinery
import sys

_TARGET = "fsspec.compression"


def _open(infile, mode="rb", **kwargs):
    import quorvanuc

    return quorvanuc.ZFile(fileobj=infile, mode=mode)


def _register(compression):
    if "Z" in compression.compr:
        return
    # fsspec looks the suffix up in lower case.
    compression.register_compression("Z", _open, ["Z", "z"], force=True)


class _AfterImport(importlib.abc.MetaPathFinder):
    """Finds nothing itself: when fsspec.compression is imported, its loader runs as always and
    the registration follows."""

    def find_spec(self, name, path=None, target=None):
        if name != _TARGET:
            return None
        spec = importlib.machinery.PathFinder.find_spec(name, path)
        if spec is None or spec.loader is None or not hasattr(spec.loader, "exec_module"):
            return spec
        loader = spec.loader

        class Loader(importlib.abc.Loader):
            def create_module(self, s):
                return loader.create_module(s)

            def exec_module(self, module):
                loader.exec_module(module)
                try:
                    _register(module)
                except Exception:  # noqa: B902 - fsspec works on without .Z
                    pass

        spec.loader = Loader()
        return spec


def install():
    """Registers now when fsspec is loaded, and else when it is."""
    module = sys.modules.get(_TARGET)
    if module is not None:
        _register(module)
        return
    if not any(isinstance(f, _AfterImport) for f in sys.meta_path):
        sys.meta_path.insert(0, _AfterImport())


install()
