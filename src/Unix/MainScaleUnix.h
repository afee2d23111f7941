// The program's driver: settles the input file, the report's destination and the divisor of the
// standard deviations from the command line or a console dialogue, runs one linking job and writes
// the 20-line report. Only this module prints (besides the fatal numeric report) and decides the
// exit status.
//
// Module state (private): the reader's tables, held for the whole run; the console's saved and
// key-mode terminal settings and a flag that a key is being read, which the signal handlers read.
#ifndef QZ_UNIX_MAINSCALEUNIX_H
#define QZ_UNIX_MAINSCALEUNIX_H

// Exit statuses of the program.
constexpr int kExitReportWritten = 0;
constexpr int kExitFailure = 1;

#endif  // QZ_UNIX_MAINSCALEUNIX_H
