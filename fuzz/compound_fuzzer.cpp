// Opens arbitrary bytes as a compound file. Opening must never crash, hang, leak or read out of
// bounds, and a refused file is left as it was. A file that opens is read (its root class ID and
// a fixed list of streams), one of its streams is grown across the 4096-byte mini-stream
// cut-off, and the file is committed; the result must open again and give every stream's bytes
// as written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/compound/CompoundFile.h"

namespace {

// The directory's name is kept in a plain array, which is still there when the exit handlers
// run (a static std::string would be destroyed before them).
char directory[] = "/tmp/cvnvf-compound-fuzz-XXXXXX";

const std::string& InputPath() {
  static const std::string path = [] {
    if (mkdtemp(directory) == nullptr)
      std::abort();
    std::atexit([] {
      std::remove((std::string(directory) + "/input.ole").c_str());
      rmdir(directory);
    });
    return std::string(directory) + "/input.ole";
  }();
  return path;
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
    return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr)
    std::abort();
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in))
    bytes.append(buffer, n);
  std::fclose(in);
  return bytes;
}

std::string ReadAll(platform::CompoundStream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  std::size_t count = 0;
  if (!stream.Seek(0) || !stream.Read(bytes.data(), bytes.size(), count) || count != bytes.size())
    std::abort();
  return bytes;
}

const char* const kNames[] = {"WOleObjectList",         "wOLEobjectLIST", "Contents", "\001CompObj",
                              "\005SummaryInformation", "Root Entry",     "a",        "b"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  if (!WriteFile(path, data, size))
    return 0;
  std::vector<std::string> contents(std::size(kNames));
  std::vector<bool> present(std::size(kNames), false);
  std::size_t grown = std::size(kNames);
  {
    platform::CompoundFile file;
    if (!file.Open(path.c_str())) {
      if (ReadFile(path) != std::string(reinterpret_cast<const char*>(data), size))
        std::abort();
      return 0;
    }
    (void)file.RootClassId();
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      platform::CompoundStream* stream = file.OpenStream(kNames[i]);
      if (stream == nullptr)
        continue;
      present[i] = true;
      contents[i] = ReadAll(*stream);
      if (grown == std::size(kNames))
        grown = i;
    }
    if (grown < std::size(kNames)) {
      platform::CompoundStream* stream = file.OpenStream(kNames[grown]);
      // Append enough to cross the cut-off from below, or to add a sector from above.
      const std::size_t extra = contents[grown].size() < 4096 ? 4100 - contents[grown].size() : 600;
      std::string tail(extra, '\0');
      for (std::size_t i = 0; i < extra; ++i)
        tail[i] = static_cast<char>(i * 7);
      if (!stream->Seek(contents[grown].size()) || !stream->Write(tail.data(), tail.size()))
        std::abort();
      contents[grown] += tail;
      // The same stream seen under another spelling of its name shares the new bytes.
      for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (present[i] && file.OpenStream(kNames[i]) == stream)
          contents[i] = contents[grown];
    }
    if (!file.Commit())
      std::abort();
  }
  platform::CompoundFile again;
  if (!again.Open(path.c_str()))
    std::abort();
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    platform::CompoundStream* stream = again.OpenStream(kNames[i]);
    if ((stream != nullptr) != present[i] || (stream != nullptr && ReadAll(*stream) != contents[i]))
      std::abort();
  }
  return 0;
}
