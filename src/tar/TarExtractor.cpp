#include "tar/TarExtractor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "fs/ExtractTree.h"
#include "fs/OutputFile.h"
#include "fs/PathRules.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"
#include "log/LogNull.h"
#include "platform/DirTree.h"
#include "platform/OsError.h"
#include "platform/SystemNames.h"
#include "stream/OutputDataBuffer.h"
#include "time/TimeValue.h"

namespace quorvan {

namespace {

bool isFileType(char t) {
    return t == '0' || t == 0 || t == '7' || t == 'S';
}

bool isExtendedType(char t) {
    return t == 'L' || t == 'K' || t == 'x' || t == 'g' || t == 'X';
}

// Headers that describe an entry or the archive and make nothing: Solaris ACLs ('A') and
// extended attributes ('E'), inode metadata ('I'), old GNU long-name scripts ('N') and volume
// labels ('V'). Their data is read past, without a word, as tar does.
bool isHeaderOnlyType(char t) {
    return t == 'A' || t == 'E' || t == 'I' || t == 'N' || t == 'V';
}

// The output device failed, not the entry: nothing after it could be written either.
bool deviceFailed() {
    const int err = qvos::notedErrno();
    return err == ENOSPC || err == EDQUOT || err == EIO || err == EROFS;
}

void logBracketedChar(LogBase& log, const char* tag, char c) {
    const char text[2] = {c, 0};
    log.logDataBracketed(tag, text);
}

}  // namespace

TarExtractor::TarExtractor() : m_header(new TarHeader()) {
    m_charset.setString("utf-8");
    XString dot;
    dot.setFromUtf8(".");
    m_root.copyFrom(dot);
}

TarExtractor::~TarExtractor() = default;

void TarExtractor::dropOutput() {
    m_sparseOut.reset();
    m_curOutput.reset();
    m_curFile = nullptr;
}

void TarExtractor::beginStreamingUntar(LogBase& log) {
    (void)log;
    dropOutput();
    m_awaitingExtension = false;
    m_captured.clear();
    m_pax.reset();
    m_longName.reset();
    m_longLink.reset();
    m_partialHave = 0;
    m_expectedSize = m_bytesLeft = m_bytesWritten = 0;
    m_paddingLeft = 0;
    m_state = State::Header;
    m_result = true;
    m_prevType = ' ';
    m_tree.reset();
    m_madeFiles.clear();
    m_dirs.clear();
    m_links.clear();
    m_afterPax = false;
    m_entriesFailed = 0;
}

bool TarExtractor::writeBytesImpl(const unsigned char* data, uint32_t n, ProgressMonitor* pm,
                                  LogBase& log) {
    bool done = false;
    const bool ok = StreamingUntarNext(data, n, done, pm, log);
    if (!ok) log.logError("StreamingUntarNext failed.");
    return ok;
}

bool TarExtractor::StreamingUntarNext(const unsigned char* data, uint32_t n, bool& done,
                                      ProgressMonitor* pm, LogBase& log) {
    (void)pm;
    LogContextExitor ctx(log, "StreamingUntarNext", log.m_verbose);
    done = false;
    if (!step(data, n, done, log)) {
        m_result = false;
        return false;
    }
    return true;
}

void TarExtractor::fail() {
    m_state = State::Stopped;
    m_partialHave = 0;
}

// The whole write is consumed before it returns: data straight to the entry's file, padding
// skipped, and only a header that the write does not complete kept for the next one.
bool TarExtractor::step(const unsigned char* data, uint32_t n, bool& done, LogBase& log) {
    const bool verbose = log.m_verbose;
    if (m_state == State::Stopped) {
        if (verbose) log.logInfo("Streaming finished.");
        done = true;
        return true;
    }
    bool first = true;
    while (n > 0) {
        if (verbose) log.logDataInt64("curFileBytesLeft", static_cast<int64_t>(m_bytesLeft));
        switch (m_state) {
            case State::Data: {
                const uint32_t k = n <= m_bytesLeft ? n : static_cast<uint32_t>(m_bytesLeft);
                // 1: the write lies inside the entry; 2: what is left of it does; 3: it goes on
                // past the entry's end.
                const int variant = k < n ? 3 : first ? 1 : 2;
                if (verbose && variant == 2)
                    log.logInfo("--- All bytes going to output file (2)...");
                if (verbose && variant == 3)
                    log.logInfo("--- Some incoming bytes finalize the current output file...");
                if (!dataSink()->writeBytes(data, k, nullptr, log)) {
                    const char* line = variant == 1   ? "Failed to write tar data to output. (1)"
                                       : variant == 2 ? "Failed to write tar data to output. (2)"
                                                      : "Failed to write tar data to output. (3)";
                    if (!m_curFile) {
                        log.logError(line);
                        return false;
                    }
                    // The file refused this entry's data (a full disk stops everything): the rest
                    // of it is consumed unseen, and the next entry is made.
                    if (!entryFailed(line, log)) return false;
                    continue;
                }
                data += k;
                n -= k;
                m_bytesLeft -= k;
                m_bytesWritten += k;
                if (m_bytesLeft == 0 && !finishEntry(variant, log)) return false;
                break;
            }
            case State::Padding: {
                if (verbose) {
                    log.logInfo("--- Consuming padding...");
                    log.logDataLong("paddingLeft", static_cast<int32_t>(m_paddingLeft));
                }
                const uint32_t k = std::min(n, m_paddingLeft);
                data += k;
                n -= k;
                m_paddingLeft -= k;
                if (m_paddingLeft == 0) m_state = State::Header;
                break;
            }
            case State::Header: {
                const unsigned char* block;
                if (m_partialHave == 0 && n >= TarHeader::kBlock) {
                    block = data;
                    data += TarHeader::kBlock;
                    n -= TarHeader::kBlock;
                } else {
                    const uint32_t k = std::min(n, TarHeader::kBlock - m_partialHave);
                    std::memcpy(m_partial + m_partialHave, data, k);
                    m_partialHave += k;
                    data += k;
                    n -= k;
                    if (m_partialHave < TarHeader::kBlock) return true;
                    block = m_partial;
                    m_partialHave = 0;
                }
                if (!processHeader(block, done, log)) return false;
                if (done) return true;  // what follows the end of the archive is not looked at
                break;
            }
            case State::Stopped:
                done = true;
                return true;
        }
        first = false;
    }
    return true;
}

bool TarExtractor::processHeader(const unsigned char* block, bool& done, LogBase& log) {
    const bool verbose = log.m_verbose;
    if (verbose) {
        log.logInfo("---- Next TAR Header ----");
        logBracketedChar(log, "previousHeaderType", m_prevType);
    }
    if (m_awaitingExtension) {
        // More regions of the old GNU sparse header just read.
        bool more = false;
        if (!m_header->readSparseExtension(block, more, log)) {
            done = true;
            fail();
            log.logError("Failed to parse tar header");
            return false;
        }
        m_awaitingExtension = more;
        return more ? true : startEntry(log);
    }
    const bool afterExtended = m_pax || m_longName || m_longLink;
    std::unique_ptr<TarHeader> parsed(new (std::nothrow) TarHeader());
    bool endOfArchive = false;
    if (!parsed || !parsed->parseTarHeader(block, endOfArchive, log, verbose)) {
        done = true;
        fail();
        log.logError(afterExtended ? "Failed to parse TAR header.." : "Failed to parse tar header");
        TarHeader::dumpTarHeader(block, log);
        return false;
    }
    if (endOfArchive) {
        done = true;
        m_state = State::Stopped;
        return true;
    }
    m_prevType = parsed->m_typeflag;
    if (isExtendedType(parsed->m_typeflag)) {
        m_header = std::move(parsed);
        return startExtendedHeader(log);
    }
    if (isHeaderOnlyType(parsed->m_typeflag)) {
        m_header = std::move(parsed);
        beginData(*m_header, log);
        if (log.m_verbose) log.logInfo("A header that describes an entry, read past.");
        m_curOutput.reset(new (std::nothrow) Output());
        return expectData(log);
    }
    // A real entry: what the extended headers before it said applies to it.
    m_afterPax = m_pax != nullptr;
    if (m_pax) {
        log.logError("PAX header in streaming untar!");
        m_pax->mergePaxHeader(*parsed);
        parsed = std::move(m_pax);
    }
    if (m_longName) {
        parsed->m_path.setSb(*m_longName);
        parsed->m_name.clear();
        parsed->m_prefix.clear();
        parsed->markDirectoryByName();
        m_longName.reset();
    }
    if (m_longLink) parsed->m_linkname = std::move(m_longLink);
    m_header = std::move(parsed);
    if (m_header->m_typeflag == 'S' && m_header->m_sparseExtended) {
        m_awaitingExtension = true;
        return true;
    }
    return startEntry(log);
}

void TarExtractor::beginData(const TarHeader& h, LogBase& log) {
    dropOutput();
    m_curType = h.m_typeflag;
    m_expectedSize = m_bytesLeft = h.m_size;
    m_bytesWritten = 0;
    if (log.m_verbose) logBracketedChar(log, "typeFlag", h.m_typeflag);
}

// The data of a long name, a long link name or a PAX header is held until the entry it
// describes; a global PAX header is consumed and not applied.
bool TarExtractor::startExtendedHeader(LogBase& log) {
    const TarHeader& h = *m_header;
    beginData(h, log);
    if (h.m_typeflag == 'g') {
        if (log.m_verbose) log.logInfo("Global PAX header skipped.");
        m_curOutput.reset(new (std::nothrow) Output());
    } else {
        if (h.m_size > kMaxExtendedHeader) {
            fail();
            log.logError("The extended header is too large to hold.");
            log.logDataInt64("size", static_cast<int64_t>(h.m_size));
            return false;
        }
        m_captured.clear();
        m_curOutput.reset(new (std::nothrow) OutputDataBuffer(&m_captured));
    }
    return expectData(log);
}

bool TarExtractor::expectData(LogBase& log) {
    if (!m_curOutput) {
        fail();
        log.logError("Failed to create output buffer for untar.");
        return false;
    }
    if (m_bytesLeft == 0) return finishEntry(1, log);
    m_state = State::Data;
    return true;
}

bool TarExtractor::entryPath(const quorvan::StringBuffer& raw, std::string& out) {
    std::string p(raw.getString(), raw.getSize());
    std::replace(p.begin(), p.end(), '\\', '/');
    if (m_noAbsolute) {
        const size_t first = p.find_first_not_of('/');
        p = first == std::string::npos ? std::string() : p.substr(first);
        if (p.size() >= 2 && p[1] == ':' &&
            ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
            const size_t rest = p.find_first_not_of('/', 2);
            p = rest == std::string::npos ? std::string() : p.substr(rest);
        }
    }
    XString text;
    text.appendFromCharset(p.c_str(), m_charset.getString());
    std::string name;
    if (m_root.isEmpty()) {
        name = text.getUtf8();
    } else {
        // Under a root every entry is relative, as the join makes it.
        XString relative;
        relativeEntryPath(text, relative);
        name = relative.getUtf8();
        std::replace(name.begin(), name.end(), '\\', '/');
    }
    // The check is made on the very text that reaches the OS, after the conversion.
    const bool absolute = !name.empty() && name[0] == '/';
    out.clear();
    size_t at = 0;
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(at, end - at);
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        at = end + 1;
    }
    if (absolute) out.insert(out.begin(), '/');
    return true;
}

