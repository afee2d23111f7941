// General line utilities for sectioned text files: reading one physical line whatever its length,
// counting the lines up to a stop string without moving the stream, and splitting a text into
// blank-separated fields.
//
// Index base: fieldptrs is zero-based.
// Module state: none.
#ifndef QZ_FILE_FILEUTIL_H
#define QZ_FILE_FILEUTIL_H

#include <cstdint>
#include <cstdio>

// Reads one physical line: everything up to and including the next line feed, or to the end of
// the stream. Stores what fgets(line, lineSize, file) would store of it (at most lineSize - 1
// characters, the line feed included when it fits, then a zero) and skips the rest of the line.
// Returns the number of characters before the line end (which may exceed lineSize - 2), or -1 when
// nothing could be read. lineSize is at least 2.
std::int32_t ReadWholeLine(std::FILE* file, char* line, std::int32_t lineSize);

// Counts the physical lines from the current position up to the end of the stream or the first
// line that begins with stopstr (not counted); a null or empty stopstr counts every line. The
// stream is put back where it was, which also clears its end-of-file indication. Returns 0 when
// the position cannot be saved or restored, or the count would not fit in 32 bits.
std::int32_t GetNumLinesUntil(std::FILE* file, const char* stopstr);

// Splits inpointer into fields separated by spaces and tabs, up to a carriage return, a line feed
// or the end of the text. Copies each field with a terminating zero into `fields` (maxchar bytes)
// and stores its start in fieldptrs (maxfields pointers). Returns the number of fields stored: at
// most maxfields, and a field that does not fit in the storage is not counted.
std::int16_t GetFields(std::int16_t maxfields, std::int16_t maxchar, const char* inpointer,
                       char* fields, char* fieldptrs[]);

#endif  // QZ_FILE_FILEUTIL_H
