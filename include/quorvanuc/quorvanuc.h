/* QuorvanUC: the C interface.
 *
 * Unix compress (.Z) data compressed and uncompressed between memory, files, strings and the
 * caller's own streams (every uncompress reads gzip too), .tar.Z archives extracted into a
 * directory, and text converted between charsets: some 150 names (with their aliases) for the
 * 103 code pages the engine converts itself, the Unicode forms (UTF-8, UTF-16 and UTF-32 in
 * both byte orders, UTF-7) and the ISO-2022 forms of Japanese and Korean among them.
 *
 * Handles. qvuc_new() makes a handle and qvuc_free() destroys it. Every call on one handle is
 * serialised by the handle's own lock; different handles run in parallel on different threads.
 * A callback runs on the thread that made the call, inside it.
 *
 * Results. Operations return 1 on success and 0 on failure. After either, the handle's log
 * tells what happened: qvuc_last_error_text() (or its XML and HTML forms). The log always holds
 * the handle's last call only. What a program branches on is qvuc_last_error_code() (a
 * qvuc_error value), with qvuc_last_errno() for the OS's own reason of an I/O failure and
 * qvuc_last_error_line() for one line a person reads.
 *
 * Memory. Strings in and out are UTF-8 and NUL-terminated. Bytes and strings the library returns
 * are allocated by it and belong to the caller, who releases them with qvuc_free_bytes(); an
 * output pointer is set to NULL (and its length to 0) when a call fails before producing
 * anything, and may hold partial output otherwise. Inputs are only read during the call.
 */
#ifndef QUORVANUC_H
#define QUORVANUC_H

#include <stddef.h>
#include <stdint.h>

#if defined(QVUC_BUILDING)
#define QVUC_API __attribute__((visibility("default")))
#else
#define QVUC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; the shared library's SONAME follows its major number. */
#define QVUC_API_VERSION_MAJOR 1
#define QVUC_API_VERSION_MINOR 0

typedef struct qvuc_handle qvuc_handle;

/* Why the last call on a handle failed (qvuc_last_error_code). */
typedef enum qvuc_error {
    QVUC_OK = 0,
    QVUC_E_NOT_COMPRESSED = 1, /* neither .Z nor gzip data */
    QVUC_E_CORRUPT = 2,        /* damaged compressed data */
    QVUC_E_TRUNCATED = 3,      /* the input ends too early */
    QVUC_E_IO = 4,       /* the OS refused a read, write, open or create: see qvuc_last_errno */
    QVUC_E_NO_SPACE = 5, /* no room left on the device */
    QVUC_E_LIMIT = 6,    /* the memory output limit was reached */
    QVUC_E_ABORTED = 7,  /* a callback of the caller stopped the call */
    QVUC_E_NO_MEMORY = 8,
    QVUC_E_BAD_ARGUMENT = 9,     /* a null pointer with a length, a width outside 9..16, ... */
    QVUC_E_UNKNOWN_CHARSET = 10, /* a charset name not known, or one that cannot be converted */
    QVUC_E_UNCONVERTIBLE = 11,   /* characters that could not be converted were left out */
    QVUC_E_UNSAFE_ENTRY = 12,    /* a tar entry would be written through a link */
    QVUC_E_BAD_ARCHIVE = 13,     /* not a tar archive, or a damaged header or map */
    QVUC_E_FAILED = 14           /* anything else; the log says what */
} qvuc_error;

/* Progress: called with the percentage done (0..100, never going back); return nonzero to stop
 * the operation, which then fails. */
typedef int (*qvuc_progress_fn)(void* context, int percent);

/* The caller's streams. read: up to size bytes into buf; returns the count, 0 at the end, or -1
 * for an error. write: all size bytes; returns 0, or nonzero for an error. */
typedef int64_t (*qvuc_read_fn)(void* context, void* buf, size_t size);
typedef int (*qvuc_write_fn)(void* context, const void* buf, size_t size);

/* Null only when memory runs out. */
QVUC_API qvuc_handle* qvuc_new(void);
/* Null is ignored. */
QVUC_API void qvuc_free(qvuc_handle* h);
/* Copies n bytes into a fresh, untouched block (a language binding's own object for a result),
 * asking the system first for large pages when the block is many megabytes, so the copy does
 * not fault every 4 KiB. */
