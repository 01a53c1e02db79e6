// The conversion run of one file, in the stages that convert_file.h tells:
// each returns a value that owns what it opened, or the one way it failed.
//
// The samples are read in jobs of 16384 (converter/line_jobs.h). The count of
// a file's samples is known from its size, so a file that delivers fewer is
// a read failure, while the 1 to 3 bytes behind the last whole sample are
// never read. A source with no size (a pipe, a terminal, a kernel file that
// reports 0 bytes) is a stream: its header is read and dropped, then its
// samples are read until it ends. Up to 4 jobs of a file (2 of a stream)
// are read ahead and formatted, by helper threads where the run may use
// more than one processor, while the run's thread writes the text of the
// jobs before them, each job one request of 196 pages, 6272 whole blocks of
// 128 bytes (the last shorter); a terminal gets every line as one request.
//
// Endings: a failed write stops the run and nothing more is written, so the
// output stays a prefix of the complete text. A read failure ends the
// reading; the lines of the samples before it are written, and a write that
// fails among them decides the outcome, as the earlier in the data. A break
// (polled before each write request, before each line for a terminal, and
// once more after a failed step, never at the end of a complete run) stops
// the run before its next request: the file holds whole 128-byte blocks.
// On standard output a failed write ends the whole run: a reader that went
// away, or any other failure. Every file the run opened is closed on every
// path, by the value that owns it; the standard handles are never closed.
#include "converter/convert_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "converter/file_names.h"
#include "converter/file_status.h"
#include "converter/line_jobs.h"
#include "converter/output_file.h"
#include "converter/output_reserve.h"
#include "lines/sample_lines.h"

namespace qel {

namespace {

// The header: HeaderRecords records of 4 bytes, never looked at.
constexpr std::uint64_t HeaderRecords = 116;
constexpr std::uint64_t kHeaderSize = HeaderRecords * 4;

// What a stage hands on, or the one way it failed.
template <typename Value>
using Staged = std::variant<Value, FileResult>;

// A failed step's outcome; a break that is pending makes it a break, since
// the break may have caused the failure.
FileResult Failed(FileOutcome outcome, std::string path, BreakPoll& break_poll) {
  if (break_poll.Requested()) return FileResult{FileOutcome::kBreak, {}};
  return FileResult{outcome, std::move(path)};
}

// The outcome of a file that could not be opened or made with `error`: a
// lack of memory or of file handles is told as such; `otherwise` for
// every other failure.
FileOutcome OutcomeOf(FileError error, FileOutcome otherwise) {
  if (error == kErrorNoMemory) return FileOutcome::kNoMemory;
  if (error == kErrorNoDescriptor) return FileOutcome::kNoHandle;
  return otherwise;
}

// Whether a file failed for a lack that files side by side may have
// caused: memory or file handles.
bool RanShort(const FileResult& result) {
  return result.outcome == FileOutcome::kNoMemory || result.outcome == FileOutcome::kNoHandle;
}

// An open file and the one who closes it: the run's own files are closed
// when their owner goes, the standard handles never.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(FileSystem& files, FileHandle handle, bool owned)
      : files_(owned ? &files : nullptr), handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), handle_(other.handle_) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      static_cast<void>(Close());
      files_ = std::exchange(other.files_, nullptr);
      handle_ = other.handle_;
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { static_cast<void>(Close()); }

  FileHandle get() const { return handle_; }
  // Closes a file the run opened, once; its failure (data that could not be
  // stored) is returned.
  FileError Close() {
    FileSystem* files = std::exchange(files_, nullptr);
    return files != nullptr ? files->Close(handle_) : 0;
  }

 private:
  FileSystem* files_ = nullptr;  // set while the run owns an open file
  FileHandle handle_;
};

// The open source, measured; a stream is read past its header.
struct Source {
  OwnedHandle file;
  FileHandle handle;
  std::string path;  // as its message names it
  bool from_standard_input = false;
  bool text_to_standard_output = false;  // TextToStandardOutput
  // The disk file it is, where the list learnt it (unknown: the file
  // services are asked where it counts).
  FileIdentity identity;
  // No size to go by: read to its end. Otherwise a file of `size` bytes.
  bool stream = false;
  std::uint64_t size = 0;

  std::uint64_t SampleCount() const { return stream ? 0 : (size - kHeaderSize) / kSampleSize; }
};

