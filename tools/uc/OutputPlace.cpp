/*
 * Manages a temporary file that is renamed over its target or removed. An object goes through
 * prepare, then writing by path or descriptor, then commit or abandon, and the destructor abandons
 * what is left. Each temporary is also entered in two process-wide tables: atomic slots that the
 * signal handler empties, and a mutex-guarded map that shownName reads.
 */
#include "OutputPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// The temporaries alive, for the signal handler: plain C strings in atomic slots, so the handler
// takes each with one exchange and unlinks it without locks or allocation.
constexpr int kSlots = 1024;
std::atomic<char*> g_slots[kSlots];

// The same temporaries by name, for messages.
std::mutex g_namesLock;
std::map<std::string, std::string>& names() {
    static std::map<std::string, std::string> m;
    return m;
}

// Returns the slot now owning a heap copy of path, or -1 when the copy fails or no slot is free;
// the handler then does not know that file.
int claimSlot(const std::string& path) {
    char* copy = ::strdup(path.c_str());
    if (!copy) return -1;
    for (int i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        if (g_slots[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;
}

// The exchange gives the pointer to exactly one taker, this function or the handler, so the
// handler never reads a freed string.
void releaseSlot(int slot) {
    if (slot >= 0) std::free(g_slots[slot].exchange(nullptr));
}

extern "C" void removeTemporariesAndDie(int sig) {
    for (auto& slot : g_slots)
        if (char* p = slot.exchange(nullptr)) ::unlink(p);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

OutputPlace::~OutputPlace() {
    abandon();
}

bool OutputPlace::prepare(const std::string& out, int& err) {
    m_out = out;
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            err = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            m_inPlace = true;
            return true;
        }
    }
    const size_t slash = out.rfind('/');
    // The slash stays with the directory: "out/a.Z" gives "out/" and "a.Z", hence
    // "out/.a.Z.uc-XXXXXX". Without a slash the directory part is empty and the temporary lands in
    // the current one.
    const std::string dir = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    std::string pattern = dir + "." + base + ".uc-XXXXXX";
    // Created anew (never an existing file or link), readable by its owner only.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    m_temp = pattern;
    m_fd = fd;
    m_slot = claimSlot(m_temp);
    std::lock_guard<std::mutex> lock(g_namesLock);
    names()[m_temp] = m_out;
    return true;
}

// Afterwards commit and abandon see -1 and leave the closing to the caller.
int OutputPlace::takeDescriptor() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool OutputPlace::commit(int& err) {
    if (m_inPlace || m_temp.empty()) return true;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The slot is released only after the rename. A signal in between unlinks a name that is
    // already gone, while the other order could leave the temporary behind.
    if (::rename(m_temp.c_str(), m_out.c_str()) != 0) {
        // Saved before abandon, whose own system calls may change errno.
        err = errno;
        abandon();
        return false;
    }
    releaseSlot(m_slot);
    m_slot = -1;
    std::lock_guard<std::mutex> lock(g_namesLock);
    names().erase(m_temp);
    m_temp.clear();
    return true;
}

void OutputPlace::abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // An empty name means nothing is pending, so the destructor does nothing after a commit or an
    // earlier abandon.
    if (m_temp.empty()) return;
    ::unlink(m_temp.c_str());
    releaseSlot(m_slot);
    m_slot = -1;
    std::lock_guard<std::mutex> lock(g_namesLock);
    names().erase(m_temp);
    m_temp.clear();
}

std::string OutputPlace::shownName(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_namesLock);
    const auto it = names().find(path);
    return it == names().end() ? path : it->second;
}

void OutputPlace::installSignalCleanup() {
    struct sigaction sa {};
    sa.sa_handler = removeTemporariesAndDie;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        // A signal the caller ignores (nohup, a shell's background job) stays ignored.
        struct sigaction old {};
        // SIGPIPE is the exception: the handler is installed for it even if the caller ignored it.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN && sig != SIGPIPE)
            continue;
        ::sigaction(sig, &sa, nullptr);
    }
}
