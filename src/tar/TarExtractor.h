// The streaming tar extractor: an Output the .Z decoder writes the .tar stream into, in blocks of
// any size, which turns it into files and directories under an extraction root as the bytes
// arrive. At most one partial header is held; entry data goes straight to its file.
//
// What it writes stays under the root: entries with a ".." component are skipped (their data
// consumed), a symbolic link already in the root stops the extraction rather than be written
// through, and only regular files, directories, symbolic links and hard links to files this
// extraction made are created (devices and FIFOs are skipped with a line). A symbolic link is an
// empty placeholder file until the archive is finished, when it becomes the link, so no later
// entry can reach through it. Files are made with the archived permission bits (less the umask
// unless the process is root; setuid, setgid and sticky never), directories get theirs and
// their times when the archive is finished. Entries made before a failure stay.
//
// Use: set the root and flags, beginStreamingUntar, write (many times), FinishStreamingUntar.
// One extraction at a time on one thread (UnTarZ runs it under the component's lock). The log
// lines and contexts are the designed extractor's ("StreamingUntarNext", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "charset/XString.h"
#include "stream/Output.h"
#include "tar/SparseOutput.h"
#include "tar/TarHeader.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quorvan {

class ExtractTree;
class OutputFile;

// Told of every entry as the extractor reaches it (uc's -v and -t). path is the entry's name as
// the archive holds it (UTF-8, read in the archive's charset; a directory ends in '/');
// skipReason is null when the entry is made, else why nothing was made for it ("a device", ...).
// Headers that only describe an entry (extended headers, ACLs, volume labels) are no entries and
// are not told.
class TarEntryListener {
  public:
    virtual ~TarEntryListener() = default;
    virtual void tarEntry(const char* path, char typeflag, uint64_t size, int64_t mtime,
                          const char* skipReason) = 0;
    // The entry told last could not be made: why, in the OS's words. The extraction goes on with
    // the next entry and fails at the end.
    virtual void tarEntryFailed(const char* path, const char* reason) {
        (void)path;
        (void)reason;
    }
};

class TarExtractor : public Output {
  public:
    // The data of a long name or a PAX header is held in memory; a larger claim fails.
    static constexpr uint64_t kMaxExtendedHeader = 1024 * 1024;

    TarExtractor();
    ~TarExtractor() override;

