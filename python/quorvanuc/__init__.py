"""QuorvanUC for Python: Unix compress (.Z) data compressed and uncompressed (gzip read too),
.tar.Z archives extracted, text converted between charsets. A ctypes layer over the C
interface (quorvanuc.h): no compiler is needed, the work happens in the library, which the
wheel carries.

    import quorvanuc
    z = quorvanuc.compress(b"data" * 1000)
    assert quorvanuc.decompress(z) == b"data" * 1000
    with quorvanuc.open("big.Z", "rb") as f:   # read in pieces, never all in memory
        for chunk in iter(lambda: f.read(65536), b""):
            ...
    c = quorvanuc.Compressor()                  # incremental, as zlib's compressobj
    z = c.compress(b"part one") + c.compress(b"part two") + c.flush()

Failures raise QuorvanError (an OSError) or one of its subclasses by kind: NotCompressedError,
CorruptDataError, TruncatedError, UnknownCharsetError, LimitError, AbortedError, ...; the
message is the one line uc would print, .code the C interface's error code and .log the
call's whole log.

The library is looked up beside this module (the wheel's), then in $QVUC_LIBRARY, then the
source tree's build/ (when run from it), then the system's library path. Functions are safe to
call from several threads: each call uses a handle of its own, and the library runs without
the GIL. An object over a library handle (Session, Compressor, Decompressor, a file from open())
may be shared between threads as well: it takes one call at a time, as gzip.GzipFile does.
"""

import atexit
import ctypes
import ctypes.util
import functools
import io
import os
import sys
import threading
import weakref
from typing import Optional, Union

__version__ = "1.0.0"

__all__ = ["QuorvanError", "NotCompressedError", "CorruptDataError", "TruncatedError",
           "NoSpaceError", "LimitError", "AbortedError", "BadArgumentError",
           "UnknownCharsetError", "UnconvertibleError", "UnsafeEntryError", "BadArchiveError",
           "Session", "Compressor", "Decompressor", "ZFile", "compress", "decompress", "open", "untarz",
           "convert", "compress_string", "decompress_string", "version", "register_fsspec"]


class QuorvanError(OSError):
    """A failed call. str() is the one line uc would print; .code is the C interface's error
    code (QVUC_E_...), .log the call's whole log as text."""

    def __init__(self, message: str, code: int = 14, log: str = "", errno_: int = 0):
        if errno_:
            super().__init__(errno_, message)
        else:
            super().__init__(message)
        self.code = code
        self.log = log

    def __str__(self) -> str:
        return self.strerror if self.errno else (self.args[0] if self.args else "")


class NotCompressedError(QuorvanError):
    """The data is neither .Z nor gzip."""


class CorruptDataError(QuorvanError):
    """The compressed data is damaged."""


class TruncatedError(QuorvanError, EOFError):
    """The input ends too early. Also an EOFError, as gzip, bz2 and lzma raise for a cut
    stream."""


class NoSpaceError(QuorvanError):
    """No room left on the device."""


class LimitError(QuorvanError):
    """The memory output limit was reached."""


class AbortedError(QuorvanError):
    """A progress callback stopped the call."""


class BadArgumentError(QuorvanError):
    """An argument the library refused (a code width outside 9..16, ...)."""


class UnknownCharsetError(QuorvanError):
    """A charset name the library does not know, or cannot convert."""


class UnconvertibleError(QuorvanError):
    """Characters that could not be converted were left out."""


class UnsafeEntryError(QuorvanError):
    """An archive entry would have been written through a link."""


class BadArchiveError(QuorvanError):
    """Not a tar archive, or a damaged one."""


# The C interface's codes (qvuc_error) and the class each raises.
_ERRORS = {1: NotCompressedError, 2: CorruptDataError, 3: TruncatedError, 4: QuorvanError,
           5: NoSpaceError, 6: LimitError, 7: AbortedError, 8: QuorvanError,
           9: BadArgumentError, 10: UnknownCharsetError, 11: UnconvertibleError,
           12: UnsafeEntryError, 13: BadArchiveError}


