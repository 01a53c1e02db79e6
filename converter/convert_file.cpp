// The conversion run, in three stages, each of which returns what the next
// needs or the one way it failed:
//  1. OpenSource: the source open (read only), measured and positioned
//     behind the header: a file of known samples, or a stream;
//  2. the first job of samples read (a source that fails here leaves an
//     existing output as it was), then OpenOutput: the output file made
//     (refusing the source itself, an output that this run has written
//     already, and one that another run is writing), or standard output;
//  3. PumpSamples: the samples read, formatted and written job by job.
// With -u, a text that is up to date (of the length the source's samples
// give, and no older than the source) ends the run after stage 1, with
// nothing written. With --check, CheckText takes the place of stages 2 and
// 3: the text is opened for reading under a shared lock, and the jobs
// formatted as for a conversion are compared with it; nothing is written.
// The output is a file beside the source or in a chosen folder, or standard
// output; the source may be standard input, a stream whose text goes to
// standard output. Every file operation records its result in a FileStatus,
// which the stage polls after each step; the step that finds a failure
// decides the outcome.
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
// away, or any other failure. Both files are closed on every path; the
// standard handles are never closed.
#include "converter/convert_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "converter/file_names.h"
#include "converter/file_status.h"
#include "converter/line_jobs.h"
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

// The open source, measured and positioned behind its header.
struct Source {
  FileHandle handle;
  std::string path;  // as its message names it
  bool from_standard_input = false;
  // No size to go by: read to its end. Otherwise a file of `size` bytes.
  bool stream = false;
  std::uint64_t size = 0;
  // Opened by the run and not yet closed (standard input never is).
  mutable bool open = false;

  std::uint64_t SampleCount() const { return stream ? 0 : (size - kHeaderSize) / kSampleSize; }
};

// The standard handles belong to the process: only files the run opened
// are closed.
void Close(FileSystem& files, const Source& source) {
  if (source.open) files.Close(source.handle);
  source.open = false;
}

// Whether the open `source` is the file that standard output writes to.
bool IsStandardOutputsFile(FileSystem& files, FileHandle source) {
  FileIdentity source_identity;
  FileIdentity output_identity;
  return files.Identify(source, source_identity) == 0 &&
         files.Identify(files.StandardOutput(), output_identity) == 0 && source_identity.known &&
         source_identity == output_identity;
}

// Learns the size of the open source and positions it behind the header:
// positions a file, reads and drops the header of a stream. A file that
// reports less than a header is read as a stream too: the kernel's own
// files report 0 bytes and hold more, and a file that really is that small
// ends within the header all the same. Standard input is read as a stream
// whatever it is.
FileResult Measure(FileSystem& files, Source& source, BreakPoll& break_poll) {
  FileStatus status;
  bool read_error = false;  // a stream failed while its header was read
  if (status.Record(files.Size(source.handle, source.size, source.stream)) == 0) {
    source.stream = source.stream || source.size < kHeaderSize || source.from_standard_input;
    FileError error = 0;
    if (!source.stream) {
      error = files.Seek(source.handle, kHeaderSize);
    } else {
      unsigned char header[kHeaderSize];
      std::size_t got = 0;
      error = files.Read(source.handle, header, kHeaderSize, got);
      if (error == 0 && got < kHeaderSize) error = kErrorShortRead;
      read_error = error != 0 && error != kErrorShortRead;
    }
    status.Record(error);
  }
  if (status.Poll() == 0) return {};
  Close(files, source);
  // Otherwise a file that could not be measured or positioned, or a source
  // that ended within the header: too small.
  return Failed(read_error ? FileOutcome::kCannotRead : FileOutcome::kTooSmall, source.path,
                break_poll);
}

