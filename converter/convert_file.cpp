// The conversion run.
//
// Steps: open the source (read only), learn its size and position it behind
// the header, create the output (refusing the source itself, and an output
// that another run is writing), then convert. Every file operation records
// its result in one FileStatus, which the run polls after each step; the
// step that finds a failure decides the message.
//
// The samples are read in jobs of 16384 (converter/line_jobs.h). The count of
// a file's samples is known from its size, so a file that delivers fewer is
// a read failure, while the 1 to 3 bytes behind the last whole sample are
// never read. A source with no size (a pipe, a terminal, a kernel file that
// reports 0 bytes) is a stream: its header is read and dropped, then its
// samples are read until it ends. Up to 4 jobs of a file (2 of a stream)
// are read ahead and formatted, by helper threads where the run may use
// more than one processor, while the run's thread writes the text of the
// jobs before them, each job one request of 196 pages, 6272 whole blocks of 128 bytes
// (the last shorter); a line device gets every line as one request.
//
// Endings: a failed write stops the run and nothing more is written, so the
// output stays a prefix of the complete text. A read failure ends the
// reading; the lines of the samples before it are written, and a write that
// fails among them decides the message, as the earlier in the data. A break
// (polled before each write request, before each line for a line device,
// and once more at the end) stops the run before its next request: the
// file holds whole 128-byte blocks, no message is written. Both files are
// closed on every path, before any message.
#include "converter/convert_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/file_names.h"
#include "converter/file_status.h"
#include "converter/line_jobs.h"
#include "lines/sample_lines.h"

namespace qel {

namespace {

// The header: HeaderRecords records of 4 bytes, never looked at.
constexpr std::uint64_t HeaderRecords = 116;
constexpr std::uint64_t kHeaderSize = HeaderRecords * 4;
constexpr std::size_t kSampleSize = 4;

// The disk room of an output whose size is known is set aside ahead of the
// writes, never more than kReserveAhead beyond the text handed over, so that
// a run killed outright (or a power loss) leaves at most that much behind
// the end of the file. It is topped up once the text comes within
// kReserveAhead - kReserveStep of its end.
constexpr std::uint64_t kReserveAhead = std::uint64_t{64} << 20;
constexpr std::uint64_t kReserveStep = std::uint64_t{32} << 20;

constexpr std::size_t kMessageMax = 255;

constexpr std::string_view kUsageLine = "Usage: qel2txt srcfile[.qel]";
constexpr std::string_view kUsageExplanation = "Converts .qel file to ascii .txt file";
constexpr std::string_view kCannotOpen = "Can not open file ";
constexpr std::string_view kTooSmall = "Too small source file ";
constexpr std::string_view kCannotWrite = "Can not write to file ";
constexpr std::string_view kCannotRead = "Can not read file ";

bool IsArgumentCharacter(char c) { return static_cast<unsigned char>(c) > 32; }

// How the sample loop ended.
enum class Ending { kComplete, kReadFailed, kWriteFailed, kBreak };

class Run {
 public:
  Run(FileSystem& files, Console& console, BreakPoll& break_poll, unsigned processors)
      : files_(files), console_(console), break_poll_(break_poll), processors_(processors) {}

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
    handed_over_ += written;
    if (reserving_) ReserveAhead();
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
      if (status_.Poll() != 0) return Ending::kWriteFailed;
    }
    return Ending::kComplete;
  }

  // Sets room aside up to kReserveAhead beyond the text handed over, once
  // what is set aside comes within kReserveAhead - kReserveStep of it.
  void ReserveAhead() {
    if (reserved_end_ >= text_size_ ||
        reserved_end_ >= handed_over_ + kReserveAhead - kReserveStep) {
      return;
    }
    const std::uint64_t end = std::min(text_size_, handed_over_ + kReserveAhead);
    files_.Reserve(output_, reserved_end_, end - reserved_end_);
    reserved_end_ = end;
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

  Ending ConvertSamples(std::uint64_t sample_count, bool stream);

  FileSystem& files_;
  Console& console_;
  BreakPoll& break_poll_;
  unsigned processors_;
  FileStatus status_;
  FileHandle source_;
  FileHandle output_;
  bool line_device_ = false;
  bool reserving_ = false;         // room is set aside ahead of the writes
  std::uint64_t text_size_ = 0;    // the size of the complete text, when reserving
  std::uint64_t handed_over_ = 0;  // bytes the output has taken
  std::uint64_t reserved_end_ = 0;
};

// Reads the samples in jobs, has them formatted and writes their text in
// order: the `sample_count` samples of a file, or a stream's samples to its
// end. Returns at the first write failure or break, or at the end of the
// samples (a read failure among them reported once all before it went out),
// with the status polled.
Ending Run::ConvertSamples(std::uint64_t sample_count, bool stream) {
  std::uint64_t remaining = stream ? UINT64_MAX : sample_count;
  // Jobs read ahead of the one written: a line device gets each job's lines
  // before the next job is read; a stream, whose next read may wait for its
  // writer, has the job before it written first.
  LineJobs jobs(line_device_ ? 1 : (stream ? 2 : kJobSlots),
                line_device_ ? 0 : HelpersFor(processors_, remaining));
  std::uint64_t next_line = 0;
  bool reading = remaining > 0;
  bool read_failed = false;
  while (true) {
    while (reading) {
      LineJob* job = jobs.NextToRead();
      if (job == nullptr) break;
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kJobLines)) * kSampleSize;
      std::size_t got = 0;
      // The size told how many samples a file holds: a file that ends
      // earlier failed to deliver them. A stream ends where it ends.
      if (status_.Record(files_.Read(source_, job->samples, wanted, got)) == 0 && got < wanted &&
          !stream) {
        status_.Record(kErrorShortRead);
      }
      read_failed = status_.Poll() != 0;
      // The whole samples that did arrive are converted, also before a
      // failure.
      const std::size_t lines = std::min(got, wanted) / kSampleSize;
      if (!stream) remaining -= lines;
      reading = !read_failed && got == wanted && remaining > 0;
      if (lines == 0) break;
      job->first_counter = kCounterStep * next_line;  // 64-bit: never wraps within reach
      job->lines = lines;
      next_line += lines;
      jobs.Submit();
    }
    const LineJob* job = jobs.NextToWrite();
    if (job == nullptr) break;
    const Ending ending = WriteJob(*job);
    if (ending != Ending::kComplete) return ending;
    jobs.Written();
  }
  return read_failed ? Ending::kReadFailed : Ending::kComplete;
}

