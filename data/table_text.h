// A text of the fixed parameter tables (a default, a range end, a step, a
// format): a view of one interned copy, since a few hundred distinct texts
// stand for tens of thousands of entries. Assigning any text interns it, so a
// value never refers to storage that goes away.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace data {

class TableText {
 public:
  TableText() = default;
  TableText(std::string_view text);  // NOLINT: stands in for a string
  TableText(const std::string& text) : TableText(std::string_view(text)) {}
  TableText(const char* text) : TableText(std::string_view(text)) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }

  friend bool operator==(const TableText& a, std::string_view b) { return a.view_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const TableText& t) { return out << t.view_; }
  // For the JSON encoder, found by argument-dependent lookup.
  template <class Json>
  friend void to_json(Json& j, const TableText& t) {
    j = t.view_;
  }

 private:
  std::string_view view_;
};

}  // namespace data