// Whether the open `source` is the file that standard output writes to.
bool IsStandardOutputsFile(FileSystem& files, FileHandle source) {
  FileIdentity source_identity;
  FileIdentity output_identity;
  return files.Identify(source, source_identity) == 0 &&
         files.Identify(files.StandardOutput(), output_identity) == 0 && source_identity.known &&
         source_identity == output_identity;
}

// Takes what the open source holds (`extent`, where `measured` is 0): a
// file's samples are read from behind its header (ReadAt), a stream's
// header is read and dropped. A file that reports less than a header is
// read as a stream too: the kernel's own files report 0 bytes and hold
// more, and a file that really is that small ends within the header all
// the same. Standard input is read as a stream whatever it is.
FileResult Measure(FileSystem& files, Source& source, FileError measured, const FileExtent& extent,
                   BreakPoll& break_poll) {
  FileStatus status;
  bool read_error = false;  // a stream failed while its header was read
  if (status.Record(measured) == 0) {
    source.size = extent.size;
    source.stream = extent.stream || source.size < kHeaderSize || source.from_standard_input;
    FileError error = 0;
    if (source.stream) {
      unsigned char header[kHeaderSize];
      std::size_t got = 0;
      error = files.Read(source.handle, header, kHeaderSize, got);
      if (error == 0 && got < kHeaderSize) error = kErrorShortRead;
      read_error = error != 0 && error != kErrorShortRead;
    }
    status.Record(error);
  }
  if (status.Poll() == 0) return {};
  // Otherwise a source that could not be measured, or one that ended within
  // the header: too small.
  return Failed(read_error ? FileOutcome::kCannotRead : FileOutcome::kTooSmall, source.path,
                break_poll);
}

// Opens the source and measures it. A source whose text goes to standard
// output and that is standard output's own file would be read while its
// text is appended to it, without end: refused, as `cat` refuses "input
// file is output file".
Staged<Source> OpenSource(std::string_view argument, const FileNameParts& parts,
                          bool to_standard_output, Host& host) {
  FileSystem& files = host.files;
  Source source;
  source.from_standard_input = argument == kStandardInputArgument;
  source.text_to_standard_output = to_standard_output;
  FileExtent extent;
  FileError measured = 0;
  if (source.from_standard_input) {
    source.path = std::string(argument);
    source.handle = files.StandardInput();
    measured = files.Size(source.handle, extent);
  } else {
    source.path = SourcePath(argument, parts);
    if (const FileError error = files.Open(source.path, source.handle, extent)) {
      return Failed(OutcomeOf(error, FileOutcome::kCannotOpen), source.path, host.break_poll);
    }
  }
  source.file = OwnedHandle(files, source.handle, !source.from_standard_input);
  if (to_standard_output && IsStandardOutputsFile(files, source.handle)) {
    return Failed(FileOutcome::kCannotWrite, source.path, host.break_poll);
  }
  FileResult result = Measure(files, source, measured, extent, host.break_poll);
  if (result.outcome != FileOutcome::kConverted) return result;
  return source;
}

// The samples of the open source, read job by job into the ring.
class SampleReader {
 public:
  SampleReader(FileSystem& files, const Source& source, ReadProgress& progress)
      : files_(files),
        source_(source),
        progress_(progress),
        remaining_(source.stream ? UINT64_MAX : source.SampleCount()),
        more_(remaining_ > 0) {
    progress_.Measured(source.stream ? 0 : source.size, source.stream);
  }

  // Reads the next job of samples into the ring's next slot, which must be
  // free: up to kJobLines of the samples a file still holds, or of a stream
  // to its end. A job of at least one line is handed out. Returns its lines.
  // The size told how many samples a file holds: a file that ends earlier
  // failed to deliver them. A stream ends where it ends.
  std::size_t ReadJob(LineJobs& jobs);

  // Whether more samples may come.
  bool more() const { return more_; }
  // Whether a read failed; the whole samples before it were handed out.
  bool failed() const { return failed_; }
  // The lines of the whole text, as far as they are known.
  std::uint64_t TotalLines() const { return source_.stream ? UINT64_MAX : source_.SampleCount(); }

 private:
  FileSystem& files_;
  const Source& source_;
  ReadProgress& progress_;
  std::uint64_t remaining_;  // samples still to read from a file
  std::uint64_t next_line_ = 0;
  std::uint64_t bytes_read_ = kHeaderSize;  // of the source, the header included
  bool more_;
  bool failed_ = false;
};

