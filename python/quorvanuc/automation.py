"""Late binding to the automation object, as a scripting host does it:

    from quorvanuc.automation import Dispatch
    uc = Dispatch("QuorvanUC.UnixCompress")
    z = uc.CompressMemory(b"data")          # a method: GetIDsOfNames, then Invoke
    uc.VerboseLogging = 1                   # a property put
    print(uc.Version, uc.LastErrorText)     # property gets

Arguments go as VARIANTs: bytes-like objects as a byte SAFEARRAY, str as a BSTR, bool, int,
None as VT_EMPTY; results come back the same way. Events: pass an object with PercentDone(pct)
and AbortCheck() (a true answer stops the call) as events=, or call advise(sink). The member
table behind dir() and help comes from the type library. This module loads the automation
server (libquorvanuc-automation.so.1), which the rest of the package never needs.
"""

import ctypes
import threading

from ._native import _load_library

__all__ = ["Dispatch", "AutomationError"]


class AutomationError(OSError):
    """A call the object refused: .hresult is its result code."""

    def __init__(self, hresult, what):
        super().__init__("%s failed with HRESULT 0x%08X" % (what, hresult & 0xFFFFFFFF))
        self.hresult = hresult


_lib = _load_library("libquorvanuc-automation.so.1", "QVUC_AUTOMATION_LIBRARY",
                     "automation server")

VT_EMPTY, VT_I4, VT_R8, VT_BSTR, VT_BOOL, VT_UI1, VT_I8, VT_INT = 0, 3, 5, 8, 11, 17, 20, 22
VT_ARRAY, VT_BYREF = 0x2000, 0x4000
METHOD, PROPERTYGET, PROPERTYPUT = 1, 2, 4
DISPID_PROPERTYPUT = -3
_HR = ctypes.c_int32


class GUID(ctypes.Structure):
    _fields_ = [("data1", ctypes.c_uint32), ("data2", ctypes.c_uint16),
                ("data3", ctypes.c_uint16), ("data4", ctypes.c_uint8 * 8)]


class _Value(ctypes.Union):
    _fields_ = [("llVal", ctypes.c_int64), ("lVal", ctypes.c_int32), ("boolVal", ctypes.c_int16),
                ("dblVal", ctypes.c_double), ("ptr", ctypes.c_void_p)]


class VARIANT(ctypes.Structure):
    _fields_ = [("vt", ctypes.c_uint16), ("r1", ctypes.c_uint16), ("r2", ctypes.c_uint16),
                ("r3", ctypes.c_uint16), ("u", _Value)]


class DISPPARAMS(ctypes.Structure):
    _fields_ = [("rgvarg", ctypes.POINTER(VARIANT)), ("rgdispidNamedArgs", ctypes.POINTER(ctypes.c_int32)),
                ("cArgs", ctypes.c_uint32), ("cNamedArgs", ctypes.c_uint32)]


class TYPEATTR(ctypes.Structure):
    _fields_ = [("guid", GUID), ("typekind", ctypes.c_uint16), ("cFuncs", ctypes.c_uint16),
                ("cImplTypes", ctypes.c_uint16), ("wTypeFlags", ctypes.c_uint16),
                ("major", ctypes.c_uint16), ("minor", ctypes.c_uint16)]


class FUNCDESC(ctypes.Structure):
    _fields_ = [("memid", ctypes.c_int32), ("invkind", ctypes.c_uint16), ("cParams", ctypes.c_uint16),
                ("paramTypes", ctypes.c_uint16 * 4), ("resultType", ctypes.c_uint16)]


_P = ctypes.c_void_p
_QI = ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(GUID), ctypes.POINTER(_P))
_REF = ctypes.CFUNCTYPE(ctypes.c_uint32, _P)


def _table(*fields):
    class Table(ctypes.Structure):
        _fields_ = [("QueryInterface", _QI), ("AddRef", _REF), ("Release", _REF)] + list(fields)
    return Table


