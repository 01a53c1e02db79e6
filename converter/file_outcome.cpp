/*
 * Turns the result of a file's run into the text for the user, keeping no state: a switch on the
 * outcome picks the wording, and most cases share one tail that appends the path.
 */
#include "converter/file_outcome.h"

#include <string>
#include <string_view>

namespace qel {

std::string MessageOf(const FileResult& result) {
  std::string_view literal;  // each ends in a blank; the path follows it
  // There is no default: an outcome added without a case here would leave the literal empty and
  // give the bare path as its message.
  switch (result.outcome) {
    case FileOutcome::kConverted:
    case FileOutcome::kBreak:
      return {};
    case FileOutcome::kStandardOutputFailed:
    case FileOutcome::kStandardOutputGone:
      return "Can not write to standard output";
    case FileOutcome::kCannotOpen:
      literal = "Can not open file ";
      break;
    case FileOutcome::kTooSmall:
      literal = "Too small source file ";
      break;
    case FileOutcome::kCannotRead:
      literal = "Can not read file ";
      break;
    case FileOutcome::kCannotWrite:
      literal = "Can not write to file ";
      break;
    case FileOutcome::kCannotReadFolder:
      literal = "Can not read folder ";
      break;
    case FileOutcome::kCannotWriteFolder:
      literal = "Can not write to folder ";
      break;
    case FileOutcome::kNoMemory:
      literal = "Not enough memory for file ";
      break;
    case FileOutcome::kNoHandle:
      literal = "No free file handle for file ";
      break;
    case FileOutcome::kNoRoom:
      literal = "Not enough disk room for file ";
      break;
    case FileOutcome::kDiffers:
      return "Differs from its source at line " + std::to_string(result.line) + ": " + result.path;
  }
  std::string message(literal);
  message += result.path;
  return message;
}

// The counts are printed unchecked and the wording stays plural: 1 and 1 give "1 of 1 files
// failed".
std::string SummaryOf(std::size_t failed, std::size_t files) {
  return std::to_string(failed) + " of " + std::to_string(files) + " files failed";
}

}  // namespace qel
