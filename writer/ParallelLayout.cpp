#include "writer/ParallelLayout.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Messages.h"
#include "foundation/PartsOnThreads.h"
#include "writer/SaveWriter.h"

namespace {

// What an entry directly inside the root weighs, roughly in proportion to the bytes it is laid
// out to: a line counts one, a block the entries directly inside it twice over (those are often
// blocks themselves: the tree is not walked further, which would cost about as much as a share
// of the layout). The threads take the parts as they come free, so a part heavier than its
// estimate only delays the one that lays it out.
std::size_t WeightOf(const SaveItem& item) {
  if (const SaveBlock* block = item.AsBlock())
    return 2 + 2 * static_cast<std::size_t>(block->ItemCount());
  const WStringList* lines = item.GetLines();
  return lines != nullptr ? 3 + static_cast<std::size_t>(lines->Count()) : 1;
}

std::size_t WeightOf(const SaveCode& code) {
  const WStringList* lines = code.GetLines();
  return 4 + (lines != nullptr ? static_cast<std::size_t>(lines->Count()) : 0);
}

// The cuts between parts: parts + 1 entry indexes from 0 to the number of entries, each part
// about as heavy as the others (a part may be empty where one entry outweighs a share). The
// entries are weighed on up to threads threads: each weighing reads an entry the layout has not
// touched yet, and one thread alone took a third as long as the layout itself.
std::vector<int> CutsOf(const SaveBlock& root, unsigned parts, unsigned threads) {
  const int items = root.ItemCount();
  const int entries = items + root.CodeCount();
  std::vector<std::size_t> weights(static_cast<std::size_t>(entries));
  constexpr std::size_t kWeighedTogether = 16384;
  const std::size_t shares = (weights.size() + kWeighedTogether - 1) / kWeighedTogether;
  RunPartsOnThreads(shares, threads, [&](std::size_t share) {
    const std::size_t from = share * kWeighedTogether;
    const std::size_t to = std::min(weights.size(), from + kWeighedTogether);
    for (std::size_t i = from; i < to; ++i) {
      const int entry = static_cast<int>(i);
      weights[i] =
          entry < items ? WeightOf(*root.ItemAt(entry)) : WeightOf(*root.CodeAt(entry - items));
    }
  });
  std::size_t total = 0;
  for (const std::size_t weight : weights)
    total += weight;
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

// Parts laid out by the threads of the run's pool that help, each into a piece of memory of its
// own, while the writer's thread takes the pieces in order. The threads take the parts in order,
// never more than a few ahead of the writer, so that the pieces waiting hold only a small share
// of the text. A part that no thread has taken yet when the writer comes to it the writer's
// thread lays out itself, in the writer; so it does every part when no thread helps.
class LayoutParts {
 public:
  LayoutParts(const SaveBlock& root, std::vector<int> cuts, unsigned ahead)
      : root_(root), cuts_(std::move(cuts)), parts_(cuts_.size() - 1), ahead_(ahead) {}
  LayoutParts(const LayoutParts&) = delete;
  LayoutParts& operator=(const LayoutParts&) = delete;

  // Writes every part to writer in order, and prints what its layout printed; the first part is
  // laid out here while the threads begin with the next ones. A laid-out part gets its place at
  // the writer's end here, and the next free thread copies it there; the room is never moved
  // (grown) while a copy is under way. What a thread's layout threw is thrown here.
  void WriteAll(SaveMemoryWriter& writer) {
    // However it ends, the helpers are let go.
    struct StopOnExit {
      LayoutParts& parts;
      ~StopOnExit() { parts.Stop(); }
    } stop{*this};
    WriteBlockBodyPart(root_, cuts_[0], cuts_[1], writer);
    for (std::size_t part = 1; part < parts_.size(); ++part) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (next_ == part) {
        ++next_;
        written_ = part + 1;
        WaitForCopies(lock);
        lock.unlock();
        changed_.notify_all();
        WriteBlockBodyPart(root_, cuts_[part], cuts_[part + 1], writer);
        continue;
      }
      changed_.wait(lock, [&] { return parts_[part].done; });
      Part& laidOut = parts_[part];
      if (laidOut.failure != nullptr)
        std::rethrow_exception(laidOut.failure);
      if (!laidOut.printed.empty())
        PrintText(laidOut.printed.c_str());
      const std::size_t size = laidOut.piece->Bytes().size();
      if (!writer.HasRoomFor(size))
        WaitForCopies(lock);
      copies_.push_back({std::move(laidOut.piece), writer.Extend(size)});
      parts_[part] = Part();
      written_ = part + 1;
      lock.unlock();
      changed_.notify_all();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    WaitForCopies(lock);
  }

  // Lays out parts and makes copies until the writer has every part and every copy is made, or
  // until it stops.
  void Help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A thread is needed while a part is to be taken or a copy may still be handed out.
      changed_.wait(lock, [&] {
        return stopped_ || !copies_.empty() || written_ >= parts_.size() ||
               (next_ < parts_.size() && next_ < written_ + ahead_);
      });
      if (stopped_)
        return;
      if (!copies_.empty()) {
        Copy copy = std::move(copies_.back());
        copies_.pop_back();
        MakeCopy(std::move(copy), lock);
        lock.unlock();
        changed_.notify_all();
        lock.lock();
        continue;
      }
      if (written_ >= parts_.size())
        return;
      const std::size_t part = next_++;
      Part laidOut;
      if (!spare_.empty()) {
        laidOut.piece = std::move(spare_.back());
        spare_.pop_back();
      }
      lock.unlock();
      try {
        HeldOutput held;
        if (laidOut.piece == nullptr)
          laidOut.piece = std::make_unique<SaveMemoryWriter>(1);
        WriteBlockBodyPart(root_, cuts_[part], cuts_[part + 1], *laidOut.piece);
        laidOut.printed = held.Take();
      } catch (...) {
        laidOut.failure = std::current_exception();
      }
      laidOut.done = true;
      lock.lock();
      parts_[part] = std::move(laidOut);
      lock.unlock();
      changed_.notify_all();
      lock.lock();
    }
  }