std::size_t SampleReader::ReadJob(LineJobs& jobs) {
  LineJob& job = *jobs.NextToRead();
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kJobLines)) * kSampleSize;
  std::size_t got = 0;
  FileStatus status;
  // A file is read from where its samples stand, with no call that
  // positions it; a stream as it comes.
  const FileError error =
      source_.stream ? files_.Read(source_.handle, job.samples, wanted, got)
                     : files_.ReadAt(source_.handle, bytes_read_, job.samples, wanted, got);
  if (status.Record(error) == 0 && got < wanted && !source_.stream) {
    status.Record(kErrorShortRead);
  }
  failed_ = status.Poll() != 0;
  bytes_read_ += got;
  progress_.Read(bytes_read_);
  // The whole samples that did arrive are converted, also before a failure.
  const std::size_t lines = std::min(got, wanted) / kSampleSize;
  if (!source_.stream) remaining_ -= lines;
  more_ = !failed_ && got == wanted && remaining_ > 0;
  if (lines == 0) return 0;
  job.first_counter = kCounterStep * next_line_;  // 64-bit: never wraps within reach
  job.lines = lines;
  next_line_ += lines;
  jobs.Submit();
  return lines;
}

// The output the text goes to, and all it holds: the open file with its
// lock (released as it closes), the disk room set aside for its text
// (given back where the text does not fill it).
struct Output {
  OwnedHandle file;  // once claimed (ClaimOutput)
  FileHandle handle;
  std::string path;  // as its message names it; empty for standard output
  bool standard_output = false;
  bool line_device = false;  // a terminal: each line one request
  bool disk = false;         // a disk file: its identity is known
  // Written where the disk room is tight: holds the turn until it is done.
  bool tight = false;
  FileIdentity identity;
  // The disk room of the text, set aside ahead of the writes.
  OutputReserve reserve;
  // The disk room the text still needs beyond what is written or set aside:
  // told to the run once the output is made (FileTurn::Made).
  std::atomic<std::uint64_t> room_not_told{0};
  std::atomic<std::uint64_t>* room_needed = &room_not_told;
  // A file made in the turn and not yet claimed: closed by its Output.
  FileSystem* unclaimed = nullptr;
  MadeOutput made;

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    reserve.GiveBack();
    if (unclaimed != nullptr) static_cast<void>(unclaimed->Close(made.file));
  }
};

// Sets aside the disk room of a disk output's text, which makes its writes
// cheaper for the file system (also for a text of one request: measured
// faster on one processor, the same on many, and no dearer to remove);
// after the turn, so that the files behind wait for no more than the
// output's making. Standard output takes none: it may be shared, or
// appended to.
void SetRoomAside(Output& output, const Source& source, FileSystem& files) {
  const std::uint64_t text_size = source.SampleCount() * kLineSize;
  if (source.stream || text_size == 0) return;
  output.reserve.Start(files, output.handle, text_size);
  output.room_needed->store(output.reserve.Uncovered());
}

// Room, in bytes, that the room rule leaves beyond a text and the texts
// before it: a few blocks, and as much again for every 1024 bytes of the
// text (the blocks a file system keeps to find a large file's blocks).
std::uint64_t RoomMargin(std::uint64_t text_size) { return (64 << 10) + text_size / 1024; }

// In the turn, for a disk output of a text of `text_size` bytes: whether
// the text may be written. An old text (a file that holds bytes) is cut
// only where the new text fits beside the room the files before it still
// need, as one after the other would find it once they are done: the free
// room, and the room the old text takes up that its cut gives back; a new
// text is written whatever the room, as one after the other writes it, but
// where the room is tight only once the files before it are done. The free
// room is read once for a file system and counted down text by text while
// the room left stays well beyond the margin; where it comes within the
// margin (`tight`), the file waits for the files before it and reads it
// again. A file system that cannot tell its free room takes every text.
bool TextFits(FileTurn& turn, FileSystem& files, const MadeOutput& made, std::uint64_t text_size,
              bool& tight) {
  tight = false;
  const std::uint64_t volume = made.facts.identity.volume;
  const std::uint64_t own = made.facts.own_room;
  const std::uint64_t wanted = text_size + RoomMargin(text_size);
  std::optional<std::uint64_t>& left = turn.RoomLeft(volume);
  if (left && *left + own >= wanted) {
    *left -= std::min(*left, text_size);
    return true;
  }
  // The room the files before it still need is read before the free room:
  // each takes its room (a write, or room set aside) before it counts it
  // off, so that room taken in between is counted twice, never not at all.
  const std::uint64_t needed = turn.RoomNeededBefore(volume);
  std::uint64_t free = 0;
  if (files.FreeRoom(made.file, free) != 0) {
    left.reset();
    return true;
  }
  if (free + own >= needed + wanted) {
    left = free - std::min(free, needed + text_size);
    return true;
  }
  // Within the margin: as one after the other sees it, once the files
  // before this one are done.
  tight = true;
  turn.WaitForEarlierFiles();
  left.reset();  // read again for the next text
  if (made.facts.size == 0) return true;
  return files.FreeRoom(made.file, free) != 0 || free + own >= text_size;
}

