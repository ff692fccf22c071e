"""The C library: where it is found and loaded, the signatures of the calls this package makes,
and the helpers that move bytes and text across the boundary. Everything here is private."""

import ctypes
import functools
import os


def _load_library(filename, env, what):
    """The shared library filename: the one this package carries, then the one $env names, the
    source tree's build/, the system's."""
    here = os.path.dirname(os.path.abspath(__file__))
    names = [os.path.join(here, filename)]  # the wheel's own
    if os.environ.get(env):
        names.append(os.environ[env])
    names.append(os.path.join(here, "..", "..", "build", filename))
    errors = []
    for name in names + [None, filename]:
        if name is None:
            # The system's library path; asked last, since the lookup runs other programs (and
            # its module loads subprocess, tempfile and shutil: a fifth of a start-up's memory).
            from ctypes.util import find_library

            name = find_library(filename[3:].split(".so")[0])
            if not name:
                continue
        elif os.sep in name and not os.path.exists(name):
            continue
        try:
            return ctypes.CDLL(name)
        except OSError as e:
            errors.append(str(e))
    raise ImportError("the QuorvanUC %s was not found: %s" % (what, "; ".join(errors)))


_lib = _load_library("libquorvanuc.so.1", "QVUC_LIBRARY", "library")
_H = ctypes.c_void_p
_P = ctypes.POINTER(ctypes.c_ubyte)
_READ = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int)


DEFAULT_SEGMENT = 4 << 20


def _segments(segments, threads):
    """(segment size, threads) for the library from the arguments of a compress call: segments
    None, False or 0 is one stream (0, 1); True the default size; threads None all the cores."""
    if segments is None or segments is False or segments == 0:
        return 0, 1
    size = DEFAULT_SEGMENT if segments is True else segments
    if not isinstance(size, int) or not (1 << 20) <= size <= (1 << 30):
        raise ValueError("segments must be True or a size of 1 MiB to 1 GiB, not %r"
                         % (segments,))
    if threads is None:
        threads = min(os.cpu_count() or 1, 256)
    if not isinstance(threads, int) or not 1 <= threads <= 256:
        raise ValueError("threads must be 1 to 256, not %r" % (threads,))
    return size, threads


def _sig(name, res, *args):
    f = getattr(_lib, name)
    f.restype = res
    f.argtypes = list(args)
    return f


_new = _sig("qvuc_new", _H)
_free = _sig("qvuc_free", None, _H)
_free_bytes = _sig("qvuc_free_bytes", None, ctypes.c_void_p)
_version = _sig("qvuc_version", ctypes.c_char_p)
_OUT = (ctypes.POINTER(_P), ctypes.POINTER(ctypes.c_size_t))
_mem = {n: _sig(n, ctypes.c_int, _H, ctypes.c_char_p, ctypes.c_size_t, *_OUT)
        for n in ("qvuc_compress_memory", "qvuc_uncompress_memory")}
_file = {n: _sig(n, ctypes.c_int, _H, ctypes.c_char_p, ctypes.c_char_p)
         for n in ("qvuc_compress_file", "qvuc_uncompress_file")}
_stream = {n: _sig(n, ctypes.c_int, _H, _READ, ctypes.c_void_p, _WRITE, ctypes.c_void_p)
           for n in ("qvuc_compress_stream", "qvuc_uncompress_stream")}
_compress_string = _sig("qvuc_compress_string", ctypes.c_int, _H, ctypes.c_char_p,
                        ctypes.c_char_p, *_OUT)
_uncompress_string = _sig("qvuc_uncompress_string", ctypes.c_int, _H, ctypes.c_char_p,
                          ctypes.c_size_t, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p))
_untarz = _sig("qvuc_untarz", ctypes.c_int, _H, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int)
_set_same_owner = _sig("qvuc_set_same_owner", None, _H, ctypes.c_int)
_convert = _sig("qvuc_convert", ctypes.c_int, _H, ctypes.c_char_p, ctypes.c_size_t,
                ctypes.c_char_p, ctypes.c_char_p, *_OUT)
_logs = {k: _sig("qvuc_last_error_" + k, ctypes.c_void_p, _H) for k in ("text", "xml", "html")}
_set_verbose = _sig("qvuc_set_verbose_logging", None, _H, ctypes.c_int)
_set_progress = _sig("qvuc_set_progress", None, _H, _PROGRESS, ctypes.c_void_p)
_error_code = _sig("qvuc_last_error_code", ctypes.c_int, _H)
_strerror = _sig("qvuc_strerror", ctypes.c_char_p, ctypes.c_int)
_last_errno = _sig("qvuc_last_errno", ctypes.c_int, _H)
_error_line = _sig("qvuc_last_error_line", ctypes.c_void_p, _H)
_set_maxbits = _sig("qvuc_set_maxbits", ctypes.c_int, _H, ctypes.c_int)
_set_threads = _sig("qvuc_set_threads", ctypes.c_int, _H, ctypes.c_int)
_set_segments = _sig("qvuc_set_segments", ctypes.c_int, _H, ctypes.c_uint64)
_S = ctypes.c_void_p
_stream_new_segments = _sig("qvuc_stream_compress_segments_new", _S, ctypes.c_int,
                            ctypes.c_uint64, ctypes.c_int)
