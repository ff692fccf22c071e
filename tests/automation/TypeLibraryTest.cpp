// The type library against the object it describes: names, dispatch ids, kinds and parameter
// counts agree with what GetIDsOfNames and Invoke accept; the library's, interfaces' and class's
// names, documentation, flags and GUIDs are the registration's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorvanuc/automation.h"

namespace {

// Takes ownership of b: the UTF-8 copy and the BSTR are both freed here, so the caller's variable
// dangles afterwards and must not be read or freed again. The conversion has to give a non-null
// pointer, since std::string is built straight from it.
std::string take(qvcom_bstr b) {
    char* t = qvcom_bstr_to_utf8(b);
    std::string s = t;
    qvcom_free(t);
    qvcom_bstr_free(b);
    return s;
}

// Compares raw bytes, so two ids are equal when their whole memory matches, whatever the struct's
// fields are.
bool same(const qvcom_guid& a, const qvcom_guid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(TypeLibrary, LibraryTypesAndClass) {
    qvcom_type_lib* lib = nullptr;
    ASSERT_EQ(qvcom_load_type_lib(&lib), QVCOM_S_OK);
    qvcom_bstr name = nullptr, doc = nullptr;
    ASSERT_EQ(lib->lpVtbl->GetDocumentation(lib, -1, &name, &doc), QVCOM_S_OK);
    EXPECT_EQ(take(name), "QUORVANUCLib");
    EXPECT_EQ(take(doc), "Quorvan UnixCompress");
    // The starting values differ from the expected 1 and 0, so a GetLibAttr that leaves an output
    // unwritten fails the checks below.
    qvcom_guid libid{};
    uint16_t major = 0, minor = 9;
    lib->lpVtbl->GetLibAttr(lib, &libid, &major, &minor);
    EXPECT_TRUE(same(libid, QVCOM_LIBID_QuorvanUC));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    // Asserted rather than expected, because the loop and the class lookup below use indexes 0 to
    // 2.
    ASSERT_EQ(lib->lpVtbl->GetTypeInfoCount(lib), 3u);
    struct Want {
        const qvcom_guid* guid;
        const char* name;
        const char* doc;
        uint16_t kind;
        uint16_t flags;
    };
    // Row order is part of the test: a row's position is the index passed to GetTypeInfo and the
    // one GetContainingTypeLib must report back.
    const Want want[] = {
        {&QVCOM_IID_IUnixCompress, "IUnixCompress", "IUnixCompress Interface", QVCOM_TKIND_DISPATCH,
         QVCOM_TYPEFLAG_FDUAL},
        {&QVCOM_IID_IUnixCompressEvents, "_IUnixCompressEvents", "_IUnixCompressEvents Interface",
         QVCOM_TKIND_DISPATCH, 0},
        {&QVCOM_CLSID_UnixCompress, "UnixCompress", "UnixCompress Class", QVCOM_TKIND_COCLASS, 0},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].name);
        qvcom_type_info* t = nullptr;
        ASSERT_EQ(lib->lpVtbl->GetTypeInfo(lib, i, &t), QVCOM_S_OK);
        qvcom_type_info* byGuid = nullptr;
        ASSERT_EQ(lib->lpVtbl->GetTypeInfoOfGuid(lib, want[i].guid, &byGuid), QVCOM_S_OK);
        // Pointer identity, not equal content: looking a type up by index and by GUID must hand
        // out the same object.
        EXPECT_EQ(byGuid, t);
        qvcom_type_attr a{};
        ASSERT_EQ(t->lpVtbl->GetTypeAttr(t, &a), QVCOM_S_OK);
        EXPECT_TRUE(same(a.guid, *want[i].guid));
        EXPECT_EQ(a.typekind, want[i].kind);
        EXPECT_EQ(a.wTypeFlags, want[i].flags);
        // name and doc still hold the pointers freed by earlier take calls. The assertion stops
        // the test before they could be read again if this call fails to replace them.
        ASSERT_EQ(t->lpVtbl->GetDocumentation(t, -1, &name, &doc), QVCOM_S_OK);
        EXPECT_EQ(take(name), want[i].name);
        EXPECT_EQ(take(doc), want[i].doc);
        qvcom_type_lib* back = nullptr;
        // 9 lies outside the valid indexes 0 to 2, so an index left unwritten cannot match i.
        uint32_t index = 9;
        t->lpVtbl->GetContainingTypeLib(t, &back, &index);
        EXPECT_EQ(back, lib);
        EXPECT_EQ(index, i);
    }
    // The class: IUnixCompress by default, the events its default source.
    qvcom_type_info* cls = nullptr;
    lib->lpVtbl->GetTypeInfo(lib, 2, &cls);
    qvcom_guid iid{};
    int32_t flags = 0;
    ASSERT_EQ(cls->lpVtbl->GetImplType(cls, 0, &iid, &flags), QVCOM_S_OK);
    EXPECT_TRUE(same(iid, QVCOM_IID_IUnixCompress));
    EXPECT_EQ(flags, QVCOM_IMPLTYPEFLAG_FDEFAULT);
    ASSERT_EQ(cls->lpVtbl->GetImplType(cls, 1, &iid, &flags), QVCOM_S_OK);
    EXPECT_TRUE(same(iid, QVCOM_IID_IUnixCompressEvents));
    EXPECT_EQ(flags, QVCOM_IMPLTYPEFLAG_FDEFAULT | QVCOM_IMPLTYPEFLAG_FSOURCE);
    // The class lists two interfaces, at 0 and 1, so 2 is the first index past the end and must be
    // refused.
    EXPECT_EQ(cls->lpVtbl->GetImplType(cls, 2, &iid, &flags), QVCOM_E_INVALIDARG);
}