    void beginStreamingUntar(LogBase& log);
    bool writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                        LogBase& log) override;
    bool StreamingUntarNext(const unsigned char* data, uint32_t n, bool& done, ProgressMonitor* pm,
                            LogBase& log);
    bool FinishStreamingUntar(ProgressMonitor* pm, LogBase& log);

    void setUntarRoot(XString& root) { m_root.copyFrom(root); }
    void setNoAbsolute(bool on) { m_noAbsolute = on; }
    void setCharset(const char* name) { m_charset.setString(name); }
    // Nothing is written: every entry is only reported to the listener.
    void setListOnly(bool on) { m_listOnly = on; }
    void setListener(TarEntryListener* l) { m_listener = l; }
    // Entries get the archived owner and group (the names where this system knows them, else
    // the numeric ids), as tar does for root; a refused change is a warning, not a failure.
    void setSameOwner(bool on) { m_sameOwner = on; }

  private:
    enum class State { Header, Data, Padding, Stopped };

    bool step(const unsigned char* data, uint32_t n, bool& done, LogBase& log);
    bool processHeader(const unsigned char* block, bool& done, LogBase& log);
    // The data after header h is next: no output yet, its size to go.
    void beginData(const TarHeader& h, LogBase& log);
    // Where the current entry's data goes.
    Output* dataSink() { return m_sparseOut ? m_sparseOut.get() : m_curOutput.get(); }
    void dropOutput();
    bool startEntry(LogBase& log);
    bool startExtendedHeader(LogBase& log);
    // The entry's data goes to the current output from here (finished at once when there is
    // none); false when no output could be made.
    bool expectData(LogBase& log);
    bool finishEntry(int variant, LogBase& log);
    // The path an entry is written to, relative to the root (or as given without one), in
    // UTF-8 with '/' between components; false when a component is "..".
    bool entryPath(const quorvan::StringBuffer& raw, std::string& out);
    bool openTree(LogBase& log);
    // Extraction ends here: every later write is accepted and ignored.
    void fail();
    // The symbolic links, then the directories' modes and times, last to first.
    void finishTree(LogBase& log);
    // Why nothing is made for the entry, or null.
    const char* skipReason(const TarHeader& h, const std::string& rel, bool pathOk,
                           std::string& target);
    // The entry could not be made (line logged with the OS's reason before it): unless the
    // output device itself failed, it is named, its data consumed unseen, and the extraction
    // goes on to fail at the end. False when the extraction must stop.
    // why: the reason to name it with, where the OS gave none.
    bool entryFailed(const char* line, LogBase& log, const char* why = nullptr);
    // The entry counts as not made, and the listener hears why.
    void noteEntryFailure(LogBase& log, const char* why);
    // The entry's name as archived, for the listener (UTF-8).
    std::string archivedName(const TarHeader& h) const;

    quorvan::StringBuffer m_charset;
    char m_prevType = ' ';
    DataBuffer m_captured;
    std::unique_ptr<TarHeader> m_header;
    // What the extended headers before the next real one said.
    std::unique_ptr<TarHeader> m_pax;
    std::unique_ptr<quorvan::StringBuffer> m_longName;
    std::unique_ptr<quorvan::StringBuffer> m_longLink;

    unsigned char m_partial[TarHeader::kBlock];
    uint32_t m_partialHave = 0;

    std::unique_ptr<Output> m_curOutput;
    OutputFile* m_curFile = nullptr;
    // A sparse file's data goes through this to the current file.
    std::unique_ptr<SparseOutput> m_sparseOut;
    // An old GNU sparse header whose extension blocks are still to come.
    bool m_awaitingExtension = false;
    char m_curType = 0;  // the typeflag of the entry whose data is coming
    uint64_t m_expectedSize = 0;
    uint64_t m_bytesLeft = 0;
    uint64_t m_bytesWritten = 0;
    uint32_t m_paddingLeft = 0;
    State m_state = State::Header;
    bool m_result = true;

    XString m_root;
    bool m_noAbsolute = true;
    bool m_listOnly = false;
    TarEntryListener* m_listener = nullptr;
    std::unique_ptr<ExtractTree> m_tree;  // opened at the first entry that writes
    // Regular files this extraction made (the only targets a hard link may have), and the
    // directories with the times they get at the end.
    std::unordered_set<std::string> m_madeFiles;
    struct MadeDirectory {
        std::string path;
        int64_t mtime;
        uint32_t mode;
        uint64_t uid;
        uint64_t gid;
    };
    std::vector<MadeDirectory> m_dirs;
    // Symbolic links still placeholders, with the placeholder's identity.
    struct PendingLink {
        std::string path;
        std::string text;
        uint64_t device;
        uint64_t inode;
        int64_t mtime;
        uint64_t uid;
        uint64_t gid;
    };
    std::vector<PendingLink> m_links;
    uint32_t m_modeMask = 07777;  // what of an archived mode is applied (set with the tree)
    uint32_t m_umask = 0;
    bool m_exactModes = false;  // root: the archived bits whatever the umask
    bool m_afterPax = false;    // the entry came with a PAX header
    // Entries that could not be made, and the name of the one being started.
    uint64_t m_entriesFailed = 0;
    std::string m_shownName;
    bool m_sameOwner = false;
    // The file being written, relative to the root, for its owner once it is done.
    std::string m_curRel;
    // The owner an entry gets: the archived names where known here, else the ids.
    void ownerOf(const TarHeader& h, uint64_t& uid, uint64_t& gid);
    // The id of a user (or group) name here, looked up once per extraction; false: unknown.
    bool idOf(bool group, const std::string& name, uint64_t& id);
    std::unordered_map<std::string, std::pair<bool, uint64_t>> m_userIds, m_groupIds;
    void setOwner(const std::string& rel, uint64_t uid, uint64_t gid, LogBase& log);
    // The warning for an owner that could not be set.
    void ownerNotSet(const std::string& rel, uint64_t uid, uint64_t gid, LogBase& log);
};

}  // namespace quorvan
