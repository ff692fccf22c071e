// The path rules: absolute form, final component, long-path form, the current directory, the
// Windows name rules and the join of an archive entry under an extraction root. Paths use '\'
// between components (a '/' given is read as one); they reach the OS only through platform/,
// which turns '\' into '/'. On Linux the long-path form and the name rules are string functions:
// no path handed to the OS is rewritten by them (':' '?' '*' are legal in a Linux file name, and
// rewriting them would open another file). Stateless and thread-safe.
#pragma once

namespace quorvan {

class StringBuffer;
class XString;

// The final component of an 8-bit path ('/' or '\' between components, read up to its first
// zero byte and its first 2,048 bytes, the separators then '\'), in place; unchanged when
// it has no separator.
void stripDirectory(StringBuffer& path);
// The absolute form: relative to the current directory, with "." and ".." taken away and
// repeated separators merged (a trailing one kept). A long-path form, or a path the OS cannot
// place (no current directory), is returned as it is.
void getFullPath(XString& path, XString& out);
// The final component of the absolute form; empty when the path ends with a separator.
void getFileNamePart(XString& path, XString& out);
// "\\?\" before the absolute form, "\\?\UNC\..." for a UNC path, a long-path form unchanged.
void toLongPathForm(XString& path, XString& out);
// The process's current directory ('\' form); empty when it cannot be read.
void getCurrentDir(XString& out);
// Makes the path acceptable as a Windows file name, in place: ':' past a drive letter, '|', '?'
// (except that of a long-path prefix), '*', '<', '>' and '"' become '_', CR and LF go, and with
// deviceNames a final component that starts with a device name (con., prn., com1., ...) gets a
// '_' in front. Logs nothing.
void applyWindowsNameRules(XString& path, bool deviceNames);
// The entry made relative (drive, UNC server and share, long-path prefix and leading separators
// dropped) under root; an empty root gives the entry as it is. "." and ".." are not looked at.
void joinUnderRoot(XString& root, XString& entry, XString& out);
// The entry as joinUnderRoot puts it under a root: made relative, '\' between components.
void relativeEntryPath(XString& entry, XString& out);

}  // namespace quorvan