QVUC_API void qvuc_copy_bytes(void* dst, const void* src, size_t n);
/* Releases bytes or a string the library returned; null is ignored. */
QVUC_API void qvuc_free_bytes(void* p);
/* The component's version text ("9.5.0.21"); static, never freed. */
QVUC_API const char* qvuc_version(void);
/* This interface's version: (major << 16) | (minor << 8), as QVUC_API_VERSION_* say. */
QVUC_API unsigned qvuc_version_number(void);

/* The last call's qvuc_error (QVUC_OK after a success); QVUC_E_BAD_ARGUMENT for a null handle. */
QVUC_API qvuc_error qvuc_last_error_code(qvuc_handle* h);
/* The errno behind QVUC_E_IO or QVUC_E_NO_SPACE; 0 for any other result. */
QVUC_API int qvuc_last_errno(qvuc_handle* h);
/* A short text for a qvuc_error value; static, never freed. */
QVUC_API const char* qvuc_strerror(int code);
/* The last call's failure in one line ("data.Z: corrupt input", "No space left on device"), as
 * the uc tool prints it; "" after a success. The caller frees it with qvuc_free_bytes(). */
QVUC_API char* qvuc_last_error_line(qvuc_handle* h);

/* The widest code the compress calls write, 9 to 16 bits (16 by default), as compress -b sets
 * it; the output is compress's own for that width. 0 (QVUC_E_BAD_ARGUMENT) outside 9..16. */
QVUC_API int qvuc_set_maxbits(qvuc_handle* h, int bits);
QVUC_API int qvuc_get_maxbits(qvuc_handle* h);
/* Threads that decode one .Z stream of the uncompress calls together, 1 to 256 (1 by default):
 * the stream is cut at its clear codes and the pieces decoded at once, written in order; the
 * bytes and the result are those of one thread. A stream without clear codes every few MiB
 * (no block mode, or data that compresses very well) decodes on one thread anyway. 0
 * (QVUC_E_BAD_ARGUMENT) outside 1..256. */
QVUC_API int qvuc_set_threads(qvuc_handle* h, int threads);
QVUC_API int qvuc_get_threads(qvuc_handle* h);
/* The compress calls cut their input every segment_bytes bytes (1 MiB to 1 GiB; 4 MiB is
 * QVUC_DEFAULT_SEGMENT) and compress the segments on the handle's threads at once, each with a
 * fresh dictionary, joined by a clear code: one stream that compress -d and gzip -d read, whose
 * bytes depend on the input and the segment size alone (not on the threads), and that the
 * parallel decoder and the reader's index split at every join. 0, the default: the one stream
 * compress writes. 0 (QVUC_E_BAD_ARGUMENT) for a size outside 1 MiB..1 GiB. */
#define QVUC_DEFAULT_SEGMENT (4u << 20)
QVUC_API int qvuc_set_segments(qvuc_handle* h, uint64_t segment_bytes);
QVUC_API uint64_t qvuc_get_segments(qvuc_handle* h);

/* Caller-driven streams, in the shape of zlib's z_stream: the caller hands over input a piece at
 * a time and gives room for output, and each call does what it can with them; no thread, no
 * callback, memory bounded whatever the input (about 1 MiB of stack and 1 MiB of blocks, and
 * the codec's tables). The bytes out are those of the memory operations; uncompress reads .Z
 * or gzip (members one after another), chosen from the first bytes. A stream is driven by one
 * thread at a time; it needs no handle.
 *
 * qvuc_stream_process: consumes up to inSize bytes of in (*consumed says how many) and writes up
 * to outSize bytes to out (*produced). finish: the piece given is the rest of the input (what
 * is not consumed is given again with finish in the next call). Returns
 *   QVUC_STREAM_NEEDS_INPUT  every byte given was taken; call again with more (or finish);
 *   QVUC_STREAM_OUTPUT_FULL  out is full; call again with more room (and the rest of the input);
 *   QVUC_STREAM_DONE         finished, every byte produced (later calls return DONE too);
 *   QVUC_STREAM_ERROR        failed: qvuc_stream_error_code() and the log say why.
 * The caller's buffers are only used during the call. What *consumed does not count is given
 * again at the start of the next piece (while out fills up, input the stream took may not count
 * yet). What an uncompress stream decodes comes out as its input arrives (bar the .Z code or
 * deflate symbol the last piece cut). A gzip member ends by itself, as in zlib: the stream is
 * DONE once the trailer of a member that ends the input given so far is read, or when bytes
 * that begin no member follow it (*consumed stops before them: they are the caller's); members
 * that follow in the same piece are read on, and members given in later pieces take a
 * qvuc_stream_reset. A .Z stream has no end marker: it is DONE only once finish says the input
 * is over, and a second .Z stream appended to the first is corrupt data. */
