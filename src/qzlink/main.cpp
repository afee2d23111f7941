// The qzlink command: IRT scale linking of two test forms for scripts.
#include "file/ProcessGuards.h"
#include "qzlink/Command.h"

int main(int argc, char* argv[]) {
  // A closed standard stream never lends its descriptor to a file the run opens; a closed output
  // pipe or the file-size limit is a failed write, reported with status 1, not the end of the
  // process.
  ReserveStandardStreams();
  IgnoreWriteSignals();
  return qz::RunQzlink(argc, argv);
}