// Stage 1. A source whose text goes to standard output and that is
// standard output's own file would be read while its text is appended to
// it, without end: refused, as `cat` refuses "input file is output file".
Staged<Source> OpenSource(std::string_view argument, const FileNameParts& parts,
                          bool to_standard_output, Host& host) {
  FileSystem& files = host.files;
  Source source;
  source.from_standard_input = argument == kStandardInputArgument;
  if (source.from_standard_input) {
    source.path = std::string(argument);
    source.handle = files.StandardInput();
  } else {
    source.path = SourcePath(argument, parts);
    if (files.Open(source.path, source.handle) != 0) {
      return Failed(FileOutcome::kCannotOpen, source.path, host.break_poll);
    }
    source.open = true;
  }
  if (to_standard_output && IsStandardOutputsFile(files, source.handle)) {
    Close(files, source);
    return Failed(FileOutcome::kCannotWrite, source.path, host.break_poll);
  }
  FileResult measured = Measure(files, source, host.break_poll);
  if (measured.outcome != FileOutcome::kConverted) return measured;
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
  if (status.Record(files_.Read(source_.handle, job.samples, wanted, got)) == 0 && got < wanted &&
      !source_.stream) {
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

// The output the text goes to.
struct Output {
  FileHandle handle;
  std::string path;  // as its message names it; empty for standard output
  bool standard_output = false;
  bool line_device = false;  // a terminal: each line one request
  bool disk = false;         // a disk file: its identity is known
};

// Stage 2, once the source is open and its first job read. Create refuses
// the source itself, by whatever name or link it is reached, every output
// this run has written (while its path still leads to it), and an old text
// whose room with the free room is too small for the new text; an output
// that is made is added to those written.
Staged<Output> OpenOutput(const FileNameParts& parts, const Source& source,
                          const OutputChoice& choice, WrittenOutputs& written,
                          std::uint64_t room_in_flight, Host& host) {
  Output output;
  output.standard_output = choice.standard_output || source.from_standard_input;
  if (output.standard_output) {
    output.handle = host.files.StandardOutput();
    output.line_device = host.files.IsTerminal(output.handle);
    return output;
  }
  // The output's usual name, in the chosen folder or beside the source.
  std::string path = choice.folder;
  path = OutputPathIn(path, parts);
  // The text's size is known for a file: an old text is cut only where it
  // fits beside the room the files in flight still need. A stream's is not
  // (0: no check).
  const std::uint64_t text_size =
      source.stream ? 0 : source.SampleCount() * kLineSize + room_in_flight;
  FileIdentity identity;
  FileSystem& files = host.files;
  if (files.Create(path, source.handle, written, text_size, output.handle, output.line_device,
                   identity) != 0) {
    Close(host.files, source);
    return Failed(FileOutcome::kCannotWrite, path, host.break_poll);
  }
  output.path = path;
  output.disk = identity.known;
  if (output.disk) written.push_back(WrittenOutput{path, identity});
  return output;
}

// How the samples' pumping ended: for a check, kDiffers where the text is
// other than the source's and kTextReadFailed where it could not be read.
enum class Ending { kComplete, kReadFailed, kWriteFailed, kBreak, kDiffers, kTextReadFailed };

// The text of the formatted jobs, handed to the output.
class TextWriter {
 public:
  // The output's disk room is `reserve`'s; `room_needed` learns the room
  // the text still needs beyond what is written or set aside.
  TextWriter(FileSystem& files, const Output& output, BreakPoll& break_poll, OutputReserve& reserve,
             std::atomic<std::uint64_t>& room_needed)
      : files_(files),
        output_(output),
        break_poll_(break_poll),
        reserve_(reserve),
        room_needed_(room_needed) {}
  // Gives back the room the text did not fill.
  void GiveBack() { reserve_.GiveBack(); }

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
  void Tell() { room_needed_.store(reserve_.Uncovered(), std::memory_order_relaxed); }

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

// After the pump: gives back the room a run that ended early did not fill,
// closes both files, and tells the outcome. After a failed write nothing
// more was written, so the output stays a prefix of the complete text;
// after a break, the whole requests before it. A read or write that failed
// may have been cut short by a break; a run that wrote its last request
// after a last poll is complete.
FileResult Finish(Ending ending, const Source& source, const Output& output, TextWriter& writer,
                  Host& host) {
  const bool stopped_by_break =
      ending == Ending::kBreak || (ending != Ending::kComplete && host.break_poll.Requested());
  bool output_failed = ending == Ending::kWriteFailed;
  if (ending != Ending::kComplete || stopped_by_break) writer.GiveBack();
  Close(host.files, source);  // only read: its close cannot lose anything
  if (!output.standard_output)
    output_failed = host.files.Close(output.handle) != 0 || output_failed;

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

// Whether the text at `path` is what a conversion of the open `source`
// would leave: a regular file of the length of the source's whole samples'
// lines, and no older than the source. A stream has no size to compare.
bool UpToDate(FileSystem& files, const Source& source, const std::string& path) {
  if (source.stream) return false;
  FileStamp source_stamp;
  PathFacts text;
  return files.StampOf(source.handle, source_stamp) == 0 && files.Describe(path, text) == 0 &&
         text.stamp.regular && text.stamp.size == source.SampleCount() * kLineSize &&
         !(text.stamp.modified < source_stamp.modified);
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

// The check's stage beside OpenOutput, once the source is open and its
// first job read: opens the text where the run would write it, with a
// shared lock (a text that another run is writing is not judged
// half-written: it cannot be read).
Staged<FileHandle> OpenText(const std::string& path, const Source& source, Host& host) {
  FileHandle text;
  const FileError opened = host.files.OpenShared(path, text);
  if (opened == 0) return text;
  Close(host.files, source);
  return Failed(opened == kErrorLocked ? FileOutcome::kCannotRead : FileOutcome::kCannotOpen, path,
                host.break_poll);
}

// The check's stage beside PumpSamples: has the source's jobs formatted as
// a conversion has them and compares each with the text at `path`, open as
// `text`. Writes nothing; closes both files.
FileResult CompareText(SampleReader& reader, LineJobs& jobs, const Source& source, FileHandle text,
                       const std::string& path, Host& host, ProcessorBudget& budget) {
  TextComparer comparer(host.files, text, host.break_poll);
  Ending ending = PumpSamples(reader, comparer, jobs, source.stream, false, budget);
  if (ending == Ending::kComplete) ending = comparer.TakeEnd();
  Close(host.files, source);
  static_cast<void>(host.files.Close(text));  // only read: its close cannot lose anything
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

}  // namespace

// What the stages hand on, kept together from one stage to the next.
struct FileRun::State {
  State(std::string_view argument, const OutputChoice& choice, Host& host, ReadProgress& progress)
      : parts(SplitFileName(argument)),
        to_standard_output(choice.standard_output || argument == kStandardInputArgument),
        host(host),
        progress(progress) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // A run given up between its stages (no memory for its next step) still
  // closes its source; every stage that ends the run has closed it.
  ~State() { Close(host.files, source); }
  FileNameParts parts;
  bool to_standard_output;
  Host& host;
  ReadProgress& progress;
  Source source;
  std::optional<SampleReader> reader;
  // The first job is read with one job in flight and no helper.
  LineJobs jobs{1, 0};
  Output output;
  FileIdentity output_identity;
  // With --check: the text compared, open under a shared lock, and its path.
  std::optional<FileHandle> text;
  std::string text_path;
  // The disk room of the text: set aside as the output is made, so that
  // the next file's old text is judged against the room that is left.
  OutputReserve reserve;
  // The disk room the text still needs beyond what is written or set aside.
  std::atomic<std::uint64_t> room_needed{0};
};

FileRun::FileRun(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileRun::FileRun(FileRun&&) noexcept = default;
FileRun& FileRun::operator=(FileRun&&) noexcept = default;
FileRun::~FileRun() = default;

std::variant<FileRun, FileResult> FileRun::Open(std::string_view argument,
                                                const OutputChoice& choice, Host& host,
                                                ReadProgress& progress) {
  auto state = std::make_unique<State>(argument, choice, host, progress);
  const bool to_standard_output = choice.standard_output || argument == kStandardInputArgument;
  Staged<Source> opened = OpenSource(argument, state->parts, to_standard_output, host);
  if (auto* failure = std::get_if<FileResult>(&opened)) return *failure;
  const Source& source = state->source = std::get<Source>(std::move(opened));
  if (choice.update && UpToDate(host.files, source, OutputPathIn(choice.folder, state->parts))) {
    // Left as it is; its bytes count as read at once.
    progress.Measured(source.size, false);
    progress.Read(source.size);
    Close(host.files, source);
    return FileResult{};
  }
  return FileRun(std::move(state));
}

FileIdentity FileRun::SourceIdentity() const {
  FileIdentity identity;
  state_->host.files.Identify(state_->source.handle, identity);
  return identity;
}

bool FileRun::ToStandardOutput() const { return state_->to_standard_output; }

std::optional<FileResult> FileRun::MakeOutput(const OutputChoice& choice, WrittenOutputs& written,
                                              std::uint64_t room_in_flight) {
  State& run = *state_;
  // The first job is read before the output is made: a source that fails
  // here leaves an existing output as it was. Its lines go out first once
  // the output is there.
  SampleReader& reader = run.reader.emplace(run.host.files, run.source, run.progress);
  if (reader.more()) reader.ReadJob(run.jobs);
  if (reader.failed()) {
    Close(run.host.files, run.source);
    return Failed(FileOutcome::kCannotRead, run.source.path, run.host.break_poll);
  }
  if (choice.check) {
    // A check writes nothing: it opens the text where the run would write it.
    run.text_path = OutputPathIn(choice.folder, run.parts);
    Staged<FileHandle> opened = OpenText(run.text_path, run.source, run.host);
    if (auto* failure = std::get_if<FileResult>(&opened)) return *failure;
    run.text = std::get<FileHandle>(opened);
    return std::nullopt;
  }
  Staged<Output> made =
      OpenOutput(run.parts, run.source, choice, written, room_in_flight, run.host);
  if (auto* failure = std::get_if<FileResult>(&made)) return *failure;
  run.output = std::get<Output>(std::move(made));
  if (run.output.disk) run.output_identity = written.back().identity;
  // The text's size is known for a file: a disk output gets its room set
  // aside ahead of the writes, which makes them cheaper for the file system.
  // Standard output takes none: it may be shared, or appended to.
  if (run.output.disk && !run.source.stream) {
    run.reserve.Start(run.host.files, run.output.handle, run.source.SampleCount() * kLineSize);
    run.room_needed.store(run.reserve.Uncovered());
  }
  return std::nullopt;
}

std::string FileRun::OutputPath(const OutputChoice& choice) const {
  State& run = *state_;
  if (ToStandardOutput()) return {};
  std::string path = choice.folder;
  return OutputPathIn(path, run.parts);
}

std::uint64_t FileRun::RoomNeeded() const { return state_->room_needed.load(); }

FileIdentity FileRun::OutputIdentity() const { return state_->output_identity; }

bool FileRun::MayWait() const {
  return state_->source.stream || (!state_->text && !state_->output.disk);
}

FileResult FileRun::Pump(ProcessorBudget& budget) {
  State& run = *state_;
  if (run.text) {
    return CompareText(*run.reader, run.jobs, run.source, *run.text, run.text_path, run.host,
                       budget);
  }
  TextWriter writer(run.host.files, run.output, run.host.break_poll, run.reserve, run.room_needed);
  const Ending ending =
      PumpSamples(*run.reader, writer, run.jobs, run.source.stream, run.output.line_device, budget);
  return Finish(ending, run.source, run.output, writer, run.host);
}

FileResult ConvertFile(std::string_view argument, const OutputChoice& choice,
                       WrittenOutputs& written, Host& host, ReadProgress& progress) {
  std::variant<FileRun, FileResult> opened = FileRun::Open(argument, choice, host, progress);
  if (auto* failure = std::get_if<FileResult>(&opened)) return *failure;
  FileRun& run = std::get<FileRun>(opened);
  if (std::optional<FileResult> failure = run.MakeOutput(choice, written)) return *failure;
  ProcessorBudget budget(host.processors);
  static_cast<void>(budget.TryTake());  // the run's own thread
  return run.Pump(budget);
}

}  // namespace qel
