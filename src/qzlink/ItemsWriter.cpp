// The carried items of --items-out as an $Item_Parameters section that both commands read again.
#include "qzlink/CsvFields.h"
#include "qzlink/Writers.h"

namespace qz {

std::string ItemParametersSection(const ItemList& items) {
  std::string section = "$Item_Parameters\n";
  for (const Item& item : items) {
    if (!item.name.empty() && item.name[0] == '$') section += ' ';
    section += item.name + ' ' + RoundTrip(item.a) + ' ' + RoundTrip(item.b) + ' ' +
               RoundTrip(item.c) + '\n';
  }
  return section;
}

}  // namespace qz