_DispatchTable = _table(
    ("GetTypeInfoCount", ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(ctypes.c_uint32))),
    ("GetTypeInfo", ctypes.CFUNCTYPE(_HR, _P, ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(_P))),
    ("GetIDsOfNames", ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(GUID), ctypes.POINTER(_P),
                                       ctypes.c_uint32, ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32))),
    ("Invoke", ctypes.CFUNCTYPE(_HR, _P, ctypes.c_int32, ctypes.POINTER(GUID), ctypes.c_uint32,
                                ctypes.c_uint16, ctypes.POINTER(DISPPARAMS), ctypes.POINTER(VARIANT),
                                _P, ctypes.POINTER(ctypes.c_uint32))))
_TypeInfoTable = _table(
    ("GetTypeAttr", ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(TYPEATTR))),
    ("GetFuncDesc", ctypes.CFUNCTYPE(_HR, _P, ctypes.c_uint32, ctypes.POINTER(FUNCDESC))),
    ("GetNames", ctypes.CFUNCTYPE(_HR, _P, ctypes.c_int32, ctypes.POINTER(_P), ctypes.c_uint32,
                                  ctypes.POINTER(ctypes.c_uint32))))
_ContainerTable = _table(
    ("EnumConnectionPoints", ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(_P))),
    ("FindConnectionPoint", ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(GUID), ctypes.POINTER(_P))))
_PointTable = _table(
    ("GetConnectionInterface", ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(GUID))),
    ("GetConnectionPointContainer", ctypes.CFUNCTYPE(_HR, _P, ctypes.POINTER(_P))),
    ("Advise", ctypes.CFUNCTYPE(_HR, _P, _P, ctypes.POINTER(ctypes.c_uint32))),
    ("Unadvise", ctypes.CFUNCTYPE(_HR, _P, ctypes.c_uint32)))


def _vtbl(ptr, table):
    """The function table of the interface at ptr."""
    return ctypes.cast(ctypes.cast(ptr, ctypes.POINTER(_P))[0], ctypes.POINTER(table)).contents


def _sig(name, res, *args):
    f = getattr(_lib, name)
    f.restype = res
    f.argtypes = list(args)
    return f


_create = _sig("qvcom_create_instance", _HR, ctypes.c_char_p, ctypes.POINTER(_P))
_bstr_from = _sig("qvcom_bstr_from_utf8", _P, ctypes.c_char_p)
_bstr_to = _sig("qvcom_bstr_to_utf8", _P, _P)
_bstr_free = _sig("qvcom_bstr_free", None, _P)
_free = _sig("qvcom_free", None, _P)
_clear = _sig("qvcom_variant_clear", _HR, ctypes.POINTER(VARIANT))
_to_array = _sig("qvcom_bytes_to_safearray", _P, ctypes.c_char_p, ctypes.c_size_t)
_array_bytes = _sig("qvcom_safearray_bytes", _HR, _P, ctypes.POINTER(_P), ctypes.POINTER(ctypes.c_size_t))
_IID_NULL = GUID()
_IID_IDispatch = GUID.in_dll(_lib, "QVCOM_IID_IDispatch")
_IID_IUnknown = GUID.in_dll(_lib, "QVCOM_IID_IUnknown")
_IID_Container = GUID.in_dll(_lib, "QVCOM_IID_IConnectionPointContainer")
_IID_Events = GUID.in_dll(_lib, "QVCOM_IID_IUnixCompressEvents")


def _check(hr, what):
    if hr < 0:
        raise AutomationError(hr, what)


def _text(bstr):
    p = _bstr_to(bstr)
    try:
        return ctypes.string_at(p).decode("utf-8")
    finally:
        _free(p)


def _to_variant(value, v):
    """value into the VARIANT v (which then owns what it holds)."""
    if value is None:
        v.vt = VT_EMPTY
    elif isinstance(value, bool):
        v.vt, v.u.boolVal = VT_BOOL, -1 if value else 0
    elif isinstance(value, int):
        if -2 ** 31 <= value < 2 ** 31:
            v.vt, v.u.lVal = VT_I4, value
        else:
            v.vt, v.u.llVal = VT_I8, value
    elif isinstance(value, float):
        v.vt, v.u.dblVal = VT_R8, value
    elif isinstance(value, str):
        v.vt, v.u.ptr = VT_BSTR, _bstr_from(value.encode("utf-8"))
    else:
        data = bytes(memoryview(value))
        v.vt, v.u.ptr = VT_ARRAY | VT_UI1, _to_array(data, len(data))
        if not v.u.ptr:
            raise MemoryError("no memory for a byte array of %d bytes" % len(data))


