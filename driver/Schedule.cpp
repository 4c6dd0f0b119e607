#include "driver/Schedule.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/WString.h"

unsigned WorkerCount(unsigned jobs, std::size_t groupCount) {
  if (jobs == 0 || groupCount == 0)
    return 1;
  return groupCount < jobs ? static_cast<unsigned>(groupCount) : jobs;
}

namespace {

// The files of each group in index order, the groups numbered as groupOf numbers them.
std::vector<std::vector<std::size_t>> FilesByGroup(const std::vector<std::size_t>& groupOf) {
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t file = 0; file < groupOf.size(); ++file) {
    if (groupOf[file] >= groups.size())
      groups.resize(groupOf[file] + 1);
    groups[groupOf[file]].push_back(file);
  }
  return groups;
}

// The reports that are done and not yet delivered, shared by the workers and the caller. Only
// those are kept: the caller takes each as soon as the files before it are delivered, so the
// board holds about the files in flight, whatever the number of files listed.
class ReportBoard {
 public:
  void Finish(std::size_t file, FileReport report) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      reports_.emplace(file, std::move(report));
    }
    changed_.notify_one();
  }

  // Waits until the file is done and hands over its report.
  FileReport Take(std::size_t file) {
    std::unique_lock<std::mutex> guard(lock_);
    std::map<std::size_t, FileReport>::iterator done;
    changed_.wait(guard, [&] {
      done = reports_.find(file);
      return done != reports_.end();
    });
    FileReport report = std::move(done->second);
    reports_.erase(done);
    return report;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::size_t, FileReport> reports_;  // by file
};

}  // namespace

void RunFileGroups(const std::vector<std::size_t>& groupOf, unsigned workers,
                   const std::function<void(const NextGroup&, const FinishFile&)>& work,
                   const std::function<void(std::size_t, FileReport&)>& deliver) {
  const std::vector<std::vector<std::size_t>> groups = FilesByGroup(groupOf);
  std::vector<std::size_t> order(groups.size());
  for (std::size_t g = 0; g < order.size(); ++g)
    order[g] = g;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return groups[a].size() > groups[b].size();
  });

  ReportBoard board;
  std::atomic<std::size_t> nextGroup{0};
  const NextGroup next = [&] {
    const std::size_t taken = nextGroup++;
    return taken < order.size() ? groups[order[taken]] : std::vector<std::size_t>();
  };
  const FinishFile finish = [&](std::size_t file, FileReport report) {
    board.Finish(file, std::move(report));
  };
  auto worker = [&] {
    struct PoolRelease {
      ~PoolRelease() { ReleaseThreadStringPool(); }
    } release;
    work(next, finish);
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {  // no more threads to be had: those started do the work
      break;
    }
  }
  if (threads.empty())
    worker();
  for (std::size_t file = 0; file < groupOf.size(); ++file) {
    FileReport report = board.Take(file);
    deliver(file, report);
  }
  for (std::thread& thread : threads)
    thread.join();
}
