// The server's entry points and C tables as a host outside the library uses them: creation by
// ProgID, by CLSID text and through the class object, interfaces by id, the members the other
// automation tests do not drive called by name and compared with the same operation through the
// C interface, events to a sink of the host's own, and the server free to unload at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorvanuc/automation.h"
#include "quorvanuc/quorvanuc.h"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace qvtest;

namespace {

// Holds one C variant and clears it at the end of the scope. Copying is disabled because two
// owners would free the same contents, so the helpers take pointers or references.
struct V {
    qvcom_variant v;
    V() { qvcom_variant_init(&v); }
    ~V() { qvcom_variant_clear(&v); }
    V(const V&) = delete;
    V& operator=(const V&) = delete;
};

// The fields are overwritten without clearing, so x has to be empty beforehand; anything it held
// would no longer be freed.
void setText(V& x, const std::string& s) {
    x.v.vt = QVCOM_VT_BSTR;
    x.v.u.bstrVal = qvcom_bstr_from_utf8(s.c_str());
}
void setBytes(V& x, const Bytes& b) {
    x.v.vt = QVCOM_VT_ARRAY | QVCOM_VT_UI1;
    // A test passes the temporary result of readFile here, so the array has to hold its own copy
    // of the bytes by the time this returns.
    x.v.u.parray = qvcom_bytes_to_safearray(b.data(), b.size());
}
void setLong(V& x, int32_t n) {
    x.v.vt = QVCOM_VT_I4;
    x.v.u.lVal = n;
}
std::string textOf(const V& x) {
    if (x.v.vt != QVCOM_VT_BSTR) return "<not text>";
    char* t = qvcom_bstr_to_utf8(x.v.u.bstrVal);
    std::string s = t;
    // The text was allocated by the library and goes back through its own free function, once s
    // holds a copy.
    qvcom_free(t);
    return s;
}
Bytes bytesOf(const V& x) {
    const void* p = nullptr;
    size_t n = 0;
    if (x.v.vt != (QVCOM_VT_ARRAY | QVCOM_VT_UI1) ||
        qvcom_safearray_bytes(x.v.u.parray, &p, &n) != QVCOM_S_OK)
        return {};
    // p points into the variant's array, so the bytes are copied out before x can be cleared.
    const auto* b = static_cast<const unsigned char*>(p);
    return Bytes(b, b + n);
}

// name(args...) through GetIDsOfNames and Invoke; args in the order of the call.
qvcom_hresult call(qvcom_dispatch* d, const char* name, std::vector<V*> args, V& result,
                   uint16_t flags = QVCOM_DISPATCH_METHOD) {
    qvcom_bstr n = qvcom_bstr_from_utf8(name);
    qvcom_dispid id = -1;
    const qvcom_hresult h = d->lpVtbl->GetIDsOfNames(d, &QVCOM_IID_IUnknown, &n, 1, 0, &id);
    // The name is only needed for the lookup and is freed before the status check, so the early
    // return does not leak it.
    qvcom_bstr_free(n);
    if (h != QVCOM_S_OK) return h;
    // Plain copies of the structs, last argument first. The V objects still own the contents, so
    // nothing in rev is cleared.
    std::vector<qvcom_variant> rev;
    for (auto it = args.rbegin(); it != args.rend(); ++it) rev.push_back((*it)->v);
    // No argument is named, so this helper can call methods and read properties but cannot set
    // one.
    qvcom_dispparams p{rev.data(), nullptr, static_cast<uint32_t>(rev.size()), 0};
    return d->lpVtbl->Invoke(d, id, &QVCOM_IID_IUnknown, 0, flags, &p, &result.v, nullptr, nullptr);
}

// Runs one memory operation of the C interface on a fresh handle and copies the output before
// freeing it. The status is ignored; out and n start as null and 0, so a failure that leaves them
// alone gives an empty result.
Bytes viaC(int (*f)(qvuc_handle*, const void*, size_t, unsigned char**, size_t*), const Bytes& in) {
    qvuc_handle* h = qvuc_new();
    unsigned char* out = nullptr;
    size_t n = 0;
    f(h, in.data(), in.size(), &out, &n);
    Bytes r(out, out + n);
    qvuc_free_bytes(out);
    qvuc_free(h);
    return r;
}

// The host's sink: counts PercentDone and answers AbortCheck with `abort`.
struct Sink {
    // This has to stay the first member: the server only knows the address of face, and the
    // callbacks cast that address back to the whole Sink.
    qvcom_dispatch face;
    int refs = 1;
    int events = 0;
    int last = -1;
    int abort = 0;
};
qvcom_hresult sQuery(qvcom_dispatch* self, const qvcom_guid* iid, void** out) {
    // memcmp gives 0 for equal ids, so the request is refused only if it differs from both.
    if (std::memcmp(iid, &QVCOM_IID_IDispatch, sizeof *iid) &&
        std::memcmp(iid, &QVCOM_IID_IUnknown, sizeof *iid)) {
        *out = nullptr;
        return QVCOM_E_NOINTERFACE;
    }
    reinterpret_cast<Sink*>(self)->refs++;
    *out = self;
    return QVCOM_S_OK;
}
uint32_t sAddRef(qvcom_dispatch* self) {
    return static_cast<uint32_t>(++reinterpret_cast<Sink*>(self)->refs);
}
// Nothing is freed at zero, because the sink is a local variable of the test. The count is there
// to be checked.
uint32_t sRelease(qvcom_dispatch* self) {
    return static_cast<uint32_t>(--reinterpret_cast<Sink*>(self)->refs);
}
qvcom_hresult sCount(qvcom_dispatch*, uint32_t* n) {
    *n = 0;
    return QVCOM_S_OK;
}
qvcom_hresult sInfo(qvcom_dispatch*, uint32_t, uint32_t, void** out) {
    *out = nullptr;
    return QVCOM_E_NOTIMPL;
}
qvcom_hresult sNames(qvcom_dispatch*, const qvcom_guid*, qvcom_char**, uint32_t, uint32_t,
                     qvcom_dispid*) {
    return QVCOM_DISP_E_UNKNOWNNAME;
}
// Handles the events by id: 1 carries the percentage as a number, while 2 carries a pointer
// through which the answer is written. Other ids are accepted and ignored.
qvcom_hresult sInvoke(qvcom_dispatch* self, qvcom_dispid id, const qvcom_guid*, uint32_t, uint16_t,
                      qvcom_dispparams* p, qvcom_variant*, void*, uint32_t*) {
    Sink* s = reinterpret_cast<Sink*>(self);
    if (id == 1) {
        s->events++;
        s->last = p->rgvarg[0].u.lVal;
    } else if (id == 2) {
        *p->rgvarg[0].u.plVal = s->abort;
    }
    return QVCOM_S_OK;
}
// The entries are matched by position, so their order has to be that of the C table.
const qvcom_dispatch_vtbl kSink = {sQuery, sAddRef, sRelease, sCount, sInfo, sNames, sInvoke};

}  // namespace

