/* QuorvanUC: the automation surface for a host (libquorvanuc-automation).
 *
 * The in-process server's entry points in this platform's terms, and the binary layout a C or
 * C++ host needs to call the UnixCompress object late-bound: interfaces are a pointer to a
 * table of functions whose first argument is the interface itself, as automation hosts know
 * them (QueryInterface, AddRef, Release first); results are HRESULTs (negative: failure).
 *
 * Create: qvcom_create_instance("QuorvanUC.UnixCompress", &disp) (or the CLSID's text, or any
 * of the registration's ProgIDs), or qvcom_get_class_object(&clsid, &IID_IClassFactory, &f)
 * and f->lpVtbl->CreateInstance. Call: GetIDsOfNames, then Invoke with the arguments in
 * DISPPARAMS (last argument first). Strings are BSTRs (UTF-16, length-prefixed) made and freed
 * by the helpers below; bytes are a one-dimensional SAFEARRAY of VT_UI1. Events: QueryInterface
 * for IConnectionPointContainer, FindConnectionPoint for the event interface, Advise with an
 * IDispatch of the host's own, whose Invoke receives PercentDone (DISPID 1, one VT_I4) and
 * AbortCheck (DISPID 2, one VT_BYREF|VT_I4 to set non-zero to stop the call).
 *
 * An object is used from one thread at a time. Every interface returned carries a reference
 * the caller releases.
 */
#ifndef QUORVANUC_AUTOMATION_H
#define QUORVANUC_AUTOMATION_H

#include <stddef.h>
#include <stdint.h>

#if defined(QVCOM_BUILDING)
#define QVCOM_API __attribute__((visibility("default")))
#else
#define QVCOM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t qvcom_hresult;
typedef int32_t qvcom_dispid;
typedef uint16_t qvcom_char; /* a UTF-16 code unit */
/* Points at the first character; the byte length (uint32_t) sits just before it, a zero unit
 * after the last. Null is a valid, empty string. */
typedef qvcom_char* qvcom_bstr;

#define QVCOM_S_OK ((qvcom_hresult)0)
#define QVCOM_S_FALSE ((qvcom_hresult)1)
#define QVCOM_E_NOTIMPL ((qvcom_hresult)0x80004001)
#define QVCOM_E_NOINTERFACE ((qvcom_hresult)0x80004002)
#define QVCOM_E_POINTER ((qvcom_hresult)0x80004003)
#define QVCOM_E_FAIL ((qvcom_hresult)0x80004005)
#define QVCOM_E_OUTOFMEMORY ((qvcom_hresult)0x8007000E)
#define QVCOM_E_INVALIDARG ((qvcom_hresult)0x80070057)
#define QVCOM_DISP_E_MEMBERNOTFOUND ((qvcom_hresult)0x80020003)
#define QVCOM_DISP_E_TYPEMISMATCH ((qvcom_hresult)0x80020005)
#define QVCOM_DISP_E_UNKNOWNNAME ((qvcom_hresult)0x80020006)
#define QVCOM_DISP_E_BADPARAMCOUNT ((qvcom_hresult)0x8002000E)
#define QVCOM_CLASS_E_NOAGGREGATION ((qvcom_hresult)0x80040110)
#define QVCOM_CLASS_E_CLASSNOTAVAILABLE ((qvcom_hresult)0x80040111)
#define QVCOM_REGDB_E_CLASSNOTREG ((qvcom_hresult)0x80040154)
#define QVCOM_CONNECT_E_NOCONNECTION ((qvcom_hresult)0x80040200)

typedef struct qvcom_guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} qvcom_guid;