// Every member of IUnixCompress as the object answers for it: the same id by name, and
// Invoke takes exactly the parameters the library lists (one fewer or more is a bad count).
TEST(TypeLibrary, MembersAgreeWithTheObject) {
    qvcom_dispatch* d = nullptr;
    ASSERT_EQ(qvcom_create_instance("QuorvanUC.UnixCompress", &d), QVCOM_S_OK);
    uint32_t count = 0;
    ASSERT_EQ(d->lpVtbl->GetTypeInfoCount(d, &count), QVCOM_S_OK);
    EXPECT_EQ(count, 1u);
    void* p = nullptr;
    ASSERT_EQ(d->lpVtbl->GetTypeInfo(d, 0, 0, &p), QVCOM_S_OK);
    auto* t = static_cast<qvcom_type_info*>(p);
    qvcom_type_attr a{};
    t->lpVtbl->GetTypeAttr(t, &a);
    EXPECT_TRUE(same(a.guid, QVCOM_IID_IUnixCompress));
    EXPECT_EQ(a.cFuncs, 24);
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < a.cFuncs; ++i) {
        qvcom_func_desc f{};
        ASSERT_EQ(t->lpVtbl->GetFuncDesc(t, i, &f), QVCOM_S_OK);
        // One slot for the member's own name and the rest for its parameters. GetNames puts the
        // member first and reports in n how many slots it filled.
        qvcom_bstr names[QVCOM_MAX_PARAMS + 1] = {};
        uint32_t n = 0;
        ASSERT_EQ(t->lpVtbl->GetNames(t, f.memid, names, QVCOM_MAX_PARAMS + 1, &n), QVCOM_S_OK);
        ASSERT_GE(n, 1u);
        // An alias of names[0], not a copy, so both lookups by name have to come before take frees
        // it.
        qvcom_bstr member = names[0];
        // -1 is COM's DISPID_UNKNOWN, so an id that was never written does not pass for a
        // member's.
        qvcom_dispid id = -1;
        ASSERT_EQ(d->lpVtbl->GetIDsOfNames(d, &QVCOM_IID_IUnknown, &member, 1, 0, &id), QVCOM_S_OK);
        qvcom_dispid viaType = -1;
        ASSERT_EQ(t->lpVtbl->GetIDsOfNames(t, &member, 1, &viaType), QVCOM_S_OK);
        const std::string nm = take(names[0]);
        // Starts at 1 because take has already freed names[0].
        for (uint32_t k = 1; k < n; ++k) qvcom_bstr_free(names[k]);
        SCOPED_TRACE(nm);
        seen.push_back(nm);
        EXPECT_EQ(id, f.memid);
        EXPECT_EQ(viaType, f.memid);
        // A property put's value is its one parameter; a get has none.
        if (f.invkind == QVCOM_DISPATCH_PROPERTYPUT) {
            EXPECT_EQ(f.cParams, 1);
            EXPECT_EQ(f.resultType, QVCOM_VT_VOID);
        }
        if (f.invkind == QVCOM_DISPATCH_PROPERTYGET) {
            EXPECT_EQ(f.cParams, 0);
        }
        // Tries one argument too few and one too many. A get with no parameters skips -1 and is
        // tried with 1; a put is tried with 0 and 2; a member with three parameters is tried with
        // 2 and 4.
        for (int extra : {-1, 1}) {
            const int argc = f.cParams + extra;
            if (argc < 0) continue;
            // One element more than argc keeps the vector non-empty, so data() points at a real
            // variant even for zero arguments. The count that Invoke sees is argc, not the
            // vector's size.
            std::vector<qvcom_variant> args(static_cast<size_t>(argc) + 1);
            for (auto& v : args) qvcom_variant_init(&v);
            qvcom_dispid put = QVCOM_DISPID_PROPERTYPUT;
            // COM passes a put's value as a named argument with the id DISPID_PROPERTYPUT, so a
            // put supplies that id and a named count of 1. Other kinds pass null and 0.
            qvcom_dispparams dp{
                args.data(), f.invkind == QVCOM_DISPATCH_PROPERTYPUT ? &put : nullptr,
                static_cast<uint32_t>(argc), f.invkind == QVCOM_DISPATCH_PROPERTYPUT ? 1u : 0u};
            qvcom_variant r;
            qvcom_variant_init(&r);
            EXPECT_EQ(d->lpVtbl->Invoke(d, f.memid, &QVCOM_IID_IUnknown, 0, f.invkind, &dp, &r,
                                        nullptr, nullptr),
                      QVCOM_DISP_E_BADPARAMCOUNT)
                << argc << " arguments";
            qvcom_variant_clear(&r);
        }
    }
    // seen follows the type info's own index order, so these two lines pin the first and last
    // entries.
    EXPECT_EQ(seen.front(), "SaveLastError");
    EXPECT_EQ(seen.back(), "DebugLogFilePath");
    // The parameter names of one member, and its class through IProvideClassInfo.
    qvcom_bstr names[4] = {};
    uint32_t n = 0;
    ASSERT_EQ(t->lpVtbl->GetNames(t, 21, names, 4, &n), QVCOM_S_OK);
    // The member's name and three parameters fill the array exactly. This is asserted because take
    // needs all four strings.
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(take(names[0]), "UnTarZ");
    EXPECT_EQ(take(names[1]), "zFilename");
    EXPECT_EQ(take(names[2]), "destDir");
    EXPECT_EQ(take(names[3]), "noAbsolute");
    void* pci = nullptr;
    ASSERT_EQ(d->lpVtbl->QueryInterface(d, &QVCOM_IID_IProvideClassInfo, &pci), QVCOM_S_OK);
    auto* ci = static_cast<qvcom_provide_class_info*>(pci);
    qvcom_type_info* cls = nullptr;
    ASSERT_EQ(ci->lpVtbl->GetClassInfo(ci, &cls), QVCOM_S_OK);
    qvcom_type_attr ca{};
    cls->lpVtbl->GetTypeAttr(cls, &ca);
    EXPECT_TRUE(same(ca.guid, QVCOM_CLSID_UnixCompress));
    // QueryInterface gave ci a reference of its own, separate from the one held through d, so each
    // is released once, after the last use of the type infos.
    ci->lpVtbl->Release(ci);
    d->lpVtbl->Release(d);
}
