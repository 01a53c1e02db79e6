// The conversion run.
//
// Steps: open the source (read only), learn its size and position it behind
// the header, read the first job of samples, create the output (refusing the
// source itself, an output that this run has written already, and one that
// another run is writing), then convert. The output is a file beside the
// source or in a chosen folder, or standard output; the source may be
// standard input, a stream whose text goes to standard output. Every file
// operation records its result in one FileStatus, which the run polls after
// each step; the step that finds a failure decides the message.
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
// fails among them decides the message, as the earlier in the data. A break
// (polled before each write request, before each line for a terminal, and
// once more after a failed step, never at the end of a complete run) stops
// the run before its next request: the file holds whole 128-byte blocks, no
// message is written. On standard
// output a failed write ends the whole run: a reader that went away without
// a message, any other failure with one. Both files are closed on every
// path, before any message; the standard handles are never closed.
#include "converter/convert_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

constexpr std::size_t kMessageMax = 255;

constexpr std::string_view kCannotOpen = "Can not open file ";
constexpr std::string_view kTooSmall = "Too small source file ";
constexpr std::string_view kCannotWrite = "Can not write to file ";
constexpr std::string_view kCannotRead = "Can not read file ";
constexpr std::string_view kCannotWriteStandardOutput = "Can not write to standard output";

// The output's usual name (its source's name part with ".txt") in `folder`.
std::string OutputPathIn(const std::string& folder, const FileNameParts& parts) {
  return PathInFolder(folder, OutputPath(FileNameParts{"", parts.NamePart, parts.ExtPart}));
}

// How the sample loop ended.
enum class Ending { kComplete, kReadFailed, kWriteFailed, kBreak };

class Run {
 public:
  Run(const OutputChoice& choice, WrittenOutputs& written, FileSystem& files, Console& console,
      BreakPoll& break_poll, unsigned processors, ReadProgress& progress)
      : choice_(choice),
        written_(written),
        files_(files),
        console_(console),
        break_poll_(break_poll),
        processors_(processors),
        progress_(progress) {}

  int Convert(std::string_view argument);

 private:
  // Ends the run with the message `literal` + `path`, unless the user has
  // asked for a break, which ends it silently.
  int Fail(std::string_view literal, std::string_view path) {
    if (break_poll_.Requested()) return kExitBreak;
    std::string message(literal);
    message.append(path);
    console_.WriteLine(KeepFirstCharacters(message, kMessageMax));
    return kExitFailure;
  }

  // Hands `count` bytes of text to the output in one request. Records a
  // failure, also when fewer bytes are taken.
  void HandOver(const char* text, std::size_t count) {
    std::size_t written = 0;
    if (status_.Record(files_.Write(output_, text, count, written)) == 0 && written < count) {
      status_.Record(kErrorShortWrite);
    }
    reserve_.HandedOver(written);
  }

  // Writes the text of a formatted job: one request, or one a line for a
  // line device, each after a poll of the break. kComplete when all went
  // out.
  Ending WriteJob(const LineJob& job) {
    const std::size_t pieces = line_device_ ? job.lines : 1;
    const std::size_t piece_size = job.lines * kLineSize / pieces;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
      if (break_poll_.Requested()) return Ending::kBreak;
      HandOver(job.text + piece * piece_size, piece_size);
      write_error_ = status_.Poll();
      if (write_error_ != 0) return Ending::kWriteFailed;
    }
    return Ending::kComplete;
  }

  // The standard handles belong to the process: only files the run opened
  // are closed.
  FileError CloseSource() { return from_standard_input_ ? 0 : files_.Close(source_); }

  // The ending of a run whose text goes to standard output and failed there:
  // it ends the whole run.
  int FailOnStandardOutput() {
    if (break_poll_.Requested()) return kExitBreak;
    if (write_error_ == kErrorBrokenPipe) return kStandardOutputGone;
    console_.WriteLine(kCannotWriteStandardOutput);
    return kStandardOutputFailed;
  }

  // Skips the header of the open source: positions a file behind it, reads
  // and drops it from a stream. Fails with kErrorShortRead when the stream
  // ends within it.
  FileError SkipHeader(bool stream) {
    if (!stream) return files_.Seek(source_, kHeaderSize);
    unsigned char header[kHeaderSize];
    std::size_t got = 0;
    const FileError error = files_.Read(source_, header, kHeaderSize, got);
    if (error != 0) return error;
    return got < kHeaderSize ? kErrorShortRead : 0;
  }

  std::size_t ReadJob(LineJobs& jobs);
  Ending ConvertSamples(LineJobs& jobs);

  const OutputChoice& choice_;
  WrittenOutputs& written_;
  FileSystem& files_;
  Console& console_;
  BreakPoll& break_poll_;
  unsigned processors_;
  ReadProgress& progress_;
  std::uint64_t source_read_ = 0;  // bytes of the source read, the header included
  FileStatus status_;
  FileHandle source_;
  FileHandle output_;
  bool from_standard_input_ = false;
  bool to_standard_output_ = false;
  FileError write_error_ = 0;  // the failure of the last write request
  bool line_device_ = false;
  // The reading of the samples, job by job (ReadJob).
  bool stream_ = false;
  std::uint64_t remaining_ = 0;  // samples still to read from a file
  std::uint64_t next_line_ = 0;
  bool reading_ = false;
  bool read_failed_ = false;
  OutputReserve reserve_;  // of a disk output whose text's size is known
};