bool TarExtractor::openTree(LogBase& log) {
    if (m_tree) return true;
    m_tree.reset(new (std::nothrow) ExtractTree());
    if (!m_tree || !m_tree->openRoot(m_root.getUtf8(), log)) {
        m_tree.reset();
        return false;
    }
    // As tar does by default: the archived bits for root, less the umask for anyone else.
    m_umask = qvos::fileCreationMask();
    m_exactModes = qvos::isSuperUser();
    m_modeMask = m_exactModes ? 0777 : 0777 & ~m_umask;
    return true;
}

const char* TarExtractor::skipReason(const TarHeader& h, const std::string& rel, bool pathOk,
                                     std::string& target) {
    if (!pathOk) return "its path has a \"..\" component";
    if (h.m_isDirectory) return nullptr;
    if (rel.empty()) return "it has no name";
    switch (h.m_typeflag) {
        case 0:
        case '0':
        case '7':
        case 'S':
            return nullptr;
        case '1':
            if (h.m_linkname && entryPath(*h.m_linkname, target) && m_madeFiles.count(target))
                return nullptr;
            return "a hard link to a file this extraction did not make";
        case '2':
            return h.m_linkname && h.m_linkname->getSize() ? nullptr
                                                           : "a symbolic link without a target";
        case '3':
            return "a character device";
        case '4':
            return "a block device";
        case '6':
            return "a FIFO";
        default:
            return "an entry of a type that is not extracted";
    }
}

