// What every fuzz target of fuzz/ shares.
//
// A target is one file <name>_fuzz.cpp that feeds one file reader of the
// engine with the bytes it is given:
//
//   VODRA_FUZZ_TARGET(name) {
//     ... read `data`, `size` ...
//     vodra::fuzz::Accept(readerSucceeded);
//     return 0;
//   }
//
// In a fuzz build (VODRA_FUZZ, clang) the macro defines libFuzzer's entry
// point and the file becomes the program fuzz_<name>. In every other build
// all targets go into one program, fuzz_replay, which runs files through
// them by name: the seed corpora and the kept findings under tests/fuzz/
// run that way as ordinary tests.
//
// A target builds its engine state once (a function-local static) and
// resets it for each input, so it runs thousands of inputs per second. It
// never logs to game.log (QuietEngine), and writes files only inside
// ScratchDir().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vodra::fuzz {

using TargetFn = int (*)(const uint8_t* data, size_t size);

// Replay builds: the targets by name, filled in by VODRA_FUZZ_TARGET.
struct TargetEntry {
  const char* name;
  TargetFn run;
};
std::vector<TargetEntry>& Targets();
struct Registration {
  Registration(const char* name, TargetFn run) { Targets().push_back({name, run}); }
};

// Whether the reader took the last input. Only the replay reads it: every
// seed of a corpus must be accepted by its reader.
void Accept(bool accepted);
bool LastAccepted();

// Settings for fuzzing: no log file, data paths inside ScratchDir().
void QuietEngine();
// A directory of this process (created on first use, removed at exit),
// with a trailing '/'.
const std::string& ScratchDir();
// Writes the bytes to `path` (a plain path); false when it cannot.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace vodra::fuzz

#if defined(VODRA_FUZZ_REPLAY)
#define VODRA_FUZZ_TARGET(name)                                                            \
  static int VodraFuzz_##name(const uint8_t* data, size_t size);                           \
  static const ::vodra::fuzz::Registration kVodraFuzzRegistration_##name(#name, VodraFuzz_##name); \
  static int VodraFuzz_##name(const uint8_t* data, size_t size)
#else
#define VODRA_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
