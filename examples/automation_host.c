/* A small automation host in C: creates "QuorvanUC.UnixCompress" by ProgID and through its class
 * object, calls members by name (a property, a round trip of bytes, a file compressed with
 * progress events to a sink of its own), and checks that the server can unload at the end.
 * Usage: automation_host FILE (writes FILE.Z). Prints "host: ok" when every step went well. */
#include <quorvanuc/automation.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Drives the component through its Automation interfaces as an outside program would, with members
   looked up by name and arguments passed as variants. Steps run in sequence on one object:
   creation, a property, a memory round trip, then a file compressed while a sink on the stack
   counts events. Failed checks are counted here and most steps go on regardless, so one run can
   report several faults. References are released along the way, because the last checks depend on
   the object count reaching zero. */
static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "host: %s failed\n", what);
        ++failures;
    }
}

/* A member's id by name. */
static qvcom_dispid idOf(qvcom_dispatch* d, const char* name) {
    /* The name is a BSTR allocated for this lookup, so it is freed before returning on success and
       failure alike. */
    qvcom_bstr n = qvcom_bstr_from_utf8(name);
    qvcom_dispid id = -1;
    qvcom_hresult h = d->lpVtbl->GetIDsOfNames(d, &QVCOM_IID_IUnknown, &n, 1, 0, &id);
    qvcom_bstr_free(n);
    return h == QVCOM_S_OK ? id : -1;
}

/* Calls name with args (last first, as DISPPARAMS holds them). */
static qvcom_hresult call(qvcom_dispatch* d, const char* name, uint16_t flags, qvcom_variant* args,
                          uint32_t count, qvcom_variant* result) {
    qvcom_dispparams p = {args, NULL, count, 0};
    /* Lives at function scope because p keeps a pointer to it until Invoke returns. */
    qvcom_dispid put = QVCOM_DISPID_PROPERTYPUT;
    /* A property put passes its new value as a named argument with the reserved PROPERTYPUT id;
       Automation servers expect this form. Gets and method calls keep all arguments positional. */
    if (flags == QVCOM_DISPATCH_PROPERTYPUT) {
        p.rgdispidNamedArgs = &put;
        p.cNamedArgs = 1;
    }
    /* Gives the result a defined empty type first, so callers can test vt and clear it even when
       Invoke fails. It does not free an old value, so a result that owns memory must be cleared
       before the variable is reused. */
    qvcom_variant_init(result);
    return d->lpVtbl->Invoke(d, idOf(d, name), &QVCOM_IID_IUnknown, 0, flags, &p, result, NULL,
                             NULL);
}

static qvcom_variant text(const char* s) {
    qvcom_variant v;
    qvcom_variant_init(&v);
    v.vt = QVCOM_VT_BSTR;
    /* The variant owns this string, and the caller releases it with qvcom_variant_clear. */
    v.u.bstrVal = qvcom_bstr_from_utf8(s);
    return v;
}

/* The event sink: an IDispatch of the host's own. */
typedef struct Sink {
    /* Must stay the first member: the callbacks cast the interface pointer they receive straight
       back to Sink. */
    qvcom_dispatch face;
    int refs;
    int events;
    int lastPercent;
    int questions;
} Sink;

