// Items and lists of items: one item's model and parameters (Item), and the items of a form kept
// column by column (ItemList), so that a form of a million 3PL items costs about 37 bytes an
// item rather than an Item's 88, and its a, b and c columns are arrays a kernel can read.
//
// Index base: zero-based.
// Module state: none.
#ifndef QZ_LINK_ITEMS_H
#define QZ_LINK_ITEMS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz {

// The item response model of one item. Dichotomous: 3PL, 2PL (c = 0), 1PL (a = 1, c = 0).
// Polytomous, k >= 2 categories scored 0 .. k-1: graded response (GRM), generalised partial credit
// (GPCM), partial credit (PCM: a GPCM with a = 1).
enum class ItemModel : std::uint8_t { threePL, twoPL, onePL, grm, gpcm, pcm };

// One item's parameters. A dichotomous item uses a, b and c; a polytomous one a and `steps`, its
// k - 1 b-type values b1 .. b(k-1) (GRM thresholds, GPCM and PCM step parameters), with b and c
// unused (0). An item of the sectioned input is a 3PL item whose `name` holds at most 8 bytes, as
// the reader keeps it; an item table's names have any length.
struct Item {
  Item() = default;
  Item(std::string itemName, double itemA, double itemB, double itemC,
       ItemModel itemModel = ItemModel::threePL, std::vector<double> itemSteps = {})
      : name(std::move(itemName)),
        a(itemA),
        b(itemB),
        c(itemC),
        model(itemModel),
        steps(std::move(itemSteps)) {}

  std::string name;
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  ItemModel model = ItemModel::threePL;
  std::vector<double> steps;  // polytomous items only; empty for a dichotomous one
};

// The items of one form (or one form's common items) in their order, kept as columns: the names
// in one buffer, a, b, c and the models in arrays, every item's steps in one array. It reads like
// a const std::vector<Item> whose elements are made on reading: `list[i]` and the iterators give
// a const Item by value (`for (const Item& item : list)` makes each item once), and the columns
// are read in place through name(i), a(), b() and c(). It is made from a vector of items
// (implicitly, so that a vector is given where a list is taken) and grows by push_back.
class ItemList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = const Item;

    const_iterator(const ItemList* list, std::size_t i) : list_(list), i_(i) {}
    const Item operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++i_;
      return before;
    }
    friend bool operator==(const const_iterator& x, const const_iterator& y) {
      return x.i_ == y.i_ && x.list_ == y.list_;
    }
    friend bool operator!=(const const_iterator& x, const const_iterator& y) { return !(x == y); }

   private:
    const ItemList* list_;
    std::size_t i_;
  };

  ItemList() = default;
  ItemList(const std::vector<Item>& items);
  ItemList(std::initializer_list<Item> items);

  std::size_t size() const { return a_.size(); }
  bool empty() const { return a_.empty(); }
  // Const, so that an assignment to the item made cannot be mistaken for a change of the list.
  const Item operator[](std::size_t i) const;
  const Item front() const { return (*this)[0]; }
  const Item back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  std::string_view name(std::size_t i) const {
    return std::string_view(names_.data() + NameStart(i), nameEnds_[i] - NameStart(i));
  }
  ItemModel model(std::size_t i) const { return models_[i]; }
  std::size_t stepCount(std::size_t i) const { return StepEnd(i) - StepStart(i); }
  const std::vector<double>& a() const { return a_; }
  const std::vector<double>& b() const { return b_; }
  const std::vector<double>& c() const { return c_; }

  // Every item as an Item, for a computation that reads the items many times over.
  std::vector<Item> Items() const;

  // Room for n items whose names take nameBytes bytes together.
  void reserve(std::size_t n, std::size_t nameBytes = 0);
  // Throws std::length_error when the list's names or steps would pass 4 GiB of bytes or values.
  void push_back(const Item& item);
  // Appends a 3PL item whose name is the `nameSize` bytes at `itemName` (a classic table's row).
  void AppendThreePL(const char* itemName, std::size_t nameSize, double a, double b, double c);
  void clear();

 private:
  std::size_t NameStart(std::size_t i) const { return i == 0 ? 0 : nameEnds_[i - 1]; }
  std::size_t StepStart(std::size_t i) const { return i == 0 ? 0 : StepEnd(i - 1); }
  std::size_t StepEnd(std::size_t i) const { return stepEnds_.empty() ? 0 : stepEnds_[i]; }
  // Appends an item's name, a, b, c and model; its steps are the caller's.
  void AppendColumns(const char* itemName, std::size_t nameSize, double a, double b, double c,
                     ItemModel model);

  std::string names_;                    // every name, one after another
  std::vector<std::uint32_t> nameEnds_;  // item i's name ends at nameEnds_[i]
  std::vector<double> a_, b_, c_;
  std::vector<ItemModel> models_;
  std::vector<double> steps_;  // every item's steps, one after another
  // Item i's steps end at stepEnds_[i]; empty while no item has steps (a dichotomous form).
  std::vector<std::uint32_t> stepEnds_;
};

}  // namespace qz

#endif  // QZ_LINK_ITEMS_H
