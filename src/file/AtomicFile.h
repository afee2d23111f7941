// Replacing an output file atomically: the new contents go to a temporary file in the directory of
// the target (symbolic links followed) and are renamed into place only after every write and the
// close succeeded, so a reader sees the old file or the new one, never part of one, and a failed
// run leaves an existing file exactly as it was and creates no new one. Used by both commands.
//
// Module state: none.
#ifndef QZ_FILE_ATOMICFILE_H
#define QZ_FILE_ATOMICFILE_H

#include <cstdio>
#include <string>

// An output being written. Filled by OpenAtomicOutput; ended by exactly one of
// CommitAtomicOutput and AbandonAtomicOutput.
struct AtomicOutput {
  std::FILE* stream = nullptr;  // where the contents are written
  std::string targetPath;       // the file that is replaced (a symbolic link resolved)
  std::string tempPath;         // the temporary file; empty when the target is written directly
};

// Opens an output for `name`. A regular or new file is written through a temporary beside it (a
// uniquely named new file, mode 0600 until it takes the existing file's permission bits, or 0666
// less the umask for a new name). A target that is no regular file (a device, a pipe with a
// reader, a name that reaches its file only through a descriptor's link such as /dev/stdout) is
// written directly, and so is a writable existing file in a directory that takes no new file;
// one that a rename cannot replace (a file mounted on its name) is written in place at the commit.
// An existing file that may not be written is refused. Never waits on a named pipe nobody reads.
// Returns false, with nothing created, when the output cannot be opened (also when memory runs
// out); never throws.
bool OpenAtomicOutput(const char* name, AtomicOutput& output);

// Flushes the stream, syncs a temporary file to the disk, closes it and renames it into place.
// Returns false when any write, the sync, the close or the rename failed; the temporary file is
// then removed and the target is as it was (a target written directly holds what reached it).
// The output is ended either way.
bool CommitAtomicOutput(AtomicOutput& output);

// Closes the stream and removes the temporary file; the target is as it was.
void AbandonAtomicOutput(AtomicOutput& output);

#endif  // QZ_FILE_ATOMICFILE_H
