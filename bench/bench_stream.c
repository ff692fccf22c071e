/* The caller-driven stream as a program would drive it: stdin in 64 KiB pieces through
 * qvuc_stream_process, what comes out to stdout in 64 KiB of room at a time. bench/stream.sh
 * times it against uc on the same data.
 * Usage: bench_stream compress|uncompress < in > out */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "quorvanuc/quorvanuc.h"

int main(int argc, char** argv) {
    static unsigned char in[65536], out[65536];
    if (argc != 2) return 2;
    qvuc_stream* s = strcmp(argv[1], "compress") == 0 ? qvuc_stream_compress_new(16)
                                                      : qvuc_stream_uncompress_new();
    if (!s) return 1;
    int st = QVUC_STREAM_NEEDS_INPUT;
    int eof = 0;
    while (st != QVUC_STREAM_DONE && st != QVUC_STREAM_ERROR) {
        ssize_t n = eof ? 0 : read(0, in, sizeof in);
        if (n < 0) return 1;
        if (n == 0) eof = 1;
        size_t at = 0;
        do {
            size_t consumed = 0, produced = 0;
            st = qvuc_stream_process(s, in + at, (size_t)n - at, &consumed, out, sizeof out,
                                     &produced, eof);
            at += consumed;
            if (produced && write(1, out, produced) != (ssize_t)produced) return 1;
        } while (st == QVUC_STREAM_OUTPUT_FULL || (eof && st == QVUC_STREAM_NEEDS_INPUT));
    }
    qvuc_stream_free(s);
    return st == QVUC_STREAM_DONE ? 0 : 1;
}
