// Streaming encoder and decoder of the Unix compress (.Z) format: adaptive LZW, 9 to 16-bit codes,
// block mode (code 256 clears the dictionary). Both pull from a DataSource and push to an Output,
// so memory use is fixed whatever the data size; neither seeks, rewinds or closes them. The
// encoder writes magic 1F 9D, flags 0x80 | maxbits (block mode; 16 by default) and the same bytes
// as the standard tool; the decoder reads any maxbits up to 16, with or without block mode.
//
// withMagic=false means the two magic bytes are not part of the stream (a caller that has already
// consumed them). Every block transferred polls pm for an abort; pm may be null. The encoder logs
// nothing of its own (sources and sinks log their failures); the decoder logs why it failed.
// Output written before a failure stays in the sink. Thread-safe as long as the arguments are not
// shared: all state lives in the call and its workspace.
#pragma once

class DataSource;
class LzwWorkspace;
class LogBase;
class Output;
class ProgressMonitor;

// ws, when given, lends its memory (see LzwWorkspace.h); otherwise the call allocates its own.
// maxBits: the widest code (9..16, a value outside brought to the nearer end); the stream is
// then the standard tool's with -b maxBits.
bool lzwCompressStream(DataSource& src, Output& out, bool withMagic, LogBase& log,
                       ProgressMonitor* pm, LzwWorkspace* ws = nullptr, int maxBits = 16);
bool lzwUncompressStream(DataSource& src, Output& out, bool withMagic, LogBase& log,
                         ProgressMonitor* pm, LzwWorkspace* ws = nullptr);
