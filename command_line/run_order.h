// The order of a run's files: each file's turn, taken in list order, the
// outputs the files have made, which files are done and how each ended.
// Files run side by side on the workers, each its whole run; only the short
// turn is taken one file after the other. Where a step must be where a
// break reaches its calls, the worker hands that step to the thread that
// made the order (the main thread) and waits for it.
//
// Words: a file is *taken* by a worker, *in its turn* while it judges its
// source against the earlier files' outputs and makes its own, *done* once
// its result is in. The *main thread* writes the messages and runs the
// steps handed to it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "converter/file_outcome.h"
#include "converter/file_turn.h"
#include "platform/wake_word.h"

namespace qel {

class RunOrder {
 public:
  // The order of `files` files, made on the main thread. `spare`: whether
  // the run has processors beside its files', so that a thread may wait
  // awake for a turn.
  RunOrder(std::size_t files, bool spare);
  RunOrder(const RunOrder&) = delete;
  RunOrder& operator=(const RunOrder&) = delete;

  // The turn of file `index`.
  FileTurn& TurnOf(std::size_t index) { return turns_[index]; }

  // Takes the next file of the list, while the run has not ended; none
  // when every file is taken.
  std::optional<std::size_t> Take();
  // The files taken so far.
  std::size_t Taken() const;
  // File `index` is done so (nothing: it was not begun); its turn ends if
  // it has not.
  void Done(std::size_t index, std::optional<FileResult> result);
  // No file begins its turn any more (a break, or an outcome that ends the
  // run); those in flight go on to their end.
  void EndRun();
  bool Ended() const;
  // The main thread runs no more steps: a step handed over is run where it
  // was handed.
  void MainGone();

  // On the main thread: waits, at most `limit`, until file `index` is done
  // or a step handed to the main thread is due, and runs that step, after
  // `before_step`. Whether file `index` is done.
  bool ServeUntilDone(std::size_t index, std::chrono::milliseconds limit,
                      const std::function<void()>& before_step);
  // Whether file `index` is done.
  bool IsDone(std::size_t index) const { return FileDone(index); }
  // How file `index` ended, once it is done (nothing: not begun).
  std::optional<FileResult> ResultOf(std::size_t index) const;
  // Whether every file taken is done.
  bool AllTakenDone() const;

 private:
  class Turn final : public FileTurn {
   public:
    bool LookEarly() override { return order->LookEarly(); }
    Start Begin(bool holding) override { return order->Begin(index, holding); }
    void LetGo() override { order->LetGo(); }
    void MakeRoom() override { order->MakeRoom(index); }
    Moment Now() const override { return order->Now(); }
    bool WaitForWriterOf(const FileIdentity& identity, Moment since) override {
      return order->WaitForWriterOf(index, identity, since);
    }
    bool ChangedSince(Moment since) const override { return order->ChangedSince(index, since); }
    void WaitForEarlierFiles() override { order->WaitForEarlierFiles(index); }
    const WrittenOutputs& Written() const override { return order->written_; }
    std::uint64_t RoomNeededBefore(std::uint64_t volume) const override {
      return order->RoomNeededBefore(index, volume);
    }
    bool& OutputsAreNew() override { return order->outputs_are_new_; }
    std::optional<std::uint64_t>& RoomLeft(std::uint64_t volume) override {
      return order->RoomLeft(volume);
    }
    std::atomic<std::uint64_t>& Made(const WrittenOutput& output) override {
      return order->Made(index, output);
    }
    FileResult WhereABreakReaches(const std::function<FileResult()>& step) override {
      return order->WhereABreakReaches(index, step);
    }
    void End() override { order->EndTurn(index); }
    RunOrder* order = nullptr;
    std::size_t index = 0;
  };

  // An output a file made: who made it.
  struct MadeBy {
    std::size_t maker;
  };
  // A step handed to the main thread, and its result.
  struct MainStep {
    std::size_t index;
    const std::function<FileResult()>* step;
    std::optional<FileResult> result;
  };
  struct FileState {
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> done_at{0};  // the moment it was done
    std::optional<FileResult> result;       // set before `done`
    // The room its output's text still needs, told by the file's run.
    std::atomic<std::uint64_t> room_needed{0};
    // Where its worker sleeps until its turn (SleepForTurn), and whether
    // it does.
#if defined(QEL2TXT_WAKE_WORDS)
    std::atomic<unsigned> turn_wakes{0};
#else
    std::condition_variable turn_came;
#endif
    std::atomic<bool> turn_sleeping{false};
  };

