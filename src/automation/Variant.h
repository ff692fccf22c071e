// VARIANT: a value tagged with its variant type (ComTypes.h), holding it or, with VT_BYREF, a
// pointer to it. VariantClear frees what the variant owns (a BSTR, an array, a reference on an
// object) and leaves it VT_EMPTY; a by-reference variant owns nothing. VariantCopy makes a deep
// copy (new BSTR, new array, one more reference).
#pragma once

#include <cstdint>

#include "automation/ComTypes.h"

namespace quorvan {

namespace qvcom {

class IDispatch;
class IUnknown;
struct SAFEARRAY;

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    uint16_t reserved1 = 0, reserved2 = 0, reserved3 = 0;
    union {
        int64_t llVal;
        uint64_t ullVal;
        int32_t lVal;
        uint32_t ulVal;
        int16_t iVal;
        uint16_t uiVal;
        int8_t cVal;
        uint8_t bVal;
        int16_t boolVal;  // VARIANT_TRUE is -1
        float fltVal;
        double dblVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        // VT_BYREF forms.
        void* byref;
        uint8_t* pbVal;
        int16_t* piVal;
        int32_t* plVal;
        BSTR* pbstrVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
    };
    VARIANT() : llVal(0) {}
};

constexpr int16_t VARIANT_TRUE = -1;
constexpr int16_t VARIANT_FALSE = 0;

void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// dst is cleared first; on failure it is left VT_EMPTY.
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);

}  // namespace qvcom

}  // namespace quorvan
