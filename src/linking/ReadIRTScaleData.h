// The scaling input reader: walks the sections of the input streams, reads each into heap tables
// and lines up the new form's parameters of the link items with the old form's.
//
// Index base: every table returned is zero-based (IRTRead.h).
// Module state: none; the line buffer lives for one call, and so do the link items' names unless
// the caller asks for them.
#ifndef QZ_LINKING_READIRTSCALEDATA_H
#define QZ_LINKING_READIRTSCALEDATA_H

#include <cstdint>
#include <cstdio>

#include "linking/IRTRead.h"

// Statuses of ReadScalingData.
constexpr std::int16_t kReadOk = 0;
constexpr std::int16_t kReadNoHeader = 1;        // a stream ended before its first header line
constexpr std::int16_t kReadMissingSection = 2;  // no $Item_Parameters or no $Link_Item_Parameters
constexpr std::int16_t kReadFailed = -1;         // a section failed, or a link item has no namesake

// Kinds of a header line, as ClassifyHeaderLine gives them.
constexpr std::int16_t kSectionNone = 0;  // no section: the reading of the stream ends there
constexpr std::int16_t kSectionNewItems = 1;
constexpr std::int16_t kSectionLinkItems = 2;
constexpr std::int16_t kSectionNewThetas = 3;
constexpr std::int16_t kSectionLinkThetas = 4;

// Where and why a reading stopped, for a caller that reports it (qz reads the status alone). Lines
// count from 1 within the stream that was being read.
struct ReadStop {
  std::int16_t file = 0;                // the stream, 0 .. nFiles - 1
  std::int16_t section = kSectionNone;  // kReadFailed by a section: its kind
  // kReadFailed by a section: its header's line. kReadMissingSection: the line of the header of no
  // known kind that ended the reading, 0 when the stream's end did.
  std::int32_t headerLine = 0;
  std::int32_t rowLine = 0;           // the row that failed; 0 when the section failed as a whole
  std::int32_t unpairedLinkRow = -1;  // kReadFailed by the pairing: the link row (zero-based)
};

// What a reading asks of the input.
struct ReadOptions {
  // False: no $Link_Item_Parameters section is needed and no link item is paired (newCommonParam
  // stays null), as for a form read on its own.
  bool linkItemsRequired = true;
};

// Reads the nFiles streams files[0..nFiles-1] one after another, as parts of one input, into the
// outputs, all owned by the caller:
//   nNew, newNames, newItemParam: the $Item_Parameters section;
//   nOld, oldItemParam: the $Link_Item_Parameters section;
//   nThetasNew, newThetas / nThetasOld, oldThetas: the $Theta_Distribution and
//   $Link_Theta_Distribution sections (points pointer null and count unset when absent);
//   newCommonParam: nOld rows, row i the new form's a, b, c of the item named as link row i.
// A repeated section replaces (and releases) its earlier tables. Returns a status above; on a
// non-zero status the tables must not be used.
std::int16_t ReadScalingData(std::int16_t nFiles, std::FILE* const files[], std::int32_t& nNew,
                             std::int32_t& nOld, std::int32_t& nThetasNew, std::int32_t& nThetasOld,
                             ItemName*& newNames, ItemParamTable newItemParam,
                             ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                             ThetaDistribution newThetas, ThetaDistribution oldThetas);

// The same reading that also hands back the link items' names: linkNames, nOld slots in the rows'
// order, owned by the caller (null when no $Link_Item_Parameters section was read).
std::int16_t ReadScalingData(std::int16_t nFiles, std::FILE* const files[], std::int32_t& nNew,
                             std::int32_t& nOld, std::int32_t& nThetasNew, std::int32_t& nThetasOld,
                             ItemName*& newNames, ItemName*& linkNames, ItemParamTable newItemParam,
                             ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                             ThetaDistribution newThetas, ThetaDistribution oldThetas);

// The same reading with `options`, telling in `stop` (when not null) where and why it stopped on a
// non-zero status.
std::int16_t ReadScalingData(std::int16_t nFiles, std::FILE* const files[], std::int32_t& nNew,
                             std::int32_t& nOld, std::int32_t& nThetasNew, std::int32_t& nThetasOld,
                             ItemName*& newNames, ItemName*& linkNames, ItemParamTable newItemParam,
                             ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                             ThetaDistribution newThetas, ThetaDistribution oldThetas,
                             const ReadOptions& options, ReadStop* stop);

// Releases every table ReadScalingData handed back, after success or failure, and sets the
// pointers to null; linkNames may be null when the caller did not ask for the names.
void ReleaseScalingData(ItemName*& newNames, ItemParamTable newItemParam,
                        ItemParamTable oldItemParam, ItemParamTable newCommonParam,
                        ThetaDistribution newThetas, ThetaDistribution oldThetas,
                        ItemName** linkNames = nullptr);

// Releases the tables of one item section (and its names, when not null) before the others, as a
// caller that copies them out one by one does, and sets the pointers to null.
void ReleaseItemTables(ItemParamTable table, ItemName*& names);

// Kind of a header line (a line as read, line end included) by the reader's own rule: one of the
// kSection constants.
std::int16_t ClassifyHeaderLine(const char* line);

// The keyword of a section kind from 1 to 4 ("Item_Parameters", ...); empty for any other kind.
const char* SectionKeyword(std::int16_t kind);

#endif  // QZ_LINKING_READIRTSCALEDATA_H
