// Rewrites arbitrary bytes as a beta save file. The first byte chooses the form: odd puts the
// beta header before the rest, even writes the rest as it is (so the header check is fuzzed
// too). The rewrite must never crash, hang, leak or read out of bounds. A rewrite that succeeds
// gives the version 1.0 header and one line for every line of the source; one that fails
// leaves the target as it was, with no temporary file beside it, and always has its diagnostic.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "migrate/BetaText.h"
#include "platform/Directory.h"

namespace {

// A plain array: it is still there when the exit handler runs.
char directory[] = "/tmp/cvnvf-beta-fuzz-XXXXXX";

const std::string& Directory() {
  static const std::string path = [] {
    if (mkdtemp(directory) == nullptr)
      std::abort();
    std::atexit([] {
      for (const char* name : {"/source", "/target", "/target.cvnvf-tmp"})
        std::remove((std::string(directory) + name).c_str());
      rmdir(directory);
    });
    return std::string(directory);
  }();
  return path;
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && ok;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr)
    return false;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in))
    bytes.append(buffer, n);
  std::fclose(in);
  return true;
}

// Lines as a text-mode reader sees them: a carriage return before a line feed is dropped, a
// Ctrl-Z ends the text, and a last line without its line feed counts as a line.
std::size_t CountLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::size_t lines = 0;
  for (char c : bytes)
    lines += c == '\n' ? 1 : 0;
  return lines + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string source = Directory() + "/source";
  const std::string target = Directory() + "/target";
  const std::string temporary = target + ".cvnvf-tmp";
  std::string content = (data[0] & 1) != 0 ? "Norva Save Format v1.0T\n" : "";
  content.append(reinterpret_cast<const char*>(data + 1), size - 1);
  constexpr std::string_view kBefore = "the target before the rewrite\n";
  if (!WriteFile(source, content) || !WriteFile(target, kBefore))
    return 0;

  WString errorText;
  const bool converted =
      ConvertBetaText(platform::Directory::Working(), source.c_str(), target.c_str(), errorText);
  std::string written;
  if (!ReadFile(target, written))
    std::abort();
  if (access(temporary.c_str(), F_OK) == 0)
    std::abort();  // no temporary file outlives the rewrite
  if (!converted) {
    if (written != kBefore || errorText.IsBlank())
      std::abort();
    return 0;
  }
  if (written.rfind("Save Format v1.0\r\n", 0) != 0)
    std::abort();
  // Every line feed is written as a carriage return and a line feed, and nothing else is.
  std::size_t feeds = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] != '\n')
      continue;
    if (i == 0 || written[i - 1] != '\r')
      std::abort();
    ++feeds;
  }
  std::size_t lines = feeds + (!written.empty() && written.back() != '\n' ? 1 : 0);
  if (lines != CountLines(content))
    std::abort();
  return 0;
}