std::string TarExtractor::archivedName(const TarHeader& h) const {
    XString text;
    text.appendFromCharset(std::string(h.m_path.getString(), h.m_path.getSize()).c_str(),
                           m_charset.getString());
    std::string name = text.getUtf8();
    if (h.m_isDirectory && (name.empty() || name.back() != '/')) name += '/';
    return name;
}

bool TarExtractor::idOf(bool group, const std::string& name, uint64_t& id) {
    // Once per name and extraction: an archive names the same few owners on every entry, and
    // each lookup reads the account files (a 26,000-entry tree made 52,000 opens of them).
    auto& known = group ? m_groupIds : m_userIds;
    auto it = known.find(name);
    if (it == known.end()) {
        uint64_t found = 0;
        const bool ok = accountIdOf(group, name, found);
        it = known.emplace(name, std::make_pair(ok, found)).first;
    }
    if (it->second.first) id = it->second.second;
    return it->second.first;
}

void TarExtractor::ownerOf(const TarHeader& h, uint64_t& uid, uint64_t& gid) {
    uid = h.m_uid;
    gid = h.m_gid;
    // Owners are only given as root (or when asked): no name to look up otherwise.
    if (!m_sameOwner) return;
    if (h.m_uname && h.m_uname->getSize())
        idOf(false, std::string(h.m_uname->getString(), h.m_uname->getSize()), uid);
    if (h.m_gname && h.m_gname->getSize())
        idOf(true, std::string(h.m_gname->getString(), h.m_gname->getSize()), gid);
}

