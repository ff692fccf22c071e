"""Makes fsspec read .Z files (the "Z" compression, the zfile:// and qvz:// file systems)
whatever the import order, in every process of an environment where quorvanuc is installed (the
wheel's quorvanuc-fsspec.pth imports this module at start-up).

fsspec of Debian's version finds file systems through entry points but compressions only by
registration: "Z" must be registered in each process before a .Z file is opened. This module
does it when fsspec.compression and fsspec.registry are loaded (at once if they are already),
through a finder that waits for those two modules; the work of opening is left to quorvanuc,
imported only when a .Z file is first opened. It imports nothing of quorvanuc itself, so a
process that never touches a .Z file pays for nothing but this module."""

import importlib.machinery
import sys



def _open(infile, mode="rb", **kwargs):
    import quorvanuc

    return quorvanuc.ZFile(fileobj=infile, mode=mode)


def _register_compression(compression):
    if "Z" not in compression.compr:
        # fsspec looks the suffix up in lower case.
        compression.register_compression("Z", _open, ["Z", "z"], force=True)


def _register_protocol(registry):
    # The zfile:// and qvz:// file systems, by name: imported only when a URL asks for them (an
    # installed wheel declares them as entry points as well).
    for name, cls in (("zfile", "quorvanuc._zfs.ZFileSystem"),
                      ("qvz", "quorvanuc._qvz.QvzFileSystem")):
        if name not in registry.known_implementations:
            registry.known_implementations[name] = {"class": cls}


# What to do once each of fsspec's modules is loaded.
_TARGETS = {"fsspec.compression": _register_compression, "fsspec.registry": _register_protocol}


# Plain classes, not importlib.abc's: that module loads importlib.resources and pathlib, a third
# of what importing quorvanuc costs, and the import system asks only for these methods.
class _AfterImport:
    """Finds nothing itself: when fsspec.compression is imported, its loader runs as always and
    the registration follows."""

    def find_spec(self, name, path=None, target=None):
        then = _TARGETS.get(name)
        if then is None:
            return None
        found = importlib.machinery.PathFinder.find_spec(name, path)
        if found is None or found.loader is None or not hasattr(found.loader, "exec_module"):
            return found
        loader = found.loader

        class Loader:
            def create_module(self, module_spec):
                return loader.create_module(module_spec)

            def exec_module(self, module):
                loader.exec_module(module)
                try:
                    then(module)
                except Exception:  # noqa: B902 - fsspec works on without .Z
                    pass

        found.loader = Loader()
        return found


def install():
    """Registers now what fsspec has loaded, and the rest when it is."""
    waiting = False
    for name, then in _TARGETS.items():
        module = sys.modules.get(name)
        if module is not None:
            then(module)
        else:
            waiting = True
    if waiting and not any(isinstance(f, _AfterImport) for f in sys.meta_path):
        sys.meta_path.insert(0, _AfterImport())


install()
