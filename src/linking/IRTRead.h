// Readers of one section of the scaling input: an item-parameter section and an ability section.
// Also the table types that the reader returns and the computation reads.
//
// Index base: every table is zero-based; row i is the section's i-th row in file order.
// Module state: none.
#ifndef QZ_LINKING_IRTREAD_H
#define QZ_LINKING_IRTREAD_H

#include <cstdint>
#include <cstdio>

// Three column pointers into one heap block of 3n doubles: [0] a (the block's start), [1] b at
// offset n, [2] c at offset 2n. [0] owns the block.
using ItemParamTable = double* [3];

// An item name: up to 8 characters and a terminating zero. A section's names are one block of n.
using ItemName = char[9];

// Two column pointers into one heap block: [0] the n points (the block's start, null when the
// section is absent), [1] the n weights at offset n (null for a one-column section).
using ThetaDistribution = double* [2];

// Size of the reader's shared line buffer: 498 characters, the line feed and the terminating zero.
constexpr std::int32_t kLineBufferSize = 500;

// Number of columns an ability section has when its first row is firstRow, as the reader's line
// buffer (at most kLineBufferSize bytes) holds it: its blank-separated fields, counted up to two.
// 1 or 2 are columns; 0 fails the section.
int CountThetaColumns(const char* firstRow);

// Reads the rows of an item-parameter section; ifile stands just after its header line. Each row
// is scanned with "%8s %lf %lf %lf". On success returns 0 with nitems rows in itemParam and names
// (both owned by the caller), the stream just after the line that followed the rows and that line
// in `line` (at the end of the stream, `line` keeps the last row). Returns -1, with itemParam and
// names untouched and nothing left allocated, for a section without rows, a row that is longer than
// lineSize - 2 characters or yields fewer than four values, or storage that cannot be had.
// failedRow (when not null): on -1, the zero-based row that failed, or -1 when the section failed
// as a whole (no rows, no storage); untouched on success.
std::int16_t ReadItemParam(std::FILE* ifile, std::int32_t& nitems, ItemParamTable itemParam,
                           ItemName*& names, char* line, std::int32_t lineSize,
                           std::int32_t* failedRow = nullptr);

// Reads the rows of an ability section; ifile stands just after its header line. The number of
// blank-separated fields of the whole first row, counted up to two, gives one column (points) or
// two (points, weights); rows are scanned with "%lf" or "%lf %lf". Stream and `line` as for
// ReadItemParam; lineSize is at most kLineBufferSize. Returns 0, or -1 with thetas untouched and
// nothing left allocated; failedRow as for ReadItemParam (row 0 when its columns cannot be
// counted).
std::int16_t ReadThetas(std::FILE* ifile, std::int32_t& nThetas, ThetaDistribution thetas,
                        char* line, std::int32_t lineSize, std::int32_t* failedRow = nullptr);

#endif  // QZ_LINKING_IRTREAD_H
