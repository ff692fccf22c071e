/*
 * Describes the UnixCompress class, its interface and its events to a host through C function
 * tables, all from static data. A host enters by library() or typeInfo(); each entry of kTypes
 * begins with its table pointer, so the type functions cast the pointer they are given back to the
 * entry and read its members. The library functions choose an entry by index or id, and tlDoc
 * passes on to tiDoc. Since the entries are never created or freed, reference counts are fixed
 * numbers.
 */
#include "automation/TypeLibrary.h"

#include <cstring>

#include "automation/Bstr.h"
#include "automation/ComTypes.h"
#include "automation/QuorvanGuids.h"
#include "automation/XStringCom.h"

namespace quorvan {

namespace typelib {

namespace {

using namespace qvcom;

constexpr uint16_t M = QVCOM_DISPATCH_METHOD, G = QVCOM_DISPATCH_PROPERTYGET,
                   P = QVCOM_DISPATCH_PROPERTYPUT;
constexpr uint16_t BS = QVCOM_VT_BSTR, VA = QVCOM_VT_VARIANT, I4 = QVCOM_VT_I4,
                   VOID = QVCOM_VT_VOID;

// IUnixCompress in interface order; every method's last parameter is its [out, retval] value,
// given here as the result.
const Member kInterface[] = {
    {"SaveLastError", 3, M, {{"filename", BS}}, 1, I4},
    {"LastErrorHtml", 4, G, {}, 0, BS},
    {"LastErrorXml", 5, G, {}, 0, BS},
    {"LastErrorText", 6, G, {}, 0, BS},
    {"CompressFile", 7, M, {{"inFilename", BS}, {"outFilename", BS}}, 2, I4},
    {"UncompressFile", 8, M, {{"inFilename", BS}, {"outFilename", BS}}, 2, I4},
    {"CompressMemToFile", 9, M, {{"inData", VA}, {"outFilename", BS}}, 2, I4},
    {"UncompressMemToFile", 10, M, {{"inData", VA}, {"outFilename", BS}}, 2, I4},
    {"CompressMemory", 11, M, {{"inData", VA}}, 1, VA},
    {"UncompressMemory", 12, M, {{"inData", VA}}, 1, VA},
    {"CompressFileToMem", 13, M, {{"inFilename", BS}}, 1, VA},
    {"UncompressFileToMem", 14, M, {{"inFilename", BS}}, 1, VA},
    {"CompressString", 15, M, {{"inStr", BS}, {"outCharset", BS}}, 2, VA},
    {"UncompressString", 16, M, {{"inData", VA}, {"inCharset", BS}}, 2, BS},
    {"UncompressFileToString", 17, M, {{"inFilename", BS}, {"inCharset", BS}}, 2, BS},
    {"CompressStringToFile",
     18,
     M,
     {{"inStr", BS}, {"outCharset", BS}, {"outFilename", BS}},
     3,
     I4},
    {"ReadFile", 19, M, {{"filename", BS}}, 1, VA},
    {"WriteFile", 20, M, {{"filename", BS}, {"binaryData", VA}}, 2, I4},
    {"UnTarZ", 21, M, {{"zFilename", BS}, {"destDir", BS}, {"noAbsolute", I4}}, 3, I4},
    {"Version", 22, G, {}, 0, BS},
    {"VerboseLogging", 23, G, {}, 0, I4},
    {"VerboseLogging", 23, P, {{"newVal", I4}}, 1, VOID},
    {"DebugLogFilePath", 24, G, {}, 0, BS},
    {"DebugLogFilePath", 24, P, {{"newVal", BS}}, 1, VOID},
};

// Both events return nothing. AbortCheck therefore passes its number by reference, which gives the
// sink a place to write its answer.
const Member kEventMembers[] = {
    {"PercentDone", 1, M, {{"pctDone", I4}}, 1, VOID},
    {"AbortCheck", 2, M, {{"abort", QVCOM_VT_BYREF | I4}}, 1, VOID},
};

struct Type {
    // Must stay first: typeOf casts the address of this field to the whole entry.
    qvcom_type_info face;
    const GUID* guid;
    uint16_t kind;
    uint16_t flags;
    const char* name;
    const char* doc;
    // Null with a count of 0 for the class, so loops over the members simply do not run.
    const Member* members;
    size_t count;
};

// Declared ahead because the definitions form a circle: the entries need the function table, and
// tiLib in that table needs the entries.
extern Type kTypes[3];

Type* typeOf(qvcom_type_info* t) {
    return reinterpret_cast<Type*>(t);
}

// Compares without regard to case for A to Z only, so "compressfile" matches "CompressFile". The
// table's bytes go through unsigned char so that none turns negative before widening.
bool sameName(const qvcom_char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(*a) != fold(static_cast<unsigned char>(*b))) return false;
        // The two characters are equal at this point, so one terminator means that both names have
        // ended.
        if (!*a) return true;
    }
}

qvcom_bstr bstr(const char* s) {
    XStringCom x;
    x.setFromUtf8(s);
    return reinterpret_cast<qvcom_bstr>(x.getBstr());
}

qvcom_hresult tiQuery(qvcom_type_info* self, const qvcom_guid* iid, void** out) {
    if (!out || !iid) return E_POINTER;
    const GUID& want = *reinterpret_cast<const GUID*>(iid);
    if (!(want == IID_IUnknown || want == *reinterpret_cast<const GUID*>(&QVCOM_IID_ITypeInfo))) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = self;
    return S_OK;
}
// A fixed answer, as the entry is static: it tells the host that the object is still there, and no
// count is kept.
uint32_t tiAddRef(qvcom_type_info*) {
    return 2;
}
uint32_t tiRelease(qvcom_type_info*) {
    return 1;
}
qvcom_hresult tiAttr(qvcom_type_info* self, qvcom_type_attr* out) {
    if (!out) return E_POINTER;
    const Type* t = typeOf(self);
    // Fields not set below must read as zero and not as whatever the host's memory held.
    std::memset(out, 0, sizeof *out);
    std::memcpy(&out->guid, t->guid, sizeof out->guid);
    out->typekind = t->kind;
    // Counts table entries, not ids: the interface has 24 entries for the 22 ids 3 to 24, as
    // VerboseLogging and DebugLogFilePath each have a get and a put.
    out->cFuncs = static_cast<uint16_t>(t->count);
    out->cImplTypes = t->kind == QVCOM_TKIND_COCLASS ? 2 : 0;
    out->wTypeFlags = t->flags;
    out->wMajorVerNum = 1;
    return S_OK;
}
qvcom_hresult tiFunc(qvcom_type_info* self, uint32_t index, qvcom_func_desc* out) {
    if (!out) return E_POINTER;
    const Type* t = typeOf(self);
    // The index is a position in the member table, not a dispatch id: index 0 of the interface is
    // SaveLastError, whose id is 3.
    if (index >= t->count) return E_INVALIDARG;
    const Member& m = t->members[index];
    std::memset(out, 0, sizeof *out);
    out->memid = m.id;
    out->invkind = m.invkind;
    out->cParams = m.nparams;
    for (uint16_t i = 0; i < m.nparams; ++i) out->paramTypes[i] = m.params[i].vt;
    out->resultType = m.result;
    return S_OK;
}
qvcom_hresult tiNames(qvcom_type_info* self, qvcom_dispid memid, qvcom_bstr* names,
                      uint32_t maxNames, uint32_t* count) {
    if (!names || !count) return E_POINTER;
    *count = 0;
    const Type* t = typeOf(self);
    // A property's put carries the parameter: the member with the most names speaks for it.
    const Member* best = nullptr;
    for (size_t i = 0; i < t->count; ++i)
        if (t->members[i].id == memid && (!best || t->members[i].nparams > best->nparams))
            best = &t->members[i];
    if (!best) return DISP_E_MEMBERNOTFOUND;
    // A known member with no room for names is a success with a count of 0.
    if (maxNames == 0) return S_OK;
    names[(*count)++] = bstr(best->name);
    // The member's own name comes first, then its parameters while there is room. For id 23 the
    // put form is chosen and gives "VerboseLogging" and "newVal"; with maxNames 1 only the first
    // is written.
    for (uint16_t i = 0; i < best->nparams && *count < maxNames; ++i)
        names[(*count)++] = bstr(best->params[i].name);
    return S_OK;
}
qvcom_hresult tiIds(qvcom_type_info* self, qvcom_char** names, uint32_t count, qvcom_dispid* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    const Type* t = typeOf(self);
    // Set beforehand, so that names which are not found are left marked as unknown.
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const Member* found = nullptr;
    for (size_t i = 0; i < t->count && !found; ++i)
        if (names[0] && sameName(names[0], t->members[i].name)) found = &t->members[i];
    if (!found) return DISP_E_UNKNOWNNAME;
    ids[0] = found->id;
    bool all = true;
    // The parameters' ids are their positions; the put form names the property's.
    for (uint32_t n = 1; n < count; ++n) {
        // Goes through all entries with the same id, because a property's get has no parameters to
        // match. "CompressFile" with "outFilename" gives the ids 7 and 1.
        for (size_t i = 0; i < t->count; ++i) {
            const Member& m = t->members[i];
            if (m.id != found->id) continue;
            for (uint16_t p = 0; p < m.nparams; ++p)
                if (names[n] && sameName(names[n], m.params[p].name)) ids[n] = p;
        }
        if (ids[n] == DISPID_UNKNOWN) all = false;
    }
    // One unknown parameter fails the call, yet the ids that were found stay filled in.
    return all ? S_OK : DISP_E_UNKNOWNNAME;
}
qvcom_hresult tiDoc(qvcom_type_info* self, qvcom_dispid memid, qvcom_bstr* name, qvcom_bstr* doc) {
    const Type* t = typeOf(self);
    const char* n = nullptr;
    const char* d = "";
    // This id stands for the type itself; any other must belong to a member. Members have no
    // description, so theirs is the empty string.
    if (memid == DISPID_UNKNOWN) {
        n = t->name;
        d = t->doc;
    } else {
        for (size_t i = 0; i < t->count && !n; ++i)
            if (t->members[i].id == memid) n = t->members[i].name;
        if (!n) return DISP_E_MEMBERNOTFOUND;
    }
    if (name) *name = bstr(n);
    if (doc) *doc = bstr(d);
    return S_OK;
}
qvcom_hresult tiImpl(qvcom_type_info* self, uint32_t index, qvcom_guid* iid, int32_t* flags) {
    if (!iid || !flags) return E_POINTER;
    // Only the class lists interfaces: index 0 is the one it implements, index 1 the events it
    // fires, marked as a source. The 2 in tiAttr must agree with this.
    if (typeOf(self)->kind != QVCOM_TKIND_COCLASS || index > 1) return E_INVALIDARG;
    const GUID& g = index == 0 ? qvuc::kIidIUnixCompress : qvuc::kIidIUnixCompressEvents;
    std::memcpy(iid, &g, sizeof *iid);
    *flags = index == 0 ? QVCOM_IMPLTYPEFLAG_FDEFAULT
                        : QVCOM_IMPLTYPEFLAG_FDEFAULT | QVCOM_IMPLTYPEFLAG_FSOURCE;
    return S_OK;
}
qvcom_hresult tiLib(qvcom_type_info* self, qvcom_type_lib** lib, uint32_t* index) {
    if (!lib) return E_POINTER;
    *lib = library();
    // The entry's position in kTypes is its index in the library, the same number that tlInfo
    // accepts.
    if (index) *index = static_cast<uint32_t>(typeOf(self) - kTypes);
    return S_OK;
}
const qvcom_type_info_vtbl kTypeTable = {tiQuery, tiAddRef, tiRelease, tiAttr, tiFunc,
                                         tiNames, tiIds,    tiDoc,     tiImpl, tiLib};

// The order is fixed by its users: typeInfo and members index it by Which, and tlInfo hands it out
// by position.
Type kTypes[3] = {
    {{&kTypeTable},
     &qvuc::kIidIUnixCompress,
     QVCOM_TKIND_DISPATCH,
     QVCOM_TYPEFLAG_FDUAL,
     "IUnixCompress",
     "IUnixCompress Interface",
     kInterface,
     sizeof kInterface / sizeof *kInterface},
    {{&kTypeTable},
     &qvuc::kIidIUnixCompressEvents,
     QVCOM_TKIND_DISPATCH,
     0,
     "_IUnixCompressEvents",
     "_IUnixCompressEvents Interface",
     kEventMembers,
     sizeof kEventMembers / sizeof *kEventMembers},
    {{&kTypeTable},
     &qvuc::kClsidUnixCompress,
     QVCOM_TKIND_COCLASS,
     0,
     "UnixCompress",
     "UnixCompress Class",
     nullptr,
     0},
};

qvcom_hresult tlQuery(qvcom_type_lib* self, const qvcom_guid* iid, void** out) {
    if (!out || !iid) return E_POINTER;
    const GUID& want = *reinterpret_cast<const GUID*>(iid);
    if (!(want == IID_IUnknown || want == *reinterpret_cast<const GUID*>(&QVCOM_IID_ITypeLib))) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = self;
    return S_OK;
}
uint32_t tlAddRef(qvcom_type_lib*) {
    return 2;
}
uint32_t tlRelease(qvcom_type_lib*) {
    return 1;
}
uint32_t tlCount(qvcom_type_lib*) {
    // Must equal the length of kTypes; the limits in tlInfo and tlDoc are its last index, 2.
    return 3;
}
qvcom_hresult tlInfo(qvcom_type_lib*, uint32_t index, qvcom_type_info** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index > 2) return E_INVALIDARG;
    *out = &kTypes[index].face;
    return S_OK;
}
qvcom_hresult tlInfoOfGuid(qvcom_type_lib*, const qvcom_guid* guid, qvcom_type_info** out) {
    if (!out || !guid) return E_POINTER;
    *out = nullptr;
    // The result was cleared above, so it is still null after the loop when no entry has the id.
    for (Type& t : kTypes)
        if (*t.guid == *reinterpret_cast<const GUID*>(guid)) *out = &t.face;
    return *out ? S_OK : hr(0x8002802B);  // TYPE_E_ELEMENTNOTFOUND
}
qvcom_hresult tlAttr(qvcom_type_lib*, qvcom_guid* libid, uint16_t* major, uint16_t* minor) {
    // Each result is optional. Version 1.0 agrees with the major number 1 that tiAttr reports.
    if (libid) std::memcpy(libid, &qvuc::kLibidQuorvanUC, sizeof *libid);
    if (major) *major = 1;
    if (minor) *minor = 0;
    return S_OK;
}
qvcom_hresult tlDoc(qvcom_type_lib*, int32_t index, qvcom_bstr* name, qvcom_bstr* doc) {
    // Index -1 asks for the library's own name, 0 to 2 for a type's.
    if (index < -1 || index > 2) return E_INVALIDARG;
    if (index == -1) {
        if (name) *name = bstr("QUORVANUCLib");
        if (doc) *doc = bstr("Quorvan UnixCompress");
        return S_OK;
    }
    return tiDoc(&kTypes[index].face, DISPID_UNKNOWN, name, doc);
}
const qvcom_type_lib_vtbl kLibTable = {tlQuery, tlAddRef,     tlRelease, tlCount,
                                       tlInfo,  tlInfoOfGuid, tlAttr,    tlDoc};
qvcom_type_lib kLibrary = {&kLibTable};

}  // namespace

qvcom_type_lib* library() {
    return &kLibrary;
}

// No range check: the value must be one of the enumerators, which have to match the order of
// kTypes.
qvcom_type_info* typeInfo(Which which) {
    return &kTypes[which].face;
}

// The table is static and must not be freed; for the class it is null with a count of 0.
const Member* members(Which which, size_t& count) {
    count = kTypes[which].count;
    return kTypes[which].members;
}

}  // namespace typelib

}  // namespace quorvan
