// Runs an example program as its own process, the way a user does, and collects what it printed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace examples_test {

struct ProgramRun {
  int status = -1;  // the exit code; -1 when the program could not be started or did not exit
  std::string out;  // standard output
};

// The file of a program on PATH, or empty.
inline std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string file = d + "/" + name;
    if (!d.empty() && access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Standard output goes to `outFile`, standard error to `errFile` and standard input comes from `inFile` when
// given. `config`: a file for ORVANTA_SIMBUS, else the default cameras (a configuration named by the environment
// is left out).
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& outFile, const std::string& config = {},
                             const std::string& errFile = {}, const std::string& inFile = {}) {
  std::vector<std::string> copy;
  copy.push_back(program);
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("ORVANTA_SIMBUS=", 0) != 0) env.emplace_back(*e);
  if (!config.empty()) env.push_back("ORVANTA_SIMBUS=" + config);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!errFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!inFile.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inFile.c_str(), O_RDONLY, 0);
  pid_t pid = 0;
  ProgramRun r;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = readText(outFile);
  return r;
}

}  // namespace examples_test
