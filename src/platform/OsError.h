// The OS error codes the library reasons about are the Win32 numbers (2 file not found, 5 access
// denied, ...). On Linux they come from errno through a fixed map; message text from strerror.
#pragma once

#include <cstdint>
#include <string>

namespace quorvan {

namespace qvos {

// Win32-numbered code for an errno value (0 stays 0; unmapped values get a generic code). The
// errno is noted for the calling thread, so the code's message text is that errno's own.
uint32_t win32FromErrno(int err);
// Notes err as the errno behind code (for a code chosen without win32FromErrno).
void noteErrno(uint32_t code, int err);
// The errno noted last on the calling thread (0 when none).
int notedErrno();

// Win32-numbered code of the calling thread's last OS error.
uint32_t lastError();

// Records an OS error for the calling thread, as a failed OS call would.
void setLastError(uint32_t code);

// System message text for a Win32-numbered code: the text of the errno noted with it last on
// this thread, else of the first errno the code stands for; false when the code has no text.
bool messageText(uint32_t code, std::string& out);

}  // namespace qvos

}  // namespace quorvan