/* Variant types (the ones the component's members speak). */
enum {
    QVCOM_VT_EMPTY = 0,
    QVCOM_VT_NULL = 1,
    QVCOM_VT_I2 = 2,
    QVCOM_VT_I4 = 3,
    QVCOM_VT_R8 = 5,
    QVCOM_VT_BSTR = 8,
    QVCOM_VT_DISPATCH = 9,
    QVCOM_VT_ERROR = 10,
    QVCOM_VT_BOOL = 11,
    QVCOM_VT_VARIANT = 12,
    QVCOM_VT_UNKNOWN = 13,
    QVCOM_VT_UI1 = 17,
    QVCOM_VT_I8 = 20,
    QVCOM_VT_INT = 22,
    QVCOM_VT_ARRAY = 0x2000,
    QVCOM_VT_BYREF = 0x4000
};
#define QVCOM_VARIANT_TRUE ((int16_t)-1)
#define QVCOM_VARIANT_FALSE ((int16_t)0)

/* Invoke's flags, and the named argument of a property put. */
#define QVCOM_DISPATCH_METHOD 1
#define QVCOM_DISPATCH_PROPERTYGET 2
#define QVCOM_DISPATCH_PROPERTYPUT 4
#define QVCOM_DISPID_PROPERTYPUT (-3)

typedef struct qvcom_safearray_bound {
    uint32_t cElements;
    int32_t lLbound;
} qvcom_safearray_bound;

typedef struct qvcom_safearray {
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;
    uint32_t cLocks;
    void* pvData;
    qvcom_safearray_bound rgsabound[1];
} qvcom_safearray;

typedef struct qvcom_variant {
    uint16_t vt;
    uint16_t reserved1, reserved2, reserved3;
    union {
        int64_t llVal;
        int32_t lVal;
        int16_t iVal;
        uint8_t bVal;
        int16_t boolVal;
        double dblVal;
        qvcom_hresult scode;
        qvcom_bstr bstrVal;
        void* punkVal;
        struct qvcom_dispatch* pdispVal;
        qvcom_safearray* parray;
        void* byref;
        int32_t* plVal;
    } u;
} qvcom_variant;

typedef struct qvcom_dispparams {
    qvcom_variant* rgvarg; /* last argument first */
    qvcom_dispid* rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
} qvcom_dispparams;

/* IUnknown: every interface starts with these three. */
typedef struct qvcom_unknown qvcom_unknown;
typedef struct qvcom_unknown_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_unknown* self, const qvcom_guid* iid, void** out);
    uint32_t (*AddRef)(qvcom_unknown* self);
    uint32_t (*Release)(qvcom_unknown* self);
} qvcom_unknown_vtbl;
struct qvcom_unknown {
    const qvcom_unknown_vtbl* lpVtbl;
};

/* IDispatch: the object's, and the one a host passes as an event sink. The object's
 * GetTypeInfoCount gives 1 and GetTypeInfo(0) the qvcom_type_info of IUnixCompress. */
typedef struct qvcom_dispatch qvcom_dispatch;
typedef struct qvcom_dispatch_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_dispatch* self, const qvcom_guid* iid, void** out);
    uint32_t (*AddRef)(qvcom_dispatch* self);
    uint32_t (*Release)(qvcom_dispatch* self);
    qvcom_hresult (*GetTypeInfoCount)(qvcom_dispatch* self, uint32_t* count);
    qvcom_hresult (*GetTypeInfo)(qvcom_dispatch* self, uint32_t index, uint32_t lcid,
                                 void** typeInfo);
    qvcom_hresult (*GetIDsOfNames)(qvcom_dispatch* self, const qvcom_guid* iid, qvcom_char** names,
                                   uint32_t count, uint32_t lcid, qvcom_dispid* ids);
    qvcom_hresult (*Invoke)(qvcom_dispatch* self, qvcom_dispid id, const qvcom_guid* iid,
                            uint32_t lcid, uint16_t flags, qvcom_dispparams* params,
                            qvcom_variant* result, void* excepInfo, uint32_t* argErr);
} qvcom_dispatch_vtbl;
struct qvcom_dispatch {
    const qvcom_dispatch_vtbl* lpVtbl;
};

