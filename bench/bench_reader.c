/* The seekable reader on one file: a full sequential read (which builds the index), then seeks
 * to random offsets each followed by a read of 1 MiB, on the same reader and on a fresh reader
 * that loads the saved index. Prints CPU seconds (user+sys of this process) of the full read,
 * the index's checkpoints and bytes, and the min, median and max of a seek+read as a percentage
 * of the full read.
 * Usage: bench_reader FILE [SEEKS] (default 50) [SPACING_MIB] (default 8) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "quorvanuc/quorvanuc.h"

static double cpu(void) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

static int cmp(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static uint64_t rng = 0x9E3779B97F4A7C15ull;
static uint64_t next(void) {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
}

static unsigned char buf[1 << 20];

static void seeks(qvuc_reader* r, int n, double full, const char* what) {
    const int64_t size = qvuc_reader_size(r);
    double* t = malloc(sizeof(double) * (size_t)n);
    for (int i = 0; i < n; i++) {
        const int64_t at = (int64_t)(next() % (uint64_t)(size > (1 << 20) ? size - (1 << 20) : 1));
        const double t0 = cpu();
        if (qvuc_reader_seek(r, at, 0) != at || qvuc_reader_read(r, buf, sizeof buf) < 0) {
            fprintf(stderr, "seek or read failed at %lld\n", (long long)at);
            exit(1);
        }
        t[i] = 100.0 * (cpu() - t0) / full;
    }
    qsort(t, (size_t)n, sizeof(double), cmp);
    printf("%-22s seek+1MiB read %% of full: min %.3f median %.3f max %.3f\n", what, t[0], t[n / 2],
           t[n - 1]);
    free(t);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int n = argc > 2 ? atoi(argv[2]) : 50;
    const uint64_t spacing = (argc > 3 ? strtoull(argv[3], 0, 10) : 8) << 20;
    qvuc_reader* r = qvuc_reader_open(argv[1], NULL);
    if (!r) return 1;
    qvuc_reader_set_spacing(r, spacing);
    const double t0 = cpu();
    int64_t k, total = 0;
    while ((k = qvuc_reader_read(r, buf, sizeof buf)) > 0) total += k;
    const double full = cpu() - t0;
    if (k < 0) return 1;
    printf("full read %.3f s, %lld bytes; index: %zu checkpoints, %llu bytes (%.1f KiB per GiB)\n",
           full, (long long)total, qvuc_reader_checkpoints(r),
           (unsigned long long)qvuc_reader_index_bytes(r),
           qvuc_reader_index_bytes(r) / 1024.0 / (total / 1073741824.0));
    seeks(r, n, full, "same reader");
    char idx[4096];
    snprintf(idx, sizeof idx, "%s.idx", argv[1]);
    if (!qvuc_reader_save_index(r, idx)) return 1;
    qvuc_reader_close(r);
    r = qvuc_reader_open(argv[1], NULL);
    const double l0 = cpu();
    if (!r || !qvuc_reader_load_index(r, idx)) return 1;
    printf("index loaded in %.4f s\n", cpu() - l0);
    seeks(r, n, full, "fresh reader, index");
    qvuc_reader_close(r);
    remove(idx);
    return 0;
}