def _error(code: int, line: str, log: str, errno_: int = 0) -> QuorvanError:
    """The exception of a failed call: its class by the code, its message the one line (the
    library's text for the code when the log gave none)."""
    message = line or _strerror(code).decode()
    return _ERRORS.get(code, QuorvanError)(message, code, log, errno_)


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
            # The system's library path; asked last, since the lookup runs other programs.
            name = ctypes.util.find_library(filename[3:].split(".so")[0])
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
_S = ctypes.c_void_p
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
except AttributeError:  # not CPython
    _new_bytes = None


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


class Session:
    """One library handle: the component's log of the last call (.log, .log_xml), verbose
    logging, the progress callback, the code width, and every operation on them."""

    def __init__(self, verbose: bool = False, maxbits: int = 16):
        self._lock = threading.RLock()
        self._h = _new()
        if not self._h:
            raise MemoryError("no memory for a QuorvanUC handle")
        if verbose:
            _set_verbose(self._h, 1)
        self._progress = None
        if maxbits != 16 and not _set_maxbits(self._h, maxbits):
            self.close()
            raise ValueError("maxbits must be 9 to 16, not %r" % (maxbits,))

    @_locked
    def close(self):
        """Frees the handle; the object is unusable afterwards."""
        if getattr(self, "_h", None):
            _free(self._h)
            self._h = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __reduce_ex__(self, protocol):
        # The handle is a pointer into this process's library: a copy would share it, and use
        # it after the original freed it.
        raise TypeError("a Session holds a library handle and cannot be pickled or copied")

    def __copy__(self):
        raise TypeError("a Session holds a library handle and cannot be copied")

    def __deepcopy__(self, memo):
        raise TypeError("a Session holds a library handle and cannot be copied")

    @property
    @_locked
    def log(self):
        """The last call's log, as text."""
        return _take_text(_logs["text"](self._h))

    @property
    @_locked
    def log_xml(self):
        """The last call's log, as XML."""
        return _take_text(_logs["xml"](self._h))

    @_locked
    def set_progress(self, fn):
        """fn(percent) for the file and archive operations; a true result stops them."""
        self._progress = _PROGRESS(lambda ctx, pct: 1 if fn(pct) else 0) if fn else None
        _set_progress(self._h, self._progress if fn else _PROGRESS(), None)

    def _check(self, ok):
        if not ok:
            raise _error(_error_code(self._h), _take_text(_error_line(self._h)), self.log,
                         _last_errno(self._h))

    def _memory(self, name, data):
        data = _bytes_like(data)
        out, n = _P(), ctypes.c_size_t()
        ok = _mem[name](self._h, data, len(data), ctypes.byref(out), ctypes.byref(n))
        result = _take_bytes(out, n)
        self._check(ok)
        return result

    def _stream(self, name, reader, writer):
        """reader(n) -> bytes (b"" at the end); writer(bytes). Exceptions in either fail the
        call and are raised again after it."""
        failure = []
        held = [b""]

        def read(ctx, buf, size):
            try:
                # A reader may hand back more than was asked for: the rest waits for the next
                # call, never past the library's buffer.
                chunk = held[0] or reader(size)
                if not isinstance(chunk, (bytes, bytearray, memoryview)):
                    raise TypeError("the reader gave %r, not bytes (is it opened in binary mode?)"
                                    % type(chunk).__name__)
                held[0] = chunk[size:]
                chunk = chunk[:size]
                ctypes.memmove(buf, chunk, len(chunk))
                return len(chunk)
            except BaseException as e:  # noqa: B902 - handed back after the C call
                failure.append(e)
                return -1

        def write(ctx, buf, size):
            try:
                writer(ctypes.string_at(buf, size))
                return 0
            except BaseException as e:  # noqa: B902
                failure.append(e)
                return 1

        ok = _stream[name](self._h, _READ(read), None, _WRITE(write), None)
        if failure:
            raise failure[0]
        self._check(ok)

    def _run(self, name, data):
        if isinstance(data, io.TextIOBase):
            raise TypeError("a binary file object is required, not a text one")
        if hasattr(data, "read"):
            out = io.BytesIO()
            self._stream(name.replace("memory", "stream"), data.read, out.write)
            return out.getvalue()
        return self._memory(name, data)

    @_locked
    def compress(self, data):
        """bytes, or a binary file object read to its end; returns the .Z bytes."""
        return self._run("qvuc_compress_memory", data)

    @_locked
    def decompress(self, data):
        """.Z or gzip bytes, or a binary file object read to its end; no bytes at all give b"",
        as gzip.decompress(b"") does."""
        if not hasattr(data, "read") and not _bytes_like(data):
            return b""
        return self._run("qvuc_uncompress_memory", data)

    @_locked
    def compress_file(self, src, dst):
        """src to the .Z file dst (replaced)."""
        self._check(_file["qvuc_compress_file"](self._h, _path(src), _path(dst)))

    @_locked
    def decompress_file(self, src, dst):
        """The .Z or gzip file src back to dst (replaced)."""
        self._check(_file["qvuc_uncompress_file"](self._h, _path(src), _path(dst)))

    @_locked
    def untarz(self, archive, root=".", no_absolute=True, same_owner=None):
        """Extracts a .tar.Z archive under root (entries never leave it). same_owner: entries
        get the archived owner and group, as tar does (None: only when running as root)."""
        if same_owner is not None:
            _set_same_owner(self._h, 1 if same_owner else 0)
        self._check(_untarz(self._h, _path(archive), _path(root), 1 if no_absolute else 0))

    @_locked
    def convert(self, data, from_charset, to_charset):
        """Bytes-like data from one charset to another."""
        data = _bytes_like(data)
        out, n = _P(), ctypes.c_size_t()
        ok = _convert(self._h, data, len(data), from_charset.encode(), to_charset.encode(),
                      ctypes.byref(out), ctypes.byref(n))
        result = _take_bytes(out, n)
        self._check(ok)
        return result

    @_locked
    def compress_string(self, text, charset="utf-8"):
        """The text in charset, compressed to .Z."""
        out, n = _P(), ctypes.c_size_t()
        ok = _compress_string(self._h, text.encode("utf-8"), charset.encode(),
                              ctypes.byref(out), ctypes.byref(n))
        result = _take_bytes(out, n)
        self._check(ok)
        return result

    @_locked
    def decompress_string(self, data, charset="utf-8"):
        """The text held, in charset, by .Z or gzip data."""
        data = _bytes_like(data)
        text = ctypes.c_void_p()
        ok = _uncompress_string(self._h, data, len(data), charset.encode(), ctypes.byref(text))
        result = _take_text(text.value)
        self._check(ok)
        return result


