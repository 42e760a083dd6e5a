#include "tools/owls_board/import.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/owls_board/enigma.h"
#include "tools/owls_board/mystic.h"
#include "tools/owls_board/synchronet.h"

namespace owls::board {

namespace {

// Far more than a list of the last ten callers.
constexpr std::uintmax_t kMysticMost = 16 << 20;

bool ImportMystic(const std::string& path, std::vector<ImportedCall>& calls, std::string& error) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = path + ": " + ec.message();
    return false;
  }
  if (size > kMysticMost) {
    error = path + ": " + std::to_string(size) + " bytes is too large for a list of callers";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in || bytes.size() != size) {
    error = path + ": cannot be read whole: " +
            (in.bad() || !in.is_open() ? std::strerror(errno)
                                       : "its size changed (is the board writing it?)");
    return false;
  }
  if (!ParseMysticCallers(bytes, calls, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace

bool IsImportKind(std::string_view kind) {
  return kind == "synchronet" || kind == "enigma" || kind == "mystic";
}

bool ImportCalls(std::string_view kind, const std::string& path, size_t keep,
                 std::vector<CallerRecord>& records, std::string& error) {
  std::vector<ImportedCall> calls;
  const bool ok = kind == "synchronet" ? ImportSynchronet(path, keep, calls, error)
                  : kind == "enigma"   ? ImportEnigma(path, keep, calls, error)
                                       : ImportMystic(path, calls, error);
  if (!ok) return false;
  const size_t from = calls.size() > keep ? calls.size() - keep : 0;
  records.clear();
  for (size_t i = from; i < calls.size(); ++i) records.push_back(ToCallerRecord(calls[i]));
  return true;
}

}  // namespace owls::board
