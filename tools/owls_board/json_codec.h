// Board files as JSON and back, field by field, exact for every byte.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "tools/owls_board/layouts.h"

namespace owls::board {

using Json = nlohmann::ordered_json;

// Input that cannot be turned into a file; the message names the place.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole file of the layout's kind. Config and drop files hold one record
// ("record", null when the file is shorter), callers files any number
// ("records"); the bytes after the last whole record are kept in "trailing".
Json FileToJson(const Layout& layout, const std::string& bytes);

// The file's bytes back; throws BadInput.
std::string FileFromJson(const Json& doc);

}  // namespace owls::board
