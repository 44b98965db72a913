// The program's own edges to the system: its command line and its standard streams, with the
// texts in UTF-8 on both systems. For main() only.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's arguments after its name, in UTF-8 (on Windows read again from the system's
// UTF-16 command line, since argv holds them in the ANSI code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes the standard streams carry the program's UTF-8 texts as they are: on Windows in binary
// mode (no CR added, the same bytes as on Linux), and a console shows UTF-8 while the program
// runs. Nothing to do on Linux.
void PrepareStandardStreams();

}  // namespace platform
