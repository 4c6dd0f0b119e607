// What a run that was killed leaves behind, as the next run finds it: a beta file that its S
// step wrote but whose P step never ran, and a temporary file beside a save file.
#include <gtest/gtest.h>

#include <functional>

#include "e2e/E2eSupport.h"

namespace {

using e2e::Project;
using Lines = std::vector<std::string>;

std::string Beta(const std::string& name) {
  return WithCrLf(e2e::Fixture("beta/" + name));
}

// A version 1.0 file is resumed only beside a '$' backup that holds a beta file; any other one
// is an unknown version and left alone.
TEST(Leftover, AStoppedBetaChainResumesAtItsPStep) {
  const std::string sStep = Beta("form.s-step");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(const Project&)> backup;  // makes what stands at form.$vf
    std::string err;
    std::string result;  // form.nvf afterwards
  };
  const auto betaBackup = [](const Project& p) { p.Write("form.$vf", Beta("form.nvf")); };
  const std::string unknown = e2e::Native("Error: Unknown version ./form.nvf (Save Format v1.0)\n");
  const std::string resumed = e2e::Native(
      "P converted ./form.nvf (backup in ./form.#vf)\n"
      "v1.2 converted ./form.nvf (backup in ./form.#vf)\n");
  const Case cases[] = {
      {"beta backup", {}, betaBackup, resumed, Beta("form.final")},
      {"beta backup, S step off", {"-s"}, betaBackup, resumed, Beta("form.final")},
      {"no backup", {}, [](const Project&) {}, unknown, sStep},
      {"backup of another version",
       {},
       [](const Project& p) { p.Write("form.$vf", e2e::kV12Header); },
       unknown,
       sStep},
      {"directory at the backup name",
       {},
       [](const Project& p) { p.MakeDirectory("form.$vf"); },
       unknown,
       sStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project;
    project.Write("form.nvf", sStep);
    c.backup(project);
    const auto run = project.Run(c.arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(project.Read("form.nvf"), c.result);
  }
}

// A temporary file that a killed run left beside a save file is removed before the file is
// converted; a file of that pattern beside anything else is not the run's.
TEST(Leftover, ATemporaryFileBesideASaveFileIsRemoved) {
  Project project;
  const std::string form = WithCrLf(e2e::kV12Header + "@begin Form \"F\"\n@end;\n");
  project.Write("f.wxf", form);
  project.Write("f.wxf.cvnvf-tmp", "half a form");
  project.Write("sub/g.wxf", form);
  project.Write("sub/g.wxf.cvnvf-tmp", "");
  project.Write("notes.txt.cvnvf-tmp", "someone else's");
  const auto run = project.Run({});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(project.Files(),
            (Lines{"f.#xf", "f.wxf", "notes.txt.cvnvf-tmp", "sub/g.#xf", "sub/g.wxf"}));
  EXPECT_EQ(project.Read("f.#xf"), form);
}

}  // namespace
