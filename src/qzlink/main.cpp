// The qzlink command: IRT scale linking of two test forms for scripts.
#include <csignal>

#include "qzlink/Command.h"

int main(int argc, char* argv[]) {
  // A closed output pipe is a failed write, reported with status 1, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  return qz::RunQzlink(argc, argv);
}
