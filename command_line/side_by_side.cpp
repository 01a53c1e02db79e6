#include "command_line/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace qel {

namespace {

// A file whose run goes on on a thread of its own.
struct Flight {
  Flight(std::size_t index, FileRun run, FileIdentity output)
      : index(index), run(std::move(run)), output(output) {}
  std::size_t index;
  FileRun run;
  FileIdentity output;  // the identity of its output file
  // Set by the thread that pumps it, with the run's lock held.
  bool done = false;
  FileResult result;
};

class SideBySide {
 public:
  SideBySide(const std::vector<ListedFile>& list, const OutputChoice& choice, unsigned processors,
             Host& host, TerminalProgress& progress)
      : list_(list),
        choice_(choice),
        host_(host),
        progress_(progress),
        budget_(processors),
        most_in_flight_(std::min<std::size_t>(processors, kMaxFilesInFlight)),
        results_(list.size()) {}
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;
  ~SideBySide() {
    while (!flights_.empty()) WaitForLanding();
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      stopping_.store(true);
    }
    work_.notify_all();
    for (std::thread& pumper : pumpers_) pumper.join();
  }

  RunEnding Run();

 private:
  // Whether the file `index` may begin now; takes its processor.
  bool MayBegin(std::size_t index);
  // Opens the file `index` and makes its output, then hands the rest to a
  // thread of its own or converts it here.
  void Begin(std::size_t index);
  void BeginFile(std::size_t index);
  // Converts the rest of `run` on a thread of its own.
  void Launch(std::size_t index, FileRun run);
  // A thread that pumps the flights handed to it, one after the other.
  void Pumper();
  // Waits awake, at most kAwakeWait, until `ready()` holds; whether it did.
  template <typename Ready>
  bool WaitAwake(Ready ready) const;

  // How long a thread that finds nothing to do stays awake before it
  // sleeps: the time of a few small files.
  static constexpr std::chrono::microseconds kAwakeWait{2000};
  // The file `index` has ended so; its processor is given back.
  void End(std::size_t index, FileResult result);
  // Ends the flights that are done.
  void Land();
  // Waits until a flight is done, or the progress line is due, then lands.
  void WaitForLanding();
  // Writes the messages of the files done, in list order, up to the first
  // not done; the first outcome that ends the run ends it.
  void Report();

  bool AnyFlightWrites(const FileIdentity& identity) const {
    return std::any_of(flights_.begin(), flights_.end(),
                       [&identity](const auto& flight) { return flight->output == identity; });
  }

  const std::vector<ListedFile>& list_;
  const OutputChoice& choice_;
  Host& host_;
  TerminalProgress& progress_;
  ProcessorBudget budget_;
  const std::size_t most_in_flight_;
  WrittenOutputs written_;
  std::list<std::unique_ptr<Flight>> flights_;
  // The threads that pump the flights, started as they are needed and kept
  // for the next; the flights waiting for one. With the lock held.
  std::vector<std::thread> pumpers_;
  std::deque<Flight*> waiting_;
  unsigned idle_pumpers_ = 0;  // pumpers between flights, awake or asleep
  unsigned sleeping_pumpers_ = 0;
  bool waiting_for_landing_ = false;  // this thread sleeps until a flight lands
  bool stop_ = false;
  // Changed with the lock held, read by a thread that waits awake without.
  std::atomic<std::size_t> queued_{0};      // waiting_.size()
  std::atomic<std::uint64_t> landings_{0};  // flights done
  std::atomic<bool> stopping_{false};       // stop_
  std::mutex mutex_;
  std::condition_variable work_;  // a flight to pump, or the end
  std::condition_variable landed_;
  std::vector<std::optional<FileResult>> results_;
  std::size_t reported_ = 0;
  std::size_t failed_ = 0;
  std::optional<RunEnding> ended_;  // the run ends so: no file begins any more
};

bool SideBySide::MayBegin(std::size_t index) {
  if (list_[index].kind != ListedFile::Kind::kFile) return true;
  if (!flights_.empty()) {
    // Text for standard output waits for every file in flight, and leaves
    // the next processor to a ring that wants a helper.
    const bool to_standard_output =
        choice_.standard_output || list_[index].name == kStandardInputArgument;
    if (to_standard_output || flights_.size() >= most_in_flight_ || budget_.Wanted()) {
      return false;
    }
  }
  return budget_.TryTake();
}

