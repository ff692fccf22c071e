// SAFEARRAY: an array of fixed-size elements with one to many dimensions, each with its element
// count and lower bound, and feature flags telling what the elements are (FADF_BSTR,
// FADF_VARIANT, FADF_DISPATCH) so destroying the array frees them too. Bounds are stored last
// dimension first, as the automation standard lays them out; the functions take dimensions
// numbered from 1, first to last. Thread-safe for different arrays.
#pragma once

#include <cstdint>

#include "automation/ComTypes.h"

namespace quorvan {

namespace qvcom {

struct SAFEARRAYBOUND {
    uint32_t cElements;
    int32_t lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint16_t fFeatures;
    uint32_t cbElements;
    uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];  // cDims of them
};

constexpr uint16_t FADF_AUTO = 0x1;
constexpr uint16_t FADF_STATIC = 0x2;
constexpr uint16_t FADF_FIXEDSIZE = 0x10;
constexpr uint16_t FADF_HAVEVARTYPE = 0x80;
constexpr uint16_t FADF_BSTR = 0x100;
constexpr uint16_t FADF_UNKNOWN = 0x200;
constexpr uint16_t FADF_DISPATCH = 0x400;
constexpr uint16_t FADF_VARIANT = 0x800;

// The bytes of one element of type vt; 0 for a type that cannot be an element.
uint32_t elementSizeOf(VARTYPE vt);
// bounds: cDims of them, first dimension first. Null for no memory, a bad type or a size that
// does not fit 32 bits.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count);
// Frees the elements the flags say it owns, then the array; DISP_E_ARRAYISLOCKED while accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* sa);
HRESULT SafeArrayAccessData(SAFEARRAY* sa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* sa);
uint32_t SafeArrayGetDim(SAFEARRAY* sa);
uint32_t SafeArrayGetElemsize(SAFEARRAY* sa);
HRESULT SafeArrayGetLBound(SAFEARRAY* sa, uint32_t dim, int32_t* lower);
HRESULT SafeArrayGetUBound(SAFEARRAY* sa, uint32_t dim, int32_t* upper);
HRESULT SafeArrayGetVartype(SAFEARRAY* sa, VARTYPE* vt);
// A new array with copies of the elements (BSTRs and variants copied, objects referenced).
HRESULT SafeArrayCopy(SAFEARRAY* sa, SAFEARRAY** out);
// Elements of all dimensions together, computed in 64 bits.
uint64_t elementCount(const SAFEARRAY* sa);

}  // namespace qvcom

}  // namespace quorvan
