// uc compress-string / uncompress-string: text given on the command line compressed in a charset
// to a file (or stdout), and a .Z (or gzip) file uncompressed and read as text in a charset,
// printed in UTF-8.
#pragma once

#include <string>

#include "CallOptions.h"

struct StringRequest {
    std::string text;     // compress-string: the text, UTF-8 as the shell gives it
    std::string charset;  // the charset of the bytes inside the compressed data
    std::string path;     // compress-string: OUT; uncompress-string: IN ("-": stdout / stdin)
    bool force = false;
    CallOptions call;
};

int runCompressString(const StringRequest& req);
int runUncompressString(const StringRequest& req);