void SideBySide::Begin(std::size_t index) {
  progress_.Began(index);
  try {
    BeginFile(index);
  } catch (const std::bad_alloc&) {
    // No memory for one more file beside those in flight (a tight
    // address-space limit): it begins again once they are done, alone.
    if (flights_.empty()) throw;
    while (!flights_.empty()) WaitForLanding();
    BeginFile(index);
  }
}

void SideBySide::BeginFile(std::size_t index) {
  const ListedFile& file = list_[index];
  if (file.kind == ListedFile::Kind::kNotRegular) {
    results_[index] = FileResult{FileOutcome::kCannotOpen, file.name};
  } else if (file.kind == ListedFile::Kind::kUnreadableFolder) {
    results_[index] = FileResult{FileOutcome::kCannotReadFolder, file.name};
  }
  if (file.kind != ListedFile::Kind::kFile) {
    progress_.Ended(index);
    return;
  }
  std::variant<FileRun, FileResult> opened =
      FileRun::Open(file.name, choice_, host_, progress_.Reading(index, true));
  if (auto* failure = std::get_if<FileResult>(&opened)) return End(index, *failure);
  FileRun& run = std::get<FileRun>(opened);
  // A source that a file in flight writes is read once that file is done,
  // and an output that one writes is made once it is done, as one after the
  // other would find them.
  if (!flights_.empty()) {
    const FileIdentity source = run.SourceIdentity();
    while (source.known && AnyFlightWrites(source)) WaitForLanding();
    PathFacts output;
    if (!run.ToStandardOutput() && host_.files.Describe(run.OutputPath(choice_), output) == 0) {
      while (output.identity.known && AnyFlightWrites(output.identity)) WaitForLanding();
    }
  }
  // An old text is cut only where its new text fits beside the room the
  // files in flight still need.
  std::uint64_t room_in_flight = 0;
  for (const auto& flight : flights_) room_in_flight += flight->run.RoomNeeded();
  if (std::optional<FileResult> failure = run.MakeOutput(choice_, written_, room_in_flight)) {
    return End(index, *failure);
  }
  // Converted here, alone: a file that may wait without end (so that a
  // break reaches its waiting calls), text for standard output (whole and in
  // order), and the last file when no other is in flight.
  const bool alone = run.ToStandardOutput() || run.MayWait() || most_in_flight_ == 1 ||
                     (flights_.empty() && index + 1 == list_.size());
  if (!alone) return Launch(index, std::move(run));
  while (!flights_.empty()) WaitForLanding();
  End(index, run.Pump(budget_));
}

void SideBySide::Launch(std::size_t index, FileRun run) {
  progress_.Reading(index, false);  // a pumper reads it; this thread draws
  const FileIdentity output = run.OutputIdentity();
  auto flight = std::make_unique<Flight>(index, std::move(run), output);
  std::unique_lock lock(mutex_);
  if (idle_pumpers_ == 0) {
    lock.unlock();
    try {
      // Only the thread that started the others takes the break signals.
      const BreakSignalsHeldBack held_back;
      pumpers_.emplace_back([this] { Pumper(); });
    } catch (const std::system_error&) {
      if (pumpers_.empty()) {
        // No thread to be had: converted here.
        progress_.Reading(index, true);
        return End(index, flight->run.Pump(budget_));
      }
    }
    lock.lock();
  }
  waiting_.push_back(flight.get());
  queued_.fetch_add(1);
  const bool wake = sleeping_pumpers_ > 0;
  lock.unlock();
  if (wake) work_.notify_one();
  flights_.push_back(std::move(flight));
}

template <typename Ready>
bool SideBySide::WaitAwake(Ready ready) const {
  // Where the run has a processor beside those of its files: on fewer, a
  // thread that waits awake takes the processor from the work.
  if (budget_.processors() < 3) return ready();
  return WaitAwakeFor(kAwakeWait, ready);
}

