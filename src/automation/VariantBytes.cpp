/*
 * Flattens a VARIANT into bytes by recursive descent, and wraps bytes back into a VT_UI1 array.
 * append chooses by the type tag; arrayBytes and defaultValue call back into it for nested values,
 * and the bytes go out through put or bstrBytes, which hold the size cap. One Walk goes through
 * the whole descent with the output and the visit budget, while the depth travels as an argument.
 * A type with no byte form adds nothing and still counts as Ok.
 */
#include "automation/VariantBytes.h"

#include <cstring>

#include "automation/Bstr.h"
#include "automation/Dispatch.h"
#include "automation/SafeArray.h"
#include "text/DataBuffer.h"

namespace quorvan {

namespace {

using namespace qvcom;

// The outermost value is depth 0 and depth 16 still passes.
constexpr int kMaxDepth = 16;
// The largest size a 32-bit byte count can express.
constexpr uint64_t kMaxBytes = 0xFFFFFFFFu;
// Values and elements one call may visit: the depth alone lets a value that refers to itself
// through arrays fan out to 50^8 visits; past this the value is refused.
constexpr uint64_t kMaxVisits = uint64_t{1} << 24;
// A default value is a call into the host, which may build a whole array each time: it counts
// as this many visits, so that an object whose value holds itself ends in well under a second.
constexpr uint64_t kDefaultValueCost = 1024;

// What one conversion has walked so far.
struct Walk {
    DataBuffer& out;
    uint64_t visits = 0;
    // The count never goes down, so sibling values share one budget; exactly kMaxVisits still
    // passes.
    bool tooMany(uint64_t cost = 1) {
        visits += cost;
        return visits > kMaxVisits;
    }
};

// Declared ahead because defaultValue and arrayBytes recurse into it.
VariantBytes append(const VARIANT& v, Walk& w, int depth);

VariantBytes put(DataBuffer& out, const void* p, uint64_t n) {
    if (n == 0) return VariantBytes::Ok;
    // Added in 64 bits: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
    if (uint64_t{out.getSize()} + n > kMaxBytes) return VariantBytes::TooLarge;
    return out.append(p, static_cast<uint32_t>(n)) ? VariantBytes::Ok : VariantBytes::NoMemory;
}

VariantBytes putLittleEndian(DataBuffer& out, uint64_t v, int bytes) {
    unsigned char b[8];
    // Shifts make the order independent of the machine: 0x1234 in 2 bytes gives 34 12. bytes must
    // not exceed 8, the size of b.
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return put(out, b, static_cast<uint64_t>(bytes));
}

VariantBytes bstrBytes(BSTR s, DataBuffer& out) {
    // The UTF-16LE units, no terminator.
    const uint32_t n = SysStringLen(s);
    if (!n) return VariantBytes::Ok;
    const uint64_t bytes = uint64_t{n} * 2;
    if (uint64_t{out.getSize()} + bytes > kMaxBytes) return VariantBytes::TooLarge;
    // Room for the whole string is reserved first, since the loop does not look at append's
    // result.
    if (!out.ensureCapacity(out.getSize() + static_cast<uint32_t>(bytes)))
        return VariantBytes::NoMemory;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b[2] = {static_cast<unsigned char>(s[i]),
                                    static_cast<unsigned char>(s[i] >> 8)};
        out.append(b, 2);
    }
    return VariantBytes::Ok;
}

VariantBytes defaultValue(IDispatch* d, Walk& w, int depth) {
    if (!d) return VariantBytes::Ok;
    // Charged before the host is called; the budget of 2^24 runs out before 16,384 such calls are
    // made.
    if (w.tooMany(kDefaultValueCost)) return VariantBytes::Endless;
    DISPPARAMS none;
    VARIANT result;
    const HRESULT h =
        d->Invoke(DISPID_VALUE, IID_NULL, LOCALE_SYSTEM_DEFAULT,
                  DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    VariantBytes r = VariantBytes::Ok;
    // A failed Invoke adds nothing and is not a refusal; only converting its result can fail.
    if (succeeded(h)) r = append(result, w, depth + 1);
    // The result belongs to this function, so it is cleared whether or not append succeeded.
    VariantClear(&result);
    return r;
}

VariantBytes arrayBytes(SAFEARRAY* sa, VARTYPE elem, Walk& w, int depth) {
    DataBuffer& out = w.out;
    if (!sa || sa->cDims == 0) return VariantBytes::Ok;
    // Sizes in 64 bits: the bounds a caller sets cannot wrap the count or the end of a dimension.
    uint64_t count = 1;
    for (uint32_t i = 0; i < sa->cDims; ++i) {
        const SAFEARRAYBOUND& b = sa->rgsabound[i];
        // The last index must fit 32 bits: a lower bound of 2147483647 passes with 1 element and
        // fails with 2.
        if (int64_t{b.lLbound} + int64_t{b.cElements} - 1 > INT32_MAX)
            return VariantBytes::TooLarge;
        // Both factors are below 2^32 here, so the product cannot wrap before the next line checks
        // it.
        count *= b.cElements;
        if (count > kMaxBytes) return VariantBytes::TooLarge;
    }
    if (count == 0 || !sa->pvData) return VariantBytes::Ok;
    // Variants, strings and objects are picked out by the tag or the array's flags before the raw
    // copy at the end, which would emit their pointers.
    const bool variants = elem == VT_VARIANT || (sa->cDims == 1 && (sa->fFeatures & FADF_VARIANT));
    if (variants) {
        for (uint64_t i = 0; i < count; ++i) {
            const VariantBytes r = append(static_cast<VARIANT*>(sa->pvData)[i], w, depth + 1);
            if (r != VariantBytes::Ok) return r;
        }
        return VariantBytes::Ok;
    }
    if (elem == VT_BSTR || (sa->fFeatures & FADF_BSTR)) {
        for (uint64_t i = 0; i < count; ++i) {
            // Strings do not pass through append, so each is charged here, even an empty one.
            if (w.tooMany()) return VariantBytes::Endless;
            const VariantBytes r = bstrBytes(static_cast<BSTR*>(sa->pvData)[i], out);
            if (r != VariantBytes::Ok) return r;
        }
        return VariantBytes::Ok;
    }
    if (elem == VT_DISPATCH || (sa->fFeatures & FADF_DISPATCH)) {
        for (uint64_t i = 0; i < count; ++i) {
            // The depth is not raised here: defaultValue adds the level when it converts the
            // result.
            const VariantBytes r = defaultValue(static_cast<IDispatch**>(sa->pvData)[i], w, depth);
            if (r != VariantBytes::Ok) return r;
        }
        return VariantBytes::Ok;
    }
    // Two 32-bit factors fit in 64 bits. Plain elements cost no visits; the size cap alone bounds
    // them.
    const uint64_t bytes = count * sa->cbElements;
    if (bytes > kMaxBytes) return VariantBytes::TooLarge;
    return put(out, sa->pvData, bytes);
}

VariantBytes append(const VARIANT& v, Walk& w, int depth) {
    if (depth > kMaxDepth || w.tooMany()) return VariantBytes::Endless;
    DataBuffer& out = w.out;
    const VARTYPE base = v.vt & VT_TYPEMASK;
    if (v.vt & VT_BYREF) {
        if (!v.byref) return VariantBytes::Ok;
        // With both flags set the variant holds a pointer to the array pointer, so this comes
        // before the plain array case.
        if (v.vt & VT_ARRAY) return arrayBytes(*v.pparray, base, w, depth);
        switch (base) {
            case VT_VARIANT:
                return append(*v.pvarVal, w, depth + 1);
            case VT_DISPATCH:
                return defaultValue(*v.ppdispVal, w, depth);
            case VT_BSTR:
                return bstrBytes(*v.pbstrVal, out);
            default:
                return VariantBytes::Ok;
        }
    }
    if (v.vt & VT_ARRAY) return arrayBytes(v.parray, base, w, depth);
    switch (v.vt) {
        case VT_BSTR:
            return bstrBytes(v.bstrVal, out);
        case VT_UI1:
        case VT_I1:
            return putLittleEndian(out, v.bVal, 1);
        case VT_BOOL:
            // VARIANT_TRUE is -1, so true gives the byte FF and false gives 00.
            return putLittleEndian(out, static_cast<uint16_t>(v.boolVal) & 0xFF, 1);
        case VT_I2:
        case VT_UI2:
            return putLittleEndian(out, v.uiVal, 2);
        case VT_I4:
        case VT_UI4:
            return putLittleEndian(out, v.ulVal, 4);
        case VT_DISPATCH:
            return defaultValue(v.pdispVal, w, depth);
        default:
            return VariantBytes::Ok;
    }
}

}  // namespace

VariantBytes appendVariant(const VARIANT& v, DataBuffer& out) {
    // The buffer may already hold earlier bytes; only growth past this point is cut off on a
    // refusal.
    const uint32_t before = out.getSize();
    Walk w{out};
    const VariantBytes r = append(v, w, 0);
    // A refused value leaves nothing of itself behind.
    if (r != VariantBytes::Ok && out.getSize() > before) out.shorten(out.getSize() - before);
    return r;
}

void variantFromDataBuffer(const DataBuffer& db, VARIANT* out) {
    if (!out) return;
    VariantClear(out);
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, db.getSize());
    if (!sa) return;
    // An empty buffer still gives an array, of zero elements, and the copy is skipped.
    if (db.getSize()) std::memcpy(sa->pvData, db.getData(), db.getSize());
    // The type is set only once the array exists, and from then on clearing the variant frees it.
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = sa;
}

}  // namespace quorvan
