"""QuorvanUC for Python: Unix compress (.Z) data compressed and uncompressed (gzip read too),
.tar.Z archives extracted, text converted between charsets. A ctypes layer over the C
interface (quorvanuc.h): no compiler is needed, the work happens in the library.

    import quorvanuc
    z = quorvanuc.compress(b"data" * 1000)
    assert quorvanuc.decompress(z) == b"data" * 1000
    with quorvanuc.open("big.Z", "rb") as f:   # read in pieces, never all in memory
        for chunk in iter(lambda: f.read(65536), b""):
            ...

Failures raise QuorvanError, whose message (and .log) is the call's log.

The library is looked up in $QVUC_LIBRARY, then the source tree's build/ (when run from it),
then the system's library path. Functions are safe to call from several threads: each call
uses a handle of its own (a Compressor's calls are serialised by its handle).
"""

import atexit
import ctypes
import ctypes.util
import io
import os
import queue
import threading
import weakref

__all__ = ["QuorvanError", "Compressor", "compress", "decompress", "open", "untarz", "convert",
           "compress_string", "decompress_string", "version"]


class QuorvanError(Exception):
    """A failed call; .log is its log as text."""

    def __init__(self, log):
        super().__init__(log)
        self.log = log


def _load():
    names = []
    if os.environ.get("QVUC_LIBRARY"):
        names.append(os.environ["QVUC_LIBRARY"])
    here = os.path.dirname(os.path.abspath(__file__))
    names.append(os.path.join(here, "..", "..", "build", "libquorvanuc.so.1"))
    found = ctypes.util.find_library("quorvanuc")
    if found:
        names.append(found)
    names.append("libquorvanuc.so.1")
    errors = []
    for name in names:
        try:
            return ctypes.CDLL(name)
        except OSError as e:
            errors.append(str(e))
    raise ImportError("the QuorvanUC library was not found: " + "; ".join(errors))


_lib = _load()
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
_convert = _sig("qvuc_convert", ctypes.c_int, _H, ctypes.c_char_p, ctypes.c_size_t,
                ctypes.c_char_p, ctypes.c_char_p, *_OUT)
_logs = {k: _sig("qvuc_last_error_" + k, ctypes.c_void_p, _H) for k in ("text", "xml", "html")}
_set_verbose = _sig("qvuc_set_verbose_logging", None, _H, ctypes.c_int)
_set_progress = _sig("qvuc_set_progress", None, _H, _PROGRESS, ctypes.c_void_p)


def version():
    """The component's version text."""
    return _version().decode()


def _path(p):
    return os.fsencode(p)


def _take_bytes(p, n):
    # Copied through a ctypes array of the exact size: string_at takes its size as a C int and
    # fails on 2 GiB and more. A copy that does not fit in memory raises MemoryError.
    try:
        if not p or not n.value:
            return b""
        return bytes(memoryview((ctypes.c_ubyte * n.value).from_address(ctypes.addressof(p.contents))))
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


class Compressor:
    """One handle: its settings, and the log of its last call."""

    def __init__(self, verbose=False):
        self._h = _new()
        if not self._h:
            raise MemoryError("no memory for a QuorvanUC handle")
        if verbose:
            _set_verbose(self._h, 1)
        self._progress = None

    def close(self):
        if self._h:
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
        raise TypeError("a Compressor holds a library handle and cannot be pickled or copied")

    def __copy__(self):
        raise TypeError("a Compressor holds a library handle and cannot be copied")

    def __deepcopy__(self, memo):
        raise TypeError("a Compressor holds a library handle and cannot be copied")

    @property
    def log(self):
        """The last call's log, as text."""
        return _take_text(_logs["text"](self._h))

    @property
    def log_xml(self):
        return _take_text(_logs["xml"](self._h))

    def set_progress(self, fn):
        """fn(percent) for the file and archive operations; a true result stops them."""
        self._progress = _PROGRESS(lambda ctx, pct: 1 if fn(pct) else 0) if fn else None
        _set_progress(self._h, self._progress if fn else _PROGRESS(), None)

    def _check(self, ok):
        if not ok:
            raise QuorvanError(self.log)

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

    def compress(self, data):
        """bytes, or a binary file object read to its end; returns the .Z bytes."""
        return self._run("qvuc_compress_memory", data)

    def decompress(self, data):
        """.Z or gzip bytes, or a binary file object read to its end."""
        return self._run("qvuc_uncompress_memory", data)

    def compress_file(self, src, dst):
        self._check(_file["qvuc_compress_file"](self._h, _path(src), _path(dst)))

    def decompress_file(self, src, dst):
        self._check(_file["qvuc_uncompress_file"](self._h, _path(src), _path(dst)))

    def untarz(self, archive, root=".", no_absolute=True):
        """Extracts a .tar.Z archive under root (entries never leave it)."""
        self._check(_untarz(self._h, _path(archive), _path(root), 1 if no_absolute else 0))

    def convert(self, data, from_charset, to_charset):
        data = _bytes_like(data)
        out, n = _P(), ctypes.c_size_t()
        ok = _convert(self._h, data, len(data), from_charset.encode(), to_charset.encode(),
                      ctypes.byref(out), ctypes.byref(n))
        result = _take_bytes(out, n)
        self._check(ok)
        return result

    def compress_string(self, text, charset="utf-8"):
        out, n = _P(), ctypes.c_size_t()
        ok = _compress_string(self._h, text.encode("utf-8"), charset.encode(),
                              ctypes.byref(out), ctypes.byref(n))
        result = _take_bytes(out, n)
        self._check(ok)
        return result

    def decompress_string(self, data, charset="utf-8"):
        data = _bytes_like(data)
        text = ctypes.c_void_p()
        ok = _uncompress_string(self._h, data, len(data), charset.encode(), ctypes.byref(text))
        result = _take_text(text.value)
        self._check(ok)
        return result


