// owls-board: lays out a demo board, turns board files into JSON and back,
// imports other boards' callers and lists a board's newest callers.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/import_kinds.h"
#include "tools/common/regular_file.h"
#include "tools/owls_board/callers_file.h"
#include "tools/owls_board/callers_list.h"
#include "tools/owls_board/demo.h"
#include "tools/owls_board/import.h"
#include "tools/owls_board/init.h"
#include "tools/owls_board/json_codec.h"

namespace {

using owls::CallerRecord;
using owls::board::BadInput;
using owls::board::Json;
using owls::board::Layout;

constexpr int kOk = 0, kBadInput = 1, kUsage = 2;

// Goes to stderr after a usage error but to stdout with the help.
const char kSynopsis[] = R"(usage: owls-board demo DIR
       owls-board init DIR
       owls-board to-json FILE [--kind config|drop|callers]
       owls-board from-json FILE.json OUT
       owls-board import synchronet|enigma|mystic PATH LASTCALL.DAT [--keep N]
       owls-board callers LASTCALL.DAT [N] [--json]
       owls-board --help | --version
)";

const char kHelp[] = R"(
demo       lays out a demo board in DIR, which must be new or empty: CONFIG.1,
           NODE1/TNDOOR.1, DATA/LASTCALL.DAT (64 ordinary callers).
           Run it with: cd DIR/NODE1 && SYSTEM='C:\' OWLS_DRIVE_C=DIR owls 1 10
init       lays out what is missing of an OWLS board directory for a foreign
           board: CONFIG.TPL, TNDOOR.TPL, DATA/LASTCALL.DAT, SETUP.TXT (what to
           put in the board's door set-up, also printed); owls-door fills it.
to-json    prints a node configuration (CONFIG.*), a drop file (TNDOOR.*) or a
           last-callers file (*.DAT) as JSON, field by field; --kind when the name
           does not tell.
from-json  writes the file back. Unchanged JSON gives the same bytes as were read.
import     rebuilds LASTCALL.DAT from another board's records of its calls,
           newest last, at most N (default 1000): synchronet SBBS_DIR (its
           logoff lists and logon lists), enigma ENIGMA_DIR (db/system.sqlite3
           and db/user.sqlite3, read-only), mystic CALLERS.DAT. The file is
           replaced whole under its lock; readers keep whole records. Prints
           one line: the calls read, from how many lists, days or files, and
           how many were kept. A board with no file of calls is bad input.
callers    prints the newest N callers (default all), newest first, as a
           table or with --json as an array of objects; texts as UTF-8.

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
A TEXT is a JSON string of the text's characters as the PC shows them: each
byte its CP437 glyph (so "Bj\u00f6rn" is the bytes 42 6A 94 72 6E), the byte 0,
which shows as a blank like the space, as \u0000. A character that CP437 does
not have is an error. HEX is two hex digits a byte; for a fixed-size range
("rest", reserved bytes) trailing zero bytes are left out and a shorter HEX is
filled with zeros.

Exit codes: 0 done, 1 bad input (one line on stderr), 2 usage.
)";

// Returns the exit code, so that a command can report and leave in one statement; without a reason
// only the synopsis is printed.
int Usage(const std::string& why = "") {
  if (!why.empty()) std::cerr << "owls-board: " << why << "\n";
  std::cerr << kSynopsis;
  return kUsage;
}

int Bad(const std::string& why) {
  std::cerr << "owls-board: " << why << "\n";
  return kBadInput;
}

// The whole of a regular file, never waiting on a FIFO; false with a reason.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& error) {
  struct stat st {};
  const int fd = owls::tools::OpenRegularFile(path, st, error);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  ssize_t n;
  // A read may return less than asked, so the loop goes on until 0 marks the end of the file. A
  // read broken off by a signal is tried again; any other error leaves the loop with n below zero.
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // Taken before close, which may change errno.
  if (n < 0) error = path + ": " + std::strerror(errno);
  close(fd);
  return n == 0;
}

// What the last failed write said.
std::string WriteFailed(const std::string& what) {
  // A stream can fail without setting errno, hence the fallback text for 0. Call this right after
  // the failure, before another call changes errno.
  return "cannot write " + what + ": " + (errno != 0 ? std::strerror(errno) : "an output error");
}

// The kind a file's name suggests: CONFIG.*, TNDOOR.*, *.DAT, any case.
const Layout* GuessKind(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view n(name);
  // The prefixes are tried before the ending, so CONFIG.DAT is taken for a configuration.
  // Templates such as CONFIG.TPL match as well.
  if (n.starts_with("CONFIG.")) return &owls::board::ConfigLayout();
  if (n.starts_with("TNDOOR.")) return &owls::board::DropLayout();
  // The size test asks for at least one character before the ending, so a file named just .DAT has
  // no kind.
  if (n.size() > 4 && n.ends_with(".DAT")) return &owls::board::CallerLayout();
  return nullptr;
}

