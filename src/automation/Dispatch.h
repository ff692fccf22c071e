// The object model of the automation surface: reference-counted interfaces found by id
// (QueryInterface), late-bound calls by name or dispatch id (IDispatch), the service lookup a
// host offers through its client site, and a base that counts references for an object.
// An object is destroyed by the Release that brings its count to zero. Calls on one object come
// from one thread at a time (the apartment model); counting is atomic anyway.
#pragma once

#include <atomic>
#include <cstdint>

#include "automation/ComTypes.h"

namespace quorvan {

namespace qvcom {

struct VARIANT;

class IUnknown {
  public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    virtual ~IUnknown() = default;
};

// The arguments of a call, last argument first (rgvarg[0] is the last one); named arguments
// (the value of a property put) have their ids in rgdispidNamedArgs.
struct DISPPARAMS {
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

class IDispatch : public IUnknown {
  public:
    // Names matched without regard to case, as hosts expect; DISP_E_UNKNOWNNAME when one is
    // not a member (its id is DISPID_UNKNOWN).
    virtual HRESULT GetIDsOfNames(const IID& riid, const OLECHAR* const* names, uint32_t count,
                                  LCID lcid, DISPID* ids) = 0;
    // argErr, when given, receives the index (in rgvarg) of the argument at fault for
    // DISP_E_TYPEMISMATCH and DISP_E_PARAMNOTFOUND.
    virtual HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, uint16_t flags,
                           DISPPARAMS* params, VARIANT* result, void* excepInfo,
                           uint32_t* argErr) = 0;
};

// What a host's client site offers: services looked up by id (a web page's host answers for
// the web-browser application service).
class IServiceProvider : public IUnknown {
  public:
    virtual HRESULT QueryService(const GUID& service, const IID& iid, void** out) = 0;
};

class ConnectionPoint;
class Canvas;

// Where a host finds an object's event sources, by event interface.
class IConnectionPointContainer : public IUnknown {
  public:
    // CONNECT_E_NOCONNECTION for an interface the object raises no events of. The point belongs
    // to the object and lives as long as it does.
    virtual HRESULT FindConnectionPoint(const IID& events, ConnectionPoint** out) = 0;
};

// A control embedded in a host: the host hands it its client site.
class IOleObject : public IUnknown {
  public:
    virtual HRESULT SetClientSite(IUnknown* site) = 0;
};

// A control that can draw itself into the rectangle a container gives it.
class IViewObject : public IUnknown {
  public:
    virtual HRESULT Draw(Canvas& canvas, int left, int top, int right, int bottom) = 0;
};

extern const IID IID_IOleObject;
extern const IID IID_IViewObject;

// The reference count of an object: starts at 1 for its maker.
class RefCounted {
  public:
    uint32_t addRef() { return ++m_refs; }
    // True when the count reached zero (the caller then deletes the object).
    bool release(uint32_t& left) {
        left = --m_refs;
        return left == 0;
    }

  private:
    std::atomic<uint32_t> m_refs{1};
};

}  // namespace qvcom

}  // namespace quorvan
