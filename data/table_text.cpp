#include "data/table_text.h"

#include "data/key_table.h"

namespace data {
namespace {

KeyTable& tableTexts() {
  // Never destroyed, as the parameter keys: views of it live in static maps.
  static KeyTable* texts = new KeyTable;
  return *texts;
}

}  // namespace

TableText::TableText(std::string_view text) : view_(tableTexts().Key(tableTexts().Intern(text))) {}

}  // namespace data
