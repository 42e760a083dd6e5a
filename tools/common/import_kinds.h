// The kinds of board `owls-board import` reads, known to owls-door too, so
// that a wrong --import is refused before any door starts.
#pragma once

#include <string_view>

namespace owls::tools {

inline constexpr const char* kImportKinds = "synchronet, enigma or mystic";

inline bool IsImportKind(std::string_view kind) {
  return kind == "synchronet" || kind == "enigma" || kind == "mystic";
}

}  // namespace owls::tools
