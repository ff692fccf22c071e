/*
 * Serves late-bound calls to the compression component through a table that lists the callable
 * members, their ids and their argument and result kinds. Invoke looks a call up in that table,
 * applies the web page guard, converts the arguments, gathers VARIANT data into bytes, runs the
 * component and then packs the result. GetIDsOfNames answers from the same table, so an id it
 * gives out is one that Invoke can look up. The remaining methods handle object identity and
 * lifetime, class registration, the client site, drawing, and the events through which a long
 * operation reports progress and can be stopped.
 */
#include "automation/CQuorvanUnixCompress.h"

#include <mutex>
#include <new>

#include "automation/Bstr.h"
#include "automation/Canvas.h"
#include "automation/ClassRegistry.h"
#include "automation/QuorvanGuids.h"
#include "automation/ToolboxBitmap.h"
#include "automation/Variant.h"
#include "automation/VariantBytes.h"
#include "automation/XStringCom.h"
#include "component/ComponentVersion.h"
#include "stream/ProgressEvent.h"
#include "text/DataBuffer.h"

namespace quorvan {

using namespace qvcom;

namespace {

// What a member expects of an argument; convert() fills a different field of Converted for each
// kind.
enum class Arg { Bstr, Variant, Long };
// What setResult() writes back. Flag is delivered as a VT_I4 of 1 or 0, not as a VARIANT_BOOL.
enum class Ret { None, Flag, Bstr, Variant, Long };

// One callable form of a member. A property that can be both read and written takes two rows with
// the same name and id, told apart by kind.
struct Member {
    const char* name;
    DISPID id;
    uint16_t kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    Arg args[3];
    // How many entries of args count. The unused ones are zero-initialised and so read as
    // Arg::Bstr, which means loops must stop at nargs.
    uint32_t nargs;
    Ret ret;
    bool touchesFiles;  // refused in a web page
};

// Short names that keep the table readable; Invoke also uses them to match the call's flags
// against a row.
constexpr uint16_t M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;
constexpr Arg B = Arg::Bstr, V = Arg::Variant, L = Arg::Long;

// IUnixCompress, in interface order.
const Member kMembers[] = {
    {"SaveLastError", 3, M, {B}, 1, Ret::Flag, true},
    {"LastErrorHtml", 4, G, {}, 0, Ret::Bstr, false},
    {"LastErrorXml", 5, G, {}, 0, Ret::Bstr, false},
    {"LastErrorText", 6, G, {}, 0, Ret::Bstr, false},
    {"CompressFile", 7, M, {B, B}, 2, Ret::Flag, true},
    {"UncompressFile", 8, M, {B, B}, 2, Ret::Flag, true},
    {"CompressMemToFile", 9, M, {V, B}, 2, Ret::Flag, true},
    {"UncompressMemToFile", 10, M, {V, B}, 2, Ret::Flag, true},
    {"CompressMemory", 11, M, {V}, 1, Ret::Variant, false},
    {"UncompressMemory", 12, M, {V}, 1, Ret::Variant, false},
    {"CompressFileToMem", 13, M, {B}, 1, Ret::Variant, true},
    {"UncompressFileToMem", 14, M, {B}, 1, Ret::Variant, true},
    {"CompressString", 15, M, {B, B}, 2, Ret::Variant, false},
    {"UncompressString", 16, M, {V, B}, 2, Ret::Bstr, false},
    {"UncompressFileToString", 17, M, {B, B}, 2, Ret::Bstr, true},
    {"CompressStringToFile", 18, M, {B, B, B}, 3, Ret::Flag, true},
    {"ReadFile", 19, M, {B}, 1, Ret::Variant, true},
    {"WriteFile", 20, M, {B, V}, 2, Ret::Flag, true},
    {"UnTarZ", 21, M, {B, B, L}, 3, Ret::Flag, true},
    {"Version", 22, G, {}, 0, Ret::Bstr, false},
    {"VerboseLogging", 23, G, {}, 0, Ret::Long, false},
    {"VerboseLogging", 23, P, {L}, 1, Ret::None, false},
    {"DebugLogFilePath", 24, G, {}, 0, Ret::Bstr, false},
    {"DebugLogFilePath", 24, P, {B}, 1, Ret::None, true},
};

// Compares without regard to case, for ASCII letters only: 'C' (67) becomes 99, the same as 'c'.
// If one name ends first, its zero unit differs from the other's character and the loop returns
// there, so neither string is read past its end.
bool sameName(const OLECHAR* a, const char* b) {
    for (;; ++a, ++b) {
        const auto fold = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(*a) != fold(static_cast<unsigned char>(*b))) return false;
        if (!*a) return true;
    }
}

// A by-reference variant followed to the value it names (to a bounded depth).
const VARIANT* deref(const VARIANT* v) {
    // The bound ends the walk for a variant that refers to itself. After 16 steps such a value
    // still has the by-reference type, and that is how convert() recognises and rejects it.
    for (int i = 0; v && v->vt == (VT_BYREF | VT_VARIANT) && i < 16; ++i) v = v->pvarVal;
    return v;
}

// One argument, converted; DISP_E_TYPEMISMATCH or DISP_E_PARAMNOTOPTIONAL when it cannot be.
struct Converted {
    // Only the field that belongs to the requested kind is set; the other two keep their defaults.
    XStringCom text;
    int32_t number = 0;
    // Borrowed from the caller's arguments, not copied, so it is good only while the Invoke call
    // lasts.
    const VARIANT* variant = nullptr;
};

HRESULT convert(const VARIANT* raw, Arg kind, Converted& out) {
    const VARIANT* v = deref(raw);
    // Covers both a null pointer met on the way and a chain that deref() gave up on.
    if (!v || v->vt == (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
    // Automation hosts mark an omitted argument with this error value. No member here has optional
    // arguments, so it gets its own code and not a type mismatch.
    if (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTOPTIONAL;
    switch (kind) {
        case Arg::Variant:
            // Any type passes at this point; whether the value can become bytes is decided later,
            // by appendVariant() in Invoke.
            out.variant = v;
            return S_OK;
        case Arg::Bstr:
            if (v->vt == VT_BSTR) {
                out.text.setFromBstr(v->bstrVal);
            } else if (v->vt == (VT_BYREF | VT_BSTR)) {
                out.text.setFromBstr(v->pbstrVal ? *v->pbstrVal : nullptr);
            } else if (v->vt == VT_EMPTY) {
                // An uninitialised script variable counts as empty text, although the same value
                // is a type mismatch for a Long.
                out.text.clear();
            } else {
                return DISP_E_TYPEMISMATCH;
            }
            return S_OK;
        case Arg::Long:
            // Only integer and boolean types are taken; strings and floating-point values are not
            // coerced.
            switch (v->vt) {
                case VT_I4:
                case VT_INT:
                case VT_UI4:
                case VT_UINT:
                    // Unsigned values are read through the signed field, so 4294967295 arrives as
                    // -1. The members that take a Long only test it for non-zero, so the sign
                    // makes no difference to them.
                    out.number = v->lVal;
                    return S_OK;
                case VT_I2:
                case VT_BOOL:
                    // VARIANT_TRUE is -1 in 16 bits, so a true boolean arrives as -1, not 1.
                    out.number = v->iVal;
                    return S_OK;
                case VT_UI2:
                    out.number = v->uiVal;
                    return S_OK;
                case VT_UI1:
                    out.number = v->bVal;
                    return S_OK;
                case VT_I1:
                    out.number = v->cVal;
                    return S_OK;
                case VT_BYREF | VT_I4:
                    if (!v->plVal) return DISP_E_TYPEMISMATCH;
                    out.number = *v->plVal;
                    return S_OK;
                default:
                    return DISP_E_TYPEMISMATCH;
            }
    }
    return DISP_E_TYPEMISMATCH;
}

void setLong(VARIANT* r, int32_t v) {
    // A null result means the caller does not want the value, which is not an error.
    if (!r) return;
    VariantClear(r);
    r->vt = VT_I4;
    r->lVal = v;
}

void setBstr(VARIANT* r, XStringCom& s) {
    if (!r) return;
    VariantClear(r);
    r->vt = VT_BSTR;
    r->bstrVal = s.getBstr();
}

// A member's result as the host receives it: its flag, text or bytes (whatever the operation
// returned; a failure is told by the log).
void setResult(Ret ret, VARIANT* r, bool ok, XStringCom& text, const DataBuffer& out) {
    // ok matters only for Flag, text only for Bstr and out only for Variant, so callers may leave
    // the others at their defaults.
    switch (ret) {
        case Ret::Flag:
            setLong(r, ok ? 1 : 0);
            break;
        case Ret::Bstr:
            setBstr(r, text);
            break;
        case Ret::Variant:
            variantFromDataBuffer(out, r);
            break;
        // Nothing is written for these: a property put has no value, and the one Long getter
        // stores its own result in Invoke.
        case Ret::Long:
        case Ret::None:
            break;
    }
}

}  // namespace

// Progress of an operation as the events a host receives: PercentDone with the percentage,
// then AbortCheck, whose non-zero answer asks the operation to stop.
class CQuorvanUnixCompress::EventBridge : public ProgressEvent {
  public:
    explicit EventBridge(ConnectionPoint& events) : m_events(events) {}
    void percentDone(int percent, bool* abort) override {
        VARIANT pct;
        pct.vt = VT_I4;
        pct.lVal = percent;
        m_events.fire(kPercentDone, &pct, 1);
        // Each sink answers for itself: one that asks to stop is not overruled by a later one.
        const bool stop = m_events.fireQuery(kAbortCheck);
        // The answer is stored whether it is true or false, so each report overwrites what the
        // flag held before.
        if (abort) *abort = stop;
    }

  private:
    ConnectionPoint& m_events;
};

// The bridge keeps a reference to m_events, so m_events must stay declared before m_bridge:
// members are built in declaration order and destroyed in reverse.
CQuorvanUnixCompress::CQuorvanUnixCompress()
    : m_events(qvuc::kIidIUnixCompressEvents), m_bridge(new EventBridge(m_events)) {}

// The site is a raw counted pointer and needs an explicit Release; the bridge is freed by its
// unique_ptr.
CQuorvanUnixCompress::~CQuorvanUnixCompress() {
    if (m_site) m_site->Release();
}

IDispatch* CQuorvanUnixCompress::create() {
    return new (std::nothrow) CQuorvanUnixCompress();
}

void CQuorvanUnixCompress::registerClass() {
    static std::once_flag once;
    // Repeated or simultaneous calls add the class a single time; later callers wait until the
    // first has finished.
    std::call_once(once, [] {
        ClassInfo info;
        info.clsid = qvuc::kClsidUnixCompress;
        info.description = "Quorvan UnixCompress";
        info.progIds = {"QuorvanUC.UnixCompress.1", "Quorvan.UnixCompress.1"};
        info.versionIndependentProgId = "QuorvanUC.UnixCompress";
        info.typeLib = qvuc::kLibidQuorvanUC;
        info.typeLibVersion = "1.0";
        info.toolboxBitmap = qvuc::kToolboxBitmapId;
        info.miscStatus = 132497;
        // The registry gets the factory function, not an object, so registering creates no
        // instance.
        info.create = &CQuorvanUnixCompress::create;
        ClassRegistry::instance().add(info);
    });
}

HRESULT CQuorvanUnixCompress::QueryInterface(const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each cast selects a different base subobject, so the pointers differ in value. IUnknown is
    // answered with the IDispatch pointer every time, because COM clients compare IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == qvuc::kIidIUnixCompress)
        *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IOleObject)
        *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IViewObject)
        *out = static_cast<IViewObject*>(this);
    else
        return E_NOINTERFACE;
    // The caller receives its own reference and must Release it.
    AddRef();
    return S_OK;
}

uint32_t CQuorvanUnixCompress::AddRef() {
    return m_refs.addRef();
}

uint32_t CQuorvanUnixCompress::Release() {
    uint32_t left = 0;
    // The count is copied to a local first, since no member may be read once the object is
    // deleted.
    if (m_refs.release(left)) delete this;
    return left;
}

HRESULT CQuorvanUnixCompress::GetIDsOfNames(const IID&, const OLECHAR* const* names, uint32_t count,
                                            LCID, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT h = S_OK;
    // Every slot gets a defined value before the lookup, so the caller can see which names failed.
    // Asking for "CompressFile" plus one parameter name gives ids 7 and DISPID_UNKNOWN, with
    // DISP_E_UNKNOWNNAME returned.
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    // Must come before ids[0] is touched, as an empty request may have no slot at all.
    if (count == 0) return S_OK;
    // The scan does not stop at the first hit; the two rows of a property share one id, so the
    // second match changes nothing.
    for (const Member& m : kMembers)
        if (names[0] && sameName(names[0], m.name)) ids[0] = m.id;
    if (ids[0] == DISPID_UNKNOWN) h = DISP_E_UNKNOWNNAME;
    // Parameters are not asked for by name.
    if (count > 1) h = DISP_E_UNKNOWNNAME;
    return h;
}

HRESULT CQuorvanUnixCompress::FindConnectionPoint(const IID& events, ConnectionPoint** out) {
    // The connection point is a member of this object and is handed out without adding a
    // reference, so it is valid only as long as the object lives.
    if (!out) return E_POINTER;
    *out = events == qvuc::kIidIUnixCompressEvents ? &m_events : nullptr;
    return *out ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT CQuorvanUnixCompress::SetClientSite(IUnknown* site) {
    // The new site is referenced before the old one is released. If both are the same object, the
    // reverse order could destroy it in between.
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
}

HRESULT CQuorvanUnixCompress::Draw(Canvas& canvas, int left, int top, int right, int bottom) {
    canvas.rectangle(left, top, right, bottom);
    // Converts edges to a size: left 10 and right 34 give a width of 24. The bitmap is drawn after
    // the rectangle and so lies on top of it.
    canvas.copyBitmap(qvuc::toolboxBitmap(), left, top, right - left, bottom - top);
    return S_OK;
}

// Asks the site for a service provider and the provider for a browser object; getting one means
// the host is a web page. The answer is not cached, so a changed site takes effect at the next
// guarded call.
bool CQuorvanUnixCompress::isHostedInWebBrowser() {
    if (!m_site) return false;
    void* sp = nullptr;
    if (!succeeded(m_site->QueryInterface(IID_IServiceProvider, &sp)) || !sp) return false;
    void* browser = nullptr;
    const HRESULT h = static_cast<IServiceProvider*>(sp)->QueryService(IID_IWebBrowserApp,
                                                                       IID_IWebBrowser2, &browser);
    // Released before the outcome is examined, so that no return path leaks the provider.
    static_cast<IServiceProvider*>(sp)->Release();
    if (!succeeded(h) || !browser) return false;
    static_cast<IUnknown*>(browser)->Release();
    return true;
}

HRESULT CQuorvanUnixCompress::Invoke(DISPID id, const IID&, LCID, uint16_t flags,
                                     DISPPARAMS* params, VARIANT* result, void*, uint32_t* argErr) {
    DISPPARAMS none;
    if (!params) params = &none;
    // Initialises without clearing: whatever the caller left in result is treated as garbage. The
    // later VariantClear calls in the setters depend on this.
    if (result) VariantInit(result);
    const Member* member = nullptr;
    bool known = false;
    for (const Member& m : kMembers) {
        if (m.id != id) continue;
        known = true;
        // Separates the two rows of a property. For id 23, a put flag selects the row with one
        // argument, while a method or get flag selects the row with none. Methods and getters
        // accept either of those flags, since some hosts send both together. A put on a plain
        // method matches no row.
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        if (put ? m.kind == P : m.kind != P && (flags & (M | G))) member = &m;
    }
    if (!known || !member) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != member->nargs) return DISP_E_BADPARAMCOUNT;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    // Before anything else, the arguments too: in a page a guarded member fails whatever it got.
    if (member->touchesFiles && isHostedInWebBrowser()) {
        // A Flag member reports 0 as well as the error code; for other kinds the result stays
        // empty.
        if (member->ret == Ret::Flag) setLong(result, 0);
        return E_FAIL;
    }
    // Sized like Member::args; a member with more arguments needs both arrays enlarged.
    Converted args[3];
    for (uint32_t i = 0; i < member->nargs; ++i) {
        // With three arguments, the first one (i = 0) is at index 2 and the last at index 0.
        // argErr reports this array index, not the position in the member's signature.
        const uint32_t at = params->cArgs - 1 - i;  // arguments arrive last first
        const HRESULT h = convert(&params->rgvarg[at], member->args[i], args[i]);
        if (!succeeded(h)) {
            if (argErr) *argErr = at;
            return h;
        }
    }

    // The variant arguments as bytes; one that cannot be (an array claiming more than a byte
    // buffer holds) fails the call with its own line after the call's header. One whose
    // references never end (a value that holds itself) is an invalid argument.
    DataBuffer bytes;
    // No row has more than one Variant argument, so bytes holds exactly that argument's data. A
    // second one would be appended to the first with no boundary between them.
    for (uint32_t i = 0; i < member->nargs; ++i) {
        if (member->args[i] != Arg::Variant) continue;
        const VariantBytes r = appendVariant(*args[i].variant, bytes);
        if (r != VariantBytes::Ok) {
            // The component is not called on this path, so the log context is opened, given its
            // outcome and closed here; the enter and leave calls must stay paired.
            m_impl.enterContextBase(member->name);
            m_impl.log().logError(
                r == VariantBytes::TooLarge
                    ? "The VARIANT holds more than a byte buffer can (4 GiB)."
                : r == VariantBytes::Endless
                    ? "The VARIANT refers to itself without end (too deep, or too many values)."
                    : "Out of memory for the VARIANT's bytes.");
            m_impl.logSuccessFailure(false);
            m_impl.log().leaveContext();
            if (r == VariantBytes::Endless) {
                if (argErr) *argErr = params->cArgs - 1 - i;
                return E_INVALIDARG;
            }
            // The call itself succeeds as far as the host can tell: it sees a 0 flag or an empty
            // result, as for an operation that failed.
            XStringCom empty;
            setResult(member->ret, result, false, empty, DataBuffer());
            return S_OK;
        }
    }

    ClsUnixCompress& uc = m_impl;
    DataBuffer out;
    XStringCom text;
    bool ok = false;
    // The case labels are the ids from kMembers and must be kept in step with it. A row added
    // without a case here ends in the default branch.
    switch (id) {
        case 3:
            ok = uc.SaveLastError(args[0].text);
            break;
        case 4:
            uc.LastErrorHtml(text);
            break;
        case 5:
            uc.LastErrorXml(text);
            break;
        case 6:
            uc.LastErrorText(text);
            break;
        case 7:
            // The bridge is passed only to the two file-to-file operations and to UnTarZ, so the
            // other members raise no progress events.
            ok = uc.CompressFile(args[0].text, args[1].text, m_bridge.get());
            break;
        case 8:
            ok = uc.UncompressFile(args[0].text, args[1].text, m_bridge.get());
            break;
        case 9:
            ok = uc.CompressMemToFile(bytes, args[1].text);
            break;
        case 10:
            ok = uc.UncompressMemToFile(bytes, args[1].text);
            break;
        case 11:
            // The outcome is not kept, because this member returns bytes and setResult() would
            // ignore a flag.
            uc.CompressMemory(bytes, out);
            break;
        case 12:
            uc.UncompressMemory(bytes, out);
            break;
        case 13:
            uc.CompressFileToMem(args[0].text, out);
            break;
        case 14:
            uc.UncompressFileToMem(args[0].text, out);
            break;
        case 15:
            uc.CompressString(args[0].text, args[1].text, out);
            break;
        case 16:
            uc.UncompressString(bytes, args[1].text, text);
            break;
        case 17:
            uc.UncompressFileToString(args[0].text, args[1].text, text);
            break;
        case 18:
            ok = uc.CompressStringToFile(args[0].text, args[1].text, args[2].text);
            break;
        case 19:
            uc.ReadFile(args[0].text, out);
            break;
        case 20:
            ok = uc.WriteFile(args[0].text, bytes);
            break;
        case 21:
            ok = uc.UnTarZ(args[0].text, args[1].text, args[2].number != 0, m_bridge.get());
            break;
        case 22:
            text.setFromUtf8(qvuc::kVersionText);
            break;
        case 23:
            if (member->kind == P)
                uc.put_VerboseLogging(args[0].number != 0);
            else
                setLong(result, uc.get_VerboseLogging() ? 1 : 0);
            // Leaves before setResult(), as the getter's value is already in place and the put has
            // none.
            return S_OK;
        case 24:
            if (member->kind == P)
                uc.put_DebugLogFilePath(args[0].text);
            else
                uc.get_DebugLogFilePath(text);
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
    // For a put of DebugLogFilePath the kind is None, so result stays as VariantInit left it.
    setResult(member->ret, result, ok, text, out);
    return S_OK;
}

}  // namespace quorvan