// Reads the next job of samples into the ring's next slot, which must be
// free: up to kJobLines of the samples a file still holds, or of a stream to
// its end. A job of at least one line is handed out. Returns its lines. Leaves
// `reading_` true while more may come, and `read_failed_` set when the read
// failed (the status polled). The size told how many samples a file holds:
// a file that ends earlier failed to deliver them. A stream ends where it
// ends.
std::size_t Run::ReadJob(LineJobs& jobs) {
  LineJob& job = *jobs.NextToRead();
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kJobLines)) * kSampleSize;
  std::size_t got = 0;
  if (status_.Record(files_.Read(source_, job.samples, wanted, got)) == 0 && got < wanted &&
      !stream_) {
    status_.Record(kErrorShortRead);
  }
  read_failed_ = status_.Poll() != 0;
  source_read_ += got;
  progress_.Read(source_read_);
  // The whole samples that did arrive are converted, also before a failure.
  const std::size_t lines = std::min(got, wanted) / kSampleSize;
  if (!stream_) remaining_ -= lines;
  reading_ = !read_failed_ && got == wanted && remaining_ > 0;
  if (lines == 0) return 0;
  job.first_counter = kCounterStep * next_line_;  // 64-bit: never wraps within reach
  job.lines = lines;
  next_line_ += lines;
  jobs.Submit();
  return lines;
}

// Has the jobs formatted and writes their text in order, reading the rest
// of the samples as it goes: the first job was read before the output was
// made (Convert), with one job in flight and no helper. Returns at the first
// write failure or break, or at the end of the samples (a read failure among
// them reported once all before it went out), with the status polled.
Ending Run::ConvertSamples(LineJobs& jobs) {
  // Jobs read ahead of the one written: a line device gets each job's lines
  // before the next job is read; a stream, whose next read may wait for its
  // writer, has the job before it written first.
  const std::uint64_t lines = stream_ ? UINT64_MAX : next_line_ + remaining_;
  jobs.Limit(line_device_ ? 1 : (stream_ ? 2 : kJobSlots),
             line_device_ ? 0 : HelpersFor(processors_, lines));
  while (true) {
    while (reading_ && jobs.NextToRead() != nullptr) {
      if (ReadJob(jobs) == 0) break;
    }
    const LineJob* job = jobs.NextToWrite();
    if (job == nullptr) break;
    const Ending ending = WriteJob(*job);
    if (ending != Ending::kComplete) return ending;
    jobs.Written();
  }
  return read_failed_ ? Ending::kReadFailed : Ending::kComplete;
}

