// Speed of the converter's hot paths on a large generated form: the lexer alone and the parser
// with it (both over the body in memory), loading a file (reading, lexer, parser, tree),
// writing (canonical layout through the file writer), and a whole run of the converter over a
// project tree of many files. Figures are recorded in the README.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/Run.h"
#include "foundation/WorkPool.h"
#include "platform/Processors.h"
#include "reader/DataLoad.h"
#include "reader/LoadNVFile.h"
#include "writer/ParallelLayout.h"
#include "writer/SaveMemoryWriter.h"
#include "writer/SaveNVFile.h"

namespace {

// The forms are read and converted as a run with one job to each processor reads and converts
// them: the run's thread and the pool's.
const WorkPool gRunPool(platform::ProcessorsOnline() - 1);

// A v1.2 form with `objects` Object blocks (each with component data, an event and a rect) and
// one handler code block of ten lines for each object.
std::string GeneratedForm(int objects) {
  std::string text = "Save Format v1.2\r\n@begin Form \"BigForm\"\r\n DesignRect 0,0,640,480;\r\n";
  for (int i = 0; i < objects; ++i) {
    const std::string n = std::to_string(i);
    text += " @begin Object \"WPushButton\"\r\n  DesignName \"Button" + n +
            "\";\r\n  DesignRect 10,20,300,400;\r\n  TabIndex " + n +
            ";\r\n  @begin ComponentData\r\n   Caption \"Press \\\"me\\\" " + n +
            "\";\r\n   Disabled 0;\r\n  @end;\r\n  @begin Event \"Click\"\r\n   FunctionName "
            "\"BigForm_Button" +
            n + "_Click\";\r\n  @end;\r\n @end;\r\n";
  }
  for (int i = 0; i < objects; ++i) {
    const std::string n = std::to_string(i);
    text += "@begin-code Code \"BigForm::BigForm_Button" + n + "_Click\"\r\n\r\n";
    text += "WBool BigForm::BigForm_Button" + n +
            "_Click( WObject * source, WEventData * event )\r\n{\r\n";
    for (int line = 0; line < 6; ++line)
      text += "    total += compute( source, " + n + " );\r\n";
    text += "    return FALSE;\r\n}\r\n\r\n@end-code;\r\n";
  }
  text += "@end;\r\n";
  return text;
}

struct Scratch {
  std::string dir;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cvnvf-bench.XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string path = dir + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// A lexer over a body in memory, as the file loader hands its body over.
class MemoryLexer : public LoadLexer {
 public:
  explicit MemoryLexer(const std::string& body) {
    SetInput(body.data(), body.data() + body.size());
  }
};

std::string BodyOf(const std::string& form) {
  return form.substr(form.find('\n') + 1);
}

void BM_Lex(benchmark::State& state) {
  const std::string body = BodyOf(GeneratedForm(static_cast<int>(state.range(0))));
  std::int64_t tokens = 0;
  for (auto _ : state) {
    MemoryLexer lexer(body);
    YYSTYPE value;
    while (lexer.NextToken(value) != TOK_END_OF_INPUT)
      ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.SetItemsProcessed(tokens);
}
BENCHMARK(BM_Lex)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  const std::string body = BodyOf(GeneratedForm(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    MemoryLexer lexer(body);
    DataLoad data;
    data.SetLexer(&lexer);
    if (Parse(data) != 0 || data.ErrorCount() != 0)
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(data.Root());
    state.PauseTiming();  // the tree's deletion is not the parser's
    data.Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_Parse)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadForm(benchmark::State& state) {
  Scratch scratch;
  const std::string bytes = GeneratedForm(static_cast<int>(state.range(0)));
  const std::string path = scratch.Write("big.wxf", bytes);
  for (auto _ : state) {
    LoadNVFile loader;
    DataLoad data;
    if (!loader.Open(path.c_str()))
      state.SkipWithError("open failed");
    data.SetLexer(&loader);
    if (Parse(data) != 0 || data.ErrorCount() != 0)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(data.Root());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadForm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A generated form of state.range(0) objects, written to a scratch folder and loaded, for the
// writer benchmarks.
struct LoadedForm {
  explicit LoadedForm(benchmark::State& state)
      : bytes(GeneratedForm(static_cast<int>(state.range(0)))) {
    const std::string path = scratch.Write("big.wxf", bytes);
    loader.Open(path.c_str());
    data.SetLexer(&loader);
    if (Parse(data) != 0 || data.ErrorCount() != 0)
      state.SkipWithError("load failed");
  }

  Scratch scratch;
  std::string bytes;
  LoadNVFile loader;
  DataLoad data;
};

void BM_WriteForm(benchmark::State& state) {
  LoadedForm form(state);
  const Scratch& scratch = form.scratch;
  const std::string& bytes = form.bytes;
  const DataLoad& data = form.data;
  const SaveBlock& root = *data.Root();
  const std::string out = scratch.dir + "/out.wxf";
  for (auto _ : state) {
    SaveNVFile writer;
    writer.Open(out.c_str());
    writer.BeginBlock(root.GetTag().CStr(),
                      root.GetString() != nullptr ? root.GetString()->CStr() : nullptr);
    WriteBlockBody(root, writer);
    writer.EndBlock();
    if (!writer.Close())
      state.SkipWithError("close failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WriteForm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same tree laid out in memory, as the v1.2 step converts a file before it touches the disk.
void BM_WriteMemory(benchmark::State& state) {
  LoadedForm form(state);
  const std::string& bytes = form.bytes;
  const DataLoad& data = form.data;
  for (auto _ : state) {
    SaveMemoryWriter writer;
    writer.Reserve(bytes.size() + bytes.size() / 4 + 4096);
    WriteRootBlock(*data.Root(), writer);
    benchmark::DoNotOptimize(writer.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WriteMemory)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same on state.range(1) threads, as the v1.2 step lays out a large tree.
void BM_WriteMemoryOnThreads(benchmark::State& state) {
  LoadedForm form(state);
  const std::string& bytes = form.bytes;
  const DataLoad& data = form.data;
  const auto threads = static_cast<unsigned>(state.range(1));
  const WorkPool pool(threads - 1);  // the threads beside this one, for the layout alone
  for (auto _ : state) {
    SaveMemoryWriter writer;
    writer.Reserve(bytes.size() + bytes.size() / 4 + 4096);
    WriteRootBlockOnThreads(*data.Root(), writer, threads);
    benchmark::DoNotOptimize(writer.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WriteMemoryOnThreads)
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({100000, 4})
    ->Args({100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole run over a project of `files` forms of 20 objects each, spread over 10 directories.
void BM_RunProject(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const std::string form = GeneratedForm(20);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Scratch scratch;
    for (int i = 0; i < files; ++i) {
      scratch.Write("d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".wxf", form);
    }
    bytes += static_cast<std::int64_t>(form.size()) * files;
    std::string dir = scratch.dir;
    char program[] = "cvnvf";
    char* argv[] = {program, dir.data(), nullptr};
    std::FILE* saved = stderr;
    std::FILE* quiet = std::fopen("/dev/null", "w");
    stderr = quiet;
    state.ResumeTiming();
    const int status = RunConverter(2, argv);
    state.PauseTiming();
    stderr = saved;
    std::fclose(quiet);
    if (status != 0)
      state.SkipWithError("run failed");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files);
}
BENCHMARK(BM_RunProject)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
