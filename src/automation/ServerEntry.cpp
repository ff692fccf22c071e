// The in-process server's entry points and the binary interface of automation.h: the objects
// of the class registry seen through C function tables. Each table's functions forward to the
// object's own interfaces; the values passed (VARIANT, DISPPARAMS, BSTR, SAFEARRAY) already have
// the layout the header gives, so they go through as they are. A host's event sink comes the
// other way: a small object that answers the connection point as an IDispatch of ours and calls
// the host's table.
#define QVCOM_BUILDING 1
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "automation/Bstr.h"
#include "automation/CQuorvanUnixCompress.h"
#include "automation/ClassRegistry.h"
#include "automation/ComTypes.h"
#include "automation/ConnectionPoint.h"
#include "automation/Dispatch.h"
#include "automation/QuorvanGuids.h"
#include "automation/SafeArray.h"
#include "automation/TypeLibrary.h"
#include "automation/Variant.h"
#include "automation/XStringCom.h"
#include "quorvanuc/automation.h"

namespace quorvan {

namespace {

using namespace qvcom;

// The casts between the header's structs and ours rest on these checks: a size that drifts apart
// must stop the build, not corrupt calls. The value of a VARIANT starts at byte 8, after the
// 2-byte type and three reserved 2-byte words.
static_assert(sizeof(qvcom_guid) == sizeof(GUID));
static_assert(sizeof(qvcom_variant) == sizeof(VARIANT));
static_assert(offsetof(qvcom_variant, u) == 8);
static_assert(sizeof(qvcom_dispparams) == sizeof(DISPPARAMS));
static_assert(sizeof(qvcom_safearray) == sizeof(SAFEARRAY));
static_assert(sizeof(qvcom_char) == sizeof(OLECHAR));

// Dereferences its argument, so the functions below reject a null id before they call it.
const GUID& g(const qvcom_guid* x) {
    return *reinterpret_cast<const GUID*>(x);
}

// Objects, class objects and locks alive: the server may unload when there are none.
std::atomic<long> g_alive{0};

// The component's own ids as the header publishes them: the same values as QuorvanGuids.h.
constexpr qvcom_guid published(const GUID& id) {
    // The eight tail bytes are copied one by one because an array member cannot be initialised
    // from another array.
    return {id.data1,
            id.data2,
            id.data3,
            {id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5],
             id.data4[6], id.data4[7]}};
}

// Declared ahead because the faces point back at the shim that embeds them.
struct ObjectShim;

// A host holds the address of this struct as its interface pointer, so the table pointer must stay
// the first field. The owner leads back to the shim, whose start lies elsewhere.
struct ContainerFace {
    const qvcom_connection_point_container_vtbl* lpVtbl;
    ObjectShim* owner;
};

struct ClassInfoFace {
    const qvcom_provide_class_info_vtbl* lpVtbl;
    ObjectShim* owner;
};

// One per event interface that a host has asked for, made by cpcFind. It has no count of its own:
// references to it are counted on the owner.
struct PointFace {
    const qvcom_connection_point_vtbl* lpVtbl;
    ObjectShim* owner;
    ConnectionPoint* inner;
};

// One object as a host sees it: its dispatch table first, the container's beside it.
struct ObjectShim {
    // Must stay first, since shimOf turns the address of this field straight back into the shim.
    qvcom_dispatch face;
    ContainerFace container;
    ClassInfoFace classInfo;
    // Counts references taken through the dispatch, container, class info and point faces
    // together. It starts at 1 for the creator, and makeObject passes that one to the host.
    std::atomic<uint32_t> refs{1};
    IDispatch* inner = nullptr;  // one reference
    // Held by pointer so that the addresses already given to hosts stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<PointFace>> points;
    // Runs when the last reference through any face goes. The inner object is released before
    // g_alive falls, so the server does not report itself idle while that release is still
    // running.
    ~ObjectShim() {
        if (inner) inner->Release();
        --g_alive;
    }
};

// Right for the dispatch face alone; the other faces sit further inside the shim and go through
// ownerOf or pointOf.
ObjectShim* shimOf(qvcom_dispatch* d) {
    return reinterpret_cast<ObjectShim*>(d);
}

uint32_t addRef(ObjectShim* o) {
    return ++o->refs;
}

// The result of the decrement is kept in a local: exactly one caller sees 0 even when threads
// race, and the shim is not read again after the delete.
uint32_t release(ObjectShim* o) {
    const uint32_t left = --o->refs;
    if (left == 0) delete o;
    return left;
}

// The host's event sink as an IDispatch of ours.
class HostSink : public IDispatch {
  public:
    // Takes over the reference that the host's QueryInterface gave to cpAdvise, so it adds none.
    explicit HostSink(qvcom_dispatch* sink) : m_sink(sink) {}
    // Answers for the bridge itself and does not ask the host's sink, so a query for the event
    // interface's own id gets E_NOINTERFACE.
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IUnknown || iid == IID_IDispatch)) return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override {
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // The C table's parameters lack the const of ours; the casts change the types and leave the
    // name array itself where it is.
    HRESULT GetIDsOfNames(const IID& riid, const OLECHAR* const* names, uint32_t count, LCID lcid,
                          DISPID* ids) override {
        return m_sink->lpVtbl->GetIDsOfNames(
            m_sink, reinterpret_cast<const qvcom_guid*>(&riid),
            reinterpret_cast<qvcom_char**>(const_cast<OLECHAR**>(names)), count, lcid, ids);
    }
    // Arguments and result go to the host by address, without copies, so what a sink writes
    // through a by-reference argument, such as the one of AbortCheck, lands in the caller's own
    // variable.
    HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, void* excepInfo, uint32_t* argErr) override {
        return m_sink->lpVtbl->Invoke(m_sink, id, reinterpret_cast<const qvcom_guid*>(&riid), lcid,
                                      flags, reinterpret_cast<qvcom_dispparams*>(params),
                                      reinterpret_cast<qvcom_variant*>(result), excepInfo, argErr);
    }

  private:
    // Private, so that the bridge can go only through Release. It gives back the one host
    // reference.
    ~HostSink() override { m_sink->lpVtbl->Release(m_sink); }
    qvcom_dispatch* m_sink;  // one reference
    std::atomic<uint32_t> m_refs{1};
};