// Makes the output, once the source is open and its first job read.
// MakeOutputFile refuses the source itself, by whatever name or link it is
// reached, and every output an earlier file made (while its path still
// leads to it); an output that is made is told to `turn`. Cut only once
// claimed (ClaimOutput), after the turn.
Staged<std::unique_ptr<Output>> OpenOutput(const FileNameParts& parts, const Source& source,
                                           const OutputChoice& choice, FileTurn& turn, Host& host) {
  auto output = std::make_unique<Output>();
  output->standard_output = source.text_to_standard_output;
  if (output->standard_output) {
    output->handle = host.files.StandardOutput();
    output->line_device = host.files.IsTerminal(output->handle);
    return output;
  }
  std::string path = OutputPathIn(choice.folder, parts);
  FileSystem& files = host.files;
  bool& new_first = turn.OutputsAreNew();
  if (const FileError error = MakeOutputFile(files, path, source.handle,
                                             source.identity.known ? &source.identity : nullptr,
                                             turn.Written(), new_first, output->made)) {
    return Failed(OutcomeOf(error, FileOutcome::kCannotWrite), path, host.break_poll);
  }
  new_first = output->made.created;
  output->unclaimed = &files;
  output->handle = output->made.file;
  output->line_device = output->made.facts.line_device;
  output->identity = output->made.facts.identity;
  output->path = std::move(path);
  output->disk = output->identity.known;
  if (!output->disk) return output;
  // The text's size is known for a file; a stream's is not.
  const std::uint64_t text_size = source.SampleCount() * kLineSize;
  if (!source.stream && !TextFits(turn, files, output->made, text_size, output->tight)) {
    return Failed(FileOutcome::kNoRoom, output->path, host.break_poll);
  }
  // Its room is set aside once the turn is over (SetRoomAside).
  output->reserve.Count(source.stream ? 0 : text_size);
  output->room_needed = &turn.Made(WrittenOutput{output->path, output->identity});
  output->room_needed->store(output->reserve.Uncovered());
  return output;
}

// Claims the output made in the turn for its text (locked, its old text cut
// where the new one fits): the run then owns it. A failure closes it.
std::optional<FileResult> ClaimOutput(Output& output, Host& host) {
  FileSystem* files = std::exchange(output.unclaimed, nullptr);
  if (files == nullptr) return std::nullopt;  // standard output
  // Its room was judged in the turn (TextFits): the claim checks none.
  if (ClaimOutputFile(*files, output.made, 0) != 0) {
    return Failed(FileOutcome::kCannotWrite, output.path, host.break_poll);
  }
  output.file = OwnedHandle(*files, output.handle, true);
  return std::nullopt;
}

// How the samples' pumping ended: for a check, kDiffers where the text is
// other than the source's and kTextReadFailed where it could not be read.
enum class Ending { kComplete, kReadFailed, kWriteFailed, kBreak, kDiffers, kTextReadFailed };

// The text of the formatted jobs, handed to the output.
class TextWriter {
 public:
  // The output's disk room is `reserve`'s; `room_needed` learns the room
  // the text still needs beyond what is written or set aside.
  TextWriter(FileSystem& files, Output& output, BreakPoll& break_poll)
      : files_(files),
        output_(output),
        break_poll_(break_poll),
        reserve_(output.reserve),
        room_needed_(*output.room_needed) {}

  // Writes the text of a formatted job: one request, or one a line for a
  // line device, each after a poll of the break. kComplete when all went
  // out.
  Ending Take(const LineJob& job) {
    const std::size_t pieces = output_.line_device ? job.lines : 1;
    const std::size_t piece_size = job.lines * kLineSize / pieces;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
      if (break_poll_.Requested()) return Ending::kBreak;
      std::size_t taken = 0;
      FileStatus status;
      const char* text = job.text + piece * piece_size;
      if (status.Record(files_.Write(output_.handle, text, piece_size, taken)) == 0 &&
          taken < piece_size) {
        status.Record(kErrorShortWrite);
      }
      reserve_.HandedOver(taken);
      Tell();
      error_ = status.Poll();
      if (error_ != 0) return Ending::kWriteFailed;
    }
    return Ending::kComplete;
  }

  // The failure of the last write request.
  FileError error() const { return error_; }

 private:
  void Tell() { room_needed_.store(reserve_.Uncovered(), std::memory_order_release); }

  FileSystem& files_;
  const Output& output_;
  BreakPoll& break_poll_;
  OutputReserve& reserve_;  // of a disk output whose text's size is known
  std::atomic<std::uint64_t>& room_needed_;
  FileError error_ = 0;
};