_stream_new = {True: _sig("qvuc_stream_compress_new", _S, ctypes.c_int),
               False: _sig("qvuc_stream_uncompress_new", _S)}
_stream_process = _sig("qvuc_stream_process", ctypes.c_int, _S, ctypes.c_void_p, ctypes.c_size_t,
                       ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p, ctypes.c_size_t,
                       ctypes.POINTER(ctypes.c_size_t), ctypes.c_int)
_stream_code = _sig("qvuc_stream_error_code", ctypes.c_int, _S)
_stream_log = _sig("qvuc_stream_last_error_text", ctypes.c_void_p, _S)
_stream_line = _sig("qvuc_stream_last_error_line", ctypes.c_void_p, _S)
_stream_free = _sig("qvuc_stream_free", None, _S)
_SEEK = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int)
_R = ctypes.c_void_p
_reader_open = _sig("qvuc_reader_open", _R, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int))
_reader_open_callbacks = _sig("qvuc_reader_open_callbacks", _R, _READ, _SEEK, ctypes.c_void_p,
                              ctypes.POINTER(ctypes.c_int))
_reader_read = _sig("qvuc_reader_read", ctypes.c_int64, _R, ctypes.c_void_p, ctypes.c_size_t)
_reader_seek = _sig("qvuc_reader_seek", ctypes.c_int64, _R, ctypes.c_int64, ctypes.c_int)
_reader_size = _sig("qvuc_reader_size", ctypes.c_int64, _R)
_reader_build_index = _sig("qvuc_reader_build_index", ctypes.c_int, _R)
_reader_save_index = _sig("qvuc_reader_save_index", ctypes.c_int, _R, ctypes.c_char_p)
_reader_load_index = _sig("qvuc_reader_load_index", ctypes.c_int, _R, ctypes.c_char_p)
_reader_code = _sig("qvuc_reader_error_code", ctypes.c_int, _R)
_reader_line = _sig("qvuc_reader_last_error_line", ctypes.c_void_p, _R)
_reader_close = _sig("qvuc_reader_close", None, _R)


def _locked(method):
    """The library's handles serve one thread at a time, and ctypes lets go of the GIL during a
    call: a method over one holds the object's lock throughout."""

    @functools.wraps(method)
    def run(self, *args, **kwargs):
        with self._lock:
            return method(self, *args, **kwargs)

    return run


def version():
    """The component's version text."""
    return _version().decode()


def _path(p):
    return os.fsencode(p)


_copy_bytes = _sig("qvuc_copy_bytes", None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
try:
    # A bytes object made empty of the right size and filled by the library's copy, which asks
    # for large pages first: the copy of a big result then costs no page fault every 4 KiB.
    _new_bytes = ctypes.pythonapi.PyBytes_FromStringAndSize
    _new_bytes.restype = ctypes.py_object
    _new_bytes.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
    _bytes_at = ctypes.pythonapi.PyBytes_AsString
    _bytes_at.restype = ctypes.c_void_p
    _bytes_at.argtypes = [ctypes.py_object]
    # A bytes object held as a bare pointer, with its one reference ours (a ctypes.py_object
    # keeps a second one of its own, which a resize would leave pointing at the old block):
    # made, filled, grown or shrunk in place where the allocator can (a large block is moved by
    # its pages, not copied), then handed over as an object. (By item, not attribute: ctypes
    # hands out one function object per attribute, whose types the lines above have set.)
    _raw_new_bytes = ctypes.pythonapi["PyBytes_FromStringAndSize"]
    _raw_new_bytes.restype = ctypes.c_void_p
    _raw_new_bytes.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
    _raw_bytes_at = ctypes.pythonapi["PyBytes_AsString"]
    _raw_bytes_at.restype = ctypes.c_void_p
    _raw_bytes_at.argtypes = [ctypes.c_void_p]
    _resize_bytes = ctypes.pythonapi._PyBytes_Resize
    _resize_bytes.restype = ctypes.c_int
    _resize_bytes.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_ssize_t]
    _drop_ref = ctypes.pythonapi.Py_DecRef
    _drop_ref.restype = None
    _drop_ref.argtypes = [ctypes.c_void_p]
except AttributeError:  # not CPython
    _new_bytes = None
    _resize_bytes = None


def _take_bytes(p, n):
    # Never through string_at, which takes its size as a C int and fails on 2 GiB and more. A
    # copy that does not fit in memory raises MemoryError.
    try:
        if not p or not n.value:
            return b""
        src = ctypes.addressof(p.contents)
        if _new_bytes is not None and n.value >= 1 << 23:
            out = _new_bytes(None, n.value)
            _copy_bytes(_bytes_at(out), src, n.value)
            return out
        return bytes(memoryview((ctypes.c_ubyte * n.value).from_address(src)))
    finally:
        _free_bytes(p)


def _bytes_like(data):
    """The bytes of a bytes-like object; anything else (text, a number) is a TypeError."""
    if isinstance(data, bytes):
        return data
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("a bytes-like object is required, not %r" % type(data).__name__) from None
    return view.tobytes()


def _take_text(p):
    try:
        return ctypes.string_at(p).decode("utf-8", "replace") if p else ""
    finally:
        _free_bytes(p)
