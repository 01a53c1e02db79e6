// The rules of an output file, over the in-memory file system: what its
// making in the file's turn refuses (the source by any name, an earlier
// output still reached by its path, what cannot be opened without waiting)
// and what its claim after the turn refuses (a file another writer holds,
// an old text where the new one would not fit), leaving the old text whole
// and nothing open; and that the turn's part only opens.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "converter/output_file.h"
#include "platform/file_system.h"
#include "tests/support/file_ops.h"
#include "tests/support/memory_file_system.h"

namespace qel {
namespace {

using testing::FileKind;
using testing::FileOp;
using testing::MemoryFileSystem;

constexpr char kSource[] = "s.qel";
constexpr char kOutput[] = "out.txt";
constexpr char kOld[] = "an old text of 28 bytes here";  // its room: its bytes, in the fake
constexpr std::uint64_t kWanted = 1000;                  // the room the new text wants

FileIdentity IdentityAt(MemoryFileSystem& files, const std::string& path) {
  PathFacts facts;
  return files.Describe(path, facts) == 0 ? facts.identity : FileIdentity{};
}

TEST(OutputFile, MadeInTheTurnAndClaimedAfterIt) {
  using Setup = std::function<void(MemoryFileSystem&, std::vector<WrittenOutput>&)>;
  const std::uint64_t own = sizeof kOld - 1;
  struct Case {
    Setup setup;
    std::uint64_t room_wanted;
    bool source_identity_known;  // the caller tells the source's identity
    FileError made;              // MakeOutputFile's result
    FileError claimed;           // ClaimOutputFile's, once made
    const char* left;            // the bytes at kOutput afterwards; null: no file
    const char* reason;
  } const cases[] = {
      {[](auto&, auto&) {}, kWanted, true, 0, 0, "", "a new file"},
      {[](auto& f, auto&) { f.Add(kOutput, kOld); }, kWanted, true, 0, 0, "",
       "an old text, the room not told: cut"},
      {[](auto& f, auto&) { f.Link(kOutput, kSource); }, kWanted, true, kErrorSameFile, 0, "source",
       "the source by a link, its identity told"},
      {[](auto& f, auto&) { f.Link(kOutput, kSource); }, kWanted, false, kErrorSameFile, 0,
       "source", "the source by a link, its identity asked"},
      {[](auto& f, auto&) {
         f.Add(kSource, "source", FileKind::kPipe);
         f.Link(kOutput, kSource);
       },
       kWanted, true, kErrorSameFile, 0, "source", "a named pipe that is the source"},
      {[](auto& f, auto& refused) {
         f.Add(kOutput, kOld);
         f.Link("alias.txt", kOutput);
         refused.push_back({"alias.txt", IdentityAt(f, kOutput)});
       },
       kWanted, true, kErrorWrittenBefore, 0, kOld, "written before under another name"},
      {[](auto& f, auto& refused) {
         f.Add("earlier.txt", "x");
         refused.push_back({"earlier.txt", IdentityAt(f, "earlier.txt")});
         f.Remove("earlier.txt");
         f.Add(kOutput, kOld);  // takes the identity the removed output gave back
       },
       kWanted, true, 0, 0, "", "written before and removed: its identity means another file"},
      {[](auto& f, auto&) { f.Add(kOutput, kOld).locked = true; }, kWanted, true, 0, kErrorLocked,
       kOld, "another writer holds it"},
      {[own](auto& f, auto&) {
         f.Add(kOutput, kOld);
         f.free_room = kWanted - own - 1;
       },
       kWanted, true, 0, kErrorNoRoom, kOld, "one byte short with the old text's room"},
      {[own](auto& f, auto&) {
         f.Add(kOutput, kOld);
         f.free_room = kWanted - own;
       },
       kWanted, true, 0, 0, "", "exactly enough with the old text's room"},
      {[own](auto& f, auto&) {
         f.Add(kOutput, kOld);
         f.Link("second.txt", kOutput);
         f.free_room = kWanted - own;
       },
       kWanted, true, 0, kErrorNoRoom, kOld, "an old text of two names gives no room back"},
      {[](auto& f, auto&) {
         f.Add(kOutput, kOld);
         f.free_room = 0;
       },
       0, true, 0, 0, "", "no room wanted (a stream's text): no check"},
      {[](auto& f, auto&) { f.Add(kOutput, "", FileKind::kDirectory); }, kWanted, true, EISDIR, 0,
       "", "a directory"},
      {[](auto& f, auto&) { f.Add(kOutput, "", FileKind::kPipe).reader_gone = true; }, kWanted,
       true, ENXIO, 0, "", "a named pipe without a reader: no wait"},
      {[](auto& f, auto&) { f.Add(kOutput, "", FileKind::kPipe); }, kWanted, true, 0, 0, "",
       "a named pipe with a reader: nothing to lock or cut"},
      {[](auto& f, auto&) { f.LinkNowhere(kOutput, "target.txt"); }, kWanted, true, 0, 0, "",
       "a link that leads nowhere: its file made"},
  };
  // Tried as new first or not: the same outcome.
  for (const bool new_first : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.reason + std::string(new_first ? ", a new file tried first" : ""));
      MemoryFileSystem files;
      files.Add(kSource, "source");
      std::vector<WrittenOutput> refused;
      c.setup(files, refused);
      FileHandle source;
      FileExtent extent;
      ASSERT_EQ(files.Open(kSource, source, extent), 0);
      const FileIdentity source_identity = IdentityAt(files, kSource);
      const std::size_t calls_before = files.call_log().size();

      MadeOutput made;
      ASSERT_EQ(MakeOutputFile(files, kOutput, source,
                               c.source_identity_known ? &source_identity : nullptr, refused,
                               new_first, made),
                c.made);
      // The turn's part opens, asks and closes what it refuses: it locks,
      // cuts and weighs the room of nothing.
      for (std::size_t i = calls_before; i < files.call_log().size(); ++i) {
        const FileOp op = files.call_log()[i];
        EXPECT_TRUE(op == FileOp::kOpenToWrite || op == FileOp::kClose) << FileOpName(op);
      }
      if (c.made == 0) {
        EXPECT_EQ(made.facts.identity, IdentityAt(files, kOutput));
        EXPECT_EQ(ClaimOutputFile(files, made, c.room_wanted), c.claimed);
        if (c.claimed == 0) {
          EXPECT_EQ(files.Close(made.file), 0);
        }
      }
      EXPECT_EQ(files.open_handles(), 1) << "only the source stays open";
      EXPECT_EQ(files.File(kSource).bytes, "source");
      ASSERT_EQ(files.Exists(kOutput), c.left != nullptr);
      if (c.left != nullptr) {
        EXPECT_EQ(files.File(kOutput).bytes, c.left);
      }
    }
  // The link that led nowhere now leads to the file made at its target.
  MemoryFileSystem files;
  files.LinkNowhere(kOutput, "target.txt");
  MadeOutput made;
  ASSERT_EQ(MakeOutputFile(files, kOutput, FileHandle{}, nullptr, {}, false, made), 0);
  EXPECT_TRUE(IdentityAt(files, "target.txt").known);
  EXPECT_EQ(IdentityAt(files, "target.txt"), made.facts.identity);
  EXPECT_EQ(ClaimOutputFile(files, made, 0), 0);
  EXPECT_EQ(files.Close(made.file), 0);
}

}  // namespace
}  // namespace qel
