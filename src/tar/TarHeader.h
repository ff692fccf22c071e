// One tar header block read into a record, the records of a PAX extended header applied to one,
// and the diagnostic dump of a block. Old-style (v7), GNU and ustar headers share one layout; the
// prefix field is part of the path under every magic but GNU's (which keeps other times there).
// Every field is read within its length. The fields that decide where the next header is and
// what a file holds (size, mtime) are read strictly, and a checksum that matches neither the
// unsigned nor the signed sum fails the parse, as the standard tools refuse such a block; mode,
// uid, gid and the checksum field itself are read as "%o" reads them. One record per use; not
// shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tar/SparseOutput.h"
#include "text/StringBuffer.h"

namespace quorvan {

class LogBase;

// Which PAX records were given (so a following ustar header does not override them).
namespace paxkey {
constexpr uint32_t kAtime = 0x1;
constexpr uint32_t kCtime = 0x8;
constexpr uint32_t kGid = 0x10;
constexpr uint32_t kGname = 0x20;
constexpr uint32_t kLinkpath = 0x40;
constexpr uint32_t kMtime = 0x80;
constexpr uint32_t kPath = 0x100;
constexpr uint32_t kSize = 0x200;
constexpr uint32_t kUid = 0x400;
constexpr uint32_t kUname = 0x800;
}  // namespace paxkey

class TarHeader {
  public:
    static constexpr uint32_t kBlock = 512;

    TarHeader() = default;
    virtual ~TarHeader() = default;
    TarHeader(const TarHeader&) = delete;
    TarHeader& operator=(const TarHeader&) = delete;

    // Resets the record and reads the block. An all-zero block sets endOfArchive and is true.
    // False, with its lines logged, for a block that is not a valid header.
    bool parseTarHeader(const unsigned char* block, bool& endOfArchive, LogBase& log, bool verbose);
    // Applies the records of a PAX extended header ("LEN key=value\n" each, LEN counting the
    // whole record). Malformed records are skipped; never fails.
    bool parsePaxRecords(const char* text, uint32_t n, LogBase& log, bool verbose);
    static void dumpTarHeader(const unsigned char* block, LogBase& log);

    void reset();
    // What this record holds of a PAX header takes the rest from the header that follows it.
    void mergePaxHeader(TarHeader& following);
    // This record holds a GNU long name (or long link name) as its path (linkname); the header
    // that follows gives the rest.
    void mergeLongNameHeader(TarHeader& following);
    // A regular-file entry whose path ends in '/' is a directory (v7 archives have no other
    // mark); its size says nothing then.
    void markDirectoryByName();

    quorvan::StringBuffer m_name;
    quorvan::StringBuffer m_prefix;
    uint32_t m_paxKeys = 0;
    quorvan::StringBuffer m_path;
    uint32_t m_mode = 0;
    uint64_t m_uid = 0;
    uint64_t m_gid = 0;
    uint64_t m_size = 0;
    // Seconds since the Unix epoch; negative before 1970.
    int64_t m_mtime = 0;
    int64_t m_atime = 0;
    int64_t m_ctime = 0;
    uint32_t m_chksum = 0;
    char m_typeflag = 0;
    unsigned char m_magic[6] = {};
    unsigned char m_version[2] = {};
    std::unique_ptr<quorvan::StringBuffer> m_linkname;
    std::unique_ptr<quorvan::StringBuffer> m_uname;
    std::unique_ptr<quorvan::StringBuffer> m_gname;
    bool m_isDirectory = false;
    // A sparse file (an old GNU 'S' entry, or GNU's PAX records): the regions its stored data
    // fills, in order, and the file's whole length; with PAX 1.0 the map is at the start of the
    // data instead. An old GNU header says whether extension blocks of more regions follow it.
    bool m_sparse = false;
    bool m_sparseMapInData = false;
    bool m_sparseExtended = false;
    uint64_t m_realSize = 0;
    std::vector<SparseRegion> m_sparseMap;

    // The regions of an old GNU sparse extension block; more tells whether another follows.
    // False (logged) when a field is not a number or the map grows past what is held.
    bool readSparseExtension(const unsigned char* block, bool& more, LogBase& log);

  private:
    void applySparseRecord(const std::string& key, const std::string& value, LogBase& log);
};

// Number fields, each read within its n bytes. Octal: leading blanks, octal digits, then only
// blanks and NULs (a field of blanks or NULs is 0); false for anything else. Base-256: the first
// byte's bit 7 marks it, bit 6 is the sign; false when the value does not fit 63 bits.
bool readOctalField(const unsigned char* p, uint32_t n, uint64_t& value);
bool readBase256Field(const unsigned char* p, uint32_t n, int64_t& value);
// As "%o" reads: leading white space, an optional sign, octal digits up to the first other
// character (a field of only blanks or NULs is 0); false when no digit follows the sign.
bool readLooseOctalField(const unsigned char* p, uint32_t n, uint64_t& value);
// The block's checksum field against its unsigned and its signed byte sum.
bool tarChecksumMatches(const unsigned char* block, uint32_t& stored);

}  // namespace quorvan
