// A file's place in the list of files a run converts. Files run side by
// side, but each takes a short turn in list order, in which it does what
// the files before it may change: it judges its source and its text against
// the outputs that the earlier files make and write, and makes its own
// output. Outside its turn a file touches only its own source and output.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "converter/file_outcome.h"
#include "platform/file_system.h"

namespace qel {

// The outputs that the files of a run have made, each with its path: none
// of them is opened for writing again while its path still leads to it.
using WrittenOutputs = std::vector<WrittenOutput>;

class FileTurn {
 public:
  virtual ~FileTurn() = default;

  // Whether the file may look at its source before its turn, holding what
  // it opens until then: not once a file has run short of memory or
  // handles (MakeRoom).
  virtual bool LookEarly() = 0;

  // How a wait for the turn ended.
  enum class Start {
    kBegun,  // the turn is this file's
    kEnded,  // the run has ended meanwhile: the file is not begun
    kLetGo,  // a file in its turn runs short: let go of what was looked at
             // early (then LetGo), and wait again
  };
  // Waits until every file before this one has taken its turn: this file's
  // turn begins. `holding`: the file holds what it looked at early.
  virtual Start Begin(bool holding) = 0;
  // The file has closed and freed what it looked at early, after kLetGo.
  virtual void LetGo() = 0;

  // In the turn, for a file that ran short of memory or file handles:
  // waits until every file before it is done and every file after it has
  // let go of what it looked at early; from then on no file looks early.
  virtual void MakeRoom() = 0;

  // A moment of the run, taken before a file looks at its source outside
  // its turn: what the earlier files did after it is what the file may
  // have seen half done.
  using Moment = std::uint64_t;
  virtual Moment Now() const = 0;

  // In the turn. Whether a file before this one that made the disk file
  // `identity` its output was not yet done at `since`; if so, waits until
  // it is, so that the file is read or judged as the earlier one left it.
  virtual bool WaitForWriterOf(const FileIdentity& identity, Moment since) = 0;
  // In the turn. Whether a file before this one that made an output was
  // not yet done at `since`: a source that could not be had then may be
  // one.
  virtual bool ChangedSince(Moment since) const = 0;
  // In the turn. Waits until every file before this one is done.
  virtual void WaitForEarlierFiles() = 0;

  // In the turn. The outputs the files before this one have made: refused.
  virtual const WrittenOutputs& Written() const = 0;
  // In the turn. Whether the last output made was a new file: the next is
  // tried as new first (set by the file that makes one).
  virtual bool& OutputsAreNew() = 0;

  // In the turn. The disk room that the files before this one still need
  // on the file system `volume` for their texts, beyond what they have
  // written or set aside.
  virtual std::uint64_t RoomNeededBefore(std::uint64_t volume) const = 0;
  // In the turn. The free room of the file system `volume` as the run last
  // read it, less the room of every text made there since: the file in its
  // turn reads and sets it (none: not read yet, or unknown).
  virtual std::optional<std::uint64_t>& RoomLeft(std::uint64_t volume) = 0;
  // In the turn. This file made the disk file `output`. Returns where the
  // file tells, from any thread, the room its text still needs: kept by
  // the run, read until the file is done.
  virtual std::atomic<std::uint64_t>& Made(const WrittenOutput& output) = 0;

  // Runs `step` on the thread that takes the break signals, once every
  // file before this one is done, and returns its result: a step whose
  // calls may wait without end (a stream source, an output that is no disk
  // file) must be where a break reaches them.
  virtual FileResult WhereABreakReaches(const std::function<FileResult()>& step) = 0;

  // Ends the turn: the next file's may begin. Ending it twice is ending it.
  virtual void End() = 0;
};

}  // namespace qel
