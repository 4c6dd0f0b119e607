#include "driver/Schedule.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "foundation/WorkPool.h"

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

// Reports waiting for an earlier file beyond which groups are handed out in list order: a few
// hundred KB of report lines.
constexpr std::size_t kHeldReports = 1024;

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

  // The reports done and not yet taken.
  std::size_t Held() {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_.size();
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
  // Groups are handed out biggest first while few reports wait for an earlier file. A report
  // waits from its file's end until every file listed before it is done, so handing out groups
  // out of list order keeps reports back: once kHeldReports of them wait, the group listed first
  // of those not handed out goes next, and the reports that wait for it can be printed soon.
  std::mutex handing;
  std::vector<bool> handedOut(groups.size(), false);
  std::size_t bySize = 0;  // the next group to look at in order
  std::size_t byList = 0;  // the next group to look at in list order
  const NextGroup next = [&] {
    const bool inListOrder = board.Held() >= kHeldReports;
    const std::lock_guard<std::mutex> guard(handing);
    std::size_t& cursor = inListOrder ? byList : bySize;
    while (cursor < groups.size()) {
      const std::size_t group = inListOrder ? cursor : order[cursor];
      ++cursor;
      if (!handedOut[group]) {
        handedOut[group] = true;
        return groups[group];
      }
    }
    return std::vector<std::size_t>();
  };
  const FinishFile finish = [&](std::size_t file, FileReport report) {
    board.Finish(file, std::move(report));
  };
  // The workers are tasks of the run's pool; where none can be had (no pool, or no thread free),
  // this thread converts every file first and then delivers.
  WorkPool::Tasks started;
  if (WorkPool* pool = WorkPool::Current())
    started = pool->Start(workers, [&] { work(next, finish); });
  if (started.Count() == 0)
    work(next, finish);
  for (std::size_t file = 0; file < groupOf.size(); ++file) {
    FileReport report = board.Take(file);
    deliver(file, report);
  }
  started.Wait();
}
