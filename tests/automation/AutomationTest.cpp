// The automation surface driven as a host drives it: objects made through the class registry,
// members called by name (GetIDsOfNames) and by dispatch id (Invoke), events received through
// the connection point, a client site that says "web page", drawing onto a canvas.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "automation/Bstr.h"
#include "automation/CQuorvanUnixCompress.h"
#include "automation/Canvas.h"
#include "automation/ClassRegistry.h"
#include "automation/QuorvanGuids.h"
#include "automation/SafeArray.h"
#include "automation/ToolboxBitmap.h"
#include "automation/Variant.h"
#include "automation/XStringCom.h"
#include "support/DataGen.h"
#include "support/Peer.h"

using namespace quorvan;

using namespace qvcom;
using namespace qvtest;

namespace {

// A VARIANT that frees what it holds.
struct Var {
    // Starts as VT_EMPTY, which the tests rely on when they pass a plain Var() as an empty
    // argument, and which VariantCopy needs in the copy constructor because it clears its
    // destination first.
    VARIANT v;
    Var() = default;
    ~Var() { VariantClear(&v); }
    // VariantCopy duplicates strings and arrays and adds a reference to objects, so each Var can
    // clear its own value when argument lists are copied around.
    Var(const Var& o) { VariantCopy(&v, &o.v); }
    Var& operator=(const Var& o) {
        VariantCopy(&v, &o.v);
        return *this;
    }
};

Var str(const std::u16string& s) {
    Var r;
    r.v.vt = VT_BSTR;
    // The length is passed explicitly, so a zero character inside the string would be kept.
    r.v.bstrVal = SysAllocStringLen(s.data(), static_cast<uint32_t>(s.size()));
    return r;
}

Var str(const std::string& ascii) {
    // Each char is widened by itself with no decoding, so this overload suits ASCII only; other
    // text goes through the u16string one.
    return str(std::u16string(ascii.begin(), ascii.end()));
}

Var i4(int32_t n) {
    Var r;
    r.v.vt = VT_I4;
    r.v.lVal = n;
    return r;
}

Var bytes(const Bytes& b) {
    Var r;
    r.v.vt = VT_ARRAY | VT_UI1;
    r.v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(b.size()));
    // The copy is skipped for an empty vector, whose data() may be null.
    if (!b.empty()) std::memcpy(r.v.parray->pvData, b.data(), b.size());
    return r;
}

// Anything other than a byte array also gives an empty result, so a test that expects an empty
// array must check vt as well.
Bytes bytesOf(const VARIANT& v) {
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return {};
    const auto* p = static_cast<const unsigned char*>(v.parray->pvData);
    return Bytes(p, p + elementCount(v.parray));
}

std::string textOf(const VARIANT& v) {
    // Returns a visible marker instead of an empty string, so a wrong type shows up in the failed
    // comparison.
    if (v.vt != VT_BSTR) return "<not a BSTR>";
    XStringCom x;
    x.setFromBstr(v.bstrVal);
    return x.getUtf8();
}

// A simple object of the host's, with a default value (DISPID_VALUE) and the events' sink.
class HostObject : public IDispatch {
  public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count is only recorded. These objects live on the stack, so Release does not delete them
    // when it reaches zero.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // No names are offered: the default value and the events are reached through their dispatch
    // ids in Invoke.
    HRESULT GetIDsOfNames(const IID&, const OLECHAR* const*, uint32_t, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* p, VARIANT* result, void*,
                   uint32_t*) override {
        if (id == DISPID_VALUE) {
            // The result is a reference to this same object, so a caller that keeps asking for
            // default values never reaches plain data. AddRef pays for the Release made when the
            // result is cleared.
            if (selfDefault) {
                result->vt = VT_DISPATCH;
                result->pdispVal = this;
                AddRef();
                return S_OK;
            }
            if (selfArray) {
                // An array that holds this object 40 times.
                result->vt = VT_ARRAY | VT_VARIANT;
                result->parray = SafeArrayCreateVector(VT_VARIANT, 0, 40);
                auto* items = static_cast<VARIANT*>(result->parray->pvData);
                for (int i = 0; i < 40; ++i) {
                    items[i].vt = VT_DISPATCH;
                    items[i].pdispVal = this;
                    // One reference for each element, since destroying the array releases all 40.
                    AddRef();
                }
                return S_OK;
            }
            return VariantCopy(result, &value.v);
        }
        if (id == CQuorvanUnixCompress::kPercentDone) {
            // Progress is logged as P and the number, for example "P42", and an abort query as
            // "A", so a test can check values and order from one list.
            std::string e(1, 'P');
            e.append(std::to_string(p->rgvarg[0].lVal));
            events.push_back(e);
            last = p->rgvarg[0].lVal;
        } else if (id == CQuorvanUnixCompress::kAbortCheck) {
            // The answer goes back through the pointer in the argument: 1 once the last reported
            // percentage has reached abortAt, otherwise 0. An abortAt of 0 means never stop.
            events.push_back("A");
            *p->rgvarg[0].plVal = abortAt > 0 && last >= abortAt ? 1 : 0;
        }
        return S_OK;
    }
    uint32_t refs = 1;
    Var value;
    bool selfDefault = false;
    bool selfArray = false;
    std::vector<std::string> events;
    int last = 0;
    int abortAt = 0;
};