/* IClassFactory. */
typedef struct qvcom_class_factory qvcom_class_factory;
typedef struct qvcom_class_factory_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_class_factory* self, const qvcom_guid* iid, void** out);
    uint32_t (*AddRef)(qvcom_class_factory* self);
    uint32_t (*Release)(qvcom_class_factory* self);
    /* outer must be null (no aggregation). */
    qvcom_hresult (*CreateInstance)(qvcom_class_factory* self, qvcom_unknown* outer,
                                    const qvcom_guid* iid, void** out);
    qvcom_hresult (*LockServer)(qvcom_class_factory* self, int32_t lock);
} qvcom_class_factory_vtbl;
struct qvcom_class_factory {
    const qvcom_class_factory_vtbl* lpVtbl;
};

/* IConnectionPointContainer and IConnectionPoint (the enumerations are not offered). */
typedef struct qvcom_connection_point qvcom_connection_point;
typedef struct qvcom_connection_point_container qvcom_connection_point_container;
typedef struct qvcom_connection_point_container_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_connection_point_container* self, const qvcom_guid* iid,
                                    void** out);
    uint32_t (*AddRef)(qvcom_connection_point_container* self);
    uint32_t (*Release)(qvcom_connection_point_container* self);
    qvcom_hresult (*EnumConnectionPoints)(qvcom_connection_point_container* self, void** out);
    qvcom_hresult (*FindConnectionPoint)(qvcom_connection_point_container* self,
                                         const qvcom_guid* events, qvcom_connection_point** out);
} qvcom_connection_point_container_vtbl;
struct qvcom_connection_point_container {
    const qvcom_connection_point_container_vtbl* lpVtbl;
};
typedef struct qvcom_connection_point_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_connection_point* self, const qvcom_guid* iid,
                                    void** out);
    uint32_t (*AddRef)(qvcom_connection_point* self);
    uint32_t (*Release)(qvcom_connection_point* self);
    qvcom_hresult (*GetConnectionInterface)(qvcom_connection_point* self, qvcom_guid* iid);
    qvcom_hresult (*GetConnectionPointContainer)(qvcom_connection_point* self,
                                                 qvcom_connection_point_container** out);
    /* sink: the host's IDispatch (as an IUnknown it answers IDispatch for). */
    qvcom_hresult (*Advise)(qvcom_connection_point* self, qvcom_unknown* sink, uint32_t* cookie);
    qvcom_hresult (*Unadvise)(qvcom_connection_point* self, uint32_t cookie);
    qvcom_hresult (*EnumConnections)(qvcom_connection_point* self, void** out);
} qvcom_connection_point_vtbl;
struct qvcom_connection_point {
    const qvcom_connection_point_vtbl* lpVtbl;
};

/* The type library: what a host shows and binds by (the library, its types, each member with
 * its dispatch id, kind, parameter names and types, and result type). Its objects live as long
 * as the library is loaded; AddRef and Release are accepted and change nothing. */
#define QVCOM_VT_VOID 24
enum { QVCOM_TKIND_DISPATCH = 4, QVCOM_TKIND_COCLASS = 5 };
#define QVCOM_TYPEFLAG_FDUAL 0x40
#define QVCOM_IMPLTYPEFLAG_FDEFAULT 0x1
#define QVCOM_IMPLTYPEFLAG_FSOURCE 0x2

typedef struct qvcom_type_attr {
    qvcom_guid guid;
    uint16_t typekind; /* QVCOM_TKIND_* */
    uint16_t cFuncs;   /* members (a property's get and put count apart) */
    uint16_t cImplTypes;
    uint16_t wTypeFlags;
    uint16_t wMajorVerNum, wMinorVerNum;
} qvcom_type_attr;

