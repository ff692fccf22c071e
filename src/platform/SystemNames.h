// The account name of the process and the machine's name, read once per process and cached
// (thread-safe). The user name is empty when it cannot be read, the machine's name "Win32".
#pragma once

const char* processUserName();
const char* computerName();