def _one(method, *args, **kwargs):
    with Session() as c:
        return getattr(c, method)(*args, **kwargs)


def compress(data, maxbits: int = 16) -> bytes:
    """The .Z form of bytes-like data (or of what a binary file object holds), with codes of
    at most maxbits bits (9 to 16, as compress -b)."""
    with Session(maxbits=maxbits) as c:
        return c.compress(data)


def decompress(data: Union[bytes, bytearray, memoryview, "io.BufferedIOBase"]) -> bytes:
    """.Z or gzip data (bytes, or a binary file object) back."""
    return _one("decompress", data)


def untarz(archive, root: str = ".", no_absolute: bool = True, same_owner=None) -> None:
    """Extracts a .tar.Z archive under root; entries never leave it. same_owner: the archived
    owners, as tar gives them (None: only when running as root)."""
    return _one("untarz", archive, root, no_absolute, same_owner)


def convert(data, from_charset: str, to_charset: str) -> bytes:
    """Bytes-like data from one charset to another (UnconvertibleError when some could not be)."""
    return _one("convert", data, from_charset, to_charset)


def compress_string(text: str, charset: str = "utf-8") -> bytes:
    """The text in charset, compressed to .Z."""
    return _one("compress_string", text, charset)


def decompress_string(data, charset: str = "utf-8") -> str:
    """The text held, in charset, by .Z or gzip data."""
    return _one("decompress_string", data, charset)