// Stage 3. Has the jobs formatted and hands their text in order to `sink`
// (a TextWriter, or a check's TextComparer), reading the rest of the
// samples as it goes: the first job was read before the output was made,
// with one job in flight and no helper. Returns at the first failure of the
// sink or break, or at the end of the samples (a read failure among them
// reported once all before it went out).
template <typename Sink>
Ending PumpSamples(SampleReader& reader, Sink& sink, LineJobs& jobs, bool stream, bool line_device,
                   ProcessorBudget& budget) {
  // Jobs read ahead of the one written: a line device gets each job's lines
  // before the next job is read; a stream, whose next read may wait for its
  // writer, has the job before it written first.
  jobs.Limit(line_device ? 1 : (stream ? 2 : kJobSlots),
             line_device ? 0 : HelpersFor(budget.processors(), reader.TotalLines()), &budget);
  while (true) {
    while (reader.more() && jobs.NextToRead() != nullptr) {
      if (reader.ReadJob(jobs) == 0) break;
    }
    const LineJob* job = jobs.NextToWrite();
    if (job == nullptr) break;
    const Ending ending = sink.Take(*job);
    if (ending != Ending::kComplete) return ending;
    jobs.Written();
  }
  return reader.failed() ? Ending::kReadFailed : Ending::kComplete;
}

// After the pump: closes both files (which gives back the room a run that
// ended early did not fill) and tells the outcome. After a failed write
// nothing more was written, so the output stays a prefix of the complete
// text; after a break, the whole requests before it. A read or write that
// failed may have been cut short by a break; a run that wrote its last
// request after a last poll is complete.
FileResult Finish(Ending ending, Source& source, Output& output, TextWriter& writer, Host& host) {
  const bool stopped_by_break =
      ending == Ending::kBreak || (ending != Ending::kComplete && host.break_poll.Requested());
  bool output_failed = ending == Ending::kWriteFailed;
  static_cast<void>(source.file.Close());  // only read: its close cannot lose anything
  if (ending == Ending::kComplete && !stopped_by_break) {
    output.reserve.Complete();
  } else {
    output.reserve.GiveBack();
  }
  output_failed = output.file.Close() != 0 || output_failed;

  if (stopped_by_break) return FileResult{FileOutcome::kBreak, {}};
  if (output.standard_output && output_failed) {
    return Failed(writer.error() == kErrorBrokenPipe ? FileOutcome::kStandardOutputGone
                                                     : FileOutcome::kStandardOutputFailed,
                  {}, host.break_poll);
  }
  if (ending == Ending::kReadFailed) {
    return Failed(FileOutcome::kCannotRead, source.path, host.break_poll);
  }
  if (output_failed) return Failed(FileOutcome::kCannotWrite, output.path, host.break_poll);
  return {};
}

// The text that a check reads, compared job by job with the text of the
// formatted jobs, one read request of a job's text size at a time.
class TextComparer {
 public:
  TextComparer(FileSystem& files, FileHandle text, BreakPoll& break_poll)
      : files_(files),
        text_(text),
        break_poll_(break_poll),
        buffer_(std::make_unique_for_overwrite<char[]>(kJobTextSize)) {}

  // Compares the text of a formatted job with the next bytes of the text,
  // after a poll of the break. kComplete when they are equal; kDiffers at
  // the first byte that differs or is missing.
  Ending Take(const LineJob& job) {
    if (break_poll_.Requested()) return Ending::kBreak;
    const std::size_t size = job.lines * kLineSize;
    std::size_t got = 0;
    if (files_.Read(text_, buffer_.get(), size, got) != 0) return Ending::kTextReadFailed;
    std::size_t same = got;
    if (std::memcmp(buffer_.get(), job.text, got) != 0) {
      same = static_cast<std::size_t>(std::mismatch(job.text, job.text + got, buffer_.get()).first -
                                      job.text);
    }
    if (same < size) {
      differing_line_ = lines_ + same / kLineSize + 1;
      return Ending::kDiffers;
    }
    lines_ += job.lines;
    return Ending::kComplete;
  }

