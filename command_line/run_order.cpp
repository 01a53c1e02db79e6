#include "command_line/run_order.h"

#include <utility>

#include "converter/awake_wait.h"

namespace qel {

RunOrder::RunOrder(std::size_t files, bool spare)
    : main_thread_(std::this_thread::get_id()),
      spare_(spare),
      turns_(std::make_unique<Turn[]>(files)),
      files_(files) {
  for (std::size_t i = 0; i < files; ++i) {
    turns_[i].order = this;
    turns_[i].index = i;
  }
  // Every file makes at most one output: the lists never grow in a turn.
  written_.reserve(files);
  makers_.reserve(files);
}

template <typename Ready>
void RunOrder::Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
  if (ready()) return;
  if (spare_) {
    const std::uint64_t seen = changes_.load();
    lock.unlock();
    WaitAwake([this, seen] { return changes_.load() != seen; });
    lock.lock();
  }
  changed_.wait(lock, ready);
}

void RunOrder::Changed() {
  changes_.fetch_add(1);
  changed_.notify_all();
}

std::optional<std::size_t> RunOrder::Take() {
  const std::lock_guard lock(mutex_);
  if (ended_ || taken_ == files_.size()) return std::nullopt;
  return taken_++;
}

std::size_t RunOrder::Taken() const {
  const std::lock_guard lock(mutex_);
  return taken_;
}

bool RunOrder::Begin(std::size_t index) {
  std::unique_lock lock(mutex_);
  Wait(lock, [this, index] { return ended_ || turn_ == index; });
  return !ended_;
}

FileTurn::Moment RunOrder::Now() const {
  const std::lock_guard lock(mutex_);
  return moment_;
}

void RunOrder::EndTurn(std::size_t index) {
  const std::lock_guard lock(mutex_);
  if (turn_ != index) return;  // ended already, or never begun in a run that ended
  turn_ = index + 1;
  Changed();
}

bool RunOrder::WaitForWriterOf(std::size_t index, const FileIdentity& identity,
                               FileTurn::Moment since) {
  if (!identity.known) return false;
  std::unique_lock lock(mutex_);
  for (std::size_t i = 0; i < written_.size(); ++i) {
    const std::size_t maker = makers_[i].maker;
    if (maker >= index || !(written_[i].identity == identity)) continue;
    const FileState& file = files_[maker];
    if (file.done && file.done_at <= since) continue;
    Wait(lock, [this, maker] { return files_[maker].done; });
    return true;
  }
  return false;
}

bool RunOrder::ChangedSince(std::size_t index, FileTurn::Moment since) const {
  const std::lock_guard lock(mutex_);
  for (const Made_& made : makers_) {
    const FileState& file = files_[made.maker];
    if (made.maker < index && (!file.done || file.done_at > since)) return true;
  }
  return false;
}

void RunOrder::WaitForEarlierFiles(std::size_t index) {
  std::unique_lock lock(mutex_);
  Wait(lock, [this, index] { return EarlierDone(index); });
}

std::uint64_t RunOrder::RoomNeededBefore(std::size_t index) const {
  const std::lock_guard lock(mutex_);
  std::uint64_t room = 0;
  for (const Made_& made : makers_) {
    if (made.maker < index && !files_[made.maker].done) room += made.room_needed->load();
  }
  return room;
}

void RunOrder::Made(std::size_t index, const WrittenOutput& output,
                    const std::atomic<std::uint64_t>& room_needed) {
  const std::lock_guard lock(mutex_);
  written_.push_back(output);
  makers_.push_back(Made_{index, &room_needed});
}

FileResult RunOrder::WhereABreakReaches(std::size_t index,
                                        const std::function<FileResult()>& step) {
  std::unique_lock lock(mutex_);
  if (std::this_thread::get_id() == main_thread_) {
    // The main thread runs it itself, once the files before it are done.
    Wait(lock, [this, index] { return EarlierDone(index); });
    lock.unlock();
    return step();
  }
  // One step at a time: the main thread runs the earliest file's first.
  changed_.wait(lock, [this] { return !main_step_.has_value(); });
  main_step_.emplace(MainStep{index, &step, std::nullopt});
  Changed();
  changed_.wait(lock, [this, index] {
    return main_step_ && main_step_->index == index && main_step_->result.has_value();
  });
  FileResult result = std::move(*main_step_->result);
  main_step_.reset();
  Changed();
  return result;
}

void RunOrder::Done(std::size_t index, std::optional<FileResult> result) {
  const std::lock_guard lock(mutex_);
  if (turn_ == index) turn_ = index + 1;
  FileState& file = files_[index];
  file.result = std::move(result);
  file.done = true;
  file.done_at = ++moment_;
  while (first_not_done_ < files_.size() && files_[first_not_done_].done) ++first_not_done_;
  Changed();
}

void RunOrder::EndRun() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  Changed();
}

bool RunOrder::Ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

bool RunOrder::ServeUntilDone(std::size_t index, std::chrono::milliseconds limit,
                              const std::function<void()>& before_step) {
  std::unique_lock lock(mutex_);
  const auto due = [this, index] {
    return files_[index].done ||
           (main_step_ && !main_step_->result && EarlierDone(main_step_->index));
  };
  changed_.wait_for(lock, limit, due);
  if (main_step_ && !main_step_->result && EarlierDone(main_step_->index)) {
    const std::function<FileResult()>& step = *main_step_->step;
    lock.unlock();
    before_step();
    FileResult result = step();
    lock.lock();
    main_step_->result = std::move(result);
    Changed();
  }
  return files_[index].done;
}

std::optional<FileResult> RunOrder::ResultOf(std::size_t index) const {
  const std::lock_guard lock(mutex_);
  return files_[index].result;
}

bool RunOrder::AllTakenDone() const {
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < taken_; ++i) {
    if (!files_[i].done) return false;
  }
  return true;
}

}  // namespace qel