// The object's dispatch table.
qvcom_hresult objQueryInterface(qvcom_dispatch* self, const qvcom_guid* iid, void** out) {
    // Null pointers are refused first; after that the result is cleared, so every later failure
    // leaves null in it.
    if (!out || !iid) return E_POINTER;
    *out = nullptr;
    ObjectShim* o = shimOf(self);
    const GUID& want = g(iid);
    // The three ids share one address. The container and class info faces forward their queries
    // here too, so IUnknown gives the same pointer whichever of these faces is asked, which is how
    // COM hosts compare objects.
    if (want == IID_IUnknown || want == IID_IDispatch || want == qvuc::kIidIUnixCompress) {
        *out = &o->face;
    } else if (want == IID_IConnectionPointContainer) {
        *out = &o->container;
    } else if (want == g(&QVCOM_IID_IProvideClassInfo)) {
        *out = &o->classInfo;
    } else {
        return E_NOINTERFACE;
    }
    // Reached only on a match, so a refused query leaves the count alone.
    addRef(o);
    return S_OK;
}
uint32_t objAddRef(qvcom_dispatch* self) {
    return addRef(shimOf(self));
}
uint32_t objRelease(qvcom_dispatch* self) {
    return release(shimOf(self));
}
qvcom_hresult objGetTypeInfoCount(qvcom_dispatch*, uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}
qvcom_hresult objGetTypeInfo(qvcom_dispatch*, uint32_t index, uint32_t, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The count above is 1, so index 0 is the one valid value.
    if (index != 0) return hr(0x8002000B);  // DISP_E_BADINDEX
    *out = typelib::typeInfo(typelib::kIUnixCompress);
    return S_OK;
}
qvcom_hresult objGetIDsOfNames(qvcom_dispatch* self, const qvcom_guid* iid, qvcom_char** names,
                               uint32_t count, uint32_t lcid, qvcom_dispid* ids) {
    // Checked here because g() dereferences it; the remaining arguments go to the inner object as
    // they came.
    if (!iid) return E_POINTER;
    return shimOf(self)->inner->GetIDsOfNames(
        g(iid), reinterpret_cast<const OLECHAR* const*>(names), count, lcid, ids);
}
qvcom_hresult objInvoke(qvcom_dispatch* self, qvcom_dispid id, const qvcom_guid* iid, uint32_t lcid,
                        uint16_t flags, qvcom_dispparams* params, qvcom_variant* result,
                        void* excepInfo, uint32_t* argErr) {
    if (!iid) return E_POINTER;
    // Result, exception details and the bad argument's index are written by the inner object
    // straight into the host's memory.
    return shimOf(self)->inner->Invoke(id, g(iid), lcid, flags,
                                       reinterpret_cast<DISPPARAMS*>(params),
                                       reinterpret_cast<VARIANT*>(result), excepInfo, argErr);
}
// Filled by position, so the order must follow the table's declaration: a swapped pair with the
// same signature, such as AddRef and Release, would still compile.
const qvcom_dispatch_vtbl kObjectTable = {
    objQueryInterface, objAddRef,        objRelease, objGetTypeInfoCount,
    objGetTypeInfo,    objGetIDsOfNames, objInvoke};

