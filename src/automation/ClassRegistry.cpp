/*
 * Keeps the offered classes in a vector and turns a name into an object or the whole list into
 * registration text. createInstance relies on find, and the version-stripping helper serves both
 * the lookup and the script, so the shortened names the script writes are names find accepts. The
 * add calls must be over before lookups start on other threads, because nothing locks the vector.
 */
#include "automation/ClassRegistry.h"

#include <cctype>

#include "automation/Dispatch.h"

namespace quorvan {

namespace qvcom {

namespace {

bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "Name.1" without its version: "Name".
std::string withoutVersion(const std::string& progId) {
    const size_t dot = progId.rfind('.');
    if (dot == std::string::npos) return progId;
    // Only an all-digit tail counts as a version: "Lib.Class.12" gives "Lib.Class", while
    // "Lib.Class" and a name ending in a dot come back whole.
    for (size_t i = dot + 1; i < progId.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(progId[i]))) return progId;
    return dot + 1 < progId.size() ? progId.substr(0, dot) : progId;
}

}  // namespace

ClassRegistry& ClassRegistry::instance() {
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::add(const ClassInfo& info) {
    m_classes.push_back(info);
}

// The first match in order of registration wins. The pointer aims into the vector, so a later add
// can leave it dangling.
const ClassInfo* ClassRegistry::find(const std::string& name) const {
    GUID g{};
    const bool isGuid = GUID::fromString(name, g);
    for (const ClassInfo& c : m_classes) {
        if (isGuid && c.clsid == g) return &c;
        for (const std::string& p : c.progIds)
            if (sameNoCase(p, name) || sameNoCase(withoutVersion(p), name)) return &c;
    }
    return nullptr;
}

HRESULT ClassRegistry::createInstance(const std::string& name, IDispatch** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    const ClassInfo* c = find(name);
    if (!c) return REGDB_E_CLASSNOTREG;
    // A known class without a factory is told apart from an unknown name; a factory that returns
    // null is reported as lack of memory.
    if (!c->create) return CLASS_E_CLASSNOTAVAILABLE;
    *out = c->create();
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::string ClassRegistry::registrationScript(const std::string& modulePath) const {
    std::string s = "HKCR\n{\n";
    for (const ClassInfo& c : m_classes) {
        const std::string clsid = c.clsid.toString();
        for (const std::string& p : c.progIds) {
            s += "\t" + p + " = s '" + c.description + "'\n\t{\n";
            s += "\t\tCLSID = s '" + clsid + "'\n";
            s += "\t\t'Insertable'\n\t}\n";
            // For "QuorvanUC.UnixCompress.1" this second key is "QuorvanUC.UnixCompress", and its
            // CurVer leads back to the versioned name.
            const std::string plain = withoutVersion(p);
            s += "\t" + plain + " = s '" + c.description + "'\n\t{\n";
            s += "\t\tCLSID = s '" + clsid + "'\n";
            s += "\t\tCurVer = s '" + p + "'\n\t}\n";
        }
        // NoRemove keeps the shared CLSID key when a class is unregistered; ForceRemove clears the
        // class's own key before it is written anew.
        s += "\tNoRemove CLSID\n\t{\n";
        s += "\t\tForceRemove " + clsid + " = s '" + c.description + "'\n\t\t{\n";
        if (!c.progIds.empty()) s += "\t\t\tProgID = s '" + c.progIds.front() + "'\n";
        s += "\t\t\tVersionIndependentProgID = s '" + c.versionIndependentProgId + "'\n";
        s += "\t\t\tForceRemove 'Programmable'\n";
        s += "\t\t\tInprocServer32 = s '" + modulePath + "'\n\t\t\t{\n";
        s += "\t\t\t\tval ThreadingModel = s 'Apartment'\n\t\t\t}\n";
        s += "\t\t\tForceRemove 'Control'\n";
        s += "\t\t\tForceRemove 'Insertable'\n";
        s += "\t\t\tForceRemove 'ToolboxBitmap32' = s '" + modulePath + ", " +
             std::to_string(c.toolboxBitmap) + "'\n";
        s += "\t\t\t'MiscStatus' = s '0'\n\t\t\t{\n";
        s += "\t\t\t\t'1' = s '" + std::to_string(c.miscStatus) + "'\n\t\t\t}\n";
        s += "\t\t\t'TypeLib' = s '" + c.typeLib.toString() + "'\n";
        s += "\t\t\t'Version' = s '" + c.typeLibVersion + "'\n";
        s += "\t\t}\n\t}\n";
    }
    s += "}\n";
    return s;
}

}  // namespace qvcom

}  // namespace quorvan