// Follows the server from idle to idle: objects made by name and through the class factory,
// interface queries, a server lock, and the unload answer at each stage.
TEST(ServerEntry, CreationInterfacesAndUnloading) {
    // Earlier tests in the same process have to release all they took, or this first check already
    // fails.
    EXPECT_EQ(qvcom_can_unload_now(), QVCOM_S_OK);
    qvcom_dispatch* a = nullptr;
    qvcom_dispatch* b = nullptr;
    ASSERT_EQ(qvcom_create_instance("quorvanuc.unixcompress.1", &a), QVCOM_S_OK);
    ASSERT_EQ(qvcom_create_instance("{6A1F3C52-9D27-4E8B-B1C4-2F7D0E95A3B1}", &b), QVCOM_S_OK);
    qvcom_dispatch* none = nullptr;
    EXPECT_EQ(qvcom_create_instance("QuorvanUC.Nothing", &none), QVCOM_REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
    void* f = nullptr;
    EXPECT_EQ(qvcom_get_class_object(&QVCOM_IID_IDispatch, &QVCOM_IID_IClassFactory, &f),
              QVCOM_CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(qvcom_get_class_object(&QVCOM_CLSID_UnixCompress, &QVCOM_IID_IClassFactory, &f),
              QVCOM_S_OK);
    auto* cf = static_cast<qvcom_class_factory*>(f);
    void* c = nullptr;
    // A non-null outer object asks for aggregation, which the factory refuses.
    EXPECT_EQ(cf->lpVtbl->CreateInstance(cf, reinterpret_cast<qvcom_unknown*>(a),
                                         &QVCOM_IID_IDispatch, &c),
              QVCOM_CLASS_E_NOAGGREGATION);
    ASSERT_EQ(cf->lpVtbl->CreateInstance(cf, nullptr, &QVCOM_IID_IUnixCompress, &c), QVCOM_S_OK);
    // The lock belongs to the server and not to this factory, so it stays in force after the
    // factory is released on the next line.
    EXPECT_EQ(cf->lpVtbl->LockServer(cf, 1), QVCOM_S_OK);
    cf->lpVtbl->Release(cf);
    // Every interface of the object by id (each released through its own table); one it does
    // not have is refused.
    for (const qvcom_guid* iid :
         {&QVCOM_IID_IUnknown, &QVCOM_IID_IDispatch, &QVCOM_IID_IUnixCompress}) {
        void* i = nullptr;
        ASSERT_EQ(a->lpVtbl->QueryInterface(a, iid, &i), QVCOM_S_OK);
        // The cast relies on each of these three interfaces beginning with the same leading table
        // entries, so Release is found at the same place in all of them.
        static_cast<qvcom_dispatch*>(i)->lpVtbl->Release(static_cast<qvcom_dispatch*>(i));
    }
    void* ic = nullptr;
    ASSERT_EQ(a->lpVtbl->QueryInterface(a, &QVCOM_IID_IConnectionPointContainer, &ic), QVCOM_S_OK);
    static_cast<qvcom_connection_point_container*>(ic)->lpVtbl->Release(
        static_cast<qvcom_connection_point_container*>(ic));
    // A non-null start value makes the null check below meaningful: the server has to clear the
    // pointer itself when it refuses.
    void* i = reinterpret_cast<void*>(1);
    EXPECT_EQ(a->lpVtbl->QueryInterface(a, &QVCOM_IID_IClassFactory, &i), QVCOM_E_NOINTERFACE);
    EXPECT_EQ(i, nullptr);
    char* script = qvcom_registration_script("/lib/x.so");
    EXPECT_NE(std::string(script).find("QuorvanUC.UnixCompress"), std::string::npos);
    qvcom_free(script);
    a->lpVtbl->Release(a);
    b->lpVtbl->Release(b);
    // The third object was obtained as IUnixCompress and is released through the dispatch table.
    // With it, the last object is gone and only the lock remains.
    static_cast<qvcom_dispatch*>(c)->lpVtbl->Release(static_cast<qvcom_dispatch*>(c));
    EXPECT_EQ(qvcom_can_unload_now(), QVCOM_S_FALSE);  // the server lock
    // Another factory pointer can undo the lock taken through the first one, since the count is
    // kept for the whole server.
    qvcom_get_class_object(&QVCOM_CLSID_UnixCompress, &QVCOM_IID_IClassFactory, &f);
    cf = static_cast<qvcom_class_factory*>(f);
    cf->lpVtbl->LockServer(cf, 0);
    cf->lpVtbl->Release(cf);
    EXPECT_EQ(qvcom_can_unload_now(), QVCOM_S_OK);
}

// The members the other automation tests leave out, each against the C interface's result.
TEST(ServerEntry, MembersAgainstTheCInterface) {
    const std::string dir = tempDir();
    const Bytes plain = textLike(300000, 31);
    writeFile(dir + "/p", plain);
    writeFile(dir + "/p.Z", runPeer("compress -c", plain).out);
    qvcom_dispatch* d = nullptr;
    ASSERT_EQ(qvcom_create_instance("QuorvanUC.UnixCompress", &d), QVCOM_S_OK);

    V in, out, r;
    setText(in, dir + "/p.Z");
    setText(out, dir + "/u");
    ASSERT_EQ(call(d, "UncompressFile", {&in, &out}, r), QVCOM_S_OK);
    // Only zero or non-zero matters here, because a true value in automation is usually -1, not 1.
    EXPECT_NE(r.v.u.boolVal, 0);
    EXPECT_TRUE(readFile(dir + "/u") == plain);

    V mem, path, r2;
    setBytes(mem, plain);
    setText(path, dir + "/m.Z");
    ASSERT_EQ(call(d, "CompressMemToFile", {&mem, &path}, r2), QVCOM_S_OK);
    // The file holds exactly what the C call returns in memory, so both ways give identical bytes.
    EXPECT_TRUE(readFile(dir + "/m.Z") == viaC(qvuc_compress_memory, plain));
    V zmem, path2, r3;
    setBytes(zmem, readFile(dir + "/p.Z"));
    setText(path2, dir + "/m");
    ASSERT_EQ(call(d, "UncompressMemToFile", {&zmem, &path2}, r3), QVCOM_S_OK);
    EXPECT_TRUE(readFile(dir + "/m") == plain);

    V f1, r4, f2, r5, f3, r6;
    setText(f1, dir + "/p");
    ASSERT_EQ(call(d, "CompressFileToMem", {&f1}, r4), QVCOM_S_OK);
    EXPECT_TRUE(bytesOf(r4) == viaC(qvuc_compress_memory, plain));
    setText(f2, dir + "/p.Z");
    ASSERT_EQ(call(d, "UncompressFileToMem", {&f2}, r5), QVCOM_S_OK);
    EXPECT_TRUE(bytesOf(r5) == plain);
    setText(f3, dir + "/p");
    ASSERT_EQ(call(d, "ReadFile", {&f3}, r6), QVCOM_S_OK);
    EXPECT_TRUE(bytesOf(r6) == plain);

    V s, cs, sp, r7, zp, cs2, r8;
    setText(s, "Grüße aus Köln");
    setText(cs, "windows-1252");
    setText(sp, dir + "/s.Z");
    ASSERT_EQ(call(d, "CompressStringToFile", {&s, &cs, &sp}, r7), QVCOM_S_OK);
    // This handle stays open for the extraction and the failing call further down, and is freed
    // near the end of the test.
    qvuc_handle* h = qvuc_new();
    unsigned char* z = nullptr;
    size_t zn = 0;
    ASSERT_EQ(qvuc_compress_string(h, "Grüße aus Köln", "windows-1252", &z, &zn), 1);
    EXPECT_TRUE(readFile(dir + "/s.Z") == Bytes(z, z + zn));
    qvuc_free_bytes(z);
    setText(zp, dir + "/s.Z");
    setText(cs2, "windows-1252");
    // The charset has to match the one used for compression, since the file holds only the encoded
    // bytes and the umlauts depend on how they are read.
    ASSERT_EQ(call(d, "UncompressFileToString", {&zp, &cs2}, r8), QVCOM_S_OK);
    EXPECT_EQ(textOf(r8), "Grüße aus Köln");

    // UnTarZ's success, against the C interface's extraction of the same archive.
    ASSERT_EQ(system(("mkdir -p " + dir + "/t/d && echo one > " + dir + "/t/d/a && cd " + dir +
                      "/t && tar -cf - d | compress -c > " + dir + "/a.tar.Z")
                         .c_str()),
              0);
    V arc, root, noAbs, r9;
    setText(arc, dir + "/a.tar.Z");
    setText(root, dir + "/x1");
    setLong(noAbs, 1);
    ASSERT_EQ(call(d, "UnTarZ", {&arc, &root, &noAbs}, r9), QVCOM_S_OK);
    EXPECT_NE(r9.v.u.boolVal, 0);
    // Both interfaces unpack the same archive into directories of their own, so neither result can
    // hide a failure of the other.
    ASSERT_EQ(qvuc_untarz(h, (dir + "/a.tar.Z").c_str(), (dir + "/x2").c_str(), 1), 1);
    EXPECT_TRUE(readFile(dir + "/x1/d/a") == readFile(dir + "/x2/d/a"));

    // The log's renderings and SaveLastError's success, after a failure both sides share.
    V bad, r10, xml, html, where, r11;
    setBytes(bad, Bytes{1, 2, 3});
    // The three bytes are not compressed data. The call still returns S_OK, and the failure
    // appears in the log that the next calls read.
    ASSERT_EQ(call(d, "UncompressMemory", {&bad}, r10), QVCOM_S_OK);
    ASSERT_EQ(call(d, "LastErrorXml", {}, xml, QVCOM_DISPATCH_PROPERTYGET), QVCOM_S_OK);
    ASSERT_EQ(call(d, "LastErrorHtml", {}, html, QVCOM_DISPATCH_PROPERTYGET), QVCOM_S_OK);
    unsigned char* o = nullptr;
    size_t on = 0;
    // The same three bytes go through the C interface, written as octal escapes, so both logs
    // describe the same failed operation.
    qvuc_uncompress_memory(h, "\1\2\3", 3, &o, &on);
    qvuc_free_bytes(o);
    char* cx = qvuc_last_error_xml(h);
    char* ch = qvuc_last_error_html(h);
    // The same lines (the headers differ only where the log names the caller).
    EXPECT_NE(textOf(xml).find("<UncompressMemory>"), std::string::npos);
    EXPECT_NE(std::string(cx).find("<UncompressMemory>"), std::string::npos);
    EXPECT_NE(textOf(html).find("UncompressMemory"), std::string::npos);
    EXPECT_NE(std::string(ch).find("UncompressMemory"), std::string::npos);
    qvuc_free_bytes(cx);
    qvuc_free_bytes(ch);
    setText(where, dir + "/err.xml");
    ASSERT_EQ(call(d, "SaveLastError", {&where}, r11), QVCOM_S_OK);
    EXPECT_NE(r11.v.u.boolVal, 0);
    EXPECT_FALSE(readFile(dir + "/err.xml").empty());
    // The text and bytes taken from this handle were freed separately above; freeing the handle is
    // the last use of the C interface here.
    qvuc_free(h);
    d->lpVtbl->Release(d);
}

// Compresses a 3 MiB file twice with a sink attached, once to the end and once aborted, and checks
// that the server gives back every reference it took.
TEST(ServerEntry, EventsToTheHostsSink) {
    const std::string dir = tempDir();
    writeFile(dir + "/big", randomBytes(3u << 20, 5));
    qvcom_dispatch* d = nullptr;
    ASSERT_EQ(qvcom_create_instance("QuorvanUC.UnixCompress", &d), QVCOM_S_OK);
    void* c = nullptr;
    ASSERT_EQ(d->lpVtbl->QueryInterface(d, &QVCOM_IID_IConnectionPointContainer, &c), QVCOM_S_OK);
    auto* cpc = static_cast<qvcom_connection_point_container*>(c);
    qvcom_connection_point* cp = nullptr;
    // The container offers a point only for the events interface. Asking with the plain dispatch
    // id is refused, although the sink itself is a dispatch object.
    EXPECT_EQ(cpc->lpVtbl->FindConnectionPoint(cpc, &QVCOM_IID_IDispatch, &cp),
              QVCOM_CONNECT_E_NOCONNECTION);
    ASSERT_EQ(cpc->lpVtbl->FindConnectionPoint(cpc, &QVCOM_IID_IUnixCompressEvents, &cp),
              QVCOM_S_OK);
    qvcom_guid events{};
    EXPECT_EQ(cp->lpVtbl->GetConnectionInterface(cp, &events), QVCOM_S_OK);
    EXPECT_EQ(std::memcmp(&events, &QVCOM_IID_IUnixCompressEvents, sizeof events), 0);
    for (int abort : {0, 1}) {
        SCOPED_TRACE(abort);
        // The inner braces set the table pointer in face; the other members keep their defaults,
        // so each round starts with one reference and no events.
        Sink sink{{&kSink}};
        sink.abort = abort;
        uint32_t cookie = 0;
        ASSERT_EQ(cp->lpVtbl->Advise(cp, reinterpret_cast<qvcom_unknown*>(&sink.face), &cookie),
                  QVCOM_S_OK);
        EXPECT_GT(sink.refs, 1);
        V in, out, r;
        setText(in, dir + "/big");
        setText(out, dir + "/big.Z");
        ASSERT_EQ(call(d, "CompressFile", {&in, &out}, r), QVCOM_S_OK);
        // The operation succeeds exactly when the sink did not ask to stop, while the call itself
        // returns S_OK in both rounds.
        EXPECT_EQ(r.v.u.boolVal != 0, abort == 0);
        EXPECT_GT(sink.events, 0);
        if (!abort) {
            EXPECT_EQ(sink.last, 100);
        }
        // Disconnecting has to come before the end of the loop body, where the sink is destroyed;
        // otherwise the server would keep a pointer to a dead object.
        EXPECT_EQ(cp->lpVtbl->Unadvise(cp, cookie), QVCOM_S_OK);
        EXPECT_EQ(sink.refs, 1);  // every reference the server took, given back
    }
    cp->lpVtbl->Release(cp);
    cpc->lpVtbl->Release(cpc);
    d->lpVtbl->Release(d);
    // The connection point, its container and the object are all released by now, and none of them
    // may keep the server loaded.
    EXPECT_EQ(qvcom_can_unload_now(), QVCOM_S_OK);
}
