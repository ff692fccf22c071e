/*
 * Holds one reference per advised sink and calls the sinks back on events. Advise takes that
 * reference, and Unadvise or the destructor gives it back. Both delivery methods work from a copy
 * of the list with a second reference on each target, so a sink advised during delivery misses
 * that event, and one unadvised meanwhile still gets it.
 */
#include "automation/ConnectionPoint.h"

#include "automation/Dispatch.h"
#include "automation/Variant.h"

namespace quorvan {

namespace qvcom {

ConnectionPoint::~ConnectionPoint() {
    for (Sink& s : m_sinks) s.dispatch->Release();
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    void* d = nullptr;
    // The reference QueryInterface adds is the one the list keeps, so no AddRef follows. On
    // failure the cookie stays 0; numbering starts at 1.
    if (!succeeded(sink->QueryInterface(IID_IDispatch, &d)) || !d) return CONNECT_E_CANNOTCONNECT;
    *cookie = m_nextCookie++;
    m_sinks.push_back({*cookie, static_cast<IDispatch*>(d)});
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->cookie == cookie) {
            it->dispatch->Release();
            m_sinks.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

void ConnectionPoint::fire(DISPID id, VARIANT* args, uint32_t count) {
    // A sink may unadvise while it is called: deliver to a snapshot, each held meanwhile.
    std::vector<IDispatch*> targets;
    for (Sink& s : m_sinks) {
        s.dispatch->AddRef();
        targets.push_back(s.dispatch);
    }
    for (IDispatch* d : targets) {
        DISPPARAMS params;
        params.rgvarg = args;
        params.cArgs = count;
        VARIANT result;
        // The return code is ignored, so a sink that fails does not keep the event from the rest.
        d->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                  nullptr);
        VariantClear(&result);
        d->Release();
    }
}

bool ConnectionPoint::fireQuery(DISPID id) {
    std::vector<IDispatch*> targets;
    for (Sink& s : m_sinks) {
        s.dispatch->AddRef();
        targets.push_back(s.dispatch);
    }
    bool any = false;
    for (IDispatch* d : targets) {
        int32_t answer = 0;
        VARIANT ref;
        ref.vt = VT_BYREF | VT_I4;
        ref.plVal = &answer;
        DISPPARAMS params;
        params.rgvarg = &ref;
        params.cArgs = 1;
        VARIANT result;
        d->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                  nullptr);
        VariantClear(&result);
        d->Release();
        // Answers of 0, 5 and 0 give true; the loop does not stop at the 5, so the last sink is
        // asked too.
        any = any || answer != 0;
    }
    return any;
}

}  // namespace qvcom

}  // namespace quorvan