int ToJson(int argc, char** argv) {
  std::string file;
  const Layout* layout = nullptr;
  // The arguments start at 2, behind the program and the command. --kind may stand before or after
  // the file, and the last one given counts.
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
  // A kind given by hand goes before the one the name suggests.
  if (layout == nullptr) layout = GuessKind(file);
  if (layout == nullptr) return Usage("cannot tell the kind of " + file + ": give --kind");
  std::string bytes, error;
  if (!ReadWhole(file, bytes, error)) return Bad(error);
  std::cout << owls::board::FileToJson(*layout, bytes).dump(2) << "\n";
  // Flushed before the stream is tested, as a full disk may show only when the buffer is written
  // out.
  std::cout.flush();
  return std::cout ? kOk : Bad(WriteFailed("the JSON"));
}

int FromJson(int argc, char** argv) {
  if (argc != 4) return Usage("from-json needs FILE.json and OUT");
  std::string text, error;
  if (!ReadWhole(argv[2], text, error)) return Bad(error);
  // With exceptions turned off, a syntax error gives a discarded value, which is tested next.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return Bad(std::string(argv[2]) + ": not valid JSON");
  std::string bytes;
  // The bytes are complete before OUT is opened, because opening truncates it: a document that is
  // refused leaves the old file as it was. As the JSON was read whole, OUT may even be the same
  // file.
  try {
    bytes = owls::board::FileFromJson(doc);
  } catch (const BadInput& e) {
    return Bad(e.what());
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out the buffer and marks the stream on failure, so the test has to come after
  // it.
  out.close();
  return out ? kOk : Bad(WriteFailed(argv[3]));
}

// A whole number lo..hi, all of the argument.
bool WholeArgument(std::string_view a, long lo, long hi, long& value) {
  // Nine digits at most keep the value below the limit of even a 32-bit long, so stol cannot
  // throw. Signs and blanks are refused, leading zeros taken: "007" is 7.
  if (a.empty() || a.size() > 9 || a.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  // Written before the range is tested, so value may have changed when the result is false; both
  // callers then stop with a usage error.
  value = std::stol(std::string(a));
  return value >= lo && value <= hi;
}

int Import(int argc, char** argv) {
  // Five arguments without --keep, seven with it and its number; six would be an option without
  // its value.
  if (argc != 5 && argc != 7) return Usage("import needs KIND PATH LASTCALL.DAT [--keep N]");
  const std::string kind = argv[2], path = argv[3], out = argv[4];
  // Has to be checked here, since ImportCalls takes every name it does not know for Mystic.
  if (!owls::tools::IsImportKind(kind)) {
    return Usage("unknown kind of board: " + kind + " (" + owls::tools::kImportKinds + ")");
  }
  long keep = owls::board::kDefaultKeep;
  if (argc == 7 &&
      (std::string_view(argv[5]) != "--keep" || !WholeArgument(argv[6], 1, 1000000, keep))) {
    return Usage("--keep needs a number of records, 1 to 1000000");
  }
  std::vector<CallerRecord> records;
  owls::board::ImportTally read;
  std::string error;
  // The callers file is replaced only after the import has succeeded, so a failed one leaves the
  // old list in place.
  if (!owls::board::ImportCalls(kind, path, static_cast<size_t>(keep), records, read, error) ||
      !owls::board::ReplaceCallersFile(out, records, error)) {
    return Bad(error);
  }
  std::cout << owls::board::ImportSummary(kind, read, records, out) << "\n";
  std::cout.flush();
  return kOk;
}

int Callers(int argc, char** argv) {
  std::string file;
  // Below zero means that no count was given; 0 is a valid N and differs from it.
  long count = -1;
  bool json = false;
  for (int i = 2; i < argc; ++i) {
    // The first argument that does not begin with two dashes is the file, even if it is a number;
    // after it one count is taken. A second count, or one out of range, ends as an unexpected
    // argument.
    std::string_view a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (file.empty() && !a.starts_with("--")) {
      file = a;
    } else if (count < 0 && WholeArgument(a, 0, 100000000, count)) {
    } else {
      return Usage("unexpected argument: " + std::string(a));
    }
  }
  if (file.empty()) return Usage("callers needs LASTCALL.DAT");
  std::string bytes, error;
  if (!ReadWhole(file, bytes, error)) return Bad(error);
  // SIZE_MAX stands for no limit when N was left out.
  const auto newest =
      owls::board::NewestCallers(bytes, count < 0 ? SIZE_MAX : static_cast<size_t>(count));
  if (json) {
    std::cout << owls::board::CallersJson(newest).dump(2) << "\n";
  } else {
    std::cout << owls::board::CallersText(newest);
  }
  // As in ToJson, the flush brings out a write error before the exit code is chosen.
  std::cout.flush();
  return std::cout ? kOk : Bad(WriteFailed("the list"));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before argv[1] is read. The commands get argv whole and so find their own arguments
  // from index 2 on.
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
  if (command == "import") return Import(argc, argv);
  if (command == "callers") return Callers(argc, argv);
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kSynopsis << kHelp;
    return kOk;
  }
  if (command == "--version") {
    // OWLS_VERSION must be a macro for a string literal, as the compiler joins it with its
    // neighbours.
    std::cout << "owls-board " OWLS_VERSION "\n";
    return kOk;
  }
  // Reached only when no command matched, since each branch above returns.
  return Usage("unknown command: " + std::string(command));
}