typedef struct qvuc_stream qvuc_stream;
enum {
    QVUC_STREAM_DONE = 0,
    QVUC_STREAM_NEEDS_INPUT = 1,
    QVUC_STREAM_OUTPUT_FULL = 2,
    QVUC_STREAM_ERROR = -1
};
/* maxbits 9..16 (NULL outside it, or when memory runs out). */
QVUC_API qvuc_stream* qvuc_stream_compress_new(int maxbits);
/* A compress stream in segments, as qvuc_set_segments writes them, on threads (1 to 256)
 * workers of its own; NULL for a size outside 1 MiB..1 GiB or threads outside 1..256. */
QVUC_API qvuc_stream* qvuc_stream_compress_segments_new(int maxbits, uint64_t segment_bytes,
                                                        int threads);
QVUC_API qvuc_stream* qvuc_stream_uncompress_new(void);
QVUC_API int qvuc_stream_process(qvuc_stream* s, const void* in, size_t inSize, size_t* consumed,
                                 void* out, size_t outSize, size_t* produced, int finish);
/* QVUC_OK unless the stream ended with QVUC_STREAM_ERROR. */
QVUC_API qvuc_error qvuc_stream_error_code(qvuc_stream* s);
/* The stream's log as text, freed with qvuc_free_bytes(). */
QVUC_API char* qvuc_stream_last_error_text(qvuc_stream* s);
/* Its failure in one line, as qvuc_last_error_line; "" unless it ended with an error. */
QVUC_API char* qvuc_stream_last_error_line(qvuc_stream* s);
/* The stream made new for another input of the same kind (the same width for a compress
 * stream), as zlib's inflateReset: one part-way through is abandoned first. 0 for NULL. */
QVUC_API int qvuc_stream_reset(qvuc_stream* s);
/* A stream may be freed at any point; null is ignored. */
QVUC_API void qvuc_stream_free(qvuc_stream* s);

/* Random access to the uncompressed bytes of a .Z or gzip file, read and seek as over a plain
 * file. .Z seeks through checkpoints taken while it decodes: one at every clear code (34 bytes;
 * compress writes one every few hundred KiB of text) and, where they are further apart than the
 * spacing (8 MiB unless set), a snapshot of the dictionary (at most 192 KiB each). A seek
 * forward decodes on; elsewhere it starts again from the nearest checkpoint before the target,
 * so once the index is built (by reading or by qvuc_reader_build_index) any position is at most
 * one checkpoint's spacing of decoding away. gzip starts again from its first byte. The index
 * can be saved to a file and loaded by a later reader of the same file. One thread at a time.
 *
 * seek: the caller's, as lseek: the new position or -1 (whence 0, 1, 2: from the start, the
 * current position, the end). It must not be NULL; for a source that cannot seek it returns -1,
 * and the reader then reads forward only: a seek behind what was decoded is refused. The
 * context is the caller's, passed to read and seek, and must outlive the reader. */
typedef int64_t (*qvuc_seek_fn)(void* context, int64_t offset, int whence);
typedef struct qvuc_reader qvuc_reader;
/* NULL on failure, with *error (may be NULL) saying why: QVUC_E_IO when the file cannot be
 * opened, QVUC_E_BAD_ARGUMENT for a NULL read or seek. The reader is the caller's, closed with
 * qvuc_reader_close(). */
QVUC_API qvuc_reader* qvuc_reader_open(const char* path, int* error);
QVUC_API qvuc_reader* qvuc_reader_open_callbacks(qvuc_read_fn read, qvuc_seek_fn seek,
                                                 void* context, int* error);
/* Up to size bytes at the position: the count, 0 at the end, -1 on failure (a failure after
 * some bytes returns them first). */
QVUC_API int64_t qvuc_reader_read(qvuc_reader* r, void* buf, size_t size);
/* The new position, or -1 (before the start, a bad whence, a source that cannot seek and a
 * position behind what was decoded, or an input that fails before its end). SEEK_END decodes
 * to the end first when it is not known yet. A position past the end reads 0 bytes. */