// A host's client site; as a web page it answers for the web-browser service.
class Site : public IServiceProvider {
  public:
    explicit Site(bool browser) : m_browser(browser) {}
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IServiceProvider) {
            *out = static_cast<IServiceProvider*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT QueryService(const GUID& service, const IID& iid, void** out) override {
        *out = nullptr;
        // Only a site made as a browser answers, and only for this pair of service and interface.
        // That answer is what makes the object under test treat its host as a web page.
        if (!m_browser || !(service == IID_IWebBrowserApp) || !(iid == IID_IWebBrowser2))
            return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t refs = 1;

  private:
    bool m_browser;
};

// Creates the object through the registry and drives it through IDispatch alone, as a scripting
// host would. It holds one reference and releases it at the end of the test.
struct Host {
    Host() {
        CQuorvanUnixCompress::registerClass();
        EXPECT_EQ(ClassRegistry::instance().createInstance("QuorvanUC.UnixCompress", &obj), S_OK);
    }
    ~Host() {
        if (obj) obj->Release();
    }
    DISPID id(const std::string& name) {
        const std::u16string n(name.begin(), name.end());
        const OLECHAR* names[1] = {n.c_str()};
        // Preset, and the HRESULT is ignored, so an unknown name comes back as DISPID_UNKNOWN.
        DISPID d = DISPID_UNKNOWN;
        obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &d);
        return d;
    }
    // Arguments in their natural order; they reach Invoke last first, as hosts pass them.
    HRESULT call(const std::string& name, std::vector<Var> args, VARIANT* result = nullptr,
                 uint16_t flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
        // These are shallow copies whose strings and arrays still belong to args. They must not be
        // cleared here, and args has to outlive the Invoke call.
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);
        DISPPARAMS p;
        p.rgvarg = reversed.data();
        p.cArgs = static_cast<uint32_t>(reversed.size());
        // A property put passes its new value as a named argument with this id. The variable must
        // stay alive until Invoke returns, since p only points to it.
        DISPID put = DISPID_PROPERTYPUT;
        if (flags & DISPATCH_PROPERTYPUT) {
            p.rgdispidNamedArgs = &put;
            p.cNamedArgs = 1;
        }
        // A value no argument index here can have, so a later check of 0 or 1 proves that Invoke
        // wrote it.
        argErr = 99;
        if (result) VariantClear(result);  // a host empties what it reuses
        return obj->Invoke(id(name), IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &p, result, nullptr,
                           &argErr);
    }
    std::string log() {
        Var r;
        call("LastErrorText", {}, &r.v);
        return textOf(r.v);
    }
    IDispatch* obj = nullptr;
    uint32_t argErr = 0;
};

}  // namespace

