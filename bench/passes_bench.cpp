// Speed of the tree passes that take items and code blocks out of a block, at growing sizes:
// the time per item must stay flat as the count grows (no pass removes one entry at a time from
// a long list). Figures are recorded in the README.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/Messages.h"
#include "migrate/GeneratedCode.h"
#include "migrate/ObjectPasses.h"
#include "model/SaveTree.h"

namespace {

std::unique_ptr<SaveItem> TextItem(const char* tag, const std::string& text) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetString(WString(text.c_str()));
  return item;
}

// A version 1.0 form of n objects, each naming a generated function of its own in a
// "GencodeFunction" item, and 2n code blocks: the n named functions, interleaved with n handlers
// that stay.
std::unique_ptr<SaveBlock> GeneratedCodeForm(int n) {
  auto root = std::make_unique<SaveBlock>("Form");
  for (int i = 0; i < n; ++i) {
    auto object = std::make_unique<SaveBlock>("Object");
    object->AppendItem(TextItem("DesignName", "Button" + std::to_string(i)));
    object->AppendItem(TextItem("GencodeFunction", "Form::Setup" + std::to_string(i)));
    object->AppendItem(TextItem("Caption", "Press"));
    root->AppendItem(std::move(object));
  }
  for (int i = 0; i < n; ++i) {
    for (const std::string& name :
         {"Form::Setup" + std::to_string(i), "Form::Form_Button" + std::to_string(i) + "_Click"}) {
      auto code = std::make_unique<SaveCode>();
      code->SetName(std::make_unique<WString>(name.c_str()));
      code->SetLines(std::make_unique<WStringList>());
      root->AppendCode(std::move(code));
    }
  }
  return root;
}

void BM_FixGeneratedCode(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<SaveBlock> root = GeneratedCodeForm(n);
    state.ResumeTiming();
    FixGeneratedCode(*root, SaveVersion{1, 0});
    state.PauseTiming();
    if (root->CodeCount() != n)
      state.SkipWithError("wrong code count");
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_FixGeneratedCode)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// One component data block of 2n items, every other one a promoted property.
void BM_PromoteProperties(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    SaveBlock object("Object");
    SaveBlock componentData("ComponentData");
    for (int i = 0; i < n; ++i) {
      componentData.AppendItem(TextItem("Caption", "Press"));
      componentData.AppendItem(TextItem("DataSource", "Orders"));
    }
    HeldOutput notes;  // the notes are kept, not printed
    state.ResumeTiming();
    PromoteProperties(object, componentData);
    state.PauseTiming();
    if (object.ItemCount() != n)
      state.SkipWithError("wrong promoted count");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * n);
}
BENCHMARK(BM_PromoteProperties)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
