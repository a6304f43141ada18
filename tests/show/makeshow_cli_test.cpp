// makeshow's command line: help, usage errors and an output folder it cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs makeshow through the shell once per row of a case table and compares exit code and captured
// output with that row. Each run writes to the same two files in /tmp, read back and deleted
// before the next, so runs must not overlap.
struct ToolRun {
  int exitCode;
  std::string out, err;
};

// The arguments go in unquoted, so the shell splits them: "/tmp/a /tmp/b" arrives as two.
ToolRun RunMakeshow(const std::string& arguments) {
  const std::string out = "/tmp/makeshow-cli-out.txt", err = "/tmp/makeshow-cli-err.txt";
  const std::string command = std::string("'") + QUORVELLE_MAKESHOW + "' " + arguments + " > " + out + " 2> " + err;
  const int status = std::system(command.c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // -1 marks a shell that did not exit normally, a code no case expects.
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

TEST(MakeshowCommandLine, HelpUsageAndFailures) {
  const std::string blocker = "/tmp/makeshow-cli-file";
  // The temporary stream closes at the end of this statement, so the file exists before the first
  // run.
  std::ofstream(blocker) << "a file, not a folder";
  const struct {
    const char* arguments;
    int exitCode;
    const char* stdoutHas;
    const char* stderrHas;
  } cases[] = {
      {"--help", 0, "Usage: makeshow", ""},
      {"", 2, "", "Usage: makeshow"},
      {"--bogus /tmp/x", 2, "", "unexpected argument '--bogus'"},
      {"--quality 101 /tmp/x", 2, "", "--quality needs a whole number"},
      {"/tmp/a /tmp/b", 2, "", "unexpected argument '/tmp/b'"},
      // A folder below a regular file cannot be made: the message names it.
      {"--pictures-only /tmp/makeshow-cli-file/show", 1, "", "/tmp/makeshow-cli-file/show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunMakeshow(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Only a substring must match, so the surrounding wording may change.
    EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  }
  std::remove(blocker.c_str());
}

}  // namespace