// IProvideClassInfo, sharing the object's count.
ObjectShim* ownerOf(qvcom_provide_class_info* c) {
    // This face is not at the start of the shim, so the way back is the stored owner and not a
    // cast.
    return reinterpret_cast<ClassInfoFace*>(c)->owner;
}
qvcom_hresult pciQueryInterface(qvcom_provide_class_info* self, const qvcom_guid* iid, void** out) {
    return objQueryInterface(&ownerOf(self)->face, iid, out);
}
uint32_t pciAddRef(qvcom_provide_class_info* self) {
    return addRef(ownerOf(self));
}
uint32_t pciRelease(qvcom_provide_class_info* self) {
    return release(ownerOf(self));
}
// Gives the class and not its interface: from the class a host can reach the event interface,
// which tiImpl lists at index 1 as a source. The type info is static, so no reference is counted.
qvcom_hresult pciGetClassInfo(qvcom_provide_class_info*, qvcom_type_info** out) {
    if (!out) return E_POINTER;
    *out = typelib::typeInfo(typelib::kClass);
    return S_OK;
}
const qvcom_provide_class_info_vtbl kClassInfoTable = {pciQueryInterface, pciAddRef, pciRelease,
                                                       pciGetClassInfo};

// The connection point container and its points share the object's count.
ObjectShim* ownerOf(qvcom_connection_point_container* c) {
    return reinterpret_cast<ContainerFace*>(c)->owner;
}
qvcom_hresult cpcQueryInterface(qvcom_connection_point_container* self, const qvcom_guid* iid,
                                void** out) {
    return objQueryInterface(&ownerOf(self)->face, iid, out);
}
uint32_t cpcAddRef(qvcom_connection_point_container* self) {
    return addRef(ownerOf(self));
}
uint32_t cpcRelease(qvcom_connection_point_container* self) {
    return release(ownerOf(self));
}
// Listing the points is not offered; a host must name the event interface to cpcFind. The result
// is still cleared for hosts that read it after a failure.
qvcom_hresult cpcEnum(qvcom_connection_point_container*, void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
// Declared early because the container's table needs its address, while its body needs the point
// table defined further down.
qvcom_hresult cpcFind(qvcom_connection_point_container* self, const qvcom_guid* events,
                      qvcom_connection_point** out);
const qvcom_connection_point_container_vtbl kContainerTable = {cpcQueryInterface, cpcAddRef,
                                                               cpcRelease, cpcEnum, cpcFind};

PointFace* pointOf(qvcom_connection_point* p) {
    return reinterpret_cast<PointFace*>(p);
}
// A point is an object of its own to the host: it answers for two ids and does not forward to the
// shim. Its container is reached through cpContainer.
qvcom_hresult cpQueryInterface(qvcom_connection_point* self, const qvcom_guid* iid, void** out) {
    if (!out || !iid) return E_POINTER;
    *out = nullptr;
    if (!(g(iid) == IID_IUnknown || g(iid) == IID_IConnectionPoint)) return E_NOINTERFACE;
    *out = self;
    // Counting on the owner keeps the whole object alive while a host holds nothing but a point.
    addRef(pointOf(self)->owner);
    return S_OK;
}
uint32_t cpAddRef(qvcom_connection_point* self) {
    return addRef(pointOf(self)->owner);
}
// May delete the owner and, with it, this very point, so self must not be used afterwards.
uint32_t cpRelease(qvcom_connection_point* self) {
    return release(pointOf(self)->owner);
}
qvcom_hresult cpInterface(qvcom_connection_point* self, qvcom_guid* iid) {
    if (!iid) return E_POINTER;
    std::memcpy(iid, &pointOf(self)->inner->eventInterface(), sizeof *iid);
    return S_OK;
}
qvcom_hresult cpContainer(qvcom_connection_point* self, qvcom_connection_point_container** out) {
    if (!out) return E_POINTER;
    ObjectShim* o = pointOf(self)->owner;
    // The caller receives a counted reference to the container and has to release it.
    addRef(o);
    *out = reinterpret_cast<qvcom_connection_point_container*>(&o->container);
    return S_OK;
}
qvcom_hresult cpAdvise(qvcom_connection_point* self, qvcom_unknown* sink, uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    // An event sink is an IDispatch (its table starts as every interface's does): asked through
    // that table, the one its functions were written for.
    auto* asDispatch = reinterpret_cast<qvcom_dispatch*>(sink);
    // A successful query hands over one reference in d, which from here on must end up in a bridge
    // or be released. A success code with a null pointer counts as a refusal.
    void* d = nullptr;
    if (asDispatch->lpVtbl->QueryInterface(
            asDispatch, reinterpret_cast<const qvcom_guid*>(&IID_IDispatch), &d) < 0 ||
        !d)
        return CONNECT_E_CANNOTCONNECT;
    auto* bridge = new (std::nothrow) HostSink(static_cast<qvcom_dispatch*>(d));
    if (!bridge) {
        // No bridge exists to own the reference yet, so it is dropped by hand.
        static_cast<qvcom_dispatch*>(d)->lpVtbl->Release(static_cast<qvcom_dispatch*>(d));
        return E_OUTOFMEMORY;
    }
    // The bridge starts with a count of 1. When the point keeps it the count goes to 2 and the
    // Release below leaves 1; when the point refuses it the Release brings 0, and the bridge's
    // destructor releases the host's sink.
    const HRESULT h = pointOf(self)->inner->Advise(bridge, cookie);
    bridge->Release();  // the point holds its own reference when it took the sink
    return h;
}
// The cookie is the one cpAdvise gave out. Once the last reference to the bridge is gone, its
// destructor lets go of the host's sink.
qvcom_hresult cpUnadvise(qvcom_connection_point* self, uint32_t cookie) {
    return pointOf(self)->inner->Unadvise(cookie);
}
qvcom_hresult cpEnum(qvcom_connection_point*, void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}
const qvcom_connection_point_vtbl kPointTable = {
    cpQueryInterface, cpAddRef, cpRelease, cpInterface, cpContainer, cpAdvise, cpUnadvise, cpEnum};

qvcom_hresult cpcFind(qvcom_connection_point_container* self, const qvcom_guid* events,
                      qvcom_connection_point** out) {
    if (!out || !events) return E_POINTER;
    *out = nullptr;
    ObjectShim* o = ownerOf(self);
    // A face made earlier is reused, so asking twice for the same event interface returns the same
    // pointer and the list holds one entry for it.
    for (const auto& p : o->points) {
        if (p->inner->eventInterface() == g(events)) {
            addRef(o);
            *out = reinterpret_cast<qvcom_connection_point*>(p.get());
            return S_OK;
        }
    }
    // First request for this id: the inner object is asked for its container and then for the
    // point.
    void* c = nullptr;
    if (o->inner->QueryInterface(IID_IConnectionPointContainer, &c) < 0 || !c)
        return CONNECT_E_NOCONNECTION;
    auto* container = static_cast<IConnectionPointContainer*>(c);
    ConnectionPoint* inner = nullptr;
    const HRESULT h = container->FindConnectionPoint(g(events), &inner);
    // Needed for the lookup alone; the shim's own reference keeps the inner object alive.
    container->Release();
    // A failure code is passed on as it is; success without a point is turned into
    // CONNECT_E_NOCONNECTION.
    if (h < 0 || !inner) return h < 0 ? h : CONNECT_E_NOCONNECTION;
    auto face = std::unique_ptr<PointFace>(new (std::nothrow) PointFace{&kPointTable, o, inner});
    if (!face) return E_OUTOFMEMORY;
    *out = reinterpret_cast<qvcom_connection_point*>(face.get());
    // From here the shim owns the face, and it stays until the shim is deleted, even when the host
    // releases the point earlier.
    o->points.push_back(std::move(face));
    addRef(o);
    return S_OK;
}

// A new object of the registry, seen through the tables.
HRESULT makeObject(const std::string& name, qvcom_dispatch** out) {
    *out = nullptr;
    // The class has to be in the registry before it can be looked up by name, and a host may call
    // here first, so every creation registers it.
    CQuorvanUnixCompress::registerClass();
    IDispatch* inner = nullptr;
    const HRESULT h = ClassRegistry::instance().createInstance(name, &inner);
    // Success with a null object becomes E_FAIL, so callers that test just the sign of the code
    // never go on with a null pointer.
    if (h < 0 || !inner) return h < 0 ? h : E_FAIL;
    auto* o = new (std::nothrow) ObjectShim();
    if (!o) {
        // No shim has taken the reference yet, so it must be returned here.
        inner->Release();
        return E_OUTOFMEMORY;
    }
    // Raised only once the shim exists, because its destructor is what lowers the count again.
    ++g_alive;
    o->face.lpVtbl = &kObjectTable;
    o->container = ContainerFace{&kContainerTable, o};
    o->classInfo = ClassInfoFace{&kClassInfoTable, o};
    // The reference from createInstance moves into the shim without an AddRef; the destructor's
    // Release matches it.
    o->inner = inner;
    *out = &o->face;
    return S_OK;
}

// The class object of UnixCompress.
struct FactoryShim {
    // First field for the same reason as in ObjectShim: factoryOf casts its address back to the
    // shim.
    qvcom_class_factory face;
    std::atomic<uint32_t> refs{1};
};
FactoryShim* factoryOf(qvcom_class_factory* f) {
    return reinterpret_cast<FactoryShim*>(f);
}
qvcom_hresult cfQueryInterface(qvcom_class_factory* self, const qvcom_guid* iid, void** out) {
    if (!out || !iid) return E_POINTER;
    *out = nullptr;
    if (!(g(iid) == IID_IUnknown || g(iid) == g(&QVCOM_IID_IClassFactory))) return E_NOINTERFACE;
    ++factoryOf(self)->refs;
    *out = self;
    return S_OK;
}
uint32_t cfAddRef(qvcom_class_factory* self) {
    return ++factoryOf(self)->refs;
}
// Deletes the factory at zero and only then lowers g_alive, matching the increment in
// qvcom_get_class_object.
uint32_t cfRelease(qvcom_class_factory* self) {
    FactoryShim* f = factoryOf(self);
    const uint32_t left = --f->refs;
    if (left == 0) {
        delete f;
        --g_alive;
    }
    return left;
}
qvcom_hresult cfCreateInstance(qvcom_class_factory*, qvcom_unknown* outer, const qvcom_guid* iid,
                               void** out) {
    if (!out || !iid) return E_POINTER;
    *out = nullptr;
    // An outer object would have to share its identity with ours, which the shim does not support.
    if (outer) return QVCOM_CLASS_E_NOAGGREGATION;
    qvcom_dispatch* d = nullptr;
    const HRESULT h = makeObject(qvuc::kClsidUnixCompress.toString(), &d);
    if (h < 0) return h;
    // The new object has a count of 1. If it knows the id, the query makes it 2 and the Release
    // leaves the host's 1; if not, the Release brings 0, the object is destroyed and the query's
    // error is returned.
    const HRESULT q = d->lpVtbl->QueryInterface(d, iid, out);
    d->lpVtbl->Release(d);
    return q;
}
// Locks share the counter with objects and factories, so a locked server stays loaded with no
// object alive. Each lock must be paired with one unlock.
qvcom_hresult cfLockServer(qvcom_class_factory*, int32_t lock) {
    if (lock)
        ++g_alive;
    else
        --g_alive;
    return S_OK;
}
const qvcom_class_factory_vtbl kFactoryTable = {cfQueryInterface, cfAddRef, cfRelease,
                                                cfCreateInstance, cfLockServer};

// Uses malloc because the host returns the text through qvcom_free, which calls free. The
// terminator is copied too: "abc" takes 4 bytes. Returns null when memory runs out.
char* giveText(const std::string& s) {
    auto* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

}  // namespace quorvan

using namespace quorvan;
using namespace quorvan::qvcom;

extern "C" {

const qvcom_guid QVCOM_IID_IUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const qvcom_guid QVCOM_IID_IDispatch = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const qvcom_guid QVCOM_IID_IClassFactory = {0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const qvcom_guid QVCOM_IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const qvcom_guid QVCOM_IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const qvcom_guid QVCOM_IID_IProvideClassInfo = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const qvcom_guid QVCOM_IID_ITypeInfo = {0x00020401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const qvcom_guid QVCOM_IID_ITypeLib = {0x00020402, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Copied from the internal ids and not typed again, so the header's values and the registry's
// cannot drift apart.
const qvcom_guid QVCOM_CLSID_UnixCompress = published(qvuc::kClsidUnixCompress);
const qvcom_guid QVCOM_IID_IUnixCompress = published(qvuc::kIidIUnixCompress);
const qvcom_guid QVCOM_IID_IUnixCompressEvents = published(qvuc::kIidIUnixCompressEvents);
const qvcom_guid QVCOM_LIBID_QuorvanUC = published(qvuc::kLibidQuorvanUC);

qvcom_hresult qvcom_get_class_object(const qvcom_guid* clsid, const qvcom_guid* iid, void** out) {
    // The result pointer is tested on its own first, so that it can be cleared before the other
    // arguments are judged.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid || !iid) return E_POINTER;
    if (!(g(clsid) == qvuc::kClsidUnixCompress)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* f = new (std::nothrow) FactoryShim();
    if (!f) return E_OUTOFMEMORY;
    ++g_alive;
    f->face.lpVtbl = &kFactoryTable;
    // Starting from 1, a successful query makes the count 2 and the release leaves the host's 1.
    // On failure the release frees the factory and takes g_alive back to its earlier value.
    const qvcom_hresult h = cfQueryInterface(&f->face, iid, out);
    cfRelease(&f->face);
    return h;
}

qvcom_hresult qvcom_create_instance(const char* progIdOrClsid, qvcom_dispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!progIdOrClsid) return E_POINTER;
    // ProgID and CLSID text take the same path: the registry resolves the name. The host gets one
    // reference and releases it through the object's table.
    return makeObject(progIdOrClsid, out);
}

qvcom_hresult qvcom_load_type_lib(qvcom_type_lib** out) {
    if (!out) return E_POINTER;
    *out = typelib::library();
    return S_OK;
}

qvcom_hresult qvcom_can_unload_now(void) {
    // Both answers are success codes, so a host has to compare with S_OK and not test the sign.
    return g_alive.load() == 0 ? S_OK : S_FALSE;
}

char* qvcom_registration_script(const char* modulePath) {
    CQuorvanUnixCompress::registerClass();
    // A null path is read as an empty one. The text is the host's to free with qvcom_free.
    return giveText(ClassRegistry::instance().registrationScript(modulePath ? modulePath : ""));
}

// For the char texts given out here. Strings go back through qvcom_bstr_free and arrays through
// qvcom_safearray_destroy, since they have allocators of their own.
void qvcom_free(void* p) {
    std::free(p);
}

qvcom_bstr qvcom_bstr_from_utf8(const char* text) {
    if (!text) return nullptr;
    XStringCom x;
    x.setFromUtf8(text);
    return reinterpret_cast<qvcom_bstr>(x.getBstr());
}

char* qvcom_bstr_to_utf8(qvcom_bstr s) {
    XStringCom x;
    x.setFromBstr(reinterpret_cast<BSTR>(s));
    return giveText(x.getUtf8());
}

uint32_t qvcom_bstr_len(qvcom_bstr s) {
    return SysStringLen(reinterpret_cast<BSTR>(s));
}

void qvcom_bstr_free(qvcom_bstr s) {
    SysFreeString(reinterpret_cast<BSTR>(s));
}

void qvcom_variant_init(qvcom_variant* v) {
    VariantInit(reinterpret_cast<VARIANT*>(v));
}

qvcom_hresult qvcom_variant_clear(qvcom_variant* v) {
    return VariantClear(reinterpret_cast<VARIANT*>(v));
}

qvcom_safearray* qvcom_bytes_to_safearray(const void* data, size_t size) {
    // Null data is accepted with size 0 and gives an empty array. Larger sizes than 32 bits can
    // hold are refused, because the cast below would cut them: 4294967296 would become 0.
    if ((!data && size) || size > UINT32_MAX) return nullptr;
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(size));
    // Skipped for an empty array, where data may be null and memcpy must not be given it.
    if (sa && size) std::memcpy(sa->pvData, data, size);
    return reinterpret_cast<qvcom_safearray*>(sa);
}

qvcom_hresult qvcom_safearray_bytes(qvcom_safearray* sa, const void** data, size_t* size) {
    if (!sa || !data || !size) return E_POINTER;
    auto* a = reinterpret_cast<SAFEARRAY*>(sa);
    VARTYPE vt = VT_EMPTY;
    // One dimension of one-byte elements is required, so that the element count reported below is
    // also the size in bytes.
    if (a->cDims != 1 || SafeArrayGetVartype(a, &vt) < 0 || (vt != VT_UI1 && vt != VT_I1))
        return DISP_E_TYPEMISMATCH;
    *data = a->pvData;
    *size = a->rgsabound[0].cElements;
    // The pointer leads into the array itself, with no copy made, so it is good only while the
    // array lives.
    return S_OK;
}

qvcom_hresult qvcom_safearray_destroy(qvcom_safearray* sa) {
    return SafeArrayDestroy(reinterpret_cast<SAFEARRAY*>(sa));
}

}  // extern "C"