class _Stream:
    """A caller-driven library stream (qvuc_stream): pieces in, bytes out, no thread."""

    _ROOM = 1 << 18

    def __init__(self, compress: bool, maxbits: int = 16):
        self._lock = threading.RLock()
        self._s = None
        self._s = _stream_new[True](maxbits) if compress else _stream_new[False]()
        if not self._s:
            if compress and not 9 <= maxbits <= 16:
                raise ValueError("maxbits must be 9 to 16, not %r" % (maxbits,))
            raise MemoryError("no memory for a QuorvanUC stream")
        self._room = ctypes.create_string_buffer(self._ROOM)
        self._done = False

    def __reduce_ex__(self, protocol):
        raise TypeError("%s holds a library stream and cannot be pickled" % type(self).__name__)

    def _run(self, data, finish, limit=-1):
        """Feeds data; returns (output, input bytes consumed, status)."""
        keep = data if isinstance(data, bytes) else bytes(data)
        buf = ctypes.c_char_p(keep)
        base = ctypes.cast(buf, ctypes.c_void_p).value or 0
        parts, at = [], 0
        consumed, produced = ctypes.c_size_t(), ctypes.c_size_t()
        total = 0
        while True:
            room = self._ROOM if limit < 0 else min(self._ROOM, limit - total)
            st = _stream_process(self._s, base + at if keep else None, len(keep) - at,
                                 ctypes.byref(consumed), self._room, room,
                                 ctypes.byref(produced), 1 if finish else 0)
            at += consumed.value
            if produced.value:
                parts.append(ctypes.string_at(self._room, produced.value))
                total += produced.value
            if st < 0:
                log = _take_text(_stream_log(self._s))
                raise _error(_stream_code(self._s), _take_text(_stream_line(self._s)), log)
            if st == 0:
                self._done = True
                return b"".join(parts), at, st
            if st == 1 and not finish:
                return b"".join(parts), at, st
            if limit >= 0 and total >= limit:
                return b"".join(parts), at, st

    @_locked
    def close(self):
        """Frees the library stream."""
        if self._s:
            _stream_free(self._s)
            self._s = None

    def __del__(self):
        self.close()


class Compressor(_Stream):
    """Incremental .Z compression, as zlib.compressobj and bz2.BZ2Compressor: compress() pieces,
    then flush() once. The bytes are those compress(data, maxbits) gives for all of them."""

    def __init__(self, maxbits: int = 16):
        super().__init__(True, maxbits)

    @_locked
    def compress(self, data) -> bytes:
        """Compresses a bytes-like piece; returns what is ready (often nothing yet)."""
        if self._done or not self._s:
            raise ValueError("compress() after flush()")
        out, _, _ = self._run(_bytes_like(data), False)
        return out

    @_locked
    def flush(self) -> bytes:
        """The rest of the stream; the object is finished afterwards."""
        if self._done or not self._s:
            raise ValueError("flush() called twice")
        out, _, _ = self._run(b"", True)
        self.close()
        return out


class Decompressor(_Stream):
    """Incremental decompression of .Z or gzip data, in the shape of bz2.BZ2Decompressor.

    A gzip member ends by itself, as in zlib: eof becomes True once the trailer of a member
    that ends the data given so far is read (members that follow in the same data are read on),
    and bytes after it that begin no member are unused_data. .Z data has no end marker: that
    stream ends when flush() says the input is over (eof is then True). decompress(data,
    max_length) returns at most max_length bytes when that is not -1, keeping the input it has
    not used; needs_input tells whether it wants more."""

    def __init__(self):
        super().__init__(False)
        self.eof = False
        self.unused_data = b""
        self._held = b""
        self.needs_input = True

    @_locked
    def decompress(self, data, max_length: int = -1) -> bytes:
        """Bytes out of a bytes-like piece of .Z or gzip data (and of what was held back)."""
        if self.eof or not self._s:
            raise EOFError("already at the end of the stream")
        data = self._held + _bytes_like(data)
        out, used, st = self._run(data, False, max_length)
        if st == 0:
            # The end of a gzip member: what follows is not ours.
            self.eof = True
            self.unused_data = data[used:]
            self._held = b""
            self.needs_input = False
            self.close()
            return out
        self._held = data[used:]
        self.needs_input = st == 1 and not self._held
        return out

    @_locked
    def flush(self) -> bytes:
        """The input is over: what is left, and eof becomes True."""
        if self.eof or not self._s:
            return b""
        out, _, _ = self._run(self._held, True)
        self._held = b""
        self.eof = True
        self.needs_input = False
        self.close()
        return out