  // After the last job: a text that goes on beyond the source's differs in
  // the line behind its last.
  Ending TakeEnd() {
    char beyond = 0;
    std::size_t got = 0;
    if (files_.Read(text_, &beyond, 1, got) != 0) return Ending::kTextReadFailed;
    if (got == 0) return Ending::kComplete;
    differing_line_ = lines_ + 1;
    return Ending::kDiffers;
  }

  // The first line that differs, counted from 1, after kDiffers.
  std::uint64_t differing_line() const { return differing_line_; }

 private:
  FileSystem& files_;
  FileHandle text_;
  BreakPoll& break_poll_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t lines_ = 0;  // the lines found equal so far
  std::uint64_t differing_line_ = 0;
};

// Opens the text that a check reads where the run would write it, with a
// shared lock (a text that another run is writing is not judged
// half-written: it cannot be read). A text that is no regular file (a named
// pipe, a socket, a device) is never opened: it could wait without end.
Staged<OwnedHandle> OpenText(const std::string& path, Host& host) {
  PathFacts facts;
  if (host.files.Describe(path, facts) == 0 && !facts.stamp.regular) {
    return Failed(FileOutcome::kCannotOpen, path, host.break_poll);
  }
  FileHandle text;
  const FileError opened = host.files.OpenShared(path, text);
  if (opened == 0) return OwnedHandle(host.files, text, true);
  return Failed(OutcomeOf(opened, opened == kErrorLocked ? FileOutcome::kCannotRead
                                                         : FileOutcome::kCannotOpen),
                path, host.break_poll);
}

// Has the source's jobs formatted as a conversion has them and compares
// each with the text at `path`, open as `text`. Writes nothing; closes both
// files.
FileResult CompareText(SampleReader& reader, LineJobs& jobs, Source& source, OwnedHandle text,
                       const std::string& path, Host& host, ProcessorBudget& budget) {
  TextComparer comparer(host.files, text.get(), host.break_poll);
  Ending ending = PumpSamples(reader, comparer, jobs, source.stream, false, budget);
  if (ending == Ending::kComplete) ending = comparer.TakeEnd();
  static_cast<void>(source.file.Close());  // only read: its close cannot lose anything
  static_cast<void>(text.Close());
  switch (ending) {
    case Ending::kComplete:
      return {};
    case Ending::kDiffers:
      return FileResult{FileOutcome::kDiffers, path, comparer.differing_line()};
    case Ending::kReadFailed:
      return Failed(FileOutcome::kCannotRead, source.path, host.break_poll);
    case Ending::kTextReadFailed:
      return Failed(FileOutcome::kCannotRead, path, host.break_poll);
    case Ending::kWriteFailed:
    case Ending::kBreak:
      break;
  }
  return FileResult{FileOutcome::kBreak, {}};
}

// Whether the text at `text_path` is what a conversion of the source at
// `source_path` would leave: a regular file of the length of the source's
// whole samples' lines, and no older than the source; both described, not
// opened (the source as the list found it, where it did). Also tells what
// each path leads to.
bool UpToDate(FileSystem& files, const PathFacts* listed, const std::string& source_path,
              const std::string& text_path, PathFacts& source, PathFacts& text) {
  if (listed != nullptr) {
    source = *listed;
  } else if (files.Describe(source_path, source) != 0) {
    return false;
  }
  if (!source.stamp.regular || source.stamp.size < kHeaderSize) {
    return false;
  }
  const std::uint64_t lines = (source.stamp.size - kHeaderSize) / kSampleSize;
  return files.Describe(text_path, text) == 0 && text.stamp.regular &&
         text.stamp.size == lines * kLineSize && !(text.stamp.modified < source.stamp.modified);
}

// What a file's run has before its turn: the source open and measured, and
// its first job read; or, with -u, that its text is up to date. The reader
// and the ring refer to the source: kept in one place that does not move.
struct Opened {
  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  Source source;
  std::optional<SampleReader> reader;
  // The first job is read with one job in flight and no helper.
  LineJobs jobs{1, 0};
};

// Before the turn, or again in it: the text judged up to date (null), the
// source open with its first job read, or the failure.
struct Looked {
  bool up_to_date = false;
  PathFacts source;  // with -u: what the source's path leads to
  PathFacts text;    // with -u: what the text's path leads to
  std::unique_ptr<Opened> opened;
  std::optional<FileResult> failure;
};

