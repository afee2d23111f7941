// The qzlink command: options, input, the engine, the writers and the outputs, with its messages
// and exit statuses. main() only calls RunQzlink, so the tests link the same code.
//
// Module state: none.
#ifndef QZ_QZLINK_COMMAND_H
#define QZ_QZLINK_COMMAND_H

namespace qz {

// Runs qzlink with its command line. Results go to standard output or the -o file, messages to
// standard error. Returns the exit status: 0 ok; 1 the input could not be read, a fit failed (the
// other methods are still written) or an output could not be written; 2 an error in the options,
// or --transform by a method that did not run.
int RunQzlink(int argc, const char* const argv[]);

}  // namespace qz

#endif  // QZ_QZLINK_COMMAND_H