class _Reader:
    """The library's seekable reader over a path, or over a seekable binary file object from
    its position `start` on (the library calls back into it for the compressed bytes)."""

    def __init__(self, path=None, fp=None, start=0):
        self._lock = threading.RLock()
        self._r = None
        self._fp, self._start, self._exc = fp, start, None
        code = ctypes.c_int(0)
        if path is not None:
            self._r = _reader_open(_path(path), ctypes.byref(code))
        else:
            self._cb = (_READ(self._read_cb), _SEEK(self._seek_cb))
            self._r = _reader_open_callbacks(self._cb[0], self._cb[1], None, ctypes.byref(code))
        if not self._r:
            raise _error(code.value, "", "")

    def _read_cb(self, ctx, buf, size):
        try:
            data = self._fp.read(size)
            if not isinstance(data, (bytes, bytearray)):
                raise TypeError("the file object gave %r, not bytes" % type(data).__name__)
            ctypes.memmove(buf, data, len(data))
            return len(data)
        except BaseException as e:  # noqa: B902 - raised again by the read that called
            self._exc = self._exc or e
            return -1

    def _seek_cb(self, ctx, offset, whence):
        try:
            if whence == io.SEEK_END:
                return self._fp.seek(0, io.SEEK_END) - self._start
            return self._fp.seek(self._start + offset) - self._start
        except BaseException as e:  # noqa: B902 - raised again by the read that called
            self._exc = self._exc or e
            return -1

    def _fail(self):
        exc, self._exc = self._exc, None
        if exc is not None:
            raise exc
        p = _reader_line(self._r)
        line = ctypes.string_at(p).decode("utf-8", "replace") if p else ""
        _free_bytes(p)
        raise _error(_reader_code(self._r), line, "")

    @_locked
    def read(self, n):
        if _new_bytes is not None:
            out = _new_bytes(None, n)
            got = _reader_read(self._r, _bytes_at(out), n)
        else:
            buf = ctypes.create_string_buffer(n)
            got = _reader_read(self._r, buf, n)
            out = buf.raw
        if got < 0:
            self._fail()
        return out if got == n else out[:got]

    @_locked
    def seek(self, offset, whence=io.SEEK_SET):
        pos = _reader_seek(self._r, offset, whence)
        if pos < 0:
            self._fail()
        return pos

    @_locked
    def call(self, f, *args):
        if not f(self._r, *args):
            self._fail()

    @_locked
    def close(self):
        if self._r:
            _reader_close(self._r)
            self._r = None


