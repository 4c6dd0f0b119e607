// Loads arbitrary bytes as a save file. The first byte chooses the form: odd puts a valid
// version line before the rest, even writes the rest as it is (so the header check is fuzzed
// too). Loading must never crash, hang, leak or read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/DataLoad.h"
#include "reader/LoadError.h"
#include "reader/LoadNVFile.h"

namespace {

std::string& InputPath() {
  static std::string path = [] {
    char pattern[] = "/tmp/cvnvf-load-fuzz-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
      std::abort();
    close(fd);
    std::atexit([] { std::remove(InputPath().c_str()); });
    return std::string(pattern);
  }();
  return path;
}

bool WriteInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(InputPath().c_str(), "wb");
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
  if (!loader.Open(InputPath().c_str()))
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
  return 0;
}