int Run::Convert(std::string_view argument) {
  const FileNameParts parts = SplitFileName(argument);
  from_standard_input_ = argument == kStandardInputArgument;
  to_standard_output_ = choice_.standard_output || from_standard_input_;
  const std::string source_path =
      from_standard_input_ ? std::string(argument) : SourcePath(argument, parts);

  if (from_standard_input_) {
    source_ = files_.StandardInput();
  } else {
    status_.Record(files_.Open(source_path, source_));
    if (status_.Poll() != 0) return Fail(kCannotOpen, source_path);
  }

  // A source that is standard output's own file would be read while its
  // text is appended to it, without end: refused, as `cat` refuses "input
  // file is output file".
  if (to_standard_output_) {
    output_ = files_.StandardOutput();
    FileIdentity source_identity;
    FileIdentity output_identity;
    if (files_.Identify(source_, source_identity) == 0 &&
        files_.Identify(output_, output_identity) == 0 && source_identity.known &&
        source_identity == output_identity) {
      CloseSource();
      return Fail(kCannotWrite, source_path);
    }
  }

  // The source must hold the whole header, and is positioned behind it. A
  // file that reports less than a header is read as a stream too: the
  // kernel's own files report 0 bytes and hold more, and a file that really
  // is that small ends within the header all the same. Standard input is
  // read as a stream whatever it is.
  std::uint64_t size = 0;
  bool read_error = false;  // a stream failed while its header was read
  if (status_.Record(files_.Size(source_, size, stream_)) == 0) {
    stream_ = stream_ || size < kHeaderSize || from_standard_input_;
    const FileError error = status_.Record(SkipHeader(stream_));
    read_error = stream_ && error != 0 && error != kErrorShortRead;
  }
  if (status_.Poll() != 0) {
    CloseSource();
    // Otherwise a file that could not be measured or positioned, or a
    // source that ended within the header: too small.
    return Fail(read_error ? kCannotRead : kTooSmall, source_path);
  }

  // The first job is read before the output is made: a source that fails
  // here leaves an existing output as it was. Its lines go out first once
  // the output is there (ConvertSamples).
  const std::uint64_t sample_count = stream_ ? 0 : (size - kHeaderSize) / kSampleSize;
  remaining_ = stream_ ? UINT64_MAX : sample_count;
  reading_ = remaining_ > 0;
  source_read_ = kHeaderSize;
  progress_.Measured(stream_ ? 0 : size, stream_);
  LineJobs jobs(1, 0);
  if (reading_) ReadJob(jobs);
  if (read_failed_) {
    CloseSource();
    return Fail(kCannotRead, source_path);
  }

  // Formed only now that the source is open and read. Create refuses the
  // source itself, by whatever name or link it is reached, and every output
  // this run has written.
  std::string output_path;
  bool disk_output = false;
  if (to_standard_output_) {
    line_device_ = files_.IsTerminal(output_);
  } else {
    output_path = choice_.folder.empty() ? OutputPath(parts) : OutputPathIn(choice_.folder, parts);
    FileIdentity identity;
    status_.Record(files_.Create(output_path, source_, written_, output_, line_device_, identity));
    if (status_.Poll() != 0) {
      CloseSource();
      return Fail(kCannotWrite, output_path);
    }
    disk_output = identity.known;
    if (disk_output) written_.push_back(identity);
  }

  // The text's size is known for a file: a disk output gets its room set
  // aside ahead of the writes, which makes them cheaper for the file system.
  // Standard output takes none: it may be shared, or appended to.
  if (disk_output && !stream_) reserve_.Start(files_, output_, sample_count * kLineSize);

  const Ending ending = ConvertSamples(jobs);

  // After a failed write nothing more is written, so the output stays a
  // prefix of the complete text; after a break, the whole requests before
  // it. A run that ended early gives back the room it did not fill.
  // A read or write that failed may have been cut short by a break; a run
  // that wrote its last request after a last poll is complete.
  const bool stopped_by_break =
      ending == Ending::kBreak || (ending != Ending::kComplete && break_poll_.Requested());
  bool output_failed = ending == Ending::kWriteFailed;
  if (ending != Ending::kComplete || stopped_by_break) reserve_.GiveBack();
  CloseSource();  // only read: its close cannot lose anything
  if (!to_standard_output_) {
    status_.Record(files_.Close(output_));
    output_failed = status_.Poll() != 0 || output_failed;
  }

  if (stopped_by_break) return kExitBreak;
  if (to_standard_output_ && output_failed) return FailOnStandardOutput();
  if (ending == Ending::kReadFailed) return Fail(kCannotRead, source_path);
  if (output_failed) return Fail(kCannotWrite, output_path);
  return kExitComplete;
}

}  // namespace

int ConvertFile(std::string_view argument, const OutputChoice& choice, WrittenOutputs& written,
                FileSystem& files, Console& console, BreakPoll& break_poll, unsigned processors,
                ReadProgress& progress) {
  Run run(choice, written, files, console, break_poll, processors, progress);
  return run.Convert(argument);
}

int ConvertFile(std::string_view argument, FileSystem& files, Console& console,
                BreakPoll& break_poll, unsigned processors) {
  const OutputChoice beside_the_source;
  WrittenOutputs written;
  return ConvertFile(argument, beside_the_source, written, files, console, break_poll, processors);
}

}  // namespace qel
