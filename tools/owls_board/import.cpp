/*
 * Sends an import to the reader for its kind of board, cuts the result to the newest calls and
 * turns these into last-callers records. The cut keeps the tail of the list, so it counts on
 * readers that put the oldest call first. The tally tells what was read, which can be more than
 * was kept, and the summary sets the two side by side.
 */
#include "tools/owls_board/import.h"

#include <algorithm>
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

bool ImportMystic(const std::string& path, std::vector<ImportedCall>& calls, ImportTally& read,
                  std::string& error) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = path + ": " + ec.message();
    return false;
  }
  // Judged before the read, so that a wrong path to a huge file costs no memory; a file of exactly
  // 16 MiB still passes.
  if (size > kMysticMost) {
    error = path + ": " + std::to_string(size) + " bytes is too large for a list of callers";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Another byte count than the size taken above means the file changed in between, and a partial
  // list must not reach the parser.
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
  read = {calls.size(), 1};
  return true;
}

std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

bool ImportCalls(std::string_view kind, const std::string& path, size_t keep,
                 std::vector<CallerRecord>& records, ImportTally& read, std::string& error) {
  std::vector<ImportedCall> calls;
  // The tally is zeroed even for an import that fails, while records keeps its old content until
  // one succeeds.
  read = {};
  // Any kind but the first two goes to the Mystic reader, so the caller must have checked the
  // name.
  const bool ok = kind == "synchronet" ? ImportSynchronet(path, keep, calls, read, error)
                  : kind == "enigma"   ? ImportEnigma(path, keep, calls, read, error)
                                       : ImportMystic(path, calls, read, error);
  if (!ok) return false;
  // With 1200 calls and keep 1000, from is 200 and the last 1000 are converted.
  const size_t from = calls.size() > keep ? calls.size() - keep : 0;
  records.clear();
  for (size_t i = from; i < calls.size(); ++i) records.push_back(ToCallerRecord(calls[i]));
  return true;
}

std::string ImportSummary(std::string_view kind, const ImportTally& read,
                          const std::vector<CallerRecord>& kept, const std::string& out) {
  const bool synchronet = kind == "synchronet", enigma = kind == "enigma";
  const std::string from =
      synchronet ? Counted(read.sources, "daily logoff list", "daily logoff lists")
      : enigma   ? Counted(read.sources, "day of the event log", "days of the event log")
                 : Counted(read.sources, "file", "files");
  const std::string line =
      std::string(kind) + ": " + Counted(read.calls, "call", "calls") + " read from " + from;
  if (kept.empty()) return line + ": " + out + " now lists no callers";
  const auto located = std::count_if(kept.begin(), kept.end(),
                                     [](const CallerRecord& r) { return r.Location.Length > 0; });
  return line + ", " + std::to_string(kept.size()) + " kept in " + out + " (" +
         std::to_string(located) + " with a location)";
}

}  // namespace owls::board
