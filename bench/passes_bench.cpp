// Speed of the tree passes at growing sizes: the passes that take items and code blocks out of a
// block (no pass removes one entry at a time from a long list), and the v1.2 step's passes over
// a whole form; the time per item must stay flat as the count grows. Figures are recorded in
// the README.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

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

std::unique_ptr<SaveItem> IntItem(const char* tag, int value) {
  auto item = std::make_unique<SaveItem>(tag);
  item->SetInt(value);
  return item;
}

// A v1.2 form of n objects as a loaded form holds them: design items, a component data block
// (a promoted property in every third), one or two events whose handlers exist for every other
// object (an "Initialize" event in every eighth), an old tag in every tenth; and the handlers'
// code blocks of twelve lines each, one naming "MainForm".
std::unique_ptr<SaveBlock> ObjectForm(int n) {
  auto root = std::make_unique<SaveBlock>("Form");
  const char* events[] = {"Click", "Resize", "MouseMove", "Initialize"};
  std::vector<std::string> handlers;
  for (int i = 0; i < n; ++i) {
    const std::string name = "Button" + std::to_string(i);
    auto object = std::make_unique<SaveBlock>("Object");
    object->SetString(WString(i % 16 == 0 ? "WDialog" : "WPushButton"));
    object->AppendItem(TextItem("DesignName", name));
    object->AppendItem(IntItem("TabIndex", i));
    object->AppendItem(IntItem("HelpContextID", i * 7));
    object->AppendItem(TextItem("Visible", "TRUE"));
    if (i % 10 == 0)
      object->AppendItem(IntItem("DDXOnValue", 1));
    auto data = std::make_unique<SaveBlock>("ComponentData");
    data->AppendItem(TextItem("Caption", "Press " + name));
    data->AppendItem(IntItem("Disabled", 0));
    data->AppendItem(IntItem("FontSize", 10));
    if (i % 3 == 0)
      data->AppendItem(IntItem("Cancel", 1));
    object->AppendItem(std::move(data));
    for (int e = 0; e < 1 + i % 2; ++e) {
      const char* event = events[(i % 8 == 0) ? 3 : (i + e) % 3];
      const std::string handler = "Form_" + name + "_" + event;
      auto block = std::make_unique<SaveBlock>("Event");
      block->SetString(WString(event));
      block->AppendItem(TextItem("FunctionName", handler));
      block->AppendItem(TextItem("Parameter", "WEventData"));
      object->AppendItem(std::move(block));
      if (i % 2 == 0)
        handlers.push_back(handler);
    }
    root->AppendItem(std::move(object));
  }
  for (const std::string& handler : handlers) {
    auto code = std::make_unique<SaveCode>();
    code->SetName(std::make_unique<WString>(handler.c_str()));
    auto lines = std::make_unique<WStringList>();
    lines->Append(
        WString(("WBool Form::" + handler + "( WObject * source, WEventData * event )").c_str()));
    for (int l = 0; l < 10; ++l)
      lines->Append(
          WString(l == 5 ? "\tMainForm->Refresh();" : "\tcount += compute( value, 42 );"));
    lines->Append(WString("    return( FALSE );"));
    code->SetLines(std::move(lines));
    root->AppendCode(std::move(code));
  }
  return root;
}

// The three passes of the v1.2 step over a form of n objects: the time per object must stay
// flat as the form grows.
void BM_FormTreePasses(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<SaveBlock> root = ObjectForm(n);
    HeldOutput notes;  // the notes are kept, not printed
    state.ResumeTiming();
    ConvertFormTree(*root, true);
    state.PauseTiming();
    if (notes.Take().empty())
      state.SkipWithError("no notes");
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_FormTreePasses)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);

}  // namespace
