#include "writer/ParallelLayout.h"

#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/Messages.h"
#include "writer/SaveWriter.h"

namespace {

// What an entry directly inside the root weighs, about in proportion to the bytes it is laid
// out to: an item line or a code line counts one, a block the lines inside it and its own two.
std::size_t WeightOf(const SaveItem& item) {
  if (const SaveBlock* block = item.AsBlock()) {
    std::size_t weight = 2;
    for (int i = 0; i < block->ItemCount(); ++i)
      weight += WeightOf(*block->ItemAt(i));
    return weight;
  }
  const WStringList* lines = item.GetLines();
  return lines != nullptr ? 3 + static_cast<std::size_t>(lines->Count()) : 1;
}

std::size_t WeightOf(const SaveCode& code) {
  const WStringList* lines = code.GetLines();
  return 4 + (lines != nullptr ? static_cast<std::size_t>(lines->Count()) : 0);
}

// The cuts between parts: parts + 1 entry indexes from 0 to the number of entries, each part
// about as heavy as the others (a part may be empty where one entry outweighs a share).
std::vector<int> CutsOf(const SaveBlock& root, unsigned parts) {
  const int items = root.ItemCount();
  const int entries = items + root.CodeCount();
  std::vector<std::size_t> weights(static_cast<std::size_t>(entries));
  std::size_t total = 0;
  for (int i = 0; i < entries; ++i) {
    weights[static_cast<std::size_t>(i)] =
        i < items ? WeightOf(*root.ItemAt(i)) : WeightOf(*root.CodeAt(i - items));
    total += weights[static_cast<std::size_t>(i)];
  }
  std::vector<int> cuts{0};
  std::size_t reached = 0;
  int next = 0;
  for (unsigned part = 1; part < parts; ++part) {
    const std::size_t share = total / parts * part + total % parts * part / parts;
    while (next < entries && reached + weights[static_cast<std::size_t>(next)] / 2 < share)
      reached += weights[static_cast<std::size_t>(next++)];
    cuts.push_back(next);
  }
  cuts.push_back(entries);
  return cuts;
}

// One part laid out on a thread of its own into a piece of memory of its own. The thread frees
// the piece itself, once the writer has taken its bytes: its memory goes back where it came
// from, and nothing of the thread's outlives it.
class PartOnThread {
 public:
  PartOnThread(const SaveBlock& root, int from, int to)
      : root_(root),
        from_(from),
        to_(to),
        laidOut_(laidOutPromise_.get_future()),
        taken_(takenPromise_.get_future()) {}
  PartOnThread(const PartOnThread&) = delete;
  PartOnThread& operator=(const PartOnThread&) = delete;
  ~PartOnThread() {
    if (thread_.joinable()) {
      if (!released_)
        takenPromise_.set_value();
      thread_.join();
    }
  }

  // False when no thread can be had.
  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Waits for the part, then prints what its layout printed and writes its bytes to writer, and
  // lets the thread free them. What the layout threw is thrown here.
  void Append(SaveMemoryWriter& writer) {
    laidOut_.wait();
    if (failure_ != nullptr)
      std::rethrow_exception(failure_);
    if (!printed_.empty())
      PrintText(printed_.c_str());
    const std::string_view bytes = piece_->Bytes();
    if (!bytes.empty())
      writer.WriteStored(bytes.data(), bytes.size());
    released_ = true;
    takenPromise_.set_value();
  }

 private:
  void Run() {
    try {
      HeldOutput held;
      piece_ = std::make_unique<SaveMemoryWriter>(1);
      WriteBlockBodyPart(root_, from_, to_, *piece_);
      printed_ = held.Take();
    } catch (...) {
      failure_ = std::current_exception();
    }
    laidOutPromise_.set_value();
    taken_.wait();
    piece_.reset();
    printed_.clear();
    printed_.shrink_to_fit();
  }

  const SaveBlock& root_;
  const int from_;
  const int to_;
  // Written by the thread before laidOut_ is set, read by the writer's thread after.
  std::unique_ptr<SaveMemoryWriter> piece_;
  std::string printed_;
  std::exception_ptr failure_;
  std::promise<void> laidOutPromise_;
  std::promise<void> takenPromise_;
  std::future<void> laidOut_;
  std::future<void> taken_;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace

void WriteRootBlockOnThreads(const SaveBlock& root, SaveMemoryWriter& writer, unsigned threads) {
  const int entries = root.ItemCount() + root.CodeCount();
  if (threads <= 1 || entries < 2) {
    WriteRootBlock(root, writer);
    return;
  }
  const unsigned parts = threads < static_cast<unsigned>(entries) ? threads : entries;
  const std::vector<int> cuts = CutsOf(root, parts);
  // The root's own line is the one WriteRootBlock writes.
  const WString* value = root.GetString();
  writer.BeginBlock(root.GetTag().CStr(), value != nullptr ? value->CStr() : nullptr);
  std::vector<std::unique_ptr<PartOnThread>> others;
  for (unsigned part = 1; part < parts; ++part) {
    auto other = std::make_unique<PartOnThread>(root, cuts[part], cuts[part + 1]);
    if (!other->Start())
      break;
    others.push_back(std::move(other));
  }
  WriteBlockBodyPart(root, cuts[0], cuts[1], writer);
  for (const std::unique_ptr<PartOnThread>& other : others)
    other->Append(writer);
  // The parts that found no thread of their own.
  WriteBlockBodyPart(root, cuts[others.size() + 1], cuts[parts], writer);
  writer.EndBlock();
}