void TarExtractor::setOwner(const std::string& rel, uint64_t uid, uint64_t gid, LogBase& log) {
    if (!m_sameOwner || !m_tree || rel.empty()) return;
    LogNull quiet;
    if (!m_tree->setOwner(rel, uid, gid, quiet)) ownerNotSet(rel, uid, gid, log);
}

void TarExtractor::ownerNotSet(const std::string& rel, uint64_t uid, uint64_t gid, LogBase& log) {
    log.logInfo("Warning: the entry's owner could not be set.");
    log.logData("entryPath", rel.c_str());
    log.logDataInt64("uid", static_cast<int64_t>(uid));
    log.logDataInt64("gid", static_cast<int64_t>(gid));
}

bool TarExtractor::entryFailed(const char* line, LogBase& log, const char* why) {
    log.logError(line);
    if (!why && deviceFailed()) {
        fail();
        return false;
    }
    noteEntryFailure(log, why);
    dropOutput();
    m_curOutput.reset(new (std::nothrow) Output());
    return expectData(log);
}

void TarExtractor::noteEntryFailure(LogBase& log, const char* why) {
    // What the OS said of this entry, for the one line that names it.
    std::string reason;
    if (why) {
        reason = why;
    } else {
        const uint32_t code = qvos::lastError();
        if (code == qvos::kLinkInTheWay)
            reason = "a symbolic link or a file is in the way; nothing was written through it";
        else if (!qvos::messageText(code, reason) || reason.empty())
            reason = "cannot be made";
    }
    log.logInfo("The entry is skipped; the extraction goes on.");
    log.logDataSb("entryPath", m_header->m_path);
    ++m_entriesFailed;
    m_result = false;
    if (m_listener) m_listener->tarEntryFailed(m_shownName.c_str(), reason.c_str());
}