#define QVCOM_MAX_PARAMS 4
typedef struct qvcom_func_desc {
    qvcom_dispid memid;
    uint16_t invkind; /* QVCOM_DISPATCH_METHOD, _PROPERTYGET or _PROPERTYPUT */
    uint16_t cParams;
    uint16_t paramTypes[QVCOM_MAX_PARAMS]; /* QVCOM_VT_*; an out parameter has QVCOM_VT_BYREF */
    uint16_t resultType;                   /* QVCOM_VT_VOID when there is none */
} qvcom_func_desc;

typedef struct qvcom_type_lib qvcom_type_lib;
typedef struct qvcom_type_info qvcom_type_info;
typedef struct qvcom_type_info_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_type_info* self, const qvcom_guid* iid, void** out);
    uint32_t (*AddRef)(qvcom_type_info* self);
    uint32_t (*Release)(qvcom_type_info* self);
    qvcom_hresult (*GetTypeAttr)(qvcom_type_info* self, qvcom_type_attr* out);
    /* index below cFuncs. */
    qvcom_hresult (*GetFuncDesc)(qvcom_type_info* self, uint32_t index, qvcom_func_desc* out);
    /* The member's name, then its parameters' (BSTRs the caller frees); *count how many. */
    qvcom_hresult (*GetNames)(qvcom_type_info* self, qvcom_dispid memid, qvcom_bstr* names,
                              uint32_t maxNames, uint32_t* count);
    qvcom_hresult (*GetIDsOfNames)(qvcom_type_info* self, qvcom_char** names, uint32_t count,
                                   qvcom_dispid* ids);
    /* memid -1: the type itself. name and doc may be null. */
    qvcom_hresult (*GetDocumentation)(qvcom_type_info* self, qvcom_dispid memid, qvcom_bstr* name,
                                      qvcom_bstr* doc);
    /* A class's interfaces: the id and QVCOM_IMPLTYPEFLAG_* of each. */
    qvcom_hresult (*GetImplType)(qvcom_type_info* self, uint32_t index, qvcom_guid* iid,
                                 int32_t* flags);
    qvcom_hresult (*GetContainingTypeLib)(qvcom_type_info* self, qvcom_type_lib** lib,
                                          uint32_t* index);
} qvcom_type_info_vtbl;
struct qvcom_type_info {
    const qvcom_type_info_vtbl* lpVtbl;
};

typedef struct qvcom_type_lib_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_type_lib* self, const qvcom_guid* iid, void** out);
    uint32_t (*AddRef)(qvcom_type_lib* self);
    uint32_t (*Release)(qvcom_type_lib* self);
    uint32_t (*GetTypeInfoCount)(qvcom_type_lib* self);
    qvcom_hresult (*GetTypeInfo)(qvcom_type_lib* self, uint32_t index, qvcom_type_info** out);
    qvcom_hresult (*GetTypeInfoOfGuid)(qvcom_type_lib* self, const qvcom_guid* guid,
                                       qvcom_type_info** out);
    qvcom_hresult (*GetLibAttr)(qvcom_type_lib* self, qvcom_guid* libid, uint16_t* major,
                                uint16_t* minor);
    /* index -1: the library itself ("QUORVANUCLib", "Quorvan UnixCompress"). */
    qvcom_hresult (*GetDocumentation)(qvcom_type_lib* self, int32_t index, qvcom_bstr* name,
                                      qvcom_bstr* doc);
} qvcom_type_lib_vtbl;
struct qvcom_type_lib {
    const qvcom_type_lib_vtbl* lpVtbl;
};

/* IProvideClassInfo, which the object answers: the type information of its class, whose
 * default source interface is the event interface. */
typedef struct qvcom_provide_class_info qvcom_provide_class_info;
typedef struct qvcom_provide_class_info_vtbl {
    qvcom_hresult (*QueryInterface)(qvcom_provide_class_info* self, const qvcom_guid* iid,
                                    void** out);
    uint32_t (*AddRef)(qvcom_provide_class_info* self);
    uint32_t (*Release)(qvcom_provide_class_info* self);
    qvcom_hresult (*GetClassInfo)(qvcom_provide_class_info* self, qvcom_type_info** out);
} qvcom_provide_class_info_vtbl;
struct qvcom_provide_class_info {
    const qvcom_provide_class_info_vtbl* lpVtbl;
};

