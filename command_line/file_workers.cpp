#include "command_line/file_workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line/ordered_report.h"
#include "command_line/run_order.h"
#include "converter/line_jobs.h"

namespace qel {

namespace {

// What a file's run tells of its reading, handed on to the progress line;
// on the main thread, which draws the line, each read draws it when due.
class FileProgress final : public ReadProgress {
 public:
  FileProgress(ReadProgress& reading, TerminalProgress& progress, std::thread::id main_thread)
      : reading_(reading), progress_(progress), main_thread_(main_thread) {}
  void Measured(std::uint64_t size, bool stream) override { reading_.Measured(size, stream); }
  void Read(std::uint64_t bytes) override {
    reading_.Read(bytes);
    if (std::this_thread::get_id() == main_thread_) progress_.Draw();
  }

 private:
  ReadProgress& reading_;
  TerminalProgress& progress_;
  std::thread::id main_thread_;
};

class FilesRun {
 public:
  FilesRun(const std::vector<ListedFile>& list, const OutputChoice& choice, unsigned processors,
           Host& host, TerminalProgress& progress)
      : list_(list),
        choice_(choice),
        host_(host),
        progress_(progress),
        budget_(processors),
        workers_(std::min(
            {static_cast<std::size_t>(budget_.processors()), kMaxFilesInFlight, list.size()})),
        order_(list.size(), budget_.processors() >= 3),
        report_(progress.messages(), list.size(), host.broken_pipe_ends_quietly) {}
  FilesRun(const FilesRun&) = delete;
  FilesRun& operator=(const FilesRun&) = delete;
  // A run that the main thread leaves early (no memory for its messages)
  // ends: no file begins any more, and the workers finish theirs.
  ~FilesRun() {
    order_.EndRun();
    order_.MainGone();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  RunEnding Run();

 private:
  // The worker's loop: takes the next file and converts it, until the list
  // is done or the run ends.
  void Work();
  // Whether the next file may be taken: not after a break; and only with a
  // processor for it, which it holds while it runs.
  bool MayTakeNext();
  // Converts file `index` (or tells the failure the list found) and tells
  // the order that it is done.
  void Convert(std::size_t index);
  std::optional<FileResult> ConvertListed(std::size_t index);
  // Reports the files done, in list order; begins the progress of those
  // taken.
  void ReportDone();
  // Begins the progress of the files taken.
  void BeginTaken();
  // Reports the files done, in list order, up to the first not done.
  void ReportReady();
  // The worker threads started; fewer where the system refuses more.
  void StartWorkers();

  const std::vector<ListedFile>& list_;
  const OutputChoice& choice_;
  Host& host_;
  TerminalProgress& progress_;
  ProcessorBudget budget_;
  const std::size_t workers_;
  RunOrder order_;
  OrderedReport report_;
  std::size_t began_ = 0;  // files whose progress has begun
  std::vector<std::thread> threads_;
  std::atomic<bool> broken_{false};  // a break came between two files
  const std::thread::id main_thread_ = std::this_thread::get_id();
};

bool FilesRun::MayTakeNext() {
  // A break between two files: the next is never opened.
  if (host_.break_poll.Requested()) {
    broken_.store(true);
    order_.EndRun();
    return false;
  }
  // While files wait to be taken, a processor goes to the next of them;
  // after that, a ring that waits for a helper's processor has it first.
  while (!order_.Ended()) {
    if ((budget_.FilesWaiting() || !budget_.Wanted()) && budget_.TryTake()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

std::optional<FileResult> FilesRun::ConvertListed(std::size_t index) {
  const ListedFile& file = list_[index];
  FileTurn& turn = order_.TurnOf(index);
  if (file.kind != ListedFile::Kind::kFile) {
    if (turn.Begin(false) != FileTurn::Start::kBegun) return std::nullopt;
    const FileOutcome outcome = file.kind == ListedFile::Kind::kNotRegular
                                    ? FileOutcome::kCannotOpen
                                    : FileOutcome::kCannotReadFolder;
    return FileResult{outcome, file.name};
  }
  FileProgress reading(progress_.Reading(index, false), progress_, main_thread_);
  return ConvertFile(file.name, file.source ? &*file.source : nullptr, choice_, turn, host_,
                     reading, budget_);
}

void FilesRun::Convert(std::size_t index) {
  std::optional<FileResult> result;
  try {
    result = ConvertListed(index);
  } catch (const std::bad_alloc&) {
    // Nothing escapes a worker: what the file's run could not take, the
    // run reports.
    result = FileResult{FileOutcome::kNoMemory, list_[index].name};
  }
  if (result && EndsTheRun(result->outcome)) order_.EndRun();
  order_.Done(index, std::move(result));
}

void FilesRun::Work() {
  while (MayTakeNext()) {
    const std::optional<std::size_t> index = order_.Take();
    if (!index || *index + 1 == list_.size()) budget_.FilesWaiting(false);
    if (!index) {
      budget_.Give();
      return;
    }
    Convert(*index);
    budget_.Give();
  }
}

void FilesRun::StartWorkers() {
  try {
    threads_.reserve(workers_);
  } catch (const std::bad_alloc&) {
    return;  // one after the other
  }
  for (std::size_t i = 0; i < workers_; ++i) {
    try {
      // Only the main thread takes the break signals.
      const BreakSignalsHeldBack held_back;
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer files at once
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

void FilesRun::BeginTaken() {
  const std::size_t taken = order_.Taken();
  for (; began_ < taken; ++began_) progress_.Began(began_);
}

void FilesRun::ReportReady() {
  BeginTaken();
  while (report_.reported() < began_ && order_.IsDone(report_.reported())) {
    const std::size_t index = report_.reported();
    report_.Next(order_.ResultOf(index));
    progress_.Ended(index);
  }
}

void FilesRun::ReportDone() {
  BeginTaken();
  while (report_.reported() < began_) {
    const std::size_t index = report_.reported();
    // Before a step of a later file, the files done are reported, so that
    // the line shows the file the step runs.
    const bool done =
        order_.ServeUntilDone(index, std::chrono::milliseconds(0), [this] { ReportReady(); });
    if (report_.reported() != index) continue;  // reported before the step
    if (!done) break;
    report_.Next(order_.ResultOf(index));
    progress_.Ended(index);
  }
}

RunEnding FilesRun::Run() {
  if (workers_ > 1) {
    budget_.FilesWaiting(true);
    StartWorkers();
  }
  if (threads_.empty()) {
    // One after the other, here, each file's message once it is done.
    while (MayTakeNext()) {
      const std::optional<std::size_t> index = order_.Take();
      if (index) progress_.Began(*index), began_ = *index + 1;
      if (index) Convert(*index);
      budget_.Give();
      if (!index) break;
      ReportDone();
    }
    ReportDone();
    return report_.Finish(broken_.load());
  }
  // The workers poll the break between files, and each file's run before
  // each write: the main thread waits for the files in list order.
  while (report_.reported() < list_.size()) {
    ReportDone();
    if (report_.reported() == list_.size()) break;
    if (order_.Ended() && order_.AllTakenDone() && report_.reported() == order_.Taken()) break;
    static_cast<void>(order_.ServeUntilDone(report_.reported(),
                                            std::chrono::milliseconds(ProgressLine::kRedraw),
                                            [this] { ReportReady(); }));
    progress_.Draw();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  ReportDone();
  return report_.Finish(broken_.load());
}

}  // namespace

RunEnding ConvertFiles(const std::vector<ListedFile>& list, const OutputChoice& choice,
                       unsigned processors, Host& host, TerminalProgress& progress) {
  FilesRun run(list, choice, processors, host, progress);
  return run.Run();
}

}  // namespace qel