bool TarExtractor::startEntry(LogBase& log) {
    const bool verbose = log.m_verbose;
    const TarHeader& h = *m_header;
    beginData(h, log);

    std::string rel;
    const bool pathOk = entryPath(h.m_path, rel);
    XString relX, outPath;
    relX.setFromUtf8(rel.c_str());
    joinUnderRoot(m_root, relX, outPath);
    m_shownName = archivedName(h);

    const bool directory = h.m_isDirectory;
    const bool hardLink = !directory && h.m_typeflag == '1';
    const bool symLink = !directory && h.m_typeflag == '2';
    const bool file = !directory && isFileType(h.m_typeflag);
    // A directory named only by its '/' and a hard link have no data, whatever size they
    // claim (old writers store the file's size on the link); a PAX hard link may carry data.
    if ((directory && h.m_typeflag != '5') || (hardLink && !m_afterPax))
        m_expectedSize = m_bytesLeft = 0;
    std::string target;
    const char* reason = skipReason(h, rel, pathOk, target);
    // A hard link to a symbolic link this extraction made is that link again, as link(2) on a
    // link makes it.
    const PendingLink* linkTarget = nullptr;
    if (hardLink && pathOk && !rel.empty() && !target.empty()) {
        for (const PendingLink& l : m_links)
            if (l.path == target) linkTarget = &l;
        if (linkTarget) reason = nullptr;
    }
    const bool skipped = reason != nullptr;
    if (skipped) {
        if (!pathOk)
            log.logInfo("Skipped an entry whose path has a \"..\" component.");
        else if (rel.empty())
            log.logInfo("Skipped an entry without a name.");
        else if (hardLink)
            log.logInfo("Skipped a hard link to a file this extraction did not make.");
        else if (symLink)
            log.logInfo("Skipped a symbolic link without a target.");
        else
            log.logInfo("Skipped an entry of a type that is not extracted.");
        if (pathOk && !hardLink) logBracketedChar(log, "typeflag", h.m_typeflag);
        log.logDataSb("entryPath", h.m_path);
        if (hardLink && h.m_linkname) log.logDataSb("linkTarget", *h.m_linkname);
    }
    if (m_listener)
        m_listener->tarEntry(m_shownName.c_str(), h.m_typeflag,
                             h.m_sparse ? h.m_realSize : m_expectedSize, h.m_mtime, reason);

    if (!skipped && !m_listOnly) {
        // The root opens once, at the first entry that writes; a root that cannot be opened
        // stops the extraction (every entry would fail alike). Opened first, so that the first
        // entry's bits are decided knowing who runs and with which umask.
        if (!openTree(log)) {
            fail();
            log.logError(directory ? "Failed to ensure untar directory."
                                   : "Failed to create output file for untar.");
            return false;
        }
        if (directory) {
            if (!rel.empty() && !m_tree->makeDirectory(rel, log))
                return entryFailed("Failed to ensure untar directory.", log);
            uint64_t uid = 0, gid = 0;
            ownerOf(h, uid, gid);
            if (!rel.empty()) m_dirs.push_back({rel, h.m_mtime, h.m_mode & m_modeMask, uid, gid});
        } else if (file) {
            if (verbose) log.logData("creatingFile", outPath.getUtf8());
            // A map that cannot be right fails before anything is made.
            if (h.m_sparse && !h.m_sparseMapInData &&
                !SparseOutput::checkRegions(h.m_sparseMap, h.m_realSize, h.m_size, log))
                return entryFailed("The entry's sparse map cannot be followed.", log,
                                   "its sparse map does not add up");
            bool dirFailed = true;
            // Root gets the archived bits whatever its umask; anyone else the bits less it.
            const uint32_t mode = h.m_mode & 0777;
            const bool exact = m_exactModes && (mode & m_umask) != 0;
            const int fd = m_tree->createFile(rel, mode, exact, dirFailed, log);
            if (fd < 0)
                return entryFailed(dirFailed
                                       ? "Failed to ensure ability to create output file for untar."
                                       : "Failed to create output file for untar.",
                                   log);
            m_curFile = OutputFile::adoptDescriptor(fd, outPath.getUtf8(), log);
            if (!m_curFile) {
                fail();
                log.logError("Failed to create output file for untar.");
                return false;
            }
            m_curOutput.reset(m_curFile);
            m_madeFiles.insert(rel);
            m_curRel = rel;
            if (h.m_sparse) {
                m_sparseOut.reset(new (std::nothrow) SparseOutput(
                    *m_curFile, h.m_sparseMap, h.m_sparseMapInData, h.m_realSize, h.m_size));
                if (!m_sparseOut) {
                    fail();
                    log.logError("Failed to create output file for untar.");
                    return false;
                }
            }
        } else if (symLink || linkTarget) {
            if (verbose) log.logData("creatingFile", outPath.getUtf8());
            uint64_t device = 0, inode = 0;
            if (!m_tree->makePlaceholder(rel, device, inode, log))
                return entryFailed("Failed to create output file for untar.", log);
            std::string text;
            int64_t mtime = h.m_mtime;
            uint64_t uid = 0, gid = 0;
            ownerOf(h, uid, gid);
            if (linkTarget) {
                text = linkTarget->text;
                mtime = linkTarget->mtime;
                uid = linkTarget->uid;
                gid = linkTarget->gid;
            } else {
                // The link text as archived, only read in the archive's charset.
                const std::string raw(h.m_linkname->getString(), h.m_linkname->getSize());
                XString converted;
                converted.appendFromCharset(raw.c_str(), m_charset.getString());
                text = converted.getUtf8();
            }
            m_links.push_back({rel, text, device, inode, mtime, uid, gid});
        } else if (hardLink) {
            if (!m_tree->linkFile(target, rel, log))
                return entryFailed("Failed to create output file for untar.", log);
            m_madeFiles.insert(rel);
        }
    } else if (verbose && !directory) {
        log.logData("skippingFile", outPath.getUtf8());
    }
    // Data nothing is made for (a skipped entry, a link's, a directory's) is consumed unseen.
    if (!m_curOutput) m_curOutput.reset(new (std::nothrow) Output());
    return expectData(log);
}

