#include "linking/ReadIRTScaleData.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "file/FileUtil.h"

namespace {

// Section kinds of a header line.
constexpr std::int16_t kNoSection = kSectionNone;
constexpr std::int16_t kNewItems = kSectionNewItems;
constexpr std::int16_t kLinkItems = kSectionLinkItems;
constexpr std::int16_t kNewThetas = kSectionNewThetas;
constexpr std::int16_t kLinkThetas = kSectionLinkThetas;

// Keywords of kinds 1 to 4, in the order they are tried.
constexpr const char* kKeywords[] = {"Item_Parameters", "Link_Item_Parameters",
                                     "Theta_Distribution", "Link_Theta_Distribution"};

// Item names compare over at most this many characters.
constexpr int kNameLength = 8;

// Kind of a header line: the first of the four keywords that begins with the line's keyword (the
// run after "$" and any spaces or tabs, up to a space, tab, line feed or the end); 0 when none does
// or the line is no header line.
std::int16_t GetDataType(const char* line) {
  if (line[0] != '$' || line[1] == '\0') return kNoSection;
  const char* keyword = line + 1;
  while (*keyword == ' ' || *keyword == '\t') ++keyword;
  const std::size_t n = std::strcspn(keyword, " \t\n");
  if (n == 0) return kNoSection;
  for (std::int16_t kind = kNewItems; kind <= kLinkThetas; kind++) {
    if (std::strncmp(keyword, kKeywords[kind - 1], n) == 0) return kind;
  }
  return kNoSection;
}

// 1 when the two names are equal over at most 8 characters, case-sensitively; else 0.
std::int16_t EqualItemNames(const char* name1, const char* name2) {
  for (int k = 0; k < kNameLength; k++) {
    if (name1[k] != name2[k]) return 0;
    if (name1[k] == '\0') return 1;
  }
  return 1;
}

// Open-addressing index of the new form's names: slot s holds the row of the first item with its
// name, or kEmptySlot. Twice as many slots as rows (a power of two) keep the probe runs short, so
// matching every link row costs time linear in the rows of both sections.
constexpr std::int32_t kEmptySlot = -1;

struct NameIndex {
  std::int32_t* slots = nullptr;
  std::size_t mask = 0;  // slot count - 1
  ~NameIndex() { std::free(slots); }
};

// FNV-1a over the bytes EqualItemNames compares: up to the first zero, at most 8.
std::size_t NameHash(const char* name) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (int k = 0; k < kNameLength && name[k] != '\0'; k++) {
    hash = (hash ^ static_cast<unsigned char>(name[k])) * 1099511628211ULL;
  }
  return static_cast<std::size_t>(hash);
}

// The slot holding `name`'s row, or the empty slot where it would go.
std::size_t FindSlot(const NameIndex& index, const ItemName* names, const char* name) {
  std::size_t slot = NameHash(name) & index.mask;
  while (index.slots[slot] != kEmptySlot && EqualItemNames(names[index.slots[slot]], name) == 0) {
    slot = (slot + 1) & index.mask;
  }
  return slot;
}

// Indexes rows 0..nNew-1 in order; a later namesake leaves the first one's row in place. False
// when the slots cannot be had.
bool BuildNameIndex(std::int32_t nNew, const ItemName* names, NameIndex& index) {
  std::size_t slotCount = 2;
  while (slotCount < 2 * static_cast<std::size_t>(nNew)) slotCount *= 2;
  index.slots = static_cast<std::int32_t*>(std::malloc(slotCount * sizeof(std::int32_t)));
  if (index.slots == nullptr) return false;
  index.mask = slotCount - 1;
  for (std::size_t s = 0; s < slotCount; s++) index.slots[s] = kEmptySlot;
  for (std::int32_t j = 0; j < nNew; j++) {
    const std::size_t slot = FindSlot(index, names, names[j]);
    if (index.slots[slot] == kEmptySlot) index.slots[slot] = j;
  }
  return true;
}