// `listed`: what the source's path led to when the list was made (null:
// not known, or looked at again).
Looked LookAtSourceOrThrow(std::string_view argument, const PathFacts* listed,
                           const FileNameParts& parts, const OutputChoice& choice, Host& host,
                           ReadProgress& progress) {
  Looked looked;
  const bool to_standard_output = TextToStandardOutput(choice, argument);
  if (choice.update && !to_standard_output &&
      UpToDate(host.files, listed, SourcePath(argument, parts), OutputPathIn(choice.folder, parts),
               looked.source, looked.text)) {
    looked.up_to_date = true;
    return looked;
  }
  auto opened = std::make_unique<Opened>();
  Staged<Source> source = OpenSource(argument, parts, to_standard_output, host);
  if (auto* failure = std::get_if<FileResult>(&source)) {
    looked.failure = std::move(*failure);
    return looked;
  }
  opened->source = std::get<Source>(std::move(source));
  if (listed != nullptr) opened->source.identity = listed->identity;
  if (!opened->jobs.TakeSlots(1)) {
    looked.failure = FileResult{FileOutcome::kNoMemory, opened->source.path};
    return looked;
  }
  // The first job is read before the output is made: a source that fails
  // here leaves an existing output as it was. Its lines go out first once
  // the output is there.
  SampleReader& reader = opened->reader.emplace(host.files, opened->source, progress);
  if (reader.more()) reader.ReadJob(opened->jobs);
  if (reader.failed()) {
    looked.failure = Failed(FileOutcome::kCannotRead, opened->source.path, host.break_poll);
    return looked;
  }
  looked.opened = std::move(opened);
  return looked;
}

// LookAtSourceOrThrow, where a lack of memory is the file's failure.
Looked LookAtSource(std::string_view argument, const PathFacts* listed, const FileNameParts& parts,
                    const OutputChoice& choice, Host& host, ReadProgress& progress) {
  try {
    return LookAtSourceOrThrow(argument, listed, parts, choice, host, progress);
  } catch (const std::bad_alloc&) {
    Looked looked;
    looked.failure = FileResult{FileOutcome::kNoMemory, SourcePath(argument, parts)};
    return looked;
  }
}

// In the turn: whether what `looked` found before it may have changed since
// `since` through the files before this one: a source or text that one of
// them makes (and was writing then), or a source that could not be had.
bool SeenHalfDone(const Looked& looked, const PathFacts& listed, const std::string& text_path,
                  FileTurn& turn, FileTurn::Moment since, FileSystem& files) {
  if (looked.up_to_date) {
    const bool source_written = turn.WaitForWriterOf(looked.source.identity, since);
    return turn.WaitForWriterOf(looked.text.identity, since) || source_written;
  }
  if (looked.failure) {
    if (!turn.ChangedSince(since)) return false;
    turn.WaitForEarlierFiles();
    return true;
  }
  // With -u, a text found out of date may be one that an earlier file was
  // making: judged again once it is done.
  PathFacts text;
  if (!text_path.empty() && files.Describe(text_path, text) == 0 &&
      turn.WaitForWriterOf(text.identity, since)) {
    return true;
  }
  // The source opened is the file the list found at its path: an output
  // made since at that path would have been made there as a new file only
  // where there was none, and the open would have failed.
  return turn.WaitForWriterOf(listed.identity, since);
}

// In the turn, for a file that ran short: once the files before it are
// done and those after it hold nothing, the slots that ended rings kept go
// back too.
void MakeRoom(FileTurn& turn) {
  turn.MakeRoom();
  LineJobs::FreeKeptSlots();
}

// The ring slots a run of `source` uses: as many jobs as its text has, up
// to kJobSlots (a stream's two read ahead).
std::size_t SlotsFor(const Source& source) {
  if (source.stream) return 2;
  const std::uint64_t jobs = (source.SampleCount() + kJobLines - 1) / kJobLines;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(jobs, 1, kJobSlots));
}

