"""Session, one library handle and every operation on it, and the one-shot functions over a
Session of their own."""

from __future__ import annotations

import ctypes
import io
import mmap
import os
import threading

from ._errors import _error
from ._native import (_P, _PROGRESS, _READ, _WRITE, _bytes_like, _compress_string, _convert,
                      _drop_ref, _error_code, _error_line, _file, _free, _last_errno, _locked,
                      _logs, _mem, _new, _path, _raw_bytes_at, _raw_new_bytes, _resize_bytes,
                      _segments, _set_maxbits, _set_progress, _set_same_owner, _set_segments,
                      _set_threads, _set_verbose, _stream, _stream_free, _stream_new,
                      _stream_process, _take_bytes, _take_text, _uncompress_string, _untarz)


class Session:
    """One library handle: the component's log of the last call (.log, .log_xml), verbose
    logging, the progress callback, the code width, and every operation on them. segments
    (True: 4 MiB, or a size of 1 MiB to 1 GiB) makes its compress calls cut the input into
    segments compressed on threads (None: every core) at once: one stream that compress -d
    reads, whose bytes do not depend on the threads."""

    def __init__(self, verbose: bool = False, maxbits: int = 16, segments=None,
                 threads=None):
        size, count = _segments(segments, threads)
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
        if size:
            _set_segments(self._h, size)
            _set_threads(self._h, count)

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


def compress(data, maxbits: int = 16, segments=None, threads=None) -> bytes:
    """The .Z form of bytes-like data (or of what a binary file object holds), with codes of
    at most maxbits bits (9 to 16, as compress -b). segments=True (or a size of 1 MiB
    to 1 GiB) compresses in 4 MiB segments on threads (None: every core) at once."""
    with Session(maxbits=maxbits, segments=segments, threads=threads) as c:
        return c.compress(data)


# Inputs from this size on are decoded straight into the bytes object returned.
_DIRECT_FROM = 1 << 20
_LARGE_PAGE = 2 << 20


def _advise_large_pages(address, size):
    """Asks for large pages over the whole 2 MiB pages of a big block about to be filled, as
    the library does for its own: 64 MiB then costs 32 page faults rather than 16,384 (a 64 MiB
    decode: 0.030 s against 0.055)."""
    if size < 4 * _LARGE_PAGE or _madvise is None:
        return
    lo = (address + _LARGE_PAGE - 1) & ~(_LARGE_PAGE - 1)
    hi = (address + size) & ~(_LARGE_PAGE - 1)
    if hi > lo:
        _madvise(lo, hi - lo, mmap.MADV_HUGEPAGE)


try:
    _madvise = ctypes.CDLL(None, use_errno=True).madvise
    _madvise.restype = ctypes.c_int
    _madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    mmap.MADV_HUGEPAGE
except (AttributeError, OSError):  # no madvise, or no large pages, here
    _madvise = None


# Linux 5.14's number where the mmap module does not name it; older kernels refuse it (EINVAL),
# and the decoder then faults its pages in itself.
_POPULATE_WRITE = getattr(mmap, "MADV_POPULATE_WRITE", 23)
# The output is decoded 2 MiB at a time, and its pages are faulted in 2 MiB at a time up to 4 MiB
# past what has been decoded: a bounded overshoot (the block is cut to size at the end), and far
# enough ahead that the decoder never meets a page not yet there.
_DECODE_PIECE = 2 << 20
_FAULT_PIECE = 2 << 20
_FAULT_AHEAD = 4 << 20
# From 16 MiB of room, on a machine with a core to spare.
_PREFAULT_FROM = 16 << 20
try:
    _CORES = len(os.sched_getaffinity(0))
except AttributeError:
    _CORES = os.cpu_count() or 1
_PREFAULT_THREADS = min(2, _CORES - 1)