bool TarExtractor::finishEntry(int variant, LogBase& log) {
    const bool verbose = log.m_verbose;
    if (verbose && variant == 1)
        log.logDataInt64("finishedFileSize1", static_cast<int64_t>(m_bytesWritten));
    // A file that cannot be finished fails as an entry (the next one is still made), unless
    // the device failed: a full disk is not a success, and stops everything.
    const auto fileFailed = [&](const char* line, const char* why) {
        log.logError(line);
        if (!why && deviceFailed()) {
            fail();
            return false;
        }
        noteEntryFailure(log, why);
        return true;
    };
    const char* sparseProblem = nullptr;
    if (m_curFile) {
        bool ok = true;
        // A sparse file's regions all came, and it gets its whole length, holes at the end too.
        if (m_sparseOut) {
            if (!m_sparseOut->complete(log)) {
                if (!fileFailed("The sparse file's data does not match its map.",
                                "its data does not match its sparse map"))
                    return false;
                ok = false;
            } else if (!m_curFile->setFileLength(static_cast<int64_t>(m_header->m_realSize), log)) {
                if (!fileFailed("Failed to write tar data to output. (1)", nullptr)) return false;
                ok = false;
            } else {
                sparseProblem = m_sparseOut->problem();
            }
        }
        // The file's bytes are all out, or the entry fails.
        if (ok && !m_curFile->flushOutput(log)) {
            if (!fileFailed("Failed to write tar data to output. (1)", nullptr)) return false;
            ok = false;
        }
        if (ok && !m_sparseOut && m_curFile->getBytesWritten() != m_expectedSize) {
            log.logError("Warning: numByteWritten not equal to exected size.");
            log.logDataInt64("expectedSize", static_cast<int64_t>(m_expectedSize));
            log.logDataInt64("numBytesWritten", static_cast<int64_t>(m_curFile->getBytesWritten()));
        }
        if (ok) m_curFile->setFileTime(TimeValue(m_header->m_mtime), log);
        // Through the open file: a path would be looked up again.
        uint64_t uid = 0, gid = 0;
        const bool owned = ok && m_sameOwner && m_tree && !m_curRel.empty();
        if (owned) ownerOf(*m_header, uid, gid);
        // A new file that already has them (root extracting root's files) needs no call.
        uint64_t newUid = 0, newGid = 0;
        const bool ownerSet =
            owned &&
            ((m_tree->newFileOwner(m_curRel, newUid, newGid) && newUid == uid && newGid == gid) ||
             m_curFile->setOwner(uid, gid));
        if (ok && !m_curFile->closeOutput(log)) {
            if (!fileFailed("Failed to write tar data to output. (1)", nullptr)) return false;
            ok = false;
        }
        if (ok && owned && !ownerSet) ownerNotSet(m_curRel, uid, gid, log);
        // The file is made with what its data gave; that it lost bytes fails it, as bsdtar.
        if (ok && sparseProblem) {
            log.logError("The sparse file's data does not match its map.");
            noteEntryFailure(log, sparseProblem);
        }
    }
    m_curRel.clear();
    dropOutput();
    switch (m_curType) {
        case 'L':
        case 'K': {
            auto text = std::make_unique<quorvan::StringBuffer>();
            const unsigned char* d = m_captured.getData();
            const uint32_t n = m_captured.getSize();
            const void* z = n ? std::memchr(d, 0, n) : nullptr;
            text->appendN(d,
                          z ? static_cast<uint32_t>(static_cast<const unsigned char*>(z) - d) : n);
            if (verbose) log.logDataSb("L_Data", *text);
            (m_curType == 'L' ? m_longName : m_longLink) = std::move(text);
            m_captured.clear();
            break;
        }
        case 'x':
        case 'X': {
            if (!m_pax) m_pax.reset(new (std::nothrow) TarHeader());
            if (m_pax) {
                const char* d = reinterpret_cast<const char*>(m_captured.getData());
                const uint32_t n = m_captured.getSize();
                m_pax->parsePaxRecords(d, n, log, verbose);
            }
            m_captured.clear();
            break;
        }
        default:
            break;
    }
    m_curType = 0;
    m_paddingLeft = static_cast<uint32_t>((TarHeader::kBlock - m_bytesWritten % TarHeader::kBlock) %
                                          TarHeader::kBlock);
    if (verbose && variant != 2)
        log.logDataLong(variant == 1 ? "numPaddingBytesLeft1" : "numPaddingBytesLeft3",
                        static_cast<int32_t>(m_paddingLeft));
    m_state = m_paddingLeft ? State::Padding : State::Header;
    return true;
}

