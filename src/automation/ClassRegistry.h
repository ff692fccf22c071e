// The classes this module offers to automation hosts: each with its CLSID, its ProgIDs and a
// factory, created by ProgID (with or without the version suffix, any case) or by CLSID text;
// and the registration data of a class rendered as a registration script, as a host's
// registration tool reads it. One registry per process; registering is done once at start-up,
// lookups are thread-safe after that.
#pragma once

#include <string>
#include <vector>

#include "automation/ComTypes.h"

namespace quorvan {

namespace qvcom {

class IDispatch;

struct ClassInfo {
    CLSID clsid;
    std::string description;               // "Quorvan UnixCompress"
    std::vector<std::string> progIds;      // versioned ProgIDs ("QuorvanUC.UnixCompress.1")
    std::string versionIndependentProgId;  // "QuorvanUC.UnixCompress"
    IID typeLib;
    std::string typeLibVersion;  // "1.0"
    int toolboxBitmap = 0;       // resource id
    uint32_t miscStatus = 0;
    IDispatch* (*create)() = nullptr;  // a new object with one reference, or null
};

class ClassRegistry {
  public:
    static ClassRegistry& instance();

    void add(const ClassInfo& info);
    // CLASS_E_CLASSNOTAVAILABLE (REGDB_E_CLASSNOTREG for an unknown name); out gets one reference.
    HRESULT createInstance(const std::string& progIdOrClsid, IDispatch** out) const;
    const ClassInfo* find(const std::string& progIdOrClsid) const;
    // The registration script of every class, modulePath standing for the server's file.
    std::string registrationScript(const std::string& modulePath) const;

  private:
    std::vector<ClassInfo> m_classes;
};

}  // namespace qvcom

}  // namespace quorvan
