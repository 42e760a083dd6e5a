// owls-board: lays out a demo board and turns board files into JSON and back.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/owls_board/demo.h"
#include "tools/owls_board/init.h"
#include "tools/owls_board/json_codec.h"

namespace {

using owls::board::BadInput;
using owls::board::Json;
using owls::board::Layout;

constexpr int kOk = 0, kBadInput = 1, kUsage = 2;

const char kSynopsis[] = R"(usage: owls-board demo DIR
       owls-board to-json FILE [--kind config|drop|callers]
       owls-board from-json FILE.json OUT
       owls-board --help
)";

const char kHelp[] = R"(
demo       lays out a demo board in DIR: CONFIG.1, NODE1/TNDOOR.1, DATA/LASTCALL.DAT.
           Run it with: cd DIR/NODE1 && SYSTEM='C:\' OWLS_DRIVE_C=DIR owls 1 10
to-json    prints a node configuration (CONFIG.*), a drop file (TNDOOR.*) or a
           last-callers file (*.DAT) as JSON, field by field; --kind when the name
           does not tell.
from-json  writes the file back. Unchanged JSON gives the same bytes as were read.

The JSON: {"kind": ..., "record": {...} or null, "trailing": HEX} for a node
configuration or a drop file, {"kind": "callers", "records": [{...}, ...],
"trailing": HEX} for a last-callers file. "trailing" holds the bytes after the
last whole record (all of a file shorter than one record). Each record has
every field by its name, in file order:
  whole numbers   as numbers
  doubles         {"value": NUMBER or null, "bits": 16 hex digits}; give either
                  (or both, agreeing) when editing
  texts           {"text": TEXT, "rest": HEX}; "rest" is the slot's bytes after
                  the text; "length" appears only when the length byte is more
                  than the slot holds
  reserved bytes  HEX
A TEXT is a JSON string in which each character U+0000-U+00FF stands for the
byte of that number: bytes 0-127 appear as themselves (control bytes as JSON
escapes), bytes 128-255 as \u0080-\u00ff. HEX is two hex digits a byte; for a
fixed-size range ("rest", reserved bytes) trailing zero bytes are left out and
a shorter HEX is filled with zeros.

Exit codes: 0 done, 1 bad input (one line on stderr), 2 usage.
)";

int Usage(const std::string& why = "") {
  if (!why.empty()) std::cerr << "owls-board: " << why << "\n";
  std::cerr << kSynopsis;
  return kUsage;
}

int Bad(const std::string& why) {
  std::cerr << "owls-board: " << why << "\n";
  return kBadInput;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  bytes = ss.str();
  return !in.bad();
}

// The kind a file's name suggests: CONFIG.*, TNDOOR.*, *.DAT, any case.
const Layout* GuessKind(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view n(name);
  if (n.starts_with("CONFIG.")) return &owls::board::ConfigLayout();
  if (n.starts_with("TNDOOR.")) return &owls::board::DropLayout();
  if (n.size() > 4 && n.ends_with(".DAT")) return &owls::board::CallerLayout();
  return nullptr;
}

int ToJson(int argc, char** argv) {
  std::string file;
  const Layout* layout = nullptr;
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--kind") {
      if (++i >= argc) return Usage("--kind needs config, drop or callers");
      layout = owls::board::LayoutByKind(argv[i]);
      if (layout == nullptr) return Usage("unknown kind: " + std::string(argv[i]));
    } else if (file.empty() && !a.starts_with("--")) {
      file = a;
    } else {
      return Usage("unexpected argument: " + std::string(a));
    }
  }
  if (file.empty()) return Usage("to-json needs a FILE");
  if (layout == nullptr) layout = GuessKind(file);
  if (layout == nullptr) return Usage("cannot tell the kind of " + file + ": give --kind");
  std::string bytes;
  if (!ReadWhole(file, bytes)) return Bad("cannot read " + file);
  std::cout << owls::board::FileToJson(*layout, bytes).dump(2, ' ', true) << "\n";
  std::cout.flush();
  return std::cout ? kOk : Bad("cannot write the JSON");
}

int FromJson(int argc, char** argv) {
  if (argc != 4) return Usage("from-json needs FILE.json and OUT");
  std::string text;
  if (!ReadWhole(argv[2], text)) return Bad(std::string("cannot read ") + argv[2]);
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return Bad(std::string(argv[2]) + ": not valid JSON");
  std::string bytes;
  try {
    bytes = owls::board::FileFromJson(doc);
  } catch (const BadInput& e) {
    return Bad(e.what());
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? kOk : Bad(std::string("cannot write ") + argv[3]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view command = argv[1];
  if (command == "demo") {
    if (argc != 3) return Usage("demo needs DIR");
    std::string error;
    return owls::board::WriteDemoBoard(argv[2], error) ? kOk : Bad(error);
  }
  if (command == "init") return owls::board::RunInit(argc, argv);
  if (command == "to-json") return ToJson(argc, argv);
  if (command == "from-json") return FromJson(argc, argv);
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kSynopsis << kHelp;
    return kOk;
  }
  return Usage("unknown command: " + std::string(command));
}
