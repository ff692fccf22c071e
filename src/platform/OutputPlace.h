// Where a file output is written so that a failure never costs the caller a file: a private
// temporary beside OUT (same directory, so the rename cannot cross file systems), created with
// O_CREAT|O_EXCL|O_NOFOLLOW and renamed over OUT only once the call succeeded and the file
// closed without an error. A failed call, or SIGINT, SIGTERM, SIGHUP or SIGPIPE on the way once
// installSignalCleanup() is in force, removes the temporary and leaves OUT as it was. An OUT that
// exists and is not a regular file (a device, a FIFO, a terminal, or a link to one) is written
// in place: it cannot be replaced, and is no file to lose. A symbolic link to a regular file is
// itself replaced, never written through. Every file output of the library and of the uc tool
// goes through this one class. One object serves one thread; the registry behind the signal
// cleanup is shared by all.
#pragma once

#include <string>

namespace quorvan {

namespace qvos {

class OutputPlace {
  public:
    OutputPlace() = default;
    // Whatever was not committed goes.
    ~OutputPlace();
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    // How the file's permission bits are chosen.
    enum class Mode {
        // Owner only until the caller sets them itself (before commit).
        Private,
        // A new file as open() makes one (what the umask leaves of 0666), whatever the bits of
        // the file it replaces: the output is a new file, as it always was.
        AsNew,
    };
    // Makes the temporary (or chooses to write in place); false with errno's code in err when
    // neither can be (a directory at OUT, a directory that refuses the temporary, or an
    // existing OUT another writer holds locked: EWOULDBLOCK, after four tries 50 ms apart).
    bool prepare(const std::string& out, int& err, Mode mode = Mode::Private);
    // The path to write: the temporary, or OUT itself in place.
    const std::string& writePath() const { return m_inPlace ? m_out : m_temp; }
    const std::string& outPath() const { return m_out; }
    bool inPlace() const { return m_inPlace; }
    // The open descriptor of the temporary (the caller's from here), or -1 when in place.
    int takeDescriptor();
    // The temporary becomes OUT. False with the reason in err (the temporary is gone then).
    bool commit(int& err);
    // The temporary goes; OUT is untouched.
    void abandon();

    // The name a user knows for path: OUT for a temporary still in use, else path itself.
    static std::string shownName(const std::string& path);
    // The handlers that remove every temporary before the process dies by the signal; a
    // program installs them once at start.
    static void installSignalCleanup();

  private:
    std::string m_out;
    std::string m_temp;
    int m_fd = -1;
    // An existing OUT, held locked while its replacement is written, so that a second writer
    // sees the sharing violation.
    int m_held = -1;
    int m_slot = -1;
    bool m_inPlace = false;
};

}  // namespace qvos

}  // namespace quorvan
