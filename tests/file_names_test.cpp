// The name table: how an argument divides into directory, name and
// extension, and which source and output paths follow from it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "converter/file_names.h"

namespace qel {
namespace {

// Which path style a case holds for.
enum class Styles { kBoth, kPosix, kWindows };

// One row of the table: an argument, the five strings expected from it, and a reason that goes
// into the failure trace. The styles member decides whether the row is checked once or under both
// path styles.
struct NameCase {
  Styles styles;
  std::string argument;
  // In each row dir keeps its closing separator and ext keeps its dot, so dir + name + ext gives
  // the argument back unchanged.
  std::string dir, name, ext, source, output;
  const char* reason;
};

// Runs each row under the path styles it holds for. The split is checked first, then the two paths
// built from it, so a wrong path with three correct parts points to the code that joins them.
TEST(FileNamesTest, NameTable) {
  const std::string y100(100, 'y');
  const std::string p300(300, 'p');
  // An argument of 605 bytes: 300 for the directory, one slash, 300 for the name and 4 for the
  // extension. A fixed path buffer smaller than that would show up as a cut part.
  const std::string deep = p300 + "/" + std::string(300, 'q') + ".qel";
  // Characters of 2 bytes (Überprüfung), of 3 bytes (日本語データの記録) and
  // of 4 bytes (U+1F600); bytes that begin no valid sequence; Latin-1 bytes.
  const std::string ueberpruefung =
      "\xC3\x9C"
      "berpr\xC3\xBC"
      "fung";
  // Nine characters in 27 bytes. Each byte is above 127, so none of them can equal a dot, slash,
  // backslash or colon, and a search byte by byte cannot split inside a character.
  const std::string nihongo =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x87\xE3\x83\xBC"
      "\xE3\x82\xBF\xE3\x81\xAE\xE8\xA8\x98\xE9\x8C\xB2";
  const std::string smile = "\xF0\x9F\x98\x80";
  // Nine characters of 4 bytes each, 36 bytes in all. A limit of 8 characters or of 8 bytes would
  // both change the result.
  const std::string smiles = smile + smile + smile + smile + smile + smile + smile + smile + smile;
  // These bytes must come back unchanged in the name and in both paths, so the split may neither
  // reject, replace nor drop what does not decode.
  const std::string no_sequence = "\xFF\xFE\xC0\xAF\xED\xA0\x80\xF4\x90";
  // The letter t is no hexadecimal digit and ends the escape before it, so one literal is enough.
  // In ueberpruefung the letters b and f would be read as part of the escape, which is why that
  // literal is in pieces.
  const std::string latin1 = "\xE9t\xE9\xFF";
  using enum Styles;
  // The rows follow one rule: the directory ends at the last separator of the style, and the last
  // dot behind it opens the extension unless it is the first character of the name. So ".hidden"
  // has no extension, while ".." splits into "." and ".". A lone dot counts as an extension, so
  // "rec." gets no .qel.
  const NameCase cases[] = {
      // Names without a separator of either style.
      {kBoth, "sample", "", "sample", "", "sample.qel", "sample.txt", "no extension: .qel added"},
      {kBoth, "sample.dat", "", "sample", ".dat", "sample.dat", "sample.txt",
       "the extension is replaced"},
      {kBoth, "recording_07.qel", "", "recording_07", ".qel", "recording_07.qel",
       "recording_07.txt", "the whole name, not its first 8 characters"},
      {kBoth, "recording_07", "", "recording_07", "", "recording_07.qel", "recording_07.txt",
       "no extension, a long name"},
      {kBoth, "run.1.qel", "", "run.1", ".qel", "run.1.qel", "run.1.txt",
       "the last dot opens the extension"},
      {kBoth, "rec.tar.qel", "", "rec.tar", ".qel", "rec.tar.qel", "rec.tar.txt", "two dots"},
      {kBoth, "a.b.c", "", "a.b", ".c", "a.b.c", "a.b.txt", "several dots"},
      {kBoth, "rec.dat", "", "rec", ".dat", "rec.dat", "rec.txt", "another extension"},
      {kBoth, "a.bcdef", "", "a", ".bcdef", "a.bcdef", "a.txt", "a long extension, whole"},
      {kBoth, "rec.", "", "rec", ".", "rec.", "rec.txt", "a trailing dot is an extension"},
      {kBoth, "run.1.", "", "run.1", ".", "run.1.", "run.1.txt", "a trailing dot behind another"},
      {kBoth, ".hidden", "", ".hidden", "", ".hidden.qel", ".hidden.txt",
       "a leading dot opens no extension"},
      {kBoth, ".hidden.qel", "", ".hidden", ".qel", ".hidden.qel", ".hidden.txt",
       "a leading dot, then an extension"},
      {kBoth, "..", "", ".", ".", "..", "..txt", "two dots: the second opens the extension"},
      {kBoth, "my rec.qel", "", "my rec", ".qel", "my rec.qel", "my rec.txt",
       "a blank is a character of the name"},
      {kBoth, "\"q\"", "", "\"q\"", "", "\"q\".qel", "\"q\".txt", "quotes are name characters"},
      {kBoth, "-x", "", "-x", "", "-x.qel", "-x.txt", "a leading hyphen is a name"},
      {kBoth, "run1.txt", "", "run1", ".txt", "run1.txt", "run1.txt",
       "output names the source: the run refuses it"},
      {kBoth, "", "", "", "", ".qel", ".txt", "empty: three empty parts"},
      {kBoth, y100, "", y100, "", y100 + ".qel", y100 + ".txt", "100 letters, not cut"},
      {kBoth, ueberpruefung + ".qel", "", ueberpruefung, ".qel", ueberpruefung + ".qel",
       ueberpruefung + ".txt", "2-byte characters"},
      {kBoth, nihongo, "", nihongo, "", nihongo + ".qel", nihongo + ".txt", "3-byte characters"},
      {kBoth, smiles + ".dat", "", smiles, ".dat", smiles + ".dat", smiles + ".txt",
       "4-byte characters"},
      {kBoth, "run." + nihongo, "", "run", "." + nihongo, "run." + nihongo, "run.txt",
       "an extension of 3-byte characters"},
      {kBoth, no_sequence, "", no_sequence, "", no_sequence + ".qel", no_sequence + ".txt",
       "bytes that begin no UTF-8 sequence, kept as they are"},
      {kBoth, latin1 + ".\xFF", "", latin1, ".\xFF", latin1 + ".\xFF", latin1 + ".txt",
       "Latin-1 bytes in the name and the extension"},
      // Forward slashes separate in both styles.
      {kBoth, "data/recording_07", "data/", "recording_07", "", "data/recording_07.qel",
       "data/recording_07.txt", "a relative directory"},
      {kBoth, "/tmp/x.y/run", "/tmp/x.y/", "run", "", "/tmp/x.y/run.qel", "/tmp/x.y/run.txt",
       "a dot in the directory opens no extension"},
      {kBoth, "data.d/.x", "data.d/", ".x", "", "data.d/.x.qel", "data.d/.x.txt",
       "a leading dot behind the directory"},
      {kBoth, "dir.x/", "dir.x/", "", "", "dir.x/.qel", "dir.x/.txt", "no name at all"},
      {kBoth, "\xFF/\xFE.q", "\xFF/", "\xFE", ".q", "\xFF/\xFE.q", "\xFF/\xFE.txt",
       "bytes above 127 around a separator"},
      {kBoth, deep, p300 + "/", std::string(300, 'q'), ".qel", deep,
       p300 + "/" + std::string(300, 'q') + ".txt", "paths not cut anywhere"},
      // Backslashes and colons: characters of a name on POSIX hosts.
      {kPosix, "c:\\data\\run1", "", "c:\\data\\run1", "", "c:\\data\\run1.qel",
       "c:\\data\\run1.txt", "a backslash is a character"},
      {kPosix, "x:recording_01.qel", "", "x:recording_01", ".qel", "x:recording_01.qel",
       "x:recording_01.txt", "a colon is a character"},
      {kPosix, "2024-01-05T10:42:13.qel", "", "2024-01-05T10:42:13", ".qel",
       "2024-01-05T10:42:13.qel", "2024-01-05T10:42:13.txt", "a time stamp keeps its colons"},
      {kPosix, "dir.x\\name", "", "dir", ".x\\name", "dir.x\\name", "dir.txt",
       "behind a backslash the name goes on"},
      {kPosix, "a\\b:cd.e", "", "a\\b:cd", ".e", "a\\b:cd.e", "a\\b:cd.txt",
       "neither a backslash nor a colon separates"},
      {kPosix, "a:b\\c/d", "a:b\\c/", "d", "", "a:b\\c/d.qel", "a:b\\c/d.txt",
       "only the slash ends the directory"},
      {kPosix, "a/b\\c", "a/", "b\\c", "", "a/b\\c.qel", "a/b\\c.txt",
       "a backslash behind a slash"},
      // Backslashes, slashes and a drive's colon all separate on Windows.
      {kWindows, "c:\\data\\run1", "c:\\data\\", "run1", "", "c:\\data\\run1.qel",
       "c:\\data\\run1.txt", "a backslash ends the directory"},
      {kWindows, "C:\\Lab Data\\rec.qel", "C:\\Lab Data\\", "rec", ".qel", "C:\\Lab Data\\rec.qel",
       "C:\\Lab Data\\rec.txt", "a directory with a blank"},
      {kWindows, "x:recording_01.qel", "x:", "recording_01", ".qel", "x:recording_01.qel",
       "x:recording_01.txt", "a drive's colon ends the directory"},
      {kWindows, "c:", "c:", "", "", "c:.qel", "c:.txt", "a drive only"},
      {kWindows, "c:\\data\\", "c:\\data\\", "", "", "c:\\data\\.qel", "c:\\data\\.txt",
       "no name at all"},
      {kWindows, "dir.x\\name", "dir.x\\", "name", "", "dir.x\\name.qel", "dir.x\\name.txt",
       "a dot inside the directory is no extension"},
      {kWindows, "c:\\data.d\\.x", "c:\\data.d\\", ".x", "", "c:\\data.d\\.x.qel",
       "c:\\data.d\\.x.txt", "a leading dot behind a backslash"},
      {kWindows, "a\\b:cd.e", "a\\b:", "cd", ".e", "a\\b:cd.e", "a\\b:cd.txt",
       "the last separator wins"},
      {kWindows, "a:b\\c/d", "a:b\\c/", "d", "", "a:b\\c/d.qel", "a:b\\c/d.txt",
       "a slash as the last separator"},
      {kWindows, "a/b\\c", "a/b\\", "c", "", "a/b\\c.qel", "a/b\\c.txt",
       "a backslash behind a slash"},
  };
  for (const NameCase& c : cases) {
    // Both styles run on every host because the style is passed in, so the Windows rows are
    // checked on POSIX systems too.
    for (const PathStyle style : {PathStyle::kPosix, PathStyle::kWindows}) {
      // A row marked kBoth passes this test twice; a row for one style is skipped under the other,
      // where the same argument may split differently. For example, "a/b\c" has the name "b\c" on
      // POSIX and "c" on Windows.
      if ((c.styles == kPosix && style != PathStyle::kPosix) ||
          (c.styles == kWindows && style != PathStyle::kWindows)) {
        continue;
      }
      // The style belongs in the trace because a kBoth row can fail under just one of the two.
      SCOPED_TRACE(std::string(c.reason) +
                   (style == PathStyle::kPosix ? " (POSIX paths)" : " (Windows paths)"));
      const FileNameParts parts = SplitFileName(c.argument, style);
      EXPECT_EQ(parts.DirPart, c.dir);
      EXPECT_EQ(parts.NamePart, c.name);
      EXPECT_EQ(parts.ExtPart, c.ext);
      // With an extension the source is the argument itself; with an empty one .qel is appended,
      // so "run.1." stays as it is and "sample" becomes "sample.qel".
      EXPECT_EQ(SourcePath(c.argument, parts), c.source);
      // The output is built from the parts alone as directory, name and .txt; the old extension
      // has no influence. For "run1.txt" this gives the same path as the source.
      EXPECT_EQ(OutputPath(parts), c.output);
    }
  }
}

// The host's own style is the default.
TEST(FileNamesTest, TheHostsStyleByDefault) {
  // The argument has a backslash and a colon but no slash, so the two styles must disagree about
  // its directory, and a wrong default cannot pass unnoticed.
  const FileNameParts parts = SplitFileName("a\\b:c.d");
#if defined(_WIN32)
  // The colon is the last separator here, so the directory runs up to and including it.
  EXPECT_EQ(parts.DirPart, "a\\b:");
#else
  // Neither character separates on POSIX, so the directory is empty and both stay in the name.
  EXPECT_EQ(parts.DirPart, "");
#endif
}

}  // namespace
}  // namespace qel
