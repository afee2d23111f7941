// The scaling input reader: walks the sections of the input streams, reads each into heap tables
// and lines up the new form's parameters of the link items with the old form's.
//
// Index base: every table returned is zero-based (IRTRead.h).
// Module state: none; the line buffer and the link items' names live for one call.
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

#endif  // QZ_LINKING_READIRTSCALEDATA_H