// Builds newCommonParam: row i holds the new form's row of the first item named as link row i.
// On -1, `unpaired` is the link row without namesake, or stays -1 when storage could not be had.
std::int16_t AssignCommonParam(std::int32_t nNew, std::int32_t nOld, const ItemName* newNames,
                               const ItemName* oldNames, const ItemParamTable newItemParam,
                               ItemParamTable newCommonParam, std::int32_t& unpaired) {
  NameIndex index;
  if (!BuildNameIndex(nNew, newNames, index)) return -1;
  const std::size_t rows = static_cast<std::size_t>(nOld);
  auto* block = static_cast<double*>(std::malloc(3 * rows * sizeof(double)));
  if (block == nullptr) return -1;
  double* const common[3] = {block, block + rows, block + 2 * rows};
  for (std::size_t i = 0; i < rows; i++) {
    const std::int32_t j = index.slots[FindSlot(index, newNames, oldNames[i])];
    if (j == kEmptySlot) {
      unpaired = static_cast<std::int32_t>(i);
      std::free(block);
      return -1;
    }
    for (int column = 0; column < 3; column++) common[column][i] = newItemParam[column][j];
  }
  for (int column = 0; column < 3; column++) newCommonParam[column] = common[column];
  return 0;
}

// Drops the tables of an earlier section of the same kind before its replacement is read.
void releaseItemTables(ItemParamTable table, ItemName*& names) {
  std::free(table[0]);
  table[0] = table[1] = table[2] = nullptr;
  std::free(names);
  names = nullptr;
}

void releaseThetas(ThetaDistribution thetas) {
  std::free(thetas[0]);
  thetas[0] = thetas[1] = nullptr;
}

// Reads lines until one begins with "$", counting them in lineNumber; false when the stream ends
// first.
bool skipToHeader(std::FILE* file, char* line, std::int32_t& lineNumber) {
  while (ReadWholeLine(file, line, kLineBufferSize) >= 0) {
    lineNumber++;
    if (line[0] == '$') return true;
  }
  return false;
}

}  // namespace

namespace {

// The reading proper; the link items' names go to linkNames when it is not null, and are
// released otherwise. Where the reading stopped goes to `stop`.
std::int16_t readSections(std::int16_t nFiles, std::FILE* const files[], std::int32_t& nNew,
                          std::int32_t& nOld, std::int32_t& nThetasNew, std::int32_t& nThetasOld,
                          ItemName*& newNames, ItemName** linkNames, ItemParamTable newItemParam,
                          ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                          ThetaDistribution newThetas, ThetaDistribution oldThetas,
                          const ReadOptions& options, ReadStop& stop) {
  newItemParam[0] = newItemParam[1] = newItemParam[2] = nullptr;
  oldItemParam[0] = oldItemParam[1] = oldItemParam[2] = nullptr;
  newCommonParam[0] = newCommonParam[1] = newCommonParam[2] = nullptr;
  newThetas[0] = newThetas[1] = nullptr;
  oldThetas[0] = oldThetas[1] = nullptr;
  newNames = nullptr;

  // Working storage: the link items' names serve only for the matching, unless asked for.
  struct OldNames {
    ItemName* block = nullptr;
    ItemName** keeper = nullptr;
    ~OldNames() {
      if (keeper != nullptr) {
        *keeper = block;
      } else {
        std::free(block);
      }
    }
  } oldNames;
  oldNames.keeper = linkNames;
  if (linkNames != nullptr) *linkNames = nullptr;
  const std::unique_ptr<char[]> line(new (std::nothrow) char[kLineBufferSize]);
  if (!line) return kReadFailed;

  for (std::int16_t file = 0; file < nFiles; file++) {
    std::FILE* const stream = files[file];
    std::int32_t lineNumber = 0;  // of the line in `line`
    stop.file = file;
    if (!skipToHeader(stream, line.get(), lineNumber)) return kReadNoHeader;
    for (std::int16_t type = GetDataType(line.get()); type != kNoSection;
         type = GetDataType(line.get())) {
      std::int16_t result = 0;
      std::int32_t rows = 0;
      std::int32_t failedRow = -1;
      switch (type) {
        case kNewItems:
          releaseItemTables(newItemParam, newNames);
          result = ReadItemParam(stream, nNew, newItemParam, newNames, line.get(), kLineBufferSize,
                                 &failedRow);
          rows = nNew;
          break;
        case kLinkItems:
          releaseItemTables(oldItemParam, oldNames.block);
          result = ReadItemParam(stream, nOld, oldItemParam, oldNames.block, line.get(),
                                 kLineBufferSize, &failedRow);
          rows = nOld;
          break;
        case kNewThetas:
          releaseThetas(newThetas);
          result =
              ReadThetas(stream, nThetasNew, newThetas, line.get(), kLineBufferSize, &failedRow);
          rows = nThetasNew;
          break;
        case kLinkThetas:
          releaseThetas(oldThetas);
          result =
              ReadThetas(stream, nThetasOld, oldThetas, line.get(), kLineBufferSize, &failedRow);
          rows = nThetasOld;
          break;
      }
      if (result != 0) {
        stop.section = type;
        stop.headerLine = lineNumber;
        stop.rowLine = failedRow >= 0 ? lineNumber + 1 + failedRow : 0;
        return result;
      }
      lineNumber += rows + 1;  // the header and the rows: `line` holds the next line read
    }
    // A header of no known kind ended the reading of this stream; at its end `line` keeps a row.
    stop.headerLine = line[0] == '$' ? lineNumber : 0;
  }

  const bool linkItemsMissing = options.linkItemsRequired && oldItemParam[0] == nullptr;
  if (newItemParam[0] == nullptr || linkItemsMissing) return kReadMissingSection;
  stop.headerLine = 0;
  if (!options.linkItemsRequired) return kReadOk;
  return AssignCommonParam(nNew, nOld, newNames, oldNames.block, newItemParam, newCommonParam,
                           stop.unpairedLinkRow);
}

}  // namespace