class ZFile(io.BufferedIOBase):
    """A .Z file as a binary file object, as gzip.GzipFile is for gzip: reading uncompresses
    (.Z or gzip) as it goes, writing compresses what is written. filename is a path (str, bytes
    or PathLike) or a binary file object (fileobj). No thread, and memory stays small whatever
    the size. A named file or a seekable file object is read through the library's seekable
    reader: a .Z seeks anywhere through checkpoints taken as it decodes (save_index() and
    load_index() keep them for later), gzip by starting again; a file object that cannot seek
    is read as a stream, forward only. A writer is finished by close(), by the with block,
    when it is collected, or at interpreter exit."""

    _PIECE = 1 << 18

    def __init__(self, filename=None, mode: Optional[str] = None, *, maxbits: int = 16,
                 fileobj=None) -> None:
        self._lock = threading.RLock()
        super().__init__()
        if mode is None:
            # As gzip: a file object's own mode says which way, else reading.
            given = getattr(fileobj, "mode", "rb") if fileobj is not None else "rb"
            mode = "wb" if isinstance(given, str) and any(c in given for c in "wax+") else "rb"
        plain = mode.replace("b", "")
        if plain.startswith("a"):
            raise ValueError("invalid mode: %r (a .Z file is one stream, with no members to "
                             "append: write a new one with 'w')" % (mode,))
        if plain not in ("r", "w", "x") or mode.count("b") > 1:
            raise ValueError("invalid mode: %r" % (mode,))
        self.mode = "rb" if plain == "r" else "wb"
        self._own = False
        source = fileobj if fileobj is not None else filename
        if isinstance(source, (str, bytes, os.PathLike)):
            self._fp = io.open(source, plain + "b")
            self._own = True
            self.name = os.fspath(source)
        elif source is not None and hasattr(source, "read" if plain == "r" else "write"):
            self._fp = source
            self.name = getattr(source, "name", "")
        else:
            raise TypeError("filename must be a path or a binary file object, not %r"
                            % type(source).__name__)
        self._pos = 0
        try:
            if self.mode == "rb":
                self._reader = None
                if self._own:
                    self._reader = _Reader(path=self.name)
                elif self._fp.seekable():
                    self._reader = _Reader(fp=self._fp, start=self._fp.tell())
                self._begin_reading()
            else:
                self._comp = Compressor(maxbits)
                _open_writers.add(self)
        except BaseException:
            if self._own:
                self._fp.close()
            raise

    def __reduce_ex__(self, protocol):
        raise TypeError("a ZFile holds a library stream and cannot be pickled")

    # Reading.

    def _begin_reading(self):
        self._dec = None if self._reader else Decompressor()
        self._buf = b""  # decoded, not yet given from _at on
        self._at = 0
        self._ended = False

    def _decoded(self):
        """The next piece of decoded bytes, b"" at the end."""
        if self._reader:
            out = self._reader.read(self._PIECE)
            self._ended = not out
            return out
        while True:
            chunk = self._fp.read(self._PIECE)
            if not isinstance(chunk, (bytes, bytearray)):
                raise TypeError("the file object gave %r, not bytes" % type(chunk).__name__)
            if not chunk:
                self._ended = True
                return self._dec.flush()
            out = self._dec.decompress(chunk)
            while self._dec.eof:
                # A member ended: another may follow, as gzip.open reads them all; bytes that
                # begin none end the data.
                rest = self._dec.unused_data
                while len(rest) < 2:
                    more = self._fp.read(self._PIECE)
                    if not more:
                        break
                    rest += more
                if rest[:2] not in (b"\x1f\x8b", b"\x1f\x9d"):
                    self._ended = True
                    return out
                self._dec = Decompressor()
                out += self._dec.decompress(rest)
            if out:
                return out

    def _fill(self, want):
        """Decodes until want bytes are held (or the data ends)."""
        while len(self._buf) - self._at < want and not self._ended:
            out = self._decoded()
            if not out:
                continue
            # Most reads use up what is held first: then the new piece is taken as it is.
            self._buf = out if self._at == len(self._buf) else self._buf[self._at:] + out
            self._at = 0

    def _take(self, n):
        if self._at == 0 and n >= len(self._buf):
            out, self._buf = self._buf, b""
        else:
            out = self._buf[self._at:self._at + n]
            self._at += len(out)
        self._pos += len(out)
        return out

    def _reading(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self.mode != "rb":
            raise io.UnsupportedOperation("not open for reading")

    def readable(self) -> bool:
        return not self.closed and self.mode == "rb"

    @_locked
    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to size bytes (all that is left when size is negative or None)."""
        self._reading()
        if size is None or size < 0:
            parts = [self._take(len(self._buf) - self._at)]
            while not self._ended:
                self._fill(1)
                parts.append(self._take(len(self._buf) - self._at))
            return b"".join(parts)
        if self._reader and self._at == len(self._buf) and size >= self._PIECE // 4:
            # Nothing held and a large read: straight from the reader, one copy.
            out = self._reader.read(size) if size else b""
            self._pos += len(out)
            return out
        self._fill(size)
        return self._take(size)

    @_locked
    def read1(self, size: Optional[int] = -1) -> bytes:
        """What is held, or one piece's worth: at most size bytes."""
        self._reading()
        if len(self._buf) == self._at:
            self._fill(1)
        held = len(self._buf) - self._at
        return self._take(held if size is None or size < 0 else min(size, held))

    def readinto(self, b: Union[bytearray, memoryview]) -> int:
        data = self.read(len(memoryview(b).cast("B")))
        memoryview(b).cast("B")[:len(data)] = data
        return len(data)

    def readinto1(self, b: Union[bytearray, memoryview]) -> int:
        data = self.read1(len(memoryview(b).cast("B")))
        memoryview(b).cast("B")[:len(data)] = data
        return len(data)

    @_locked
    def peek(self, size: int = 1) -> bytes:
        """The bytes next (at least one unless at the end), without taking them."""
        self._reading()
        self._fill(max(size, 1))
        return bytes(self._buf[self._at:])

    @_locked
    def readline(self, size: Optional[int] = -1) -> bytes:
        self._reading()
        limit = None if size is None or size < 0 else size
        while True:
            nl = self._buf.find(b"\n", self._at)
            have = len(self._buf) - self._at
            if nl >= 0 and (limit is None or nl - self._at < limit):
                return self._take(nl - self._at + 1)
            if (limit is not None and have >= limit) or self._ended:
                return self._take(have if limit is None else min(have, limit))
            self._fill(have + self._PIECE)

    def seekable(self) -> bool:
        # A writer seeks forward (with zeros), as GzipFile's does; TextIOWrapper writes a BOM
        # only to a stream that says it is seekable.
        return not self.closed and (self.mode == "wb" or self._fp.seekable())

    @_locked
    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves the uncompressed position: anywhere when reading (a negative position is the
        start, as in gzip), only forward when writing (zeros up to it, as gzip writes)."""
        if not self.closed and self.mode == "wb":
            if whence == io.SEEK_CUR:
                offset += self._pos
            elif whence != io.SEEK_SET:
                raise ValueError("seek from the end is not supported when writing")
            if offset < self._pos:
                raise OSError("negative seek in write mode")
            while self._pos < offset:
                self.write(bytes(min(offset - self._pos, 1 << 20)))
            return self._pos
        self._reading()
        if self._reader:
            if whence == io.SEEK_CUR:
                offset, whence = offset + self._pos, io.SEEK_SET
            elif whence not in (io.SEEK_SET, io.SEEK_END):
                raise ValueError("invalid whence: %r" % (whence,))
            if whence == io.SEEK_END:
                offset += self._reader.seek(0, io.SEEK_END)
            offset = max(offset, 0)
            held = len(self._buf) - self._at
            if self._pos <= offset <= self._pos + held:
                # Within what is held: no call.
                self._at += offset - self._pos
            else:
                self._reader.seek(offset)
                self._buf, self._at, self._ended = b"", 0, False
            self._pos = offset
            return self._pos
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            self.read()
            offset += self._pos
        elif whence != io.SEEK_SET:
            raise ValueError("invalid whence: %r" % (whence,))
        offset = max(offset, 0)
        if offset < self._pos:
            # Back: the stream starts again from its first byte.
            if not self._fp.seekable():
                raise io.UnsupportedOperation("the file object cannot go back")
            self._fp.seek(self._start)
            self._dec.close()
            self._begin_reading()
            self._pos = 0
        while self._pos < offset:
            if not self.read(min(offset - self._pos, 1 << 22)):
                break
        return self._pos

    @_locked
    def tell(self) -> int:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        return self._pos

    def _indexed(self):
        self._reading()
        if not self._reader:
            raise io.UnsupportedOperation("the file object cannot seek: it has no index")
        return self._reader

    @_locked
    def build_index(self) -> None:
        """Decodes to the end once, taking every checkpoint, so later seeks are quick."""
        self._indexed().call(_reader_build_index)

    @_locked
    def save_index(self, path) -> None:
        """Writes the checkpoints taken so far to path, for load_index() by a later reader."""
        self._indexed().call(_reader_save_index, _path(path))

    @_locked
    def load_index(self, path) -> None:
        """Takes the checkpoints saved by save_index() for this same file (QuorvanError when
        the index is damaged or of another file)."""
        self._indexed().call(_reader_load_index, _path(path))

    # Writing.

    def writable(self) -> bool:
        return not self.closed and self.mode == "wb"

    @_locked
    def write(self, b: Union[bytes, bytearray, memoryview]) -> int:
        """Compresses a bytes-like object; returns its length."""
        if self.closed:
            raise ValueError("write to closed file")
        if self.mode != "wb":
            raise io.UnsupportedOperation("not open for writing")
        data = _bytes_like(b)
        out = self._comp.compress(data)
        if out:
            self._fp.write(out)
        self._pos += len(data)
        return len(data)

    @_locked
    def flush(self) -> None:
        """Pushes the file object's own buffer out (a .Z stream has no flush point of its own)."""
        if self.closed:
            raise ValueError("I/O operation on closed file")
        if self.mode == "wb" and not self._fp.closed:
            self._fp.flush()

    def fileno(self) -> int:
        return self._fp.fileno()

    @_locked
    def close(self) -> None:
        """Finishes a written stream, and closes the file when it was opened by name."""
        if self.closed:
            return
        try:
            if self.mode == "wb":
                _open_writers.discard(self)
                rest = self._comp.flush()
                if rest:
                    self._fp.write(rest)
                self._fp.flush()
            elif self._reader:
                self._reader.close()
            else:
                self._dec.close()
        finally:
            try:
                if self._own:
                    self._fp.close()
            finally:
                super().close()


# Writers still open when the interpreter exits are finished then: their data is not lost.
_open_writers = weakref.WeakSet()


@atexit.register
def _finish_writers():
    for f in list(_open_writers):
        try:
            f.close()
        except Exception:  # noqa: B902 - nothing to report to at exit
            pass


def _fsspec_open(infile, mode="rb", **kwargs):
    return ZFile(fileobj=infile, mode=mode)


def register_fsspec(force: bool = False) -> None:
    """Registers the "Z" compression with fsspec, so fsspec.open("x.csv.Z",
    compression="infer") (and pandas and Dask through it) read .Z files. An installed wheel
    does it in every process by itself, whatever the import order (its .pth file watches for
    fsspec), and importing quorvanuc does it in this one; call this to register again, or where
    neither can."""
    import fsspec.compression

    if "Z" in fsspec.compression.compr and not force:
        return
    # fsspec looks the suffix up in lower case.
    fsspec.compression.register_compression("Z", _fsspec_open, ["Z", "z"], force=True)


def open(file: Union[str, bytes, "os.PathLike[str]", "io.BufferedIOBase"], mode: str = "rb", *,
         maxbits: int = 16, encoding: Optional[str] = None, errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union["ZFile", io.TextIOWrapper]:
    """A .Z file as a file object, as gzip.open has it. file is a path (str, bytes, PathLike)
    or a binary file object; mode "r", "rb", "w", "wb", "x", "xb" gives a binary ZFile, "rt",
    "wt", "xt" text through io.TextIOWrapper with encoding, errors and newline. Reading takes
    .Z or gzip data."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError("invalid mode: %r" % (mode,))
        binary = ZFile(file, mode.replace("t", ""), maxbits=maxbits)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    if encoding is not None or errors is not None or newline is not None:
        raise ValueError("encoding, errors and newline are for text modes")
    return ZFile(file, mode, maxbits=maxbits)


if "fsspec" in sys.modules:
    register_fsspec()
else:
    # fsspec imported later registers "Z" too.
    try:
        import _quorvanuc_fsspec  # noqa: F401 - installs itself
    except ImportError:
        pass
