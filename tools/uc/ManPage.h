// uc(1): the manual page made from the very text `uc help` prints (the overview, then each
// command's page as a section of its own), so the two cannot drift. `uc help --man` prints it;
// the build writes it to uc.1.
#pragma once

#include <string>

std::string manPage();
