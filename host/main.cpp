// vostra: the sales program's command line and main window. Everything lives in TOVRAN.
#include "app/main.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  platform::PrepareStandardStreams();
  return host::app::Main(platform::CommandLineArguments(argc, argv));
}