def _from_variant(v):
    vt = v.vt
    if vt == VT_EMPTY:
        return None
    if vt in (VT_I4, VT_INT):
        return v.u.lVal
    if vt == VT_I8:
        return v.u.llVal
    if vt == VT_BOOL:
        return v.u.boolVal != 0
    if vt == VT_R8:
        return v.u.dblVal
    if vt == VT_BSTR:
        return _text(v.u.ptr)
    if vt == VT_ARRAY | VT_UI1:
        data, n = _P(), ctypes.c_size_t()
        _check(_array_bytes(v.u.ptr, ctypes.byref(data), ctypes.byref(n)), "reading a byte array")
        return ctypes.string_at(data, n.value) if n.value else b""
    raise TypeError("a result of variant type %#x" % vt)


class _Member:
    def __init__(self, name, memid):
        self.name, self.memid, self.kinds, self.params = name, memid, set(), []


def _members(disp):
    """The type library's table of IUnixCompress: name (lower case) -> _Member."""
    table = _vtbl(disp, _DispatchTable)
    info = _P()
    _check(table.GetTypeInfo(disp, 0, 0, ctypes.byref(info)), "GetTypeInfo")
    ti = _vtbl(info, _TypeInfoTable)
    attr = TYPEATTR()
    _check(ti.GetTypeAttr(info, ctypes.byref(attr)), "GetTypeAttr")
    out = {}
    for i in range(attr.cFuncs):
        f = FUNCDESC()
        _check(ti.GetFuncDesc(info, i, ctypes.byref(f)), "GetFuncDesc")
        names = (_P * 5)()
        count = ctypes.c_uint32()
        _check(ti.GetNames(info, f.memid, names, 5, ctypes.byref(count)), "GetNames")
        texts = []
        for k in range(count.value):
            texts.append(_text(names[k]))
            _bstr_free(names[k])
        m = out.setdefault(texts[0].lower(), _Member(texts[0], f.memid))
        m.kinds.add(f.invkind)
        if f.invkind == METHOD:
            m.params = texts[1:]
    return out


class _Sink:
    """A host's event object as the IDispatch the connection point calls."""

    def __init__(self, target):
        self.target = target
        self.error = None

        def qi(this, iid, out):
            if bytes(iid.contents) in (bytes(_IID_IDispatch), bytes(_IID_IUnknown), bytes(_IID_Events)):
                out[0] = this
                return 0
            out[0] = None
            return -2147467262  # E_NOINTERFACE

        def invoke(this, memid, iid, lcid, flags, params, result, excep, argerr):
            try:
                p = params.contents
                if memid == 1 and hasattr(self.target, "PercentDone"):
                    self.target.PercentDone(p.rgvarg[0].u.lVal)
                elif memid == 2 and hasattr(self.target, "AbortCheck"):
                    answer = self.target.AbortCheck()
                    ctypes.cast(p.rgvarg[0].u.ptr, ctypes.POINTER(ctypes.c_int32))[0] = 1 if answer else 0
            except BaseException as e:  # noqa: B902 - raised again by the call that fired it
                self.error = self.error or e
                if memid == 2:
                    ctypes.cast(params.contents.rgvarg[0].u.ptr, ctypes.POINTER(ctypes.c_int32))[0] = 1
            return 0

        fields = dict(_DispatchTable._fields_)
        self._funcs = _DispatchTable(
            _QI(qi), _REF(lambda this: 2), _REF(lambda this: 1),
            fields["GetTypeInfoCount"](lambda this, n: (n.__setitem__(0, 0), 0)[1]),
            fields["GetTypeInfo"](lambda this, i, lcid, out: -2147467263),  # E_NOTIMPL
            fields["GetIDsOfNames"](lambda this, iid, names, n, lcid, ids: -2147352570),
            fields["Invoke"](invoke))
        self._object = ctypes.pointer(self._funcs)  # the interface: a pointer to its table

    @property
    def pointer(self):
        return ctypes.cast(ctypes.byref(self._object), _P)


