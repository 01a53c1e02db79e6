#include "command_line/run_order.h"

#include <utility>

#include "converter/awake_wait.h"

namespace qel {

RunOrder::RunOrder(std::size_t files, bool spare)
    : main_thread_(std::this_thread::get_id()),
      spare_(spare),
      count_(files),
      turns_(std::make_unique<Turn[]>(files)),
      files_(std::make_unique<FileState[]>(files)) {
  for (std::size_t i = 0; i < files; ++i) {
    turns_[i].order = this;
    turns_[i].index = i;
  }
  // Every file makes at most one output: the lists never grow in a turn.
  written_.reserve(files);
  makers_.reserve(files);
  room_left_.reserve(4);
  makers_of_.reserve(files);
}

template <typename Ready>
void RunOrder::Wait(Waiters& waiters, Ready ready) {
  if (ready()) return;
  if (spare_ && WaitAwake(ready)) return;
  std::unique_lock lock(mutex_);
  ++waiters.count;
  while (!ready()) waiters.sleeping.wait(lock);
  --waiters.count;
}

void RunOrder::Notify(Waiters& waiters) {
  // A thread that counted itself holds the lock until it sleeps: taking it
  // here makes sure it sleeps before it is woken.
  if (waiters.count.load() == 0) return;
  { const std::lock_guard lock(mutex_); }
  waiters.sleeping.notify_all();
}

std::optional<std::size_t> RunOrder::Take() {
  if (ended_.load()) return std::nullopt;
  const std::size_t index = taken_.fetch_add(1);
  if (index >= count_) return std::nullopt;
  return index;
}

std::size_t RunOrder::Taken() const { return std::min(taken_.load(), count_); }

bool RunOrder::LookEarly() {
  ++holding_;
  if (!short_.load()) return true;
  --holding_;
  Notify(done_waiters_);
  return false;
}

// A worker sleeps for its turn on a word of its file's own where the host
// has such words (WakeOnWord): one system call to sleep and one to wake.
// Elsewhere it sleeps on a condition variable of its file's own. (Not on
// the library's atomic wait: where it has no futex it can miss a wake that
// comes as the thread goes to sleep, and where it has one it yields a few
// times first.)
template <typename Woken>
void RunOrder::SleepForTurn(FileState& file, Woken woken) {
#if defined(QEL2TXT_WAKE_WORDS)
  const unsigned seen = file.turn_wakes.load();
  file.turn_sleeping.store(true);
  if (!woken()) SleepOnWord(file.turn_wakes, seen);
  file.turn_sleeping.store(false);
#else
  std::unique_lock lock(mutex_);
  file.turn_sleeping.store(true);
  while (!woken()) file.turn_came.wait(lock);
  file.turn_sleeping.store(false);
#endif
}

void RunOrder::WakeForTurn(std::size_t index) {
  if (index >= count_) return;
  FileState& file = files_[index];
  // The turn (or the end) is stored before this look: a worker that set
  // its flag after it sees the turn itself. One that set it before has a
  // wake that changes its word, or holds the lock until it sleeps, so that
  // it is asleep when it is woken.
#if defined(QEL2TXT_WAKE_WORDS)
  file.turn_wakes.fetch_add(1);
  if (file.turn_sleeping.load()) WakeOnWord(file.turn_wakes);
#else
  if (!file.turn_sleeping.load()) return;
  { const std::lock_guard lock(mutex_); }
  file.turn_came.notify_one();
#endif
}

void RunOrder::TurnCame(std::size_t turn) {
  WakeForTurn(turn);
  WakeForTurn(turn + 1);
}

void RunOrder::WakeAllForTurns() {
  for (std::size_t index = turn_.load(); index < count_; ++index) WakeForTurn(index);
}

FileTurn::Start RunOrder::Begin(std::size_t index, bool holding) {
  const auto ready = [this, index, holding] {
    return ended_.load() || turn_.load() == index || (holding && short_.load());
  };
  // Only the file next in line spins for its turn, which takes
  // microseconds; the others sleep until they are next, each where only its
  // own wake reaches it, so that a turn wakes one or two threads and no
  // more.
  FileState& file = files_[index];
  const auto next_in_line = [this, index] { return spare_ && turn_.load() + 1 >= index; };
  while (!ready()) {
    if (next_in_line() && SpinAwake(ready)) break;
    SleepForTurn(file, [&] { return ready() || next_in_line(); });
  }
  FileTurn::Start start = FileTurn::Start::kBegun;
  if (ended_.load()) {
    start = FileTurn::Start::kEnded;
  } else if (turn_.load() != index) {
    start = FileTurn::Start::kLetGo;
  }
  if (holding && start != FileTurn::Start::kLetGo) LetGo();
  return start;
}

void RunOrder::LetGo() {
  --holding_;
  Notify(done_waiters_);
}

void RunOrder::MakeRoom(std::size_t index) {
  WaitForEarlierFiles(index);
  short_.store(true);
  WakeAllForTurns();
  Wait(done_waiters_, [this] { return holding_.load() == 0; });
}

FileTurn::Moment RunOrder::Now() const { return moment_.load(); }

void RunOrder::EndTurn(std::size_t index) {
  std::size_t expected = index;
  // Not the turn any more: ended already, or never begun in a run that ended.
  if (!turn_.compare_exchange_strong(expected, index + 1)) return;
  TurnCame(index + 1);
}

bool RunOrder::WaitForWriterOf(std::size_t index, const FileIdentity& identity,
                               FileTurn::Moment since) {
  if (!identity.known) return false;
  const auto [first, last] = makers_of_.equal_range(IdentityKey(identity));
  for (auto found = first; found != last; ++found) {
    const std::size_t i = found->second;
    const std::size_t maker = makers_[i].maker;
    if (maker >= index || !(written_[i].identity == identity)) continue;
    if (FileDone(maker) && files_[maker].done_at.load() <= since) continue;
    Wait(done_waiters_, [this, maker] { return FileDone(maker); });
    return true;
  }
  return false;
}

bool RunOrder::ChangedSince(std::size_t index, FileTurn::Moment since) const {
  for (const MadeBy& made : makers_) {
    if (made.maker >= index) continue;
    if (!FileDone(made.maker) || files_[made.maker].done_at.load() > since) return true;
  }
  return false;
}

void RunOrder::WaitForEarlierFiles(std::size_t index) {
  Wait(done_waiters_, [this, index] { return EarlierDone(index); });
}

std::uint64_t RunOrder::RoomNeededBefore(std::size_t index, std::uint64_t volume) const {
  std::uint64_t room = 0;
  for (std::size_t i = 0; i < makers_.size(); ++i) {
    const std::size_t maker = makers_[i].maker;
    if (maker < index && written_[i].identity.volume == volume && !FileDone(maker)) {
      room += files_[maker].room_needed.load();
    }
  }
  return room;
}

std::optional<std::uint64_t>& RunOrder::RoomLeft(std::uint64_t volume) {
  for (auto& [known, left] : room_left_) {
    if (known == volume) return left;
  }
  return room_left_.emplace_back(volume, std::nullopt).second;
}

std::atomic<std::uint64_t>& RunOrder::Made(std::size_t index, const WrittenOutput& output) {
  written_.push_back(output);
  makers_.push_back(MadeBy{index});
  if (output.identity.known) makers_of_.emplace(IdentityKey(output.identity), written_.size() - 1);
  return files_[index].room_needed;
}

FileResult RunOrder::WhereABreakReaches(std::size_t index,
                                        const std::function<FileResult()>& step) {
  if (std::this_thread::get_id() == main_thread_) {
    // The main thread runs it itself, once the files before it are done.
    WaitForEarlierFiles(index);
    return step();
  }
  // Only the file in its turn hands a step over, one at a time.
  {
    const std::lock_guard lock(mutex_);
    if (!main_gone_) main_step_.emplace(MainStep{index, &step, std::nullopt});
  }
  if (!main_step_) {
    WaitForEarlierFiles(index);
    return step();
  }
  Notify(main_waiters_);
  std::unique_lock lock(mutex_);
  ++done_waiters_.count;
  done_waiters_.sleeping.wait(lock,
                              [this] { return main_step_->result.has_value() || main_gone_; });
  --done_waiters_.count;
  if (!main_step_->result) {
    main_step_.reset();
    lock.unlock();
    WaitForEarlierFiles(index);
    return step();
  }
  FileResult result = std::move(*main_step_->result);
  main_step_.reset();
  return result;
}

void RunOrder::Done(std::size_t index, std::optional<FileResult> result) {
  bool step_waits = false;
  {
    const std::lock_guard lock(mutex_);
    step_waits = main_step_.has_value();
    FileState& file = files_[index];
    file.result = std::move(result);
    file.done_at.store(moment_.fetch_add(1) + 1);
    file.done.store(true);
    std::size_t first = first_not_done_.load();
    while (first < count_ && files_[first].done.load()) ++first;
    first_not_done_.store(first);
  }
  std::size_t turn = index;
  if (turn_.compare_exchange_strong(turn, index + 1)) TurnCame(index + 1);
  Notify(done_waiters_);
  // The main thread looks at the files done when it draws the line; it is
  // woken for the last file, at the run's end, or for a step it is due to
  // run, not for every file.
  if (first_not_done_.load() == count_ || ended_.load() || step_waits) Notify(main_waiters_);
}

void RunOrder::EndRun() {
  ended_.store(true);
  WakeAllForTurns();
  Notify(main_waiters_);
}

bool RunOrder::Ended() const { return ended_.load(); }

void RunOrder::MainGone() {
  {
    const std::lock_guard lock(mutex_);
    main_gone_ = true;
  }
  Notify(done_waiters_);
}

bool RunOrder::ServeUntilDone(std::size_t index, std::chrono::milliseconds limit,
                              const std::function<void()>& before_step) {
  std::unique_lock lock(mutex_);
  ++main_waiters_.count;
  main_waiters_.sleeping.wait_for(lock, limit,
                                  [this, index] { return FileDone(index) || StepDue(); });
  --main_waiters_.count;
  if (StepDue()) {
    const std::function<FileResult()>& step = *main_step_->step;
    lock.unlock();
    before_step();
    FileResult result = step();
    lock.lock();
    main_step_->result = std::move(result);
    lock.unlock();
    Notify(done_waiters_);
    lock.lock();
  }
  return FileDone(index);
}

std::optional<FileResult> RunOrder::ResultOf(std::size_t index) const {
  const std::lock_guard lock(mutex_);
  return files_[index].result;
}

bool RunOrder::AllTakenDone() const {
  const std::size_t taken = Taken();
  for (std::size_t i = 0; i < taken; ++i) {
    if (!FileDone(i)) return false;
  }
  return true;
}

}  // namespace qel
