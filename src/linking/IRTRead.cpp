#include "linking/IRTRead.h"

#include <cstdlib>

#include "file/FileUtil.h"

namespace {

// Every row of a section starts with this; the line that begins with it ends the section.
constexpr const char* kHeaderMark = "$";
// An ability section has one column (points) or two (points, weights): the count of blank-separated
// fields of its first row, counted up to two.
constexpr std::int16_t kMaxColumns = 2;

// Reads the next row into line; false when the stream has no further line or the row is longer
// than the buffer holds with its line end.
bool readRow(std::FILE* ifile, char* line, std::int32_t lineSize) {
  const std::int32_t length = ReadWholeLine(ifile, line, lineSize);
  return length >= 0 && length <= lineSize - 2;
}

// Number of columns of an ability section, from its whole first row (as much of it as `line`
// holds; a longer row fails the section when the rows are read); the stream is put back.
// Returns -1 when the position cannot be saved or restored, 0 for a row without a field.
int countColumns(std::FILE* ifile, char* line, std::int32_t lineSize) {
  std::fpos_t start;
  if (std::fgetpos(ifile, &start) != 0) return -1;
  if (ReadWholeLine(ifile, line, lineSize) < 0) line[0] = '\0';
  const int ncol = CountThetaColumns(line);
  if (std::fsetpos(ifile, &start) != 0) return -1;
  return ncol;
}

}  // namespace

int CountThetaColumns(const char* firstRow) {
  // Each field takes its characters and a terminator: never more than the row and one byte.
  char fields[kLineBufferSize];
  char* fieldptrs[kMaxColumns];
  return GetFields(kMaxColumns, kLineBufferSize, firstRow, fields, fieldptrs);
}

std::int16_t ReadItemParam(std::FILE* ifile, std::int32_t& nitems, ItemParamTable itemParam,
                           ItemName*& names, char* line, std::int32_t lineSize,
                           std::int32_t* failedRow) {
  if (failedRow != nullptr) *failedRow = -1;
  const std::int32_t n = GetNumLinesUntil(ifile, kHeaderMark);
  if (n == 0) return -1;
  const std::size_t rows = static_cast<std::size_t>(n);
  auto* block = static_cast<double*>(std::malloc(3 * rows * sizeof(double)));
  if (block == nullptr) return -1;
  auto* nameBlock = static_cast<ItemName*>(std::malloc(rows * sizeof(ItemName)));
  if (nameBlock == nullptr) {
    std::free(block);
    return -1;
  }
  nitems = n;

  double* const a = block;
  double* const b = block + rows;
  double* const c = block + 2 * rows;
  for (std::size_t i = 0; i < rows; i++) {
    if (!readRow(ifile, line, lineSize) ||
        std::sscanf(line, "%8s %lf %lf %lf", nameBlock[i], &a[i], &b[i], &c[i]) < 4) {
      if (failedRow != nullptr) *failedRow = static_cast<std::int32_t>(i);
      std::free(nameBlock);
      std::free(block);
      return -1;
    }
  }
  // The header line that ended the section; at the end of the stream line keeps the last row.
  ReadWholeLine(ifile, line, lineSize);

  itemParam[0] = a;
  itemParam[1] = b;
  itemParam[2] = c;
  names = nameBlock;
  return 0;
}

std::int16_t ReadThetas(std::FILE* ifile, std::int32_t& nThetas, ThetaDistribution thetas,
                        char* line, std::int32_t lineSize, std::int32_t* failedRow) {
  if (failedRow != nullptr) *failedRow = -1;
  const std::int32_t n = GetNumLinesUntil(ifile, kHeaderMark);
  if (n == 0) return -1;
  nThetas = n;

  const int ncol = countColumns(ifile, line, lineSize);
  if (ncol != 1 && ncol != 2) {
    if (failedRow != nullptr && ncol == 0) *failedRow = 0;
    return -1;
  }

  const std::size_t rows = static_cast<std::size_t>(n);
  auto* block =
      static_cast<double*>(std::malloc(rows * static_cast<std::size_t>(ncol) * sizeof(double)));
  if (block == nullptr) return -1;
  double* const points = block;
  double* const weights = ncol == 2 ? block + rows : nullptr;
  for (std::size_t i = 0; i < rows; i++) {
    const bool read = readRow(ifile, line, lineSize) &&
                      (ncol == 1 ? std::sscanf(line, "%lf", &points[i]) == 1
                                 : std::sscanf(line, "%lf %lf", &points[i], &weights[i]) == 2);
    if (!read) {
      if (failedRow != nullptr) *failedRow = static_cast<std::int32_t>(i);
      std::free(block);
      return -1;
    }
  }
  ReadWholeLine(ifile, line, lineSize);

  thetas[0] = points;
  thetas[1] = weights;
  return 0;
}
