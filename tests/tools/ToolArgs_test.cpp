// The command-line tools' arguments: --help prints the usage and writes
// nothing, a wrong call prints the usage on stderr with status 2 and writes
// nothing, and a run that writes says what it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ercwriter/TextureWriter.h"

namespace vodra {
namespace {

namespace fs = std::filesystem;

// The outcome of one tool run. `status` stays -1 unless the child exited normally. `out` and `err`
// hold everything it wrote to stdout and stderr.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh working directory per test, removed afterwards.
class ToolArgs : public testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the buffer must be writable. The tools run in
  // dir/work, while the captured output files sit one level up in dir so they never count as files
  // the tool wrote.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vodra-tool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    fs::create_directories(dir / "work");
  }
  // The error_code overload keeps a failed removal from throwing during teardown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // Runs build/<tool> with `args` in dir/work.
  ToolRun Run(const std::string& tool, const std::vector<std::string>& args) {
    const std::string exe = std::string(VODRA_BINARY_DIR) + "/" + tool;
    // `store` owns the argument strings and `argv` points into them, so `store` must live until
    // execv. argv[0] is the executable's path, and the list ends with nullptr as execv requires.
    std::vector<std::string> store{exe};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string work = (dir / "work").string(), out = (dir / "out.txt").string(),
                      err = (dir / "err.txt").string();
    // The child redirects fds 1 and 2 into the files, moves into dir/work and execs the tool. Any
    // failed step ends it with _exit(127), so it never returns into the parent's test code.
    const pid_t pid = fork();
    if (pid == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(work.c_str()) != 0) _exit(127);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    ToolRun run;
    int status = 0;
    // `status` is left at -1 if fork or waitpid failed or the child died by a signal. The output
    // files are read either way.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }

  // Counts every entry under dir/work, directories included, so zero means the tool created
  // nothing at all.
  size_t FilesWritten() const {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir / "work"); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }

  fs::path dir;
};

TEST_F(ToolArgs, HelpPrintsTheUsageAndWritesNothing) {
  for (const char* tool : {"demomap", "ercwriter", "thumbpng", "scriptapi"}) {
    for (const char* help : {"--help", "-h"}) {
      const ToolRun run = Run(tool, {help});
      EXPECT_EQ(run.status, 0) << tool << " " << help << run.err;
      // rfind(prefix, 0) == 0 checks that the output begins with "usage: <tool> ".
      EXPECT_EQ(run.out.rfind(std::string("usage: ") + tool + " ", 0), 0u) << tool << ": " << run.out;
      EXPECT_EQ(run.err, "") << tool;
      EXPECT_EQ(FilesWritten(), 0u) << tool << " " << help;
    }
  }
}

// The cases cover missing or extra arguments, counts that are not numbers or are zero, --help in a
// place where it is not accepted, and an option without its value.
TEST_F(ToolArgs, AWrongCallGivesTheUsageAndStatus2) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"demomap", {}},
      {"demomap", {"a.map", "b.map"}},
      {"demomap", {"--output"}},
      {"ercwriter", {}},
      {"ercwriter", {"demo"}},
      {"ercwriter", {"demo", "a", "b"}},
      {"ercwriter", {"demo", "--help"}},
      {"ercwriter", {"large", "big.erc", "many"}},
      {"ercwriter", {"large", "big.erc", "2", "0"}},
      {"ercwriter", {"level", "x"}},
      {"thumbpng", {}},
      {"thumbpng", {"game.sav"}},
      {"thumbpng", {"game.sav", "out.png", "wide"}},
      {"thumbpng", {"game.sav", "out.png", "0"}},
      {"thumbpng", {"game.sav", "out.png", "64", "extra"}},
      {"scriptapi", {}},
      {"scriptapi", {"--out", "x.md"}},
  };
  for (const auto& c : cases) {
    std::string call = c.tool;
    // The command line is rebuilt only to label failure messages.
    for (const std::string& a : c.args) call += " " + a;
    const ToolRun run = Run(c.tool, c.args);
    EXPECT_EQ(run.status, 2) << call << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(std::string("usage: ") + c.tool + " ", 0), 0u) << call << ": " << run.err;
    EXPECT_EQ(run.out, "") << call;
    EXPECT_EQ(FilesWritten(), 0u) << call;
  }
}

TEST_F(ToolArgs, ARunSaysWhatItWrote) {
  ToolRun run = Run("demomap", {"demo.map"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "demomap: wrote the demo level's path grid into demo.map\n");
  EXPECT_TRUE(fs::is_regular_file(dir / "work" / "demo.map"));

  // The two numbers after the file name must come back as the counts in the report.
  run = Run("ercwriter", {"large", "big.erc", "2", "4"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ercwriter: wrote big.erc (2 meshes of 4 faces)\n");
  EXPECT_TRUE(fs::is_regular_file(dir / "work" / "big.erc"));

  run = Run("scriptapi", {"api.md"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "scriptapi: wrote api.md\n");
  EXPECT_TRUE(fs::is_regular_file(dir / "work" / "api.md"));

  // A saved game's tail: the thumbnail picture, its size and the mark.
  std::vector<uint8_t> rgba(64 * 64 * 4, 200);
  // The file is the bytes 'save', the DDS image, then its size and the mark, each as four
  // little-endian bytes (byte i is v >> 8i).
  std::vector<uint8_t> sav = {'s', 'a', 'v', 'e'};
  const std::vector<uint8_t> dds = ercw::EncodeDds(64, 64, rgba, false);
  sav.insert(sav.end(), dds.begin(), dds.end());
  for (const uint32_t v : {static_cast<uint32_t>(dds.size()), 0xFE00FE00u}) {
    for (int i = 0; i < 4; ++i) sav.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  ASSERT_TRUE(ercw::WriteBytesFile((dir / "work" / "game.sav").string(), sav));
  run = Run("thumbpng", {"game.sav", "thumb.png", "32"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "thumbpng: wrote thumb.png (32 x 24) from the thumbnail of game.sav\n");
  EXPECT_TRUE(fs::is_regular_file(dir / "work" / "thumb.png"));

  // A failure says what could not be done, with status 1.
  run = Run("thumbpng", {"missing.sav", "thumb2.png"});
  // A failed run exits with 1, unlike the 2 of a wrong call. Its message starts with the tool and
  // the file it could not use, and no output file is left behind.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("thumbpng: missing.sav: ", 0), 0u) << run.err;
  EXPECT_FALSE(fs::exists(dir / "work" / "thumb2.png"));
}

}  // namespace
}  // namespace vodra
