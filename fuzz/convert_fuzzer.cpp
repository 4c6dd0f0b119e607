// Runs the whole converter over a project of one file holding arbitrary bytes. The first byte
// chooses the file's first line (a beta header, a v1.1, v1.2 or v1.3 header, or none) and its
// extension; the rest is the file's body. Every step, pass and backup runs as a user's run
// would, and must never crash, hang, leak or read out of bounds. Afterwards the file's content
// must stand under its own name or under a backup name.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/Run.h"

namespace {

// A plain array: it is still there when the exit handler runs.
char projectDirectory[] = "/tmp/cvnvf-convert-fuzz-XXXXXX";

void EmptyProject() {
  DIR* dir = opendir(projectDirectory);
  if (dir == nullptr)
    return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      std::remove((std::string(projectDirectory) + "/" + name).c_str());
  }
  closedir(dir);
}

const char* Project() {
  static const bool made = [] {
    if (mkdtemp(projectDirectory) == nullptr)
      std::abort();
    std::atexit([] {
      EmptyProject();
      rmdir(projectDirectory);
    });
    return true;
  }();
  (void)made;
  return projectDirectory;
}

constexpr const char* kHeaders[] = {"Norva Save Format v1.0T\n", "Save Format v1.1\n",
                                    "Save Format v1.2\n", "Save Format v1.3\n", ""};

std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in))
      bytes.append(buffer, n);
    std::fclose(in);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  EmptyProject();
  const std::string directory = Project();
  const bool beta = data[0] % 5 == 0;
  const std::string file = directory + (beta ? "/form.nvf" : "/form.wxf");
  std::string content = kHeaders[data[0] % 5];
  content.append(reinterpret_cast<const char*>(data + 1), size - 1);
  if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
  } else {
    return 0;
  }

  std::string argument = directory;
  char program[] = "cvnvf";
  char* argv[] = {program, argument.data(), nullptr};
  const int status = RunConverter(2, argv);
  if (status != 0 && status != 127)
    std::abort();

  // The content from before the run stands under the file's name or under a backup name.
  std::string backups[] = {file, file, file};
  backups[1][backups[1].size() - 3] = '$';
  backups[2][backups[2].size() - 3] = '#';
  bool kept = false;
  for (const std::string& name : backups)
    kept = kept || ReadFile(name) == content;
  const bool converted = ReadFile(file).rfind("Save Format v1.3\r\n", 0) == 0;
  if (!kept && !converted)
    std::abort();
  return 0;
}