QVUC_API int64_t qvuc_reader_seek(qvuc_reader* r, int64_t offset, int whence);
QVUC_API int64_t qvuc_reader_tell(qvuc_reader* r);
/* The uncompressed size, -1 until a decode has reached the end. */
QVUC_API int64_t qvuc_reader_size(qvuc_reader* r);
/* Uncompressed bytes between dictionary snapshots, at least 64 KiB; for points taken from now. */
QVUC_API void qvuc_reader_set_spacing(qvuc_reader* r, uint64_t bytes);
/* Decodes to the end, taking every checkpoint (the position stays). */
QVUC_API int qvuc_reader_build_index(qvuc_reader* r);
/* The index file is written aside and renamed into place, so a reader never loads half of one.
 * It records the compressed file's size, its modification time (for a reader opened by path)
 * and a hash of its first and last 64 KiB. */
QVUC_API int qvuc_reader_save_index(qvuc_reader* r, const char* path);
/* Refused (QVUC_E_BAD_ARGUMENT) for an index of another file (a size, a time where both are
 * known, or a hash that differs) or a damaged one. */
QVUC_API int qvuc_reader_load_index(qvuc_reader* r, const char* path);
/* The checkpoints held, and their memory (the index file's size, near enough). */
QVUC_API size_t qvuc_reader_checkpoints(qvuc_reader* r);
QVUC_API uint64_t qvuc_reader_index_bytes(qvuc_reader* r);
/* Why the last failed call failed, and in one line ("" when none). */
QVUC_API qvuc_error qvuc_reader_error_code(qvuc_reader* r);
QVUC_API char* qvuc_reader_last_error_line(qvuc_reader* r);
/* Null is ignored. */
QVUC_API void qvuc_reader_close(qvuc_reader* r);

/* Memory to memory. */
QVUC_API int qvuc_compress_memory(qvuc_handle* h, const void* data, size_t size,
                                  unsigned char** out, size_t* outSize);
QVUC_API int qvuc_uncompress_memory(qvuc_handle* h, const void* data, size_t size,
                                    unsigned char** out, size_t* outSize);

/* Files. The output is written to a temporary beside it and takes its name only when the call
 * succeeded: a failed or aborted call leaves an existing output as it was and no partial file
 * (a device, FIFO or terminal is written in place). */
QVUC_API int qvuc_compress_file(qvuc_handle* h, const char* inPath, const char* outPath);
QVUC_API int qvuc_uncompress_file(qvuc_handle* h, const char* inPath, const char* outPath);
QVUC_API int qvuc_compress_file_to_memory(qvuc_handle* h, const char* inPath, unsigned char** out,
                                          size_t* outSize);
QVUC_API int qvuc_uncompress_file_to_memory(qvuc_handle* h, const char* inPath, unsigned char** out,
                                            size_t* outSize);
QVUC_API int qvuc_compress_memory_to_file(qvuc_handle* h, const void* data, size_t size,
                                          const char* outPath);
QVUC_API int qvuc_uncompress_memory_to_file(qvuc_handle* h, const void* data, size_t size,
                                            const char* outPath);
/* A whole file into memory, and memory as a whole file. */
QVUC_API int qvuc_read_file(qvuc_handle* h, const char* path, unsigned char** out, size_t* outSize);
QVUC_API int qvuc_write_file(qvuc_handle* h, const char* path, const void* data, size_t size);

/* Strings: text converted to charset (with its byte-order mark for the Unicode forms) and
 * compressed; or uncompressed and read as text in charset, returned in UTF-8. A charset name
 * that is NULL is refused (QVUC_E_BAD_ARGUMENT); an empty one is the ANSI code page
 * (windows-1252 unless set otherwise), "oem" the OEM one (437); an unknown name fails
 * (QVUC_E_UNKNOWN_CHARSET). Bytes the charset does not define fail the call
 * (QVUC_E_UNCONVERTIBLE, the log says how many and where the first was), and so does a text
 * holding U+0000, which a C string cannot carry. */
QVUC_API int qvuc_compress_string(qvuc_handle* h, const char* text, const char* charset,
                                  unsigned char** out, size_t* outSize);
QVUC_API int qvuc_compress_string_to_file(qvuc_handle* h, const char* text, const char* charset,
                                          const char* outPath);
