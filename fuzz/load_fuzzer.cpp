// Loads arbitrary bytes as a save file. The first byte chooses the form: odd puts a valid
// version line before the rest, even writes the rest as it is (so the header check is fuzzed
// too). Loading must never crash, hang, leak or read out of bounds. Whatever loads without
// errors must write, reload to an equal tree and rewrite to the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/DataLoad.h"
#include "reader/LoadError.h"
#include "reader/LoadNVFile.h"
#include "tests/unit/writer/RoundTrip.h"

namespace {

// The temporary files' names are kept in plain arrays, which are still there when the exit
// handlers run (a static std::string would be destroyed before them).
char inputPath[] = "/tmp/cvnvf-load-fuzz-XXXXXX";

const char* InputPath() {
  static const bool made = [] {
    const int fd = mkstemp(inputPath);
    if (fd < 0)
      std::abort();
    close(fd);
    std::atexit([] { std::remove(inputPath); });
    return true;
  }();
  (void)made;
  return inputPath;
}

// A directory for the written files, removed at the end.
char outputDirectory[] = "/tmp/cvnvf-write-fuzz-XXXXXX";

void RemoveOutputDirectory() {
  for (const char* name : {"/first", "/second"})
    std::remove((std::string(outputDirectory) + name).c_str());
  rmdir(outputDirectory);
}

std::string OutputPath(const char* name) {
  static const bool made = [] {
    if (mkdtemp(outputDirectory) == nullptr)
      std::abort();
    std::atexit(RemoveOutputDirectory);
    return true;
  }();
  (void)made;
  return std::string(outputDirectory) + name;
}

bool WriteInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(InputPath(), "wb");
  if (out == nullptr)
    return false;
  bool ok = true;
  if (size > 0 && (data[0] & 1) != 0)
    ok = std::fputs("Save Format v1.3\n", out) >= 0;
  if (size > 1)
    ok = ok && std::fwrite(data + 1, 1, size - 1, out) == size - 1;
  return std::fclose(out) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!WriteInput(data, size))
    return 0;
  LoadNVFile loader;
  if (!loader.Open(InputPath()))
    return 0;
  DataLoad state;
  state.SetLexer(&loader);
  const int result = Parse(state);
  if (result == 0 && state.ErrorCount() == 0 && state.Root() == nullptr)
    std::abort();
  if (result != 0 && state.ErrorCount() == 0)
    std::abort();  // a failure always has its error
  for (int i = 0; i < state.ErrorCount(); ++i) {
    WString line = RenderLoadError(state.ErrorAt(i), "fuzz");
    if (line.IsBlank())
      std::abort();
  }
  if (result == 0 && state.ErrorCount() == 0) {
    std::string written;
    const std::string problem = round_trip::RoundTripProblem(*state.Root(), OutputPath("/first"),
                                                             OutputPath("/second"), written);
    if (!problem.empty()) {
      std::fprintf(stderr, "round trip: %s\nwritten:\n%s\n", problem.c_str(), written.c_str());
      std::abort();
    }
  }
  return 0;
}