class Dispatch:
    """The object named by progid ("QuorvanUC.UnixCompress", "Quorvan.UnixCompress", their ".1"
    forms or the CLSID's text), its members reached by name."""

    def __init__(self, progid="QuorvanUC.UnixCompress", events=None):
        # The object takes one call at a time, and ctypes lets go of the GIL during one.
        object.__setattr__(self, "_lock", threading.RLock())
        d = _P()
        _check(_create(progid.encode("utf-8"), ctypes.byref(d)), "creating %r" % progid)
        object.__setattr__(self, "_d", d)
        object.__setattr__(self, "_table", _vtbl(d, _DispatchTable))
        object.__setattr__(self, "_members", _members(d))
        object.__setattr__(self, "_sinks", {})
        if events is not None:
            self.advise(events)

    def _invoke(self, member, flags, args):
        vargs = (VARIANT * max(len(args), 1))()
        # DISPPARAMS hold the last argument first.
        for i, a in enumerate(reversed(args)):
            _to_variant(a, vargs[i])
        put = ctypes.c_int32(DISPID_PROPERTYPUT)
        params = DISPPARAMS(vargs, ctypes.pointer(put) if flags == PROPERTYPUT else None,
                            len(args), 1 if flags == PROPERTYPUT else 0)
        result = VARIANT()
        try:
            with self._lock:
                hr = self._invoke_locked(member, flags, params, result)
            _check(hr, member.name)
            return _from_variant(result)
        finally:
            for i in range(len(args)):
                _clear(ctypes.byref(vargs[i]))
            _clear(ctypes.byref(result))

    def _invoke_locked(self, member, flags, params, result):
        if not self._d:
            raise ValueError("the object was closed")
        hr = self._table.Invoke(self._d, member.memid, ctypes.byref(_IID_NULL), 0, flags,
                                ctypes.byref(params), ctypes.byref(result), None, None)
        for sink in self._sinks.values():
            if sink.error is not None:
                e, sink.error = sink.error, None
                raise e
        return hr

    def _member(self, name):
        m = self._members.get(name.lower())
        if m is None:
            raise AttributeError("UnixCompress has no member %r" % name)
        return m

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        m = self._member(name)
        if METHOD not in m.kinds:
            return self._invoke(m, PROPERTYGET, [])

        def call(*args):
            return self._invoke(m, METHOD, list(args))
        call.__name__ = m.name
        call.__doc__ = "%s(%s)" % (m.name, ", ".join(m.params))
        return call

    def __setattr__(self, name, value):
        m = self._member(name)
        if PROPERTYPUT not in m.kinds:
            raise AttributeError("%s cannot be set" % m.name)
        self._invoke(m, PROPERTYPUT, [value])

    def __dir__(self):
        return sorted(m.name for m in self._members.values()) + ["advise", "unadvise", "close"]

    def _point(self):
        """The connection point of the event interface (one reference, the caller's)."""
        container = _P()
        _check(self._table.QueryInterface(self._d, ctypes.byref(_IID_Container), ctypes.byref(container)),
               "IConnectionPointContainer")
        ct = _vtbl(container, _ContainerTable)
        point = _P()
        try:
            _check(ct.FindConnectionPoint(container, ctypes.byref(_IID_Events), ctypes.byref(point)),
                   "FindConnectionPoint")
        finally:
            ct.Release(container)
        return point, _vtbl(point, _PointTable)

    def advise(self, target):
        """Sends the events to target's PercentDone(pct) and AbortCheck(); returns a cookie."""
        point, pt = self._point()
        sink = _Sink(target)
        cookie = ctypes.c_uint32()
        try:
            _check(pt.Advise(point, sink.pointer, ctypes.byref(cookie)), "Advise")
        finally:
            pt.Release(point)
        self._sinks[cookie.value] = sink
        return cookie.value

    def unadvise(self, cookie):
        point, pt = self._point()
        try:
            _check(pt.Unadvise(point, cookie), "Unadvise")
        finally:
            pt.Release(point)
        self._sinks.pop(cookie, None)

    def close(self):
        """Gives the object back (its sinks unadvised first)."""
        with self._lock:
            if self._d:
                for cookie in list(self._sinks):
                    self.unadvise(cookie)
                self._table.Release(self._d)
                object.__setattr__(self, "_d", _P())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # noqa: B902 - nothing to report to from a finaliser
            pass