QVUC_API int qvuc_uncompress_string(qvuc_handle* h, const void* data, size_t size,
                                    const char* charset, char** text);
QVUC_API int qvuc_uncompress_file_to_string(qvuc_handle* h, const char* inPath, const char* charset,
                                            char** text);

/* A .tar.Z archive extracted under root (made when missing). noAbsolute drops a leading '/' and
 * a drive from entry paths; with a root every entry lands under it anyway, and an empty root
 * leaves entry paths as they are. Entries with a ".." component are skipped, and a symbolic
 * link already under the root stops the extraction rather than be written through. */
QVUC_API int qvuc_untarz(qvuc_handle* h, const char* archivePath, const char* root, int noAbsolute);
/* Whether qvuc_untarz gives entries their archived owner and group (the names where this system
 * knows them, else the numeric ids; a symbolic link's own, never its target's), as tar does:
 * on by default when the process runs as root, off otherwise. A change the OS refuses is a
 * warning in the log, not a failure. */
QVUC_API void qvuc_set_same_owner(qvuc_handle* h, int on);
QVUC_API int qvuc_get_same_owner(qvuc_handle* h);

/* The caller's streams: read is called until it returns 0; what is written is the whole result.
 * The uncompress form keeps the first block it read, so it can try the input as gzip without
 * reading it again. */
QVUC_API int qvuc_compress_stream(qvuc_handle* h, qvuc_read_fn read, void* readContext,
                                  qvuc_write_fn write, void* writeContext);
QVUC_API int qvuc_uncompress_stream(qvuc_handle* h, qvuc_read_fn read, void* readContext,
                                    qvuc_write_fn write, void* writeContext);

/* The caller's stream converted between charsets in pieces (byte order, UTF-7 runs and ISO-2022
 * shift states carry over between them), memory bounded whatever its length; the bytes are
 * qvuc_convert's. What cannot be converted is left out: *leftOut counts it and *firstOffset is
 * the input offset of the first (-1 when none); the call then fails (QVUC_E_UNCONVERTIBLE)
 * unless leaveOut is nonzero, with the output holding everything else. */
QVUC_API int qvuc_convert_stream(qvuc_handle* h, const char* fromCharset, const char* toCharset,
                                 qvuc_read_fn read, void* readContext, qvuc_write_fn write,
                                 void* writeContext, int leaveOut, uint64_t* leftOut,
                                 int64_t* firstOffset);
/* Bytes from one charset to another (names such as "utf-8", "windows-1252", "shift_jis", or
 * code page numbers). Fails, keeping what it converted, when the input holds bytes the source
 * does not define or characters the target cannot hold. A NULL name or a NULL out is refused
 * (QVUC_E_BAD_ARGUMENT); an empty name is no charset (QVUC_E_UNKNOWN_CHARSET). */
QVUC_API int qvuc_convert(qvuc_handle* h, const void* data, size_t size, const char* fromCharset,
                          const char* toCharset, unsigned char** out, size_t* outSize);

/* The last call's log. Text, XML or HTML; the caller frees it with qvuc_free_bytes(). */
QVUC_API char* qvuc_last_error_text(qvuc_handle* h);
QVUC_API char* qvuc_last_error_xml(qvuc_handle* h);
QVUC_API char* qvuc_last_error_html(qvuc_handle* h);
/* The last call's log written to path as XML. */
QVUC_API int qvuc_save_last_error(qvuc_handle* h, const char* path);

/* Settings, kept by the handle for its later calls. */
QVUC_API void qvuc_set_verbose_logging(qvuc_handle* h, int on);
QVUC_API int qvuc_get_verbose_logging(qvuc_handle* h);
/* Every log line also appended to this file as it is written; null or "" stops it. */
QVUC_API void qvuc_set_debug_log_file_path(qvuc_handle* h, const char* path);
/* The caller frees it with qvuc_free_bytes(). */
QVUC_API char* qvuc_get_debug_log_file_path(qvuc_handle* h);
/* The most bytes a memory operation may produce (0: no limit). */
QVUC_API void qvuc_set_memory_output_limit(qvuc_handle* h, uint64_t maxBytes);
QVUC_API uint64_t qvuc_get_memory_output_limit(qvuc_handle* h);
/* The progress callback of the file and archive operations (null: none). */
QVUC_API void qvuc_set_progress(qvuc_handle* h, qvuc_progress_fn fn, void* context);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANUC_H */