/* The ids hosts know, and the component's own. */
QVCOM_API extern const qvcom_guid QVCOM_IID_IUnknown;
QVCOM_API extern const qvcom_guid QVCOM_IID_IDispatch;
QVCOM_API extern const qvcom_guid QVCOM_IID_IClassFactory;
QVCOM_API extern const qvcom_guid QVCOM_IID_IConnectionPointContainer;
QVCOM_API extern const qvcom_guid QVCOM_IID_IConnectionPoint;
QVCOM_API extern const qvcom_guid QVCOM_IID_IProvideClassInfo;
QVCOM_API extern const qvcom_guid QVCOM_IID_ITypeInfo;
QVCOM_API extern const qvcom_guid QVCOM_IID_ITypeLib;
QVCOM_API extern const qvcom_guid QVCOM_CLSID_UnixCompress;
QVCOM_API extern const qvcom_guid QVCOM_IID_IUnixCompress;
QVCOM_API extern const qvcom_guid QVCOM_IID_IUnixCompressEvents;
QVCOM_API extern const qvcom_guid QVCOM_LIBID_QuorvanUC;

/* The server's entry points. The class object of a CLSID (QVCOM_CLASS_E_CLASSNOTAVAILABLE for
 * another); an object by ProgID ("QuorvanUC.UnixCompress", any case, with or without ".1") or
 * by the CLSID's text (QVCOM_REGDB_E_CLASSNOTREG for an unknown name); S_OK from
 * can_unload_now when no object, class object or server lock is alive, S_FALSE otherwise; the
 * registration data as a registration script (modulePath standing for the server's file),
 * freed with qvcom_free. */
QVCOM_API qvcom_hresult qvcom_get_class_object(const qvcom_guid* clsid, const qvcom_guid* iid,
                                               void** out);
QVCOM_API qvcom_hresult qvcom_create_instance(const char* progIdOrClsid, qvcom_dispatch** out);
QVCOM_API qvcom_hresult qvcom_can_unload_now(void);
/* The type library QUORVANUCLib (the object's GetTypeInfo gives its IUnixCompress). */
QVCOM_API qvcom_hresult qvcom_load_type_lib(qvcom_type_lib** out);
QVCOM_API char* qvcom_registration_script(const char* modulePath);
QVCOM_API void qvcom_free(void* p);

/* BSTRs, variants and byte arrays for a host. */
QVCOM_API qvcom_bstr qvcom_bstr_from_utf8(const char* text);
/* Freed with qvcom_free; a null BSTR gives "". */
QVCOM_API char* qvcom_bstr_to_utf8(qvcom_bstr s);
QVCOM_API uint32_t qvcom_bstr_len(qvcom_bstr s);
QVCOM_API void qvcom_bstr_free(qvcom_bstr s);
QVCOM_API void qvcom_variant_init(qvcom_variant* v);
/* Frees what the variant owns (a BSTR, an array, a reference) and leaves it empty. */
QVCOM_API qvcom_hresult qvcom_variant_clear(qvcom_variant* v);
/* A one-dimensional VT_UI1 array holding a copy of the bytes. */
QVCOM_API qvcom_safearray* qvcom_bytes_to_safearray(const void* data, size_t size);
/* The bytes of a one-dimensional array of VT_UI1 (or VT_I1): a pointer into it and the count. */
QVCOM_API qvcom_hresult qvcom_safearray_bytes(qvcom_safearray* sa, const void** data, size_t* size);
QVCOM_API qvcom_hresult qvcom_safearray_destroy(qvcom_safearray* sa);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANUC_AUTOMATION_H */