  bool LookEarly();
  template <typename Woken>
  void SleepForTurn(FileState& file, Woken woken);
  FileTurn::Start Begin(std::size_t index, bool holding);
  void LetGo();
  void MakeRoom(std::size_t index);
  FileTurn::Moment Now() const;
  void EndTurn(std::size_t index);
  bool WaitForWriterOf(std::size_t index, const FileIdentity& identity, FileTurn::Moment since);
  bool ChangedSince(std::size_t index, FileTurn::Moment since) const;
  void WaitForEarlierFiles(std::size_t index);
  std::uint64_t RoomNeededBefore(std::size_t index, std::uint64_t volume) const;
  std::optional<std::uint64_t>& RoomLeft(std::uint64_t volume);
  std::atomic<std::uint64_t>& Made(std::size_t index, const WrittenOutput& output);
  FileResult WhereABreakReaches(std::size_t index, const std::function<FileResult()>& step);
  // A condition that threads wait for, and how many of them sleep on it:
  // a change wakes only where one sleeps.
  struct Waiters {
    std::condition_variable sleeping;
    std::atomic<unsigned> count{0};
  };
  // Waits on `waiters` until `ready()`, which reads only atomics; awake for
  // a while first where the run has a spare processor (a turn is most often
  // a few microseconds away).
  template <typename Ready>
  void Wait(Waiters& waiters, Ready ready);
  // What `waiters` wait for has changed.
  void Notify(Waiters& waiters);
  // The worker of file `index`, if it waits for its turn, looks again.
  void WakeForTurn(std::size_t index);
  // The turn has come to `turn`: its file, and the one after it, which is
  // now next in line, look again.
  void TurnCame(std::size_t turn);
  // Every worker waiting for a turn looks again.
  void WakeAllForTurns();
  bool FileDone(std::size_t index) const { return files_[index].done.load(); }
  bool EarlierDone(std::size_t index) const { return first_not_done_.load() >= index; }
  // With the lock held: whether the step handed to the main thread is due.
  bool StepDue() const {
    return main_step_ && !main_step_->result && EarlierDone(main_step_->index);
  }

  const std::thread::id main_thread_;
  const bool spare_;
  const std::size_t count_;
  std::unique_ptr<Turn[]> turns_;
  std::unique_ptr<FileState[]> files_;
  // Read without the lock; changed with it held (but `taken_`).
  std::atomic<std::size_t> taken_{0};
  std::atomic<std::size_t> turn_{0};            // the file whose turn may begin, or has
  std::atomic<std::size_t> first_not_done_{0};  // every file before it is done
  std::atomic<std::uint64_t> moment_{0};        // counts the files done
  std::atomic<bool> ended_{false};
  // Files that hold what they looked at before their turn; none may, once
  // a file ran short.
  std::atomic<unsigned> holding_{0};
  std::atomic<bool> short_{false};
  mutable std::mutex mutex_;
  Waiters turn_waiters_;  // for a turn to begin
  Waiters done_waiters_;  // for a file to be done, or a step handed over to be run
  Waiters main_waiters_;  // the main thread, for the file it reports next or a step to run
  // The outputs made, in the order of their turns, and who made each: only
  // the file in its turn reaches them.
  WrittenOutputs written_;
  std::vector<MadeBy> makers_;
  // The outputs made, by a key of their identity: a source is looked up
  // among them once a file, not against each.
  static std::uint64_t IdentityKey(const FileIdentity& identity) {
    return identity.index * 0x9E3779B97F4A7C15ULL ^ identity.volume;
  }
  std::unordered_multimap<std::uint64_t, std::size_t> makers_of_;
  // The room left on each file system the outputs are made on.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> room_left_;
  bool outputs_are_new_ = false;
  std::optional<MainStep> main_step_;  // with the lock held
  bool main_gone_ = false;             // with the lock held
};

}  // namespace qel