// Every spelling of the class name must create the same class: with and without version, both
// prefixes, lower case, and the class id in braces.
TEST(Automation, RegistryAndRegistrationScript) {
    CQuorvanUnixCompress::registerClass();
    const ClassRegistry& reg = ClassRegistry::instance();
    for (const char* name :
         {"QuorvanUC.UnixCompress", "QuorvanUC.UnixCompress.1", "Quorvan.UnixCompress",
          "quorvan.unixcompress.1", "{6A1F3C52-9D27-4E8B-B1C4-2F7D0E95A3B1}"}) {
        SCOPED_TRACE(name);
        IDispatch* d = nullptr;
        ASSERT_EQ(reg.createInstance(name, &d), S_OK);
        void* unixCompress = nullptr;
        EXPECT_EQ(d->QueryInterface(qvuc::kIidIUnixCompress, &unixCompress), S_OK);
        static_cast<IUnknown*>(unixCompress)->Release();
        // Zero shows that the reference from QueryInterface was balanced and that nothing else
        // still holds the object.
        EXPECT_EQ(d->Release(), 0u);
    }
    IDispatch* none = nullptr;
    EXPECT_EQ(reg.createInstance("Nobody.Here", &none), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
    const Bytes fixture = readFile(std::string(QVUC_TEST_DATA) + "/automation/UnixCompress.rgs");
    // Compared byte for byte with the stored script. Passing "%MODULE%" as the module path leaves
    // that placeholder in the output, so the result does not depend on where the test is
    // installed.
    EXPECT_EQ(reg.registrationScript("%MODULE%"), std::string(fixture.begin(), fixture.end()));
}

// Checks the contract a host relies on: misuse of a member is an error HRESULT, while an operation
// that fails on its data or files still returns S_OK and reports through its result and the log.
TEST(Automation, MembersAsTheHostSeesThem) {
    Host h;
    ASSERT_TRUE(h.obj);
    EXPECT_EQ(h.id("compressmemory"), 11);  // names in any case
    EXPECT_EQ(h.id("LASTERRORTEXT"), 6);
    EXPECT_EQ(h.id("NoSuchMember"), DISPID_UNKNOWN);

    // A BSTR "ab" compresses its four UTF-16LE bytes; VT_EMPTY compresses nothing.
    Var r;
    EXPECT_EQ(h.call("CompressMemory", {str("ab")}, &r.v), S_OK);
    // The expected bytes come from the external compress tool, so the output is checked against
    // another implementation and not merely by a round trip.
    EXPECT_TRUE(bytesOf(r.v) == runPeer("compress -c", Bytes{'a', 0, 'b', 0}).out);
    Var empty;
    EXPECT_EQ(h.call("CompressMemory", {Var()}, &empty.v), S_OK);
    EXPECT_TRUE(bytesOf(empty.v) == (Bytes{0x1F, 0x9D, 0x90}));
    // Bytes that are no compressed data: S_OK, an empty array, and the log says so.
    Var junk;
    EXPECT_EQ(h.call("UncompressMemory", {bytes({'x', 'y', 'z'})}, &junk.v), S_OK);
    // The type is checked separately because bytesOf would also be empty for a result that is no
    // array at all.
    EXPECT_EQ(junk.v.vt, VT_ARRAY | VT_UI1);
    EXPECT_TRUE(bytesOf(junk.v).empty());
    const std::string log = h.log();
    EXPECT_EQ(log.substr(log.rfind("Failed."), 7), "Failed.");
    // Round trips of memory and strings.
    const Bytes data = textLike(20000, 81);
    Var z, back, text, zs;
    ASSERT_EQ(h.call("CompressMemory", {bytes(data)}, &z.v), S_OK);
    ASSERT_EQ(h.call("UncompressMemory", {z}, &back.v), S_OK);
    EXPECT_TRUE(bytesOf(back.v) == data);
    // The accented letter leaves ASCII, so a charset mix-up between the two calls would show. It
    // comes back as the UTF-8 bytes C3 A9.
    ASSERT_EQ(h.call("CompressString", {str(u"h\u00E9llo"), str("utf-8")}, &zs.v), S_OK);
    ASSERT_EQ(h.call("UncompressString", {zs, str("utf-8")}, &text.v), S_OK);
    EXPECT_EQ(textOf(text.v), "h\xC3\xA9llo");

    // Properties.
    Var version, verbose;
    EXPECT_EQ(h.call("Version", {}, &version.v, DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(textOf(version.v), "9.5.0.21");
    EXPECT_EQ(h.call("VerboseLogging", {i4(5)}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
    EXPECT_EQ(h.call("VerboseLogging", {}, &verbose.v, DISPATCH_PROPERTYGET), S_OK);
    // 5 was stored and 1 comes back: the property is a flag and any non-zero value reads as 1.
    EXPECT_EQ(verbose.v.lVal, 1);
    const std::string dir = tempDir();
    EXPECT_EQ(h.call("DebugLogFilePath", {str(dir + "/debug.log")}, nullptr, DISPATCH_PROPERTYPUT),
              S_OK);
    Var path;
    h.call("DebugLogFilePath", {}, &path.v, DISPATCH_PROPERTYGET);
    EXPECT_EQ(textOf(path.v), dir + "/debug.log");

    // Files through the members.
    writeFile(dir + "/in", data);
    Var flag;
    EXPECT_EQ(h.call("CompressFile", {str(dir + "/in"), str(dir + "/in.Z")}, &flag.v), S_OK);
    EXPECT_EQ(flag.v.lVal, 1);
    EXPECT_TRUE(readFile(dir + "/in.Z") == runPeer("compress -c", data).out);
    Var read;
    EXPECT_EQ(h.call("UncompressFileToMem", {str(dir + "/in.Z")}, &read.v), S_OK);
    EXPECT_TRUE(bytesOf(read.v) == data);
    Var missing;
    EXPECT_EQ(h.call("CompressFile", {str(dir + "/nope"), str(dir + "/nope.Z")}, &missing.v), S_OK);
    // A missing input file is an ordinary failure: the call itself succeeds and only the flag is
    // 0.
    EXPECT_EQ(missing.v.lVal, 0);

    // What the host gets wrong.
    EXPECT_EQ(h.call("CompressMemory", {}, &r.v), DISP_E_BADPARAMCOUNT);
    Var real;
    real.v.vt = VT_R8;
    real.v.dblVal = 1.5;
    EXPECT_EQ(h.call("CompressFile", {str("a"), real}, &r.v), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(h.argErr, 0u);  // the last argument is rgvarg[0]
    // The arguments are swapped here, so the wrong one is the first of two and lands in rgvarg[1]
    // after the reversal.
    EXPECT_EQ(h.call("CompressFile", {real, str("b")}, &r.v), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(h.argErr, 1u);
    Var absent;
    // This is how automation hosts mark an argument left out in a call. It still counts towards
    // cArgs, so the error is about a required parameter and not about the count.
    absent.v.vt = VT_ERROR;
    absent.v.scode = DISP_E_PARAMNOTFOUND;
    EXPECT_EQ(h.call("UnTarZ", {str("a"), str("b"), absent}, &r.v), DISP_E_PARAMNOTOPTIONAL);
    DISPPARAMS noArgs;
    EXPECT_EQ(h.obj->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &noArgs, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Version can be read, as shown above, but has no put form, so writing it is answered as if
    // there were no such member.
    EXPECT_EQ(h.call("Version", {str("x")}, nullptr, DISPATCH_PROPERTYPUT), DISP_E_MEMBERNOTFOUND);
}

TEST(Automation, EveryVariantShape) {
    Host h;
    const std::string dir = tempDir();
    // WriteFile writes the bytes a VARIANT stands for, so each shape can be read back as is.
    const auto bytesFor = [&](const Var& v) {
        Var flag;
        EXPECT_EQ(h.call("WriteFile", {str(dir + "/out"), v}, &flag.v), S_OK);
        return readFile(dir + "/out");
    };
    const auto scalar = [](VARTYPE vt, int64_t value) {
        Var r;
        r.v.vt = vt;
        // Stored through the 64-bit member of the union, so on a little-endian machine the
        // narrower members see the low bytes: 0x1234 read as VT_I2 is written as 34 12.
        r.v.llVal = value;
        return r;
    };
    EXPECT_TRUE(bytesFor(scalar(VT_UI1, 0xAB)) == Bytes{0xAB});
    EXPECT_TRUE(bytesFor(scalar(VT_I1, 0x7F)) == Bytes{0x7F});
    // A VT_BOOL is two bytes wide but stands for a single byte in the output.
    EXPECT_TRUE(bytesFor(scalar(VT_BOOL, 0xFFFF)) == Bytes{0xFF});
    EXPECT_TRUE(bytesFor(scalar(VT_I2, 0x1234)) == (Bytes{0x34, 0x12}));
    EXPECT_TRUE(bytesFor(scalar(VT_UI2, 0xBEEF)) == (Bytes{0xEF, 0xBE}));
    EXPECT_TRUE(bytesFor(scalar(VT_I4, 0x01020304)) == (Bytes{4, 3, 2, 1}));
    EXPECT_TRUE(bytesFor(scalar(VT_UI4, 0xA0B0C0D0)) == (Bytes{0xD0, 0xC0, 0xB0, 0xA0}));
    // Floating-point and null values stand for no bytes at all, and the call still returns S_OK.
    EXPECT_TRUE(bytesFor(scalar(VT_R8, 0x4000000000000000)).empty());
    EXPECT_TRUE(bytesFor(scalar(VT_NULL, 0)).empty());
    EXPECT_TRUE(bytesFor(str(u"\u00E9")) == (Bytes{0xE9, 0x00}));

    // A 2 x 3 array of VT_I2: every element of every dimension.
    const SAFEARRAYBOUND dims[2] = {{2, 1}, {3, -1}};
    Var grid;
    grid.v.vt = VT_ARRAY | VT_I2;
    grid.v.parray = SafeArrayCreate(VT_I2, 2, dims);
    for (int i = 0; i < 6; ++i) static_cast<int16_t*>(grid.v.parray->pvData)[i] = int16_t(i + 1);
    int32_t lo = 0, hi = 0;
    // Dimensions are numbered from 1 here, so 2 is the one with three elements from -1. Its upper
    // bound is -1 + 3 - 1 = 1.
    SafeArrayGetLBound(grid.v.parray, 2, &lo);
    SafeArrayGetUBound(grid.v.parray, 2, &hi);
    EXPECT_EQ(lo, -1);
    EXPECT_EQ(hi, 1);
    // Six two-byte elements give 12 bytes, in the order they lie in memory.
    EXPECT_TRUE(bytesFor(grid) == (Bytes{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}));

    // An array of VARIANTs, each converted in turn; a chain of references.
    Var list;
    list.v.vt = VT_ARRAY | VT_VARIANT;
    list.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    auto* items = static_cast<VARIANT*>(list.v.parray->pvData);
    const Var parts[3] = {bytes({1, 2}), str("A"), scalar(VT_UI1, 9)};
    // VariantCopy gives the array its own strings and arrays, so list and parts can each free
    // theirs.
    for (int i = 0; i < 3; ++i) VariantCopy(&items[i], &parts[i].v);
    // The elements are joined with nothing between them: two bytes from the array, two from the
    // UTF-16 string and one from the VT_UI1.
    EXPECT_TRUE(bytesFor(list) == (Bytes{1, 2, 'A', 0, 9}));
    Var inner = bytes({7, 8});
    Var ref1, ref2;
    ref1.v.vt = VT_BYREF | VT_VARIANT;
    ref1.v.pvarVal = &inner.v;
    ref2.v.vt = VT_BYREF | VT_VARIANT;
    ref2.v.pvarVal = &ref1.v;
    EXPECT_TRUE(bytesFor(ref2) == (Bytes{7, 8}));
    ref1.v.vt = VT_EMPTY;  // owned by nobody: not freed twice
    ref2.v.vt = VT_EMPTY;

    // An object's default value, and one whose default value is itself.
    HostObject obj;
    obj.value = bytes({5, 6, 7});
    Var disp;
    disp.v.vt = VT_DISPATCH;
    disp.v.pdispVal = &obj;
    // Matches the Release that disp makes when it is cleared. disp is declared after obj, so it
    // goes away first.
    obj.AddRef();
    EXPECT_TRUE(bytesFor(disp) == (Bytes{5, 6, 7}));
    obj.selfDefault = true;
    Var selfFlag;
    EXPECT_EQ(h.call("WriteFile", {str(dir + "/self"), disp}, &selfFlag.v), E_INVALIDARG);
    // The argument is refused before the output is opened, so no file is left behind.
    EXPECT_NE(::access((dir + "/self").c_str(), F_OK), 0);

    // An array that claims more than 4 GiB (2 x 65536 x 65536 bytes): flag 0 and a line, and
    // nothing read of the little it really holds.
    unsigned char little[4] = {};
    // The structure has room for one bound, so the second dimension needs the extra bytes behind
    // it.
    std::vector<unsigned char> block(sizeof(SAFEARRAY) + sizeof(SAFEARRAYBOUND));
    auto* two = reinterpret_cast<SAFEARRAY*>(block.data());
    two->cDims = 2;
    two->cbElements = 2;
    two->pvData = little;
    two->rgsabound[0] = {0x10000, 0};
    two->rgsabound[1] = {0x10000, 0};
    SAFEARRAY* twoPtr = two;
    Var claim;
    // Passed by reference, so that clearing claim does not try to free an array built by hand on
    // the stack and in a vector.
    claim.v.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    claim.v.pparray = &twoPtr;
    Var flag;
    EXPECT_EQ(h.call("WriteFile", {str(dir + "/huge"), claim}, &flag.v), S_OK);
    EXPECT_EQ(flag.v.lVal, 0);
    EXPECT_NE(h.log().find("The VARIANT holds more than a byte buffer can (4 GiB)."),
              std::string::npos);
    EXPECT_NE(::access((dir + "/huge").c_str(), F_OK), 0);
    // Bounds whose end does not fit 32 bits are refused too.
    two->cDims = 1;
    // The last index would be 2147483646 + 4 - 1 = 2147483649, above the int32_t maximum of
    // 2147483647.
    two->rgsabound[0] = {4, 0x7FFFFFFE};
    EXPECT_EQ(h.call("WriteFile", {str(dir + "/huge"), claim}, &flag.v), S_OK);
    EXPECT_EQ(flag.v.lVal, 0);

    // An array whose 50 elements each refer back to the variant holding it: within the depth
    // limit that is 50^16 visits. Refused at once as an invalid argument.
    Var holder;
    holder.v.vt = VT_ARRAY | VT_VARIANT;
    holder.v.parray = SafeArrayCreateVector(VT_VARIANT, 0, 50);
    auto* back = static_cast<VARIANT*>(holder.v.parray->pvData);
    for (int i = 0; i < 50; ++i) {
        back[i].vt = VT_BYREF | VT_VARIANT;
        // The elements point at holder itself, so walking the array leads back to the same array.
        // The call has to return quickly as well as with the right code.
        back[i].pvarVal = &holder.v;
    }
    EXPECT_EQ(h.call("WriteFile", {str(dir + "/loop"), holder}, &flag.v), E_INVALIDARG);
    EXPECT_NE(h.log().find("The VARIANT refers to itself without end"), std::string::npos);
    for (int i = 0; i < 50; ++i) back[i].vt = VT_EMPTY;  // references: nothing to free
    // An object whose default value is an array holding the object 40 times: every default
    // value counts against the same bound, and the depth is bounded too.
    HostObject fan;
    fan.selfArray = true;
    Var fanVar;
    fanVar.v.vt = VT_DISPATCH;
    fanVar.v.pdispVal = &fan;
    fan.AddRef();
    EXPECT_EQ(h.call("CompressMemory", {fanVar}, &flag.v), E_INVALIDARG);
    EXPECT_NE(h.log().find("The VARIANT refers to itself without end"), std::string::npos);
    EXPECT_EQ(::access((dir + "/loop").c_str(), F_OK), -1);

    // Arguments counted but not given.
    DISPPARAMS missing;
    // Two arguments are announced but the array pointer is null. Invoke has to notice this before
    // it reads an argument.
    missing.rgvarg = nullptr;
    missing.cArgs = 2;
    EXPECT_EQ(h.obj->Invoke(h.id("WriteFile"), IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                            &missing, &flag.v, nullptr, nullptr),
              E_INVALIDARG);
}

TEST(Automation, EventsAndAbort) {
    Host h;
    const std::string dir = tempDir();
    // Two million random bytes are enough input for several progress reports, which the event
    // checks below depend on.
    writeFile(dir + "/big", randomBytes(2000000, 82));
    void* cpc = nullptr;
    ASSERT_EQ(h.obj->QueryInterface(IID_IConnectionPointContainer, &cpc), S_OK);
    ConnectionPoint* cp = nullptr;
    ASSERT_EQ(static_cast<IConnectionPointContainer*>(cpc)->FindConnectionPoint(
                  qvuc::kIidIUnixCompressEvents, &cp),
              S_OK);
    static_cast<IUnknown*>(cpc)->Release();
    HostObject sink;
    uint32_t cookie = 0;
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    Var flag;
    ASSERT_EQ(h.call("CompressFile", {str(dir + "/big"), str(dir + "/big.Z")}, &flag.v), S_OK);
    EXPECT_EQ(flag.v.lVal, 1);
    // PercentDone then AbortCheck, each time, the percentage rising to 100.
    ASSERT_GE(sink.events.size(), 4u);
    // Starts below zero, so a first report of 0 percent still counts as a rise.
    int previous = -1;
    // Walks the list in pairs, so an abort query without a report before it, or two reports in a
    // row, fails the test.
    for (size_t i = 0; i + 1 < sink.events.size(); i += 2) {
        ASSERT_EQ(sink.events[i][0], 'P');
        EXPECT_EQ(sink.events[i + 1], "A");
        const int pct = std::stoi(sink.events[i].substr(1));
        EXPECT_GT(pct, previous);
        previous = pct;
    }
    EXPECT_EQ(previous, 100);
    // A non-zero AbortCheck answer stops the operation.
    sink.events.clear();
    // sink.last still holds 100 from the first run. The report that precedes each query replaces
    // it before abortAt is compared, so the operation is not stopped by the old value.
    sink.abortAt = 30;
    ASSERT_EQ(h.call("CompressFile", {str(dir + "/big"), str(dir + "/big2.Z")}, &flag.v), S_OK);
    EXPECT_EQ(flag.v.lVal, 0);
    EXPECT_LT(sink.last, 100);
    // With a second sink that never asks to stop, advised after the first, the first's answer
    // still stops the call.
    HostObject patient;
    // patient answers 0 to every query. If its answer simply replaced the one given before it, the
    // request to stop would be lost and patient.last would reach 100.
    uint32_t second = 0;
    ASSERT_EQ(cp->Advise(&patient, &second), S_OK);
    sink.events.clear();
    ASSERT_EQ(h.call("CompressFile", {str(dir + "/big"), str(dir + "/big4.Z")}, &flag.v), S_OK);
    EXPECT_EQ(flag.v.lVal, 0);
    EXPECT_LT(patient.last, 100);
    EXPECT_EQ(cp->Unadvise(second), S_OK);
    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    // The cookie went with the first Unadvise, so using it again must be reported and not ignored.
    EXPECT_EQ(cp->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    sink.events.clear();
    sink.abortAt = 0;
    ASSERT_EQ(h.call("CompressFile", {str(dir + "/big"), str(dir + "/big3.Z")}, &flag.v), S_OK);
    // The compression still runs, but a sink that has been removed hears nothing of it.
    EXPECT_TRUE(sink.events.empty());
}

// With a web page as client site, each member that touches the file system must fail with E_FAIL
// and leave nothing on disk. Members that work in memory stay available.
TEST(Automation, WebPageGuard) {
    Host h;
    const std::string dir = tempDir();
    writeFile(dir + "/in", Bytes{'x'});
    void* ole = nullptr;
    ASSERT_EQ(h.obj->QueryInterface(IID_IOleObject, &ole), S_OK);
    Site page(true);
    static_cast<IOleObject*>(ole)->SetClientSite(&page);
    // flags is kept per entry because DebugLogFilePath is guarded as a property put, while the
    // others are method calls.
    struct Guarded {
        const char* name;
        std::vector<Var> args;
        uint16_t flags;
    };
    // All writing members share this path, and its absence is checked after every call, so the
    // trace names the member that created it.
    const std::string out = dir + "/written";
    const std::vector<Guarded> members = {
        {"SaveLastError", {str(out)}, DISPATCH_METHOD},
        {"CompressFile", {str(dir + "/in"), str(out)}, DISPATCH_METHOD},
        {"UncompressFile", {str(dir + "/in"), str(out)}, DISPATCH_METHOD},
        {"CompressMemToFile", {bytes({1}), str(out)}, DISPATCH_METHOD},
        {"UncompressMemToFile", {bytes({1}), str(out)}, DISPATCH_METHOD},
        {"CompressFileToMem", {str(dir + "/in")}, DISPATCH_METHOD},
        {"UncompressFileToMem", {str(dir + "/in")}, DISPATCH_METHOD},
        {"UncompressFileToString", {str(dir + "/in"), str("utf-8")}, DISPATCH_METHOD},
        {"CompressStringToFile", {str("t"), str("utf-8"), str(out)}, DISPATCH_METHOD},
        {"ReadFile", {str(dir + "/in")}, DISPATCH_METHOD},
        {"WriteFile", {str(out), bytes({1})}, DISPATCH_METHOD},
        {"UnTarZ", {str(dir + "/in"), str(out), i4(1)}, DISPATCH_METHOD},
        {"DebugLogFilePath", {str(out)}, DISPATCH_PROPERTYPUT},
    };
    for (const Guarded& g : members) {
        SCOPED_TRACE(g.name);
        Var r;
        EXPECT_EQ(h.call(g.name, g.args, &r.v, g.flags), E_FAIL);
        EXPECT_NE(::access(out.c_str(), F_OK), 0);
    }
    // The memory members still work in a page; a site that is no page lets files through.
    Var z;
    EXPECT_EQ(h.call("CompressMemory", {bytes({1, 2})}, &z.v), S_OK);
    Site app(false);
    // Replacing the site must lift the guard: the WriteFile call below is one that was refused a
    // moment ago.
    static_cast<IOleObject*>(ole)->SetClientSite(&app);
    Var flag;
    EXPECT_EQ(h.call("WriteFile", {str(out), bytes({1})}, &flag.v), S_OK);
    EXPECT_EQ(flag.v.lVal, 1);
    // h is declared before the sites and so outlives them. Without this call the object would keep
    // a pointer to a site already destroyed.
    static_cast<IOleObject*>(ole)->SetClientSite(nullptr);
    static_cast<IUnknown*>(ole)->Release();
    // Back at the initial count, which shows that the object released every reference it took,
    // both on replacement and on removal.
    EXPECT_EQ(page.refs, 1u);
    EXPECT_EQ(app.refs, 1u);
}

TEST(Automation, DrawsItsRectangleAndBitmap) {
    Host h;
    void* view = nullptr;
    ASSERT_EQ(h.obj->QueryInterface(IID_IViewObject, &view), S_OK);
    // The canvas is filled with a colour that neither pen nor brush uses, so a pixel painted
    // outside the rectangle would be noticed.
    Canvas canvas(40, 30, 0xFF00FF00);
    canvas.setPen(0xFF000000);
    canvas.setBrush(0xFFFFFFFF);
    ASSERT_EQ(static_cast<IViewObject*>(view)->Draw(canvas, 5, 5, 35, 25), S_OK);
    static_cast<IUnknown*>(view)->Release();
    const Bitmap& b = qvuc::toolboxBitmap();
    EXPECT_EQ(canvas.pixel(5, 5), b.pixels[0]);            // the bitmap from its origin
    EXPECT_EQ(canvas.pixel(5 + 2, 5 + 2), 0xFF0000A0u);    // the Z
    EXPECT_EQ(canvas.pixel(5 + 20, 5 + 10), 0xFFFFFFFFu);  // the brush beyond the bitmap
    // The right edge given to Draw is 35, and the outline lies on column 34: the right bound is
    // exclusive.
    EXPECT_EQ(canvas.pixel(34, 10), 0xFF000000u);          // the pen on the right edge
    EXPECT_EQ(canvas.pixel(2, 2), 0xFF00FF00u);            // nothing outside
    const std::string file = tempDir() + "/drawn.ppm";
    ASSERT_TRUE(canvas.writePpm(file));
    const Bytes ppm = readFile(file);
    const std::string header = "P6\n40 30\n255\n";
    // Three bytes a pixel after a 13-byte header: 13 + 40 * 30 * 3 = 3613.
    ASSERT_EQ(ppm.size(), header.size() + 40 * 30 * 3);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
    // Rows are stored one after another, so pixel (7, 7) is number 7 * 40 + 7 = 287 and begins at
    // byte 13 + 861 = 874.
    const size_t at = header.size() + (7 * 40 + 7) * 3;  // pixel (7, 7): the Z, blue
    EXPECT_TRUE(Bytes(ppm.begin() + at, ppm.begin() + at + 3) == (Bytes{0, 0, 0xA0}));
}

TEST(Automation, StringsAndArrays) {
    XStringCom x;
    x.setFromBstr(nullptr);
    EXPECT_TRUE(x.isEmpty());
    // A null BSTR counts as empty on the way in, but an empty text comes out as a real BSTR of
    // length 0, which the caller must free.
    BSTR e = x.getBstr();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SysStringLen(e), 0u);
    SysFreeString(e);
    const char16_t withNul[] = {u'a', 0, u'b'};
    BSTR s = SysAllocStringLen(withNul, 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    // The zero in the middle counts: three characters of two bytes each.
    EXPECT_EQ(SysStringByteLen(s), 6u);
    SysFreeString(s);
    SysFreeString(nullptr);
    // An array of BSTRs frees its strings; a copy is deep.
    SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 1, 2);
    // The lower bound is 1, yet pvData is indexed from 0. The second element stays unset, so
    // copying and destroying must also cope with an empty slot.
    static_cast<BSTR*>(names->pvData)[0] = SysAllocString(u"one");
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(names, &copy), S_OK);
    // Different pointers show that the string itself was duplicated. If both arrays shared it,
    // destroying the two would free it twice.
    EXPECT_NE(static_cast<BSTR*>(copy->pvData)[0], static_cast<BSTR*>(names->pvData)[0]);
    void* data = nullptr;
    SafeArrayAccessData(names, &data);
    // Access locks the array. The refused call leaves it intact, so it can be unlocked and
    // destroyed properly afterwards.
    EXPECT_EQ(SafeArrayDestroy(names), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(names);
    EXPECT_EQ(SafeArrayDestroy(names), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    VARTYPE vt = 0;
    SAFEARRAY* v = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    EXPECT_EQ(SafeArrayGetVartype(v, &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    // The feature flag marks elements that need clearing one by one, besides the type reported by
    // SafeArrayGetVartype.
    EXPECT_TRUE(v->fFeatures & FADF_VARIANT);
    SafeArrayDestroy(v);
}