// The rest of the run in its turn, from what `looked` found: the output
// made (or the text to compare opened), the turn ended, the pump.
FileResult RunInTurn(Looked looked, const FileNameParts& parts, const OutputChoice& choice,
                     FileTurn& turn, Host& host, ReadProgress& progress, ProcessorBudget& budget) {
  if (looked.failure) return *looked.failure;
  if (looked.up_to_date) {
    // Left as it is; its bytes count as read at once.
    progress.Measured(looked.source.stamp.size, false);
    progress.Read(looked.source.stamp.size);
    return {};
  }
  Opened& opened = *looked.opened;
  SampleReader& reader = *opened.reader;
  if (choice.check) {
    // A check writes nothing: it opens the text where the run would write it.
    const std::string text_path = OutputPathIn(choice.folder, parts);
    Staged<OwnedHandle> text = OpenText(text_path, host);
    if (auto* failure = std::get_if<FileResult>(&text); failure != nullptr && RanShort(*failure)) {
      MakeRoom(turn);
      text = OpenText(text_path, host);
    }
    turn.End();
    if (auto* failure = std::get_if<FileResult>(&text)) return *failure;
    return CompareText(reader, opened.jobs, opened.source, std::get<OwnedHandle>(std::move(text)),
                       text_path, host, budget);
  }
  // The ring's slots are taken before an old text is cut: a run that has
  // fewer goes on with those it has.
  static_cast<void>(opened.jobs.TakeSlots(SlotsFor(opened.source)));
  Staged<std::unique_ptr<Output>> made = OpenOutput(parts, opened.source, choice, turn, host);
  if (auto* failure = std::get_if<FileResult>(&made); failure != nullptr && RanShort(*failure)) {
    MakeRoom(turn);
    made = OpenOutput(parts, opened.source, choice, turn, host);
  }
  if (auto* failure = std::get_if<FileResult>(&made)) return *failure;
  Output& output = *std::get<std::unique_ptr<Output>>(made);
  const auto pump = [&] {
    TextWriter writer(host.files, output, host.break_poll);
    const Ending ending =
        PumpSamples(reader, writer, opened.jobs, opened.source.stream, output.line_device, budget);
    return Finish(ending, opened.source, output, writer, host);
  };
  // Text for standard output, an output that is no disk file and a stream
  // source may wait without end: pumped where a break reaches them, alone.
  if (output.standard_output || !output.disk || opened.source.stream) {
    return turn.WhereABreakReaches([&] {
      if (std::optional<FileResult> failure = ClaimOutput(output, host)) return *failure;
      return pump();
    });
  }
  // A text written where the room is tight holds the turn until it is
  // done: no later file takes room from it, or cuts an old text that gives
  // it room, before it is written, as one after the other.
  if (!output.tight) turn.End();
  if (std::optional<FileResult> failure = ClaimOutput(output, host)) return *failure;
  SetRoomAside(output, opened.source, host.files);
  return pump();
}

}  // namespace

std::optional<FileResult> ConvertFile(std::string_view argument, const PathFacts* listed,
                                      const OutputChoice& choice, FileTurn& turn, Host& host,
                                      ReadProgress& progress, ProcessorBudget& budget) {
  const FileNameParts parts = SplitFileName(argument);
  const bool to_standard_output = TextToStandardOutput(choice, argument);
  if (listed == nullptr || !listed->stamp.regular || to_standard_output) {
    // Anything but a regular file may wait without end as it is opened:
    // looked at in the turn, where a break reaches it, alone.
    if (turn.Begin(false) != FileTurn::Start::kBegun) return std::nullopt;
    return turn.WhereABreakReaches([&] {
      return RunInTurn(LookAtSource(argument, nullptr, parts, choice, host, progress), parts,
                       choice, turn, host, progress, budget);
    });
  }
  // A regular file is looked at before its turn, while files may look
  // early; or in its turn.
  FileTurn::Moment since = turn.Now();
  Looked looked;
  bool holding = turn.LookEarly();
  if (holding) looked = LookAtSource(argument, listed, parts, choice, host, progress);
  for (FileTurn::Start start = turn.Begin(holding); start != FileTurn::Start::kBegun;
       start = turn.Begin(holding)) {
    if (start == FileTurn::Start::kEnded) return std::nullopt;
    looked = Looked{};  // closed and freed
    turn.LetGo();
    holding = false;
  }
  if (!holding) {
    since = turn.Now();
    looked = LookAtSource(argument, listed, parts, choice, host, progress);
  }
  const std::string judged_text =
      choice.update ? OutputPathIn(choice.folder, parts) : std::string();
  if (SeenHalfDone(looked, *listed, judged_text, turn, since, host.files)) {
    looked = Looked{};  // what it holds is closed before the source is looked at again
    looked = LookAtSource(argument, nullptr, parts, choice, host, progress);
  }
  // A source that could not be had for lack of memory or handles is looked
  // at again once there is room, as one after the other would have it.
  if (looked.failure && RanShort(*looked.failure)) {
    looked = Looked{};
    MakeRoom(turn);
    looked = LookAtSource(argument, nullptr, parts, choice, host, progress);
  }
  return RunInTurn(std::move(looked), parts, choice, turn, host, progress, budget);
}

}  // namespace qel
