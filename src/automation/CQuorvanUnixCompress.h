// The automation class UnixCompress: the dispatch interface IUnixCompress over one
// ClsUnixCompress, its event source _IUnixCompressEvents (PercentDone, AbortCheck), the client
// site through which a host says it is a web page, and the drawing of the control.
//
// Each member turns its arguments (BSTRs, VARIANTs, longs) into the component's and its result
// back; an operation's failure is a 0 flag or an empty result with S_OK, and the log says why.
// Members that reach the file system refuse with E_FAIL when the control sits in a web page.
// Progress of CompressFile, UncompressFile and UnTarZ is raised as PercentDone, followed by
// AbortCheck, whose non-zero answer stops the operation.
//
// Made by create() (or the class registry) with one reference; the last Release destroys it.
// Calls come from one thread at a time (apartment model).
#pragma once

#include <cstdint>
#include <memory>

#include "automation/ConnectionPoint.h"
#include "automation/Dispatch.h"
#include "component/ClsUnixCompress.h"

namespace quorvan {

class CQuorvanUnixCompress : public qvcom::IDispatch,
                             public qvcom::IConnectionPointContainer,
                             public qvcom::IOleObject,
                             public qvcom::IViewObject {
  public:
    // A new object with one reference; null when memory runs out.
    static qvcom::IDispatch* create();
    // Adds UnixCompress to the process's class registry (once).
    static void registerClass();

    qvcom::HRESULT QueryInterface(const qvcom::IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    qvcom::HRESULT GetIDsOfNames(const qvcom::IID& riid, const qvcom::OLECHAR* const* names,
                                 uint32_t count, qvcom::LCID lcid, qvcom::DISPID* ids) override;
    qvcom::HRESULT Invoke(qvcom::DISPID id, const qvcom::IID& riid, qvcom::LCID lcid,
                          uint16_t flags, qvcom::DISPPARAMS* params, qvcom::VARIANT* result,
                          void* excepInfo, uint32_t* argErr) override;
    qvcom::HRESULT FindConnectionPoint(const qvcom::IID& events,
                                       qvcom::ConnectionPoint** out) override;
    qvcom::HRESULT SetClientSite(qvcom::IUnknown* site) override;
    qvcom::HRESULT Draw(qvcom::Canvas& canvas, int left, int top, int right, int bottom) override;

    ClsUnixCompress& impl() { return m_impl; }

    // Event ids of _IUnixCompressEvents.
    static constexpr qvcom::DISPID kPercentDone = 1;
    static constexpr qvcom::DISPID kAbortCheck = 2;

  private:
    class EventBridge;

    CQuorvanUnixCompress();
    ~CQuorvanUnixCompress() override;
    bool isHostedInWebBrowser();

    qvcom::RefCounted m_refs;
    ClsUnixCompress m_impl;
    qvcom::ConnectionPoint m_events;
    std::unique_ptr<EventBridge> m_bridge;
    qvcom::IUnknown* m_site = nullptr;
};

}  // namespace quorvan
