/* A C program over QuorvanUC: compress a file, uncompress a buffer, read the log after a
 * failure, convert a string. Usage: example FILE (writes FILE.Z). */
#include <quorvanuc/quorvanuc.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    qvuc_handle* h = qvuc_new();
    if (!h) return 1;
    int status = 0;

    /* A file to FILE.Z. */
    char out[4096];
    snprintf(out, sizeof out, "%s.Z", argv[1]);
    if (!qvuc_compress_file(h, argv[1], out)) {
        char* log = qvuc_last_error_text(h);
        fprintf(stderr, "%s", log);
        qvuc_free_bytes(log);
        status = 1;
    }

    /* A buffer back: compressed first, then uncompressed. */
    const char text[] = "to be compressed, to be compressed, to be compressed";
    unsigned char* z = NULL;
    size_t zn = 0;
    unsigned char* back = NULL;
    size_t bn = 0;
    if (qvuc_compress_memory(h, text, sizeof text - 1, &z, &zn) &&
        qvuc_uncompress_memory(h, z, zn, &back, &bn) && bn == sizeof text - 1 &&
        memcmp(back, text, bn) == 0)
        printf("round trip: %zu bytes in %zu\n", bn, zn);
    else
        status = 1;
    qvuc_free_bytes(z);
    qvuc_free_bytes(back);

    /* A failure, and its log. */
    if (!qvuc_uncompress_memory(h, "not compressed", 14, &back, &bn)) {
        char* log = qvuc_last_error_text(h);
        printf("failed as expected; the log says:\n%s", log);
        qvuc_free_bytes(log);
    } else {
        status = 1;
    }
    qvuc_free_bytes(back);

    /* A string from UTF-8 to code page 437. */
    unsigned char* cp = NULL;
    size_t cn = 0;
    if (qvuc_convert(h, "caf\xC3\xA9", 5, "utf-8", "cp437", &cp, &cn) && cn == 4 && cp[3] == 0x82)
        printf("converted: %zu bytes\n", cn);
    else
        status = 1;
    qvuc_free_bytes(cp);

    qvuc_free(h);
    return status;
}