def _one(method, *args, **kwargs):
    with Compressor() as c:
        return getattr(c, method)(*args, **kwargs)


def compress(data):
    """The .Z form of bytes (or of what a binary file object holds)."""
    return _one("compress", data)


def decompress(data):
    """.Z or gzip data (bytes, or a binary file object) back."""
    return _one("decompress", data)


def untarz(archive, root=".", no_absolute=True):
    return _one("untarz", archive, root, no_absolute)


def convert(data, from_charset, to_charset):
    return _one("convert", data, from_charset, to_charset)


def compress_string(text, charset="utf-8"):
    return _one("compress_string", text, charset)


def decompress_string(data, charset="utf-8"):
    return _one("decompress_string", data, charset)


class _Pump:
    """The library's side of a streamed file: it runs on a thread of its own, and the pieces pass
    through a bounded queue. The thread holds only this object, never the file object, so a
    file object nobody holds is collected and its close() finishes the stream."""

    END = object()

    def __init__(self, path, mode):
        self.mode = mode
        self.file = io.open(path, mode)
        self.queue = queue.Queue(maxsize=16)
        self.closing = False
        self.error = None
        self.compressor = Compressor()
        target = self._read if mode == "rb" else self._write
        self.thread = threading.Thread(target=target, daemon=True)
        self.thread.start()

    def _read(self):
        def put(chunk):
            if self.closing:
                raise EOFError("closed")
            self.queue.put(chunk)
        try:
            self.compressor._stream("qvuc_uncompress_stream", self.file.read, put)
        except BaseException as e:  # noqa: B902 - raised to the reader
            self.error = e
        self.queue.put(self.END)

    def _write(self):
        def get(size):
            chunk = self.queue.get()
            return b"" if chunk is self.END else chunk
        try:
            self.compressor._stream("qvuc_compress_stream", get, self.file.write)
        except BaseException as e:  # noqa: B902 - raised by close()
            self.error = e
            # Whoever still writes must not block on a full queue.
            while True:
                try:
                    if self.queue.get_nowait() is self.END:
                        break
                except queue.Empty:
                    break


class _StreamFile(io.RawIOBase):
    """A .Z file read or written in pieces; memory stays small whatever the file's size."""

    def __init__(self, path, mode):
        super().__init__()
        self._mode = mode
        self._pending = b""
        self._pump = _Pump(path, mode)

    def readable(self):
        return self._mode == "rb"

    def writable(self):
        return self._mode == "wb"

    def readinto(self, b):
        pump = self._pump
        while not self._pending:
            chunk = pump.queue.get()
            if chunk is _Pump.END:
                pump.queue.put(_Pump.END)
                if pump.error:
                    raise pump.error
                return 0
            self._pending = chunk
        n = min(len(b), len(self._pending))
        b[:n] = self._pending[:n]
        self._pending = self._pending[n:]
        return n

    def write(self, b):
        if self._pump.error:
            raise self._pump.error
        data = _bytes_like(b)
        if data:
            self._pump.queue.put(data)
        return len(data)

    def close(self):
        if self.closed:
            return
        pump = self._pump
        try:
            if self._mode == "wb":
                pump.queue.put(_Pump.END)
                pump.thread.join()
            else:
                pump.closing = True
                # Unblock the library's thread if it waits on a full queue.
                while pump.thread.is_alive():
                    try:
                        pump.queue.get(timeout=0.05)
                    except queue.Empty:
                        pass
            pump.file.close()
            pump.compressor.close()
        finally:
            super().close()
        if pump.error and self._mode == "wb":
            raise pump.error


# Writers still open when the interpreter exits are finished then: their data is not lost.
_open_writers = weakref.WeakSet()


@atexit.register
def _finish_writers():
    for f in list(_open_writers):
        try:
            f.close()
        except Exception:  # noqa: B902 - nothing to report to at exit
            pass


def open(path, mode="rb"):
    """A .Z file as a file object: "rb" uncompresses it (gzip too) as it is read, "wb" writes
    what is written to it compressed. Neither holds the whole file in memory. A writer is
    finished by close(), by the with block, when it is collected, or at interpreter exit."""
    if mode not in ("rb", "wb"):
        raise ValueError("mode must be 'rb' or 'wb'")
    if mode == "rb":
        return io.BufferedReader(_StreamFile(path, mode))
    f = io.BufferedWriter(_StreamFile(path, mode))
    _open_writers.add(f)
    return f
