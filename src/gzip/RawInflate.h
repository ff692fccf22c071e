// Entry point of raw-deflate decoding over a byte source.
#pragma once

namespace quorvan {

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

class RawInflate {
  public:
    // Decodes raw deflate data from src into out, leaving src just after the deflate data.
    // reachedEnd, when given, tells whether the final block was reached: a source that ends
    // first is not a failure by itself.
    static bool inflateFromSource(DataSource& src, Output& out, ProgressMonitor* pm, LogBase& log,
                                  bool* reachedEnd = nullptr);
};

}  // namespace quorvan