void TarExtractor::finishTree(LogBase& log) {
    if (m_tree) {
        for (const PendingLink& l : m_links) {
            bool made = false;
            if (!m_tree->replacePlaceholder(l.path, l.device, l.inode, l.text, l.mtime, log,
                                            &made)) {
                log.logError("Failed to create a symbolic link.");
                m_result = false;
            } else if (made) {
                setOwner(l.path, l.uid, l.gid, log);
            }
        }
        // Last to first: a directory's mode and time are set after everything inside it was
        // made (a directory the archive made read-only was writable until then).
        for (auto it = m_dirs.rbegin(); it != m_dirs.rend(); ++it) {
            setOwner(it->path, it->uid, it->gid, log);
            m_tree->setMode(it->path, it->mode, log);
            m_tree->setTimes(it->path, it->mtime, log);
        }
    }
    m_links.clear();
    m_dirs.clear();
}

bool TarExtractor::FinishStreamingUntar(ProgressMonitor* pm, LogBase& log) {
    (void)pm;
    LogContextExitor ctx(log, "FinishStreamingUntar", log.m_verbose);
    if (m_state == State::Data) {
        // The archive stopped inside an entry's data: the short file stays, without its time.
        log.logError("The TAR archive ends inside the data of an entry.");
        log.logDataInt64("bytesMissing", static_cast<int64_t>(m_bytesLeft));
        if (m_curFile && !m_curFile->flushOutput(log))
            log.logError("Failed to write tar data to output. (1)");
        m_result = false;
    } else if (m_state == State::Header && m_partialHave > 0) {
        // A cut header: what came before it is whole, but the entry it began is lost, as tar
        // and bsdtar say.
        log.logError("Improperly terminated TAR archive.");
        log.logError("The TAR archive ends inside a header.");
        log.logDataLong("headerBytes", static_cast<int32_t>(m_partialHave));
        m_result = false;
    }
    if (m_entriesFailed) {
        log.logError("Some entries of the archive could not be made.");
        log.logDataInt64("entriesNotMade", static_cast<int64_t>(m_entriesFailed));
    }
    dropOutput();
    m_state = State::Stopped;
    finishTree(log);
    return m_result;
}

}  // namespace quorvan
