#include "platform/OutputPlace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace quorvan {

namespace qvos {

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

void releaseSlot(int slot) {
    if (slot >= 0) std::free(g_slots[slot].exchange(nullptr));
}

// A signal handler: unlinks without locks or allocation.
void removeTemporariesAndDie(int sig) {
    for (auto& slot : g_slots)
        if (char* p = slot.exchange(nullptr)) ::unlink(p);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// A new file at dir + "." + base + ".uc-" and six random characters, never an existing file or
// link; -1 with errno set when the directory refuses it.
int createTemporary(const std::string& dir, const std::string& base, mode_t mode,
                    std::string& path) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[6];
        if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
            // No entropy to be had: the time and a counter still make a fresh name.
            static std::atomic<unsigned> counter{0};
            const auto t = static_cast<unsigned long long>(
                std::chrono::steady_clock::now().time_since_epoch().count());
            const unsigned long long v = t ^ (uint64_t{counter++} << 40) ^ ::getpid();
            for (int i = 0; i < 6; ++i) r[i] = static_cast<unsigned char>(v >> (8 * i));
        }
        std::string name = dir + "." + base + ".uc-";
        for (unsigned char c : r) name += kChars[c % (sizeof kChars - 1)];
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            path = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The existing regular file at path, locked for this writer (four tries 50 ms apart): its
// descriptor, -2 when nobody may open it (then nobody holds it either), -1 with errno set when
// another writer holds it or it went meanwhile.
int lockExisting(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == EACCES || errno == ENOENT || errno == ELOOP ? -2 : -1;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK || attempt == 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
}

}  // namespace

OutputPlace::~OutputPlace() {
    abandon();
}

bool OutputPlace::prepare(const std::string& out, int& err, Mode mode) {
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
    struct stat own {};
    const bool regular = ::lstat(out.c_str(), &own) == 0 && S_ISREG(own.st_mode);
    if (regular) {
        const int held = lockExisting(out);
        if (held == -1) {
            err = errno;
            return false;
        }
        m_held = held;
    }
    const size_t slash = out.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    const int fd = createTemporary(dir, base, mode == Mode::AsNew ? 0666 : 0600, m_temp);
    if (fd < 0) {
        err = errno;
        abandon();
        return false;
    }
    m_fd = fd;
    m_slot = claimSlot(m_temp);
    std::lock_guard<std::mutex> lock(g_namesLock);
    names()[m_temp] = m_out;
    return true;
}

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
    if (::rename(m_temp.c_str(), m_out.c_str()) != 0) {
        err = errno;
        abandon();
        return false;
    }
    releaseSlot(m_slot);
    m_slot = -1;
    if (m_held >= 0) {
        ::close(m_held);
        m_held = -1;
    }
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
    if (m_held >= 0) {
        ::close(m_held);
        m_held = -1;
    }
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
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN && sig != SIGPIPE)
            continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace qvos

}  // namespace quorvan
