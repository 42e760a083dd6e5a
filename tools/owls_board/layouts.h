// The three board records as lists of fields, in file order, covering every
// byte of the record.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace owls::board {

enum class FieldKind { kByte, kInt16, kInt32, kDouble, kText, kTextArray, kReserved };

struct Field {
  const char* name;
  size_t offset;
  size_t size;  // the whole field; for a text array, all its slots
  FieldKind kind;
  size_t slot = 0;  // text arrays: the size of one slot
};

struct Layout {
  const char* kind;  // "config", "drop", "callers"
  size_t size;
  std::vector<Field> fields;
};

const Layout& ConfigLayout();
const Layout& DropLayout();
const Layout& CallerLayout();

// The layout for a kind name, or nullptr.
const Layout* LayoutByKind(std::string_view kind);

}  // namespace owls::board
