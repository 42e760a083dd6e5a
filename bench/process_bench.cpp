// Whole-process figures: the real program run as a board runs it, beside
// /bin/true run the same way, medians and their ratio from one run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double RunOnce(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& cwd) {
  std::vector<char*> argv, envp;
  std::vector<std::string> a = args, e = env;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A board whose last-callers file holds `records` records, built from the
// demo board's callers repeated.
fs::path LayOutBigBoard(long records) {
  fs::path dir = fs::temp_directory_path() / ("owls-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string cmd = std::string(OWLS_BOARD_TOOL) + " demo " + dir.string();
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  fs::path lastcall = dir / "DATA" / "LASTCALL.DAT";
  std::ifstream in(lastcall, std::ios::binary);
  std::string demo((std::istreambuf_iterator<char>(in)), {});
  long per = static_cast<long>(demo.size() / 170);
  std::ofstream out(lastcall, std::ios::binary | std::ios::trunc);
  for (long n = 0; n < records; n += per) {
    long take = std::min(per, records - n);
    out.write(demo.data(), take * 170);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 201;
  fs::path board = LayOutBigBoard(1000000);
  std::vector<std::string> env = {"SYSTEM=C:\\", "OWLS_DRIVE_C=" + board.string(),
                                  "OWLS_SCREEN=none", "OWLS_KEYS=\\r"};
  std::string node_dir = (board / "NODE1").string();
  std::vector<double> owls, truth;
  for (int i = 0; i < runs; ++i) {
    owls.push_back(RunOnce({OWLS_BINARY, "1", "50"}, env, node_dir));
    truth.push_back(RunOnce({"/bin/true", "1", "50"}, env, node_dir));
  }
  double m = Median(owls), t = Median(truth);
  std::printf("local bulletin, OWLS 1 50, 1,000,000 callers, %d runs\n", runs);
  std::printf("  owls       median %.3f ms\n", m);
  std::printf("  /bin/true  median %.3f ms\n", t);
  std::printf("  ratio      %.2f\n", m / t);
  fs::remove_all(board);
  return 0;
}
