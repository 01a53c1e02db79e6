// The conversion run.
//
// Steps: open the source (read only), learn its size and position it behind
// the header, create the output (refusing the source itself, and an output
// that another run is writing), then convert. Every file operation records
// its result in one FileStatus, which the run polls after each step; the
// step that finds a failure decides the message.
//
// The samples are read in blocks of 64 KiB. The count of a file's samples is
// known from its size, so a file that delivers fewer is a read failure,
// while the 1 to 3 bytes behind the last whole sample are never read. A
// source with no size (a pipe, a terminal, a kernel file that reports 0
// bytes) is a stream: its header is read and dropped, then its samples are
// read until it ends. The text of the lines
// gathers in a buffer and goes out in requests of 64 KiB (512 blocks of 128
// bytes), so the file always holds whole 128-byte blocks until the last,
// shorter piece at the end; a line device gets every line as it completes.
//
// Endings: a failed write stops the run and nothing more is written, so the
// output stays a prefix of the complete text. A break (polled before the
// lines of each write request, before each line for a line device, and once
// more at the end) stops it: the whole 128-byte blocks still buffered are
// handed over, the rest is dropped, no message is written. Both files are closed on every
// path, before any message.
#include "converter/convert_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "converter/file_names.h"
#include "converter/file_status.h"
#include "lines/sample_lines.h"

namespace qel {

namespace {

// The header: HeaderRecords records of 4 bytes, never looked at.
constexpr std::uint64_t HeaderRecords = 116;
constexpr std::uint64_t kHeaderSize = HeaderRecords * 4;
constexpr std::size_t kSampleSize = 4;

// The text is cut into the blocks that a 128-byte writer hands over; the run
// hands over many of them at once, but never a part of one (except the last,
// shorter piece at the end of a complete run, or a line device's lines).
constexpr std::size_t kWriterBlock = 128;
constexpr std::size_t kWriteSize = 512 * kWriterBlock;  // 64 KiB per write request
constexpr std::size_t kReadSize = 16384 * kSampleSize;  // 64 KiB per read request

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

static_assert(kWriteSize % kWriterBlock == 0);
static_assert(kReadSize >= kHeaderSize);

bool IsArgumentCharacter(char c) { return static_cast<unsigned char>(c) > 32; }

// How the sample loop ended.
enum class Ending { kComplete, kReadFailed, kWriteFailed, kBreak };

// The buffers of one run: a block of samples as read, and the text not yet
// handed to the output (room for one line beyond a whole write request).
struct RunBuffers {
  unsigned char samples[kReadSize];
  char text[kWriteSize + kLineSize];
};

// In static storage, as every fixed-size buffer of the program: a process
// makes one run at a time, and a small stack must not have to hold them.
RunBuffers run_buffers;

class Run {
 public:
  Run(FileSystem& files, Console& console, BreakPoll& break_poll)
      : files_(files), console_(console), break_poll_(break_poll) {}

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

  // Hands the first `count` bytes of the text to the output; the rest moves
  // to the front of the buffer. Records a failure, also when fewer bytes are
  // taken.
  void HandOver(std::size_t count) {
    if (count == 0) return;
    std::size_t written = 0;
    if (status_.Record(files_.Write(output_, buffers_.text, count, written)) == 0 &&
        written < count) {
      status_.Record(kErrorShortWrite);
    }
    std::memmove(buffers_.text, buffers_.text + count, fill_ - count);
    fill_ -= count;
    handed_over_ += written;
    if (reserving_) ReserveAhead();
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
    std::size_t got = 0;
    const FileError error = files_.Read(source_, buffers_.samples, kHeaderSize, got);
    if (error != 0) return error;
    return got < kHeaderSize ? kErrorShortRead : 0;
  }

  Ending ConvertSamples(std::uint64_t sample_count, bool stream);

  FileSystem& files_;
  Console& console_;
  BreakPoll& break_poll_;
  FileStatus status_;
  FileHandle source_;
  FileHandle output_;
  bool line_device_ = false;
  std::size_t fill_ = 0;  // bytes of text not yet handed over
  RunBuffers& buffers_ = run_buffers;
  bool reserving_ = false;         // room is set aside ahead of the writes
  std::uint64_t text_size_ = 0;    // the size of the complete text, when reserving
  std::uint64_t handed_over_ = 0;  // bytes the output has taken
  std::uint64_t reserved_end_ = 0;
};

// Reads the samples in blocks and appends their lines to the text, handing
// it over in whole write requests (or line by line to a line device): the
// `sample_count` samples of a file, or a stream's samples to its end.
// Returns at the first failure or break, with the status polled.
Ending Run::ConvertSamples(std::uint64_t sample_count, bool stream) {
  LineCursor cursor;  // SampleCounter, 64-bit: never wraps within a file's reach
  std::uint64_t remaining = stream ? UINT64_MAX : sample_count;
  while (remaining > 0) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kReadSize / kSampleSize)) *
        kSampleSize;
    std::size_t got = 0;
    // The size told how many samples a file holds: a file that ends earlier
    // failed to deliver them. A stream ends where it ends.
    if (status_.Record(files_.Read(source_, buffers_.samples, wanted, got)) == 0 && got < wanted &&
        !stream) {
      status_.Record(kErrorShortRead);
    }
    const bool read_failed = status_.Poll() != 0;
    const bool ended = got < wanted;
    // The whole samples that did arrive are converted, also before a failure.
    const std::size_t samples = std::min(got, wanted) / kSampleSize;
    for (std::size_t i = 0; i < samples;) {
      // As many lines as the text takes before the next hand-over, one for
      // a line device; the break is polled before them.
      if (break_poll_.Requested()) return Ending::kBreak;
      const std::size_t room = line_device_ ? 1 : (kWriteSize - fill_ + kLineSize - 1) / kLineSize;
      const std::size_t lines = std::min(samples - i, room);
      FormatSampleLines(cursor, buffers_.samples + i * kSampleSize, lines, buffers_.text + fill_);
      fill_ += lines * kLineSize;
      i += lines;
      if (line_device_) {
        HandOver(fill_);
      } else if (fill_ >= kWriteSize) {
        HandOver(kWriteSize);
      } else {
        continue;
      }
      if (status_.Poll() != 0) return Ending::kWriteFailed;
    }
    if (read_failed) return Ending::kReadFailed;
    if (ended) break;
    if (!stream) remaining -= samples;
  }
  return Ending::kComplete;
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
  // prefix of the complete text. After a break only whole 128-byte blocks
  // are handed over, as a 128-byte writer would already have done; at the
  // end of the run the rest goes out.
  const bool stopped_by_break = ending == Ending::kBreak || break_poll_.Requested();
  bool output_failed = ending == Ending::kWriteFailed;
  if (!output_failed) {
    HandOver(stopped_by_break ? fill_ / kWriterBlock * kWriterBlock : fill_);
  }
  // A run that ended early, or whose text did not all go out, gives back
  // the room it did not fill (the status is looked at, not consumed).
  const FileError write_error = status_.Poll();
  status_.Record(write_error);
  if (reserving_ && (ending != Ending::kComplete || stopped_by_break || write_error != 0)) {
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
                BreakPoll& break_poll) {
  Run run(files, console, break_poll);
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