 private:
  // No part is taken and no copy made any more.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      next_ = parts_.size();
    }
    changed_.notify_all();
  }

  struct Part {
    std::unique_ptr<SaveMemoryWriter> piece;
    std::string printed;
    std::exception_ptr failure;
    bool done = false;
  };
  // A laid-out piece and its place in the writer.
  struct Copy {
    std::unique_ptr<SaveMemoryWriter> piece;
    char* target;
  };

  // Waits until every copy handed out has been made.
  void WaitForCopies(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return copies_.empty() && copying_ == 0; });
  }

  // Makes the copy, then keeps the emptied piece for a later part.
  void MakeCopy(Copy copy, std::unique_lock<std::mutex>& lock) {
    ++copying_;
    lock.unlock();
    const std::string_view bytes = copy.piece->Bytes();
    if (!bytes.empty())
      std::memcpy(copy.target, bytes.data(), bytes.size());
    copy.piece->Clear();
    lock.lock();
    --copying_;
    spare_.push_back(std::move(copy.piece));
  }

  const SaveBlock& root_;
  const std::vector<int> cuts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the parts laid out and not yet placed, the next part to take, the number
  // of parts placed, the copies not yet begun and the number under way.
  std::vector<Part> parts_;
  std::size_t next_ = 1;  // the first part is the writer's own
  std::size_t written_ = 1;
  std::vector<Copy> copies_;
  int copying_ = 0;
  bool stopped_ = false;
  const std::size_t ahead_;
  // Pieces written and emptied, for the next parts: their pages are already there.
  std::vector<std::unique_ptr<SaveMemoryWriter>> spare_;
};

}  // namespace

void WriteRootBlockOnThreads(const SaveBlock& root, SaveMemoryWriter& writer, unsigned threads) {
  const int entries = root.ItemCount() + root.CodeCount();
  if (threads <= 1 || entries < 2) {
    WriteRootBlock(root, writer);
    return;
  }
  // Many parts for each thread: the pieces waiting for the writer stay small.
  constexpr unsigned kPartsPerThread = 8;
  const unsigned most = threads * kPartsPerThread;
  const unsigned parts = most < static_cast<unsigned>(entries) ? most : entries;
  // The root's own line is the one WriteRootBlock writes.
  const WString* value = root.GetString();
  writer.BeginBlock(root.GetTag().CStr(), value != nullptr ? value->CStr() : nullptr);
  {
    LayoutParts laidOut(root, CutsOf(root, parts, threads), 2 * threads);
    // The writer's own loop is part 0, on this thread; each other part is a helper's.
    RunPartsOnThreads(threads, threads, [&](std::size_t part) {
      if (part == 0)
        laidOut.WriteAll(writer);
      else
        laidOut.Help();
    });
  }
  writer.EndBlock();
}
