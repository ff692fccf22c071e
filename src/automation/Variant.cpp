/*
 * Empties, releases and duplicates VARIANT values. What a variant owns follows from its vt tag:
 * without VT_BYREF that is its array, BSTR or object reference, with it nothing. Copying clears
 * the destination first, and clearing ends in the same reset that initialising does.
 */
#include "automation/Variant.h"

#include "automation/Bstr.h"
#include "automation/Dispatch.h"
#include "automation/SafeArray.h"

namespace quorvan {

namespace qvcom {

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) {
                const HRESULT h = SafeArrayDestroy(v->parray);
                // Returning before the reset keeps the tag and the array pointer, so the variant
                // still holds what could not be destroyed.
                if (!succeeded(h)) return h;
            }
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
            if (v->punkVal) v->punkVal->Release();
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    // A self-copy has to stop here, because clearing dst would free the source.
    if (dst == src) return S_OK;
    VariantClear(dst);
    // The new value is built in a local and stored only when complete, so dst never holds a
    // pointer that src owns.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            copy.parray = nullptr;
            if (src->parray) {
                const HRESULT h = SafeArrayCopy(src->parray, &copy.parray);
                if (!succeeded(h)) return h;
            }
        } else if (src->vt == VT_BSTR) {
            copy.bstrVal = src->bstrVal
                               ? SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal))
                               : nullptr;
            if (src->bstrVal && !copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
            src->punkVal->AddRef();
        }
    }
    *dst = copy;
    return S_OK;
}

}  // namespace qvcom

}  // namespace quorvan