static qvcom_hresult sinkQuery(qvcom_dispatch* self, const qvcom_guid* iid, void** out) {
    /* memcmp gives zero on a match, so this branch is taken when the requested id differs from all
       three supported ones. A match hands out the same pointer with one more reference, which the
       receiver has to release. */
    if (memcmp(iid, &QVCOM_IID_IUnknown, sizeof *iid) &&
        memcmp(iid, &QVCOM_IID_IDispatch, sizeof *iid) &&
        memcmp(iid, &QVCOM_IID_IUnixCompressEvents, sizeof *iid)) {
        *out = NULL;
        return QVCOM_E_NOINTERFACE;
    }
    ((Sink*)self)->refs++;
    *out = self;
    return QVCOM_S_OK;
}
static uint32_t sinkAddRef(qvcom_dispatch* self) {
    return (uint32_t)++((Sink*)self)->refs;
}
static uint32_t sinkRelease(qvcom_dispatch* self) {
    /* Reaching zero frees nothing, because the sink is a local variable of main. The count serves
       to show that borrowed references came back. */
    return (uint32_t)--((Sink*)self)->refs;
}
static qvcom_hresult sinkTypeInfoCount(qvcom_dispatch* self, uint32_t* n) {
    (void)self;
    *n = 0;
    return QVCOM_S_OK;
}
static qvcom_hresult sinkTypeInfo(qvcom_dispatch* self, uint32_t i, uint32_t lcid, void** out) {
    (void)self, (void)i, (void)lcid;
    *out = NULL;
    return QVCOM_E_NOTIMPL;
}
static qvcom_hresult sinkNames(qvcom_dispatch* self, const qvcom_guid* iid, qvcom_char** names,
                               uint32_t count, uint32_t lcid, qvcom_dispid* ids) {
    (void)self, (void)iid, (void)names, (void)lcid;
    /* No name resolves here; events are recognised purely by their numeric ids in sinkInvoke. */
    for (uint32_t i = 0; i < count; ++i) ids[i] = -1;
    return QVCOM_DISP_E_UNKNOWNNAME;
}
static qvcom_hresult sinkInvoke(qvcom_dispatch* self, qvcom_dispid id, const qvcom_guid* iid,
                                uint32_t lcid, uint16_t flags, qvcom_dispparams* params,
                                qvcom_variant* result, void* excepInfo, uint32_t* argErr) {
    (void)iid, (void)lcid, (void)flags, (void)result, (void)excepInfo, (void)argErr;
    Sink* s = (Sink*)self;
    /* The argument count is checked before rgvarg[0] is read, and an event with another id or
       count is ignored but still answered with success. */
    if (id == 1 && params->cArgs == 1) { /* PercentDone(pct) */
        s->events++;
        s->lastPercent = params->rgvarg[0].u.lVal;
    } else if (id == 2 && params->cArgs == 1) { /* AbortCheck(&abort): go on */
        /* The answer goes back through the pointer in the argument. Zero lets the operation
           continue. */
        s->questions++;
        *params->rgvarg[0].u.plVal = 0;
    }
    return QVCOM_S_OK;
}
static const qvcom_dispatch_vtbl kSinkTable = {
    sinkQuery, sinkAddRef, sinkRelease, sinkTypeInfoCount, sinkTypeInfo, sinkNames, sinkInvoke};

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    qvcom_dispatch* d = NULL;
    check(qvcom_create_instance("QuorvanUC.UnixCompress", &d) == QVCOM_S_OK && d,
          "create by ProgID");
    if (!d) return 1;
    /* The compound literal is a throwaway place for the output pointer, which this check does not
       look at. */
    check(qvcom_create_instance("No.Such.Class", &(qvcom_dispatch*){NULL}) ==
              QVCOM_REGDB_E_CLASSNOTREG,
          "an unknown ProgID refused");

    /* The same class through its class object. */
    qvcom_class_factory* f = NULL;
    check(qvcom_get_class_object(&QVCOM_CLSID_UnixCompress, &QVCOM_IID_IClassFactory, (void**)&f) ==
              QVCOM_S_OK,
          "class object");
    if (f) {
        qvcom_dispatch* d2 = NULL;
        /* The NULL second argument means the new object is not aggregated into an outer one. */
        check(f->lpVtbl->CreateInstance(f, NULL, &QVCOM_IID_IDispatch, (void**)&d2) == QVCOM_S_OK,
              "CreateInstance");
        if (d2) d2->lpVtbl->Release(d2);
        f->lpVtbl->Release(f);
    }

    /* A property. */
    qvcom_variant r;
    check(call(d, "Version", QVCOM_DISPATCH_PROPERTYGET, NULL, 0, &r) == QVCOM_S_OK &&
              r.vt == QVCOM_VT_BSTR,
          "Version");
    char* version = qvcom_bstr_to_utf8(r.u.bstrVal);
    printf("host: Version %s\n", version);
    /* The UTF-8 text and the BSTR inside r are released separately, each by its own call. */
    qvcom_free(version);
    qvcom_variant_clear(&r);
    qvcom_variant one;
    qvcom_variant_init(&one);
    one.vt = QVCOM_VT_I4;
    one.u.lVal = 1;
    check(call(d, "VerboseLogging", QVCOM_DISPATCH_PROPERTYPUT, &one, 1, &r) == QVCOM_S_OK, "put");
    check(call(d, "VerboseLogging", QVCOM_DISPATCH_PROPERTYGET, NULL, 0, &r) == QVCOM_S_OK &&
              r.u.lVal == 1,
          "get after put");

    /* Bytes there and back. */
    const char msg[] = "to be compressed, to be compressed, to be compressed, by a host";
    qvcom_variant bytes;
    qvcom_variant_init(&bytes);
    bytes.vt = QVCOM_VT_ARRAY | QVCOM_VT_UI1;
    /* The size leaves out the terminating NUL: msg takes 64 bytes and 63 are sent, which is also
       the length expected back. */
    bytes.u.parray = qvcom_bytes_to_safearray(msg, sizeof msg - 1);
    qvcom_variant z, back;
    check(call(d, "CompressMemory", QVCOM_DISPATCH_METHOD, &bytes, 1, &z) == QVCOM_S_OK &&
              z.vt == (QVCOM_VT_ARRAY | QVCOM_VT_UI1),
          "CompressMemory");
    check(call(d, "UncompressMemory", QVCOM_DISPATCH_METHOD, &z, 1, &back) == QVCOM_S_OK,
          "UncompressMemory");
    const void* p = NULL;
    size_t n = 0;
    /* The order matters: the type is tested before parray is used, and the length before memcmp,
       so a wrong result fails the check without reading past the data. */
    check(back.vt == (QVCOM_VT_ARRAY | QVCOM_VT_UI1) &&
              qvcom_safearray_bytes(back.u.parray, &p, &n) == QVCOM_S_OK && n == sizeof msg - 1 &&
              memcmp(p, msg, n) == 0,
          "round trip");
    qvcom_variant_clear(&bytes);
    qvcom_variant_clear(&z);
    qvcom_variant_clear(&back);

    /* A file, with progress events to the sink. */
    Sink sink = {{&kSinkTable}, 1, 0, -1, 0};
    qvcom_connection_point_container* cpc = NULL;
    qvcom_connection_point* cp = NULL;
    uint32_t cookie = 0;
    check(d->lpVtbl->QueryInterface(d, &QVCOM_IID_IConnectionPointContainer, (void**)&cpc) ==
              QVCOM_S_OK,
          "connection point container");
    if (cpc) {
        check(cpc->lpVtbl->FindConnectionPoint(cpc, &QVCOM_IID_IUnixCompressEvents, &cp) ==
                  QVCOM_S_OK,
              "FindConnectionPoint");
        if (cp)
            check(cp->lpVtbl->Advise(cp, (qvcom_unknown*)&sink.face, &cookie) == QVCOM_S_OK,
                  "Advise");
    }
    char out[4096];
    snprintf(out, sizeof out, "%s.Z", argv[1]);
    /* Arguments are stored last first, so this is CompressFile(input, output) with the output path
       in args[0]. */
    qvcom_variant args[2] = {text(out), text(argv[1])};
    check(call(d, "CompressFile", QVCOM_DISPATCH_METHOD, args, 2, &r) == QVCOM_S_OK &&
              r.u.boolVal != 0,
          "CompressFile");
    printf("host: %d progress events, last %d%%, %d abort checks\n", sink.events, sink.lastPercent,
           sink.questions);
    /* Requires at least one progress event, a final value of 100 and at least one abort question,
       so a sink that was connected but not called fails here. */
    check(sink.events > 0 && sink.lastPercent == 100 && sink.questions > 0, "events");
    qvcom_variant_clear(&args[0]);
    qvcom_variant_clear(&args[1]);
    if (cp) {
        /* The cookie from Advise identifies the connection to end. This comes before the count
           check below, since a live connection may still hold the sink. */
        check(cp->lpVtbl->Unadvise(cp, cookie) == QVCOM_S_OK, "Unadvise");
        cp->lpVtbl->Release(cp);
    }
    if (cpc) cpc->lpVtbl->Release(cpc);
    check(sink.refs == 1, "the sink's references given back");

    char* script = qvcom_registration_script("/usr/lib/libquorvanuc-automation.so.1");
    /* The null test comes first because strstr may not be given a null pointer. */
    check(script && strstr(script, "QuorvanUC.UnixCompress") != NULL, "registration script");
    qvcom_free(script);

    /* By now the second object, the class factory and the connection interfaces are released, so d
       is what keeps the server busy. A reference leaked in an earlier step would show up as a
       failure of the check after the release. */
    check(qvcom_can_unload_now() == QVCOM_S_FALSE, "busy while an object lives");
    d->lpVtbl->Release(d);
    check(qvcom_can_unload_now() == QVCOM_S_OK, "can unload at the end");
    if (failures) return 1;
    printf("host: ok\n");
    return 0;
}