class _Prefault:
    """Faults in the pages of a fresh output block on helper threads, ahead of the decoder, so
    that it writes into memory the kernel has already handed over. Faulting in is the larger
    part of a cold 64 MiB decode here (0.03 to 0.13 s of large pages after a pause, against
    0.02 s for the decode) and spreads over cores; the decoder runs on one. madvise, called
    through ctypes, runs without the interpreter lock."""

    def __init__(self, base, size, start, workers):
        self._base, self._size = base, size
        self._limit = self._next = start
        self._stop = False
        self._cv = threading.Condition()
        self._threads = [threading.Thread(target=self._run, daemon=True) for _ in range(workers)]
        for t in self._threads:
            t.start()

    def advance(self, done):
        with self._cv:
            self._limit = min(self._size, done + _FAULT_AHEAD)
            self._cv.notify_all()

    def _run(self):
        while True:
            with self._cv:
                while not self._stop and self._next >= self._limit:
                    self._cv.wait()
                if self._stop:
                    return
                at = self._next
                self._next += _FAULT_PIECE
            lo = (self._base + at) & ~(mmap.PAGESIZE - 1)
            hi = self._base + min(at + _FAULT_PIECE, self._size)
            if _madvise(lo, hi - lo, _POPULATE_WRITE):
                with self._cv:  # not on this kernel: the decoder faults its pages in itself
                    self._stop = True
                    return

    def close(self):
        with self._cv:
            self._stop = True
            self._cv.notify_all()
        for t in self._threads:
            t.join()


def _decode_direct(data):
    """The decoded bytes of .Z or gzip data, made by a library stream straight into the bytes
    object that is returned, grown and finally cut to size in place: the output is never held
    twice, and half as much fresh memory is faulted in. None when the data does not decode (the
    caller then runs the memory operation, whose failure and log are the call's)."""
    n = len(data)
    cap = 4 * n
    if data[:2] == b"\x1f\x8b" and n >= 18:
        # A gzip member's trailer gives its size (modulo 4 GiB): exact for one member.
        size = int.from_bytes(data[-4:], "little")
        if 0 < size <= 1032 * n:
            cap = size
    cap = max(cap, 1 << 16)
    out = ctypes.c_void_p(_raw_new_bytes(None, cap))
    prefault = None
    s = _stream_new[False]()
    try:
        if not s:
            raise MemoryError("no memory for a QuorvanUC stream")
        _advise_large_pages(_raw_bytes_at(out), cap)
        base = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
        consumed, produced = ctypes.c_size_t(), ctypes.c_size_t()
        at = total = 0
        while True:
            if prefault is None and cap - total >= _PREFAULT_FROM and _PREFAULT_THREADS > 0 \
                    and _madvise is not None:
                prefault = _Prefault(_raw_bytes_at(out), cap, total, _PREFAULT_THREADS)
            room = cap - total
            if prefault is not None:
                prefault.advance(total)
                room = min(room, _DECODE_PIECE)
            st = _stream_process(s, base + at, n - at, ctypes.byref(consumed),
                                 _raw_bytes_at(out) + total, room,
                                 ctypes.byref(produced), 1)
            at += consumed.value
            total += produced.value
            if st == 0:
                break
            if st < 0:
                return None
            if total == cap:
                if prefault is not None:  # the block may move
                    prefault.close()
                    prefault = None
                cap *= 2
                _resize_bytes(ctypes.byref(out), cap)
        if prefault is not None:
            prefault.close()
            prefault = None
        if total != cap:
            _resize_bytes(ctypes.byref(out), total)
        return ctypes.cast(out, ctypes.py_object).value
    finally:
        if prefault is not None:
            prefault.close()
        # A failed resize has already let the object go (and raised MemoryError).
        if out.value:
            _drop_ref(out)
        if s:
            _stream_free(s)


def decompress(data: bytes | bytearray | memoryview | io.BufferedIOBase) -> bytes:
    """.Z or gzip data (bytes, or a binary file object) back."""
    if _resize_bytes is not None and not hasattr(data, "read"):
        data = _bytes_like(data)
        if len(data) >= _DIRECT_FROM:
            out = _decode_direct(data)
            if out is not None:
                return out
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