int Run::Convert(std::string_view argument) {
  const FileNameParts parts = SplitFileName(argument);
  const std::string source_path = SourcePath(argument, parts);

  status_.Record(files_.Open(source_path, source_));
  if (status_.Poll() != 0) return Fail(kCannotOpen, source_path);

  // The source must hold the whole header, and is positioned behind it. A
  // file that reports less than a header is read as a stream too: the
  // kernel's own files report 0 bytes and hold more, and a file that really
  // is that small ends within the header all the same.
  std::uint64_t size = 0;
  bool stream = false;
  bool read_error = false;  // a stream failed while its header was read
  if (status_.Record(files_.Size(source_, size, stream)) == 0) {
    stream = stream || size < kHeaderSize;
    const FileError error = status_.Record(SkipHeader(stream));
    read_error = stream && error != 0 && error != kErrorShortRead;
  }
  if (status_.Poll() != 0) {
    files_.Close(source_);
    // Otherwise a file that could not be measured or positioned, or a
    // source that ended within the header: too small.
    return Fail(read_error ? kCannotRead : kTooSmall, source_path);
  }

  // Formed only now that the source is open and positioned. Create refuses
  // the source itself, by whatever name or link it is reached.
  const std::string output_path = OutputPath(parts);
  status_.Record(files_.Create(output_path, source_, output_, line_device_));
  if (status_.Poll() != 0) {
    files_.Close(source_);
    return Fail(kCannotWrite, output_path);
  }

  // The text's size is known for a file: a disk output gets its room set
  // aside ahead of the writes, which makes them cheaper for the file system.
  const std::uint64_t sample_count = stream ? 0 : (size - kHeaderSize) / kSampleSize;
  reserving_ = !line_device_ && !stream;
  if (reserving_) {
    text_size_ = sample_count * kLineSize;
    ReserveAhead();
  }

  const Ending ending = ConvertSamples(sample_count, stream);

  // After a failed write nothing more is written, so the output stays a
  // prefix of the complete text; after a break, the whole requests before
  // it. A run that ended early gives back the room it did not fill.
  // A read or write that failed may have been cut short by a break; a run
  // that wrote its last request after a last poll is complete.
  const bool stopped_by_break =
      ending == Ending::kBreak || (ending != Ending::kComplete && break_poll_.Requested());
  bool output_failed = ending == Ending::kWriteFailed;
  if (reserving_ && (ending != Ending::kComplete || stopped_by_break)) {
    files_.ReleaseReserve(output_);
  }
  files_.Close(source_);  // only read: its close cannot lose anything
  status_.Record(files_.Close(output_));
  output_failed = status_.Poll() != 0 || output_failed;

  if (stopped_by_break) return kExitBreak;
  if (ending == Ending::kReadFailed) return Fail(kCannotRead, source_path);
  if (output_failed) return Fail(kCannotWrite, output_path);
  return kExitComplete;
}

}  // namespace

BreakPoll& HostBreakPoll() {
  class HostBreak final : public BreakPoll {
   public:
    bool Requested() override { return BreakRequested(); }
  };
  static HostBreak host_break;
  return host_break;
}

int ConvertFile(std::string_view argument, FileSystem& files, Console& console,
                BreakPoll& break_poll, unsigned processors) {
  Run run(files, console, break_poll, processors);
  return run.Convert(argument);
}

int RunProgram(const std::vector<std::string>& command_tail, FileSystem& files, Console& console,
               BreakPoll& break_poll) {
  // The arguments are the runs of characters above code 32 across all
  // pieces, in order; only the first is used.
  for (const std::string& piece : command_tail) {
    const auto begin = std::find_if(piece.begin(), piece.end(), IsArgumentCharacter);
    if (begin == piece.end()) continue;
    const auto end = std::find_if_not(begin, piece.end(), IsArgumentCharacter);
    return ConvertFile(std::string_view(&*begin, static_cast<std::size_t>(end - begin)), files,
                       console, break_poll);
  }
  console.WriteLine(kUsageLine);
  console.WriteLine(kUsageExplanation);
  return kExitComplete;
}

}  // namespace qel