void SideBySide::Pumper() {
  std::unique_lock lock(mutex_);
  ++idle_pumpers_;
  while (true) {
    // A flight is handed out at once, not after a sleeping thread's wake,
    // which on a virtual machine may first have to get its processor back.
    lock.unlock();
    WaitAwake([this] { return queued_.load() > 0 || stopping_.load(); });
    lock.lock();
    if (waiting_.empty() && !stop_) {
      ++sleeping_pumpers_;
      work_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      --sleeping_pumpers_;
    }
    if (waiting_.empty()) break;  // the run's end
    Flight& flight = *waiting_.front();
    waiting_.pop_front();
    queued_.fetch_sub(1);
    --idle_pumpers_;
    lock.unlock();
    FileResult result = flight.run.Pump(budget_);
    lock.lock();
    ++idle_pumpers_;
    flight.result = std::move(result);
    flight.done = true;
    landings_.fetch_add(1);
    if (waiting_for_landing_) landed_.notify_one();
  }
  --idle_pumpers_;
}

void SideBySide::End(std::size_t index, FileResult result) {
  results_[index] = std::move(result);
  progress_.Ended(index);
  budget_.Give();
}

void SideBySide::Land() {
  for (auto flight = flights_.begin(); flight != flights_.end();) {
    {
      const std::lock_guard lock(mutex_);
      if (!(*flight)->done) {
        ++flight;
        continue;
      }
    }
    End((*flight)->index, std::move((*flight)->result));
    flight = flights_.erase(flight);  // its ring ends: its helpers' processors come back
  }
}

void SideBySide::WaitForLanding() {
  const std::uint64_t seen = landings_.load();
  if (!WaitAwake([this, seen] { return landings_.load() != seen; })) {
    std::unique_lock lock(mutex_);
    waiting_for_landing_ = true;
    landed_.wait_for(lock, std::chrono::milliseconds(ProgressLine::kRedraw),
                     [this, seen] { return landings_.load() != seen; });
    waiting_for_landing_ = false;
  }
  Land();
  progress_.Draw();
}

void SideBySide::Report() {
  Console& messages = progress_.messages();
  for (; reported_ < results_.size() && results_[reported_].has_value(); ++reported_) {
    const FileResult& result = *results_[reported_];
    RunEnding ending = EndingOf(result.outcome);
    // A reader that went away is reported where the host does not end the
    // program for it, as any other failure of standard output.
    if (ending == RunEnding::kStandardOutputGone && !host_.broken_pipe_ends_quietly) {
      ending = RunEnding::kFailed;
    }
    const std::string message =
        ending == RunEnding::kStandardOutputGone ? std::string() : MessageOf(result);
    if (!message.empty()) messages.WriteLine(message);
    if (EndsTheRun(result.outcome)) {
      if (!ended_) ended_ = ending;
    } else if (ending == RunEnding::kFailed) {
      ++failed_;
    }
  }
}

RunEnding SideBySide::Run() {
  std::size_t next = 0;
  while (true) {
    Land();
    Report();
    if (!ended_ && next < list_.size()) {
      // A break between two files: the next is never opened.
      if (host_.break_poll.Requested()) {
        ended_ = RunEnding::kBreak;
      } else if (MayBegin(next)) {
        Begin(next++);
        continue;
      }
    }
    if (flights_.empty() && (ended_ || next == list_.size())) break;
    WaitForLanding();
  }
  // After a break the files that ended before it still tell how they
  // ended, in list order; those it broke off say nothing.
  for (; reported_ < results_.size(); ++reported_) {
    if (!results_[reported_]) continue;
    const std::string message = MessageOf(*results_[reported_]);
    if (!message.empty()) progress_.messages().WriteLine(message);
  }
  if (ended_) return *ended_;
  if (failed_ > 0 && list_.size() > 1) {
    progress_.messages().WriteLine(std::to_string(failed_) + " of " + std::to_string(list_.size()) +
                                   " files failed");
  }
  return failed_ > 0 ? RunEnding::kFailed : RunEnding::kAllConverted;
}

}  // namespace

RunEnding ConvertSideBySide(const std::vector<ListedFile>& list, const OutputChoice& choice,
                            unsigned processors, Host& host, TerminalProgress& progress) {
  SideBySide run(list, choice, processors, host, progress);
  return run.Run();
}

}  // namespace qel
