/*
 * Builds, reads, copies and destroys arrays made of two allocations: one block with a hidden
 * header, the descriptor and its bounds, and another for the elements. SafeArrayCreate sets the
 * flags that SafeArrayDestroy later reads to decide how elements are freed. Callers number
 * dimensions from 1, and boundOf maps them to the reversed storage. Access to the data is counted
 * in cLocks, and destruction is refused until the count is back to zero.
 */
#include "automation/SafeArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "automation/Bstr.h"
#include "automation/Dispatch.h"
#include "automation/Variant.h"

namespace quorvan {

namespace qvcom {

namespace {

// The element type sits in a header just before the array, as FADF_HAVEVARTYPE promises.
struct alignas(16) Header {
    // The alignment makes the header 16 bytes long, so the SAFEARRAY after it stays aligned for
    // its pointer.
    uint32_t vt;
};

size_t arrayBytes(uint32_t cDims) {
    // The struct already holds one bound, so three dimensions add two more.
    return sizeof(SAFEARRAY) + (cDims > 1 ? cDims - 1 : 0) * sizeof(SAFEARRAYBOUND);
}

// The bound of dimension dim (1 = first), stored last dimension first.
SAFEARRAYBOUND* boundOf(SAFEARRAY* sa, uint32_t dim) {
    // With three dimensions, dim 1 is at index 2 and dim 3 at index 0. dim must lie between 1 and
    // cDims.
    return &sa->rgsabound[sa->cDims - dim];
}

}  // namespace

uint32_t elementSizeOf(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return sizeof(void*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        // VT_DECIMAL and combined types such as VT_BYREF | VT_I4 end here, and SafeArrayCreate
        // turns the 0 into null.
        default:
            return 0;
    }
}

uint64_t elementCount(const SAFEARRAY* sa) {
    if (!sa) return 0;
    uint64_t n = 1;
    for (uint32_t i = 0; i < sa->cDims; ++i) {
        n *= sa->rgsabound[i].cElements;
        if (n > (uint64_t{1} << 40)) return n;  // already more than any buffer; stop growing
    }
    // Without dimensions the product would still be 1, so that case is answered with 0.
    return sa->cDims ? n : 0;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds) {
    const uint32_t size = elementSizeOf(vt);
    if (size == 0 || cDims == 0 || cDims > 64 || !bounds) return nullptr;
    uint64_t count = 1;
    for (uint32_t i = 0; i < cDims; ++i) {
        count *= bounds[i].cElements;
        // Testing at each step keeps the 64-bit product from wrapping: the bytes so far fit 32
        // bits, and so does the next factor.
        if (count * size > 0xFFFFFFFFu) return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::calloc(1, sizeof(Header) + arrayBytes(cDims)));
    if (!block) return nullptr;
    reinterpret_cast<Header*>(block)->vt = vt;
    auto* sa = reinterpret_cast<SAFEARRAY*>(block + sizeof(Header));
    sa->cDims = static_cast<uint16_t>(cDims);
    sa->cbElements = size;
    sa->fFeatures = FADF_HAVEVARTYPE;
    if (vt == VT_BSTR) sa->fFeatures |= FADF_BSTR;
    if (vt == VT_VARIANT) sa->fFeatures |= FADF_VARIANT;
    if (vt == VT_DISPATCH) sa->fFeatures |= FADF_DISPATCH;
    if (vt == VT_UNKNOWN) sa->fFeatures |= FADF_UNKNOWN;
    for (uint32_t i = 0; i < cDims; ++i) *boundOf(sa, i + 1) = bounds[i];
    // Zero filling makes untouched elements null pointers or VT_EMPTY variants, with nothing to
    // release. An empty array still gets one byte, because a null pvData means failure below.
    sa->pvData = std::calloc(count ? static_cast<size_t>(count * size) : 1, 1);
    if (!sa->pvData) {
        std::free(block);
        return nullptr;
    }
    return sa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count) {
    const SAFEARRAYBOUND b{count, lowerBound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* sa) {
    if (!sa) return S_OK;
    if (sa->cLocks) return DISP_E_ARRAYISLOCKED;
    const uint64_t n = elementCount(sa);
    if (sa->pvData) {
        if (sa->fFeatures & FADF_BSTR)
            for (uint64_t i = 0; i < n; ++i) SysFreeString(static_cast<BSTR*>(sa->pvData)[i]);
        if (sa->fFeatures & FADF_VARIANT)
            for (uint64_t i = 0; i < n; ++i) VariantClear(&static_cast<VARIANT*>(sa->pvData)[i]);
        if (sa->fFeatures & (FADF_DISPATCH | FADF_UNKNOWN))
            for (uint64_t i = 0; i < n; ++i)
                if (IUnknown* u = static_cast<IUnknown**>(sa->pvData)[i]) u->Release();
        std::free(sa->pvData);
    }
    // The allocation began at the header, so that address, not sa, goes to free; the array must
    // therefore come from SafeArrayCreate.
    std::free(reinterpret_cast<unsigned char*>(sa) - sizeof(Header));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* sa, void** data) {
    if (!sa || !data) return E_INVALIDARG;
    // Locks nest: each successful call needs its own SafeArrayUnaccessData before the array can be
    // destroyed.
    ++sa->cLocks;
    *data = sa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* sa) {
    if (!sa || sa->cLocks == 0) return E_UNEXPECTED;
    --sa->cLocks;
    return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* sa) {
    return sa ? sa->cDims : 0;
}

uint32_t SafeArrayGetElemsize(SAFEARRAY* sa) {
    return sa ? sa->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* sa, uint32_t dim, int32_t* lower) {
    if (!sa || !lower) return E_INVALIDARG;
    if (dim < 1 || dim > sa->cDims) return hr(0x8002000B);  // DISP_E_BADINDEX
    *lower = boundOf(sa, dim)->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* sa, uint32_t dim, int32_t* upper) {
    if (!sa || !upper) return E_INVALIDARG;
    if (dim < 1 || dim > sa->cDims) return hr(0x8002000B);
    // Lower bound 1 with 3 elements gives 3; an empty dimension gives one less than its lower
    // bound.
    const SAFEARRAYBOUND* b = boundOf(sa, dim);
    *upper = static_cast<int32_t>(int64_t{b->lLbound} + b->cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* sa, VARTYPE* vt) {
    if (!sa || !vt) return E_INVALIDARG;
    // Without this flag no header is promised in front of the array, so the bytes there are not
    // read.
    if (!(sa->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
    *vt = static_cast<VARTYPE>(
        reinterpret_cast<Header*>(reinterpret_cast<unsigned char*>(sa) - sizeof(Header))->vt);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* sa, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!sa) return S_OK;
    VARTYPE vt = VT_UI1;
    if (!succeeded(SafeArrayGetVartype(sa, &vt))) return E_INVALIDARG;
    if (sa->cDims == 0 || sa->cDims > 64) return E_INVALIDARG;
    SAFEARRAYBOUND bounds[64] = {};
    // Read first to last, since SafeArrayCreate reverses the bounds again when storing them.
    for (uint32_t d = 1; d <= sa->cDims; ++d) bounds[d - 1] = *boundOf(sa, d);
    SAFEARRAY* copy = SafeArrayCreate(vt, sa->cDims, bounds);
    if (!copy) return E_OUTOFMEMORY;
    const uint64_t n = elementCount(sa);
    if (vt == VT_BSTR) {
        for (uint64_t i = 0; i < n; ++i) {
            // The string's own length is used, so text with embedded nulls is copied whole, and a
            // null string stays null.
            BSTR s = static_cast<BSTR*>(sa->pvData)[i];
            static_cast<BSTR*>(copy->pvData)[i] =
                s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
        }
    } else if (vt == VT_VARIANT) {
        for (uint64_t i = 0; i < n; ++i)
            VariantCopy(&static_cast<VARIANT*>(copy->pvData)[i],
                        &static_cast<VARIANT*>(sa->pvData)[i]);
    } else {
        std::memcpy(copy->pvData, sa->pvData, static_cast<size_t>(n * sa->cbElements));
        // Both arrays now point to the same objects, so each non-null one gets the reference that
        // destroying the copy will give back.
        if (vt == VT_DISPATCH || vt == VT_UNKNOWN)
            for (uint64_t i = 0; i < n; ++i)
                if (IUnknown* u = static_cast<IUnknown**>(copy->pvData)[i]) u->AddRef();
    }
    *out = copy;
    return S_OK;
}

}  // namespace qvcom

}  // namespace quorvan