std::int16_t ReadScalingData(std::int16_t nFiles, std::FILE* const files[], std::int32_t& nNew,
                             std::int32_t& nOld, std::int32_t& nThetasNew, std::int32_t& nThetasOld,
                             ItemName*& newNames, ItemParamTable newItemParam,
                             ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                             ThetaDistribution newThetas, ThetaDistribution oldThetas) {
  ReadStop stop;
  return readSections(nFiles, files, nNew, nOld, nThetasNew, nThetasOld, newNames, nullptr,
                      newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas, {}, stop);
}

std::int16_t ReadScalingData(std::int16_t nFiles, std::FILE* const files[], std::int32_t& nNew,
                             std::int32_t& nOld, std::int32_t& nThetasNew, std::int32_t& nThetasOld,
                             ItemName*& newNames, ItemName*& linkNames, ItemParamTable newItemParam,
                             ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                             ThetaDistribution newThetas, ThetaDistribution oldThetas) {
  ReadStop stop;
  return readSections(nFiles, files, nNew, nOld, nThetasNew, nThetasOld, newNames, &linkNames,
                      newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas, {}, stop);
}

std::int16_t ReadScalingData(std::int16_t nFiles, std::FILE* const files[], std::int32_t& nNew,
                             std::int32_t& nOld, std::int32_t& nThetasNew, std::int32_t& nThetasOld,
                             ItemName*& newNames, ItemName*& linkNames, ItemParamTable newItemParam,
                             ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                             ThetaDistribution newThetas, ThetaDistribution oldThetas,
                             const ReadOptions& options, ReadStop* stop) {
  ReadStop unused;
  ReadStop& where = stop != nullptr ? *stop : unused;
  where = ReadStop{};
  return readSections(nFiles, files, nNew, nOld, nThetasNew, nThetasOld, newNames, &linkNames,
                      newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas, options,
                      where);
}

void ReleaseScalingData(ItemName*& newNames, ItemParamTable newItemParam,
                        ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                        ThetaDistribution newThetas, ThetaDistribution oldThetas,
                        ItemName** linkNames) {
  ItemName* noNames = nullptr;
  releaseItemTables(newItemParam, newNames);
  releaseItemTables(oldItemParam, linkNames != nullptr ? *linkNames : noNames);
  releaseItemTables(newCommonParam, noNames);
  releaseThetas(newThetas);
  releaseThetas(oldThetas);
}

void ReleaseItemTables(ItemParamTable table, ItemName*& names) { releaseItemTables(table, names); }

std::int16_t ClassifyHeaderLine(const char* line) { return GetDataType(line); }

const char* SectionKeyword(std::int16_t kind) {
  if (kind < kNewItems || kind > kLinkThetas) return "";
  return kKeywords[kind - 1];
}
