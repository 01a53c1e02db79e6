// The name table: how an argument divides into directory, name and
// extension, and which source and output paths follow from it.
#include <gtest/gtest.h>

#include <string>

#include "converter/file_names.h"
#include "platform/host.h"

namespace qel {
namespace {

struct NameCase {
  std::string argument;
  std::string dir, name, ext, source, output;
  const char* reason;
};

TEST(FileNamesTest, NameTable) {
  const std::string y100(100, 'y');
  const std::string d100(100, 'd');
  const std::string long_name = y100 + ".dat";
  const std::string long_dir = d100 + "/run1";
  const std::string deep = std::string(300, 'p') + "/" + std::string(300, 'q') + ".qel";
  const NameCase cases[] = {
      {"sample", "", "sample", "", "sample.qel", "sample.txt", "no extension: default added"},
      {"sample.dat", "", "sample", ".dat", "sample.dat", "sample.txt", "extension kept for source"},
      {"c:\\data\\run1", "c:\\data\\", "run1", "", "c:\\data\\run1.qel", "c:\\data\\run1.txt",
       "backslash ends the directory"},
      {"c:\\data\\run1.qel", "c:\\data\\", "run1", ".qel", "c:\\data\\run1.qel",
       "c:\\data\\run1.txt", "explicit default extension"},
      {"c:run1", "c:", "run1", "", "c:run1.qel", "c:run1.txt", "colon ends the directory"},
      {"c:\\data\\", "c:\\data\\", "", "", "c:\\data\\.qel", "c:\\data\\.txt", "no name at all"},
      {"c:", "c:", "", "", "c:.qel", "c:.txt", "drive only"},
      {"run1.", "", "run1", ".", "run1.", "run1.txt", "lone trailing dot is an extension"},
      {".x", "", "", ".x", ".x", ".txt", "leading dot starts the extension"},
      {"..", "", "", "..", "..", ".txt", "two dots"},
      {"a.b.c", "", "a", ".b.c", "a.b.c", "a.txt", "first dot opens the extension"},
      {"a.bcdef", "", "a", ".bcd", "a.bcdef", "a.txt", "extension part cut at 4"},
      {"abcdefghij", "", "abcdefgh", "", "abcdefghij.qel", "abcdefgh.txt",
       "no extension: the source from the whole name, the output from the cut one"},
      {"data/recording_07", "data/", "recordin", "", "data/recording_07.qel", "data/recordin.txt",
       "the cut never names another source"},
      {"abcdefghij.x", "", "abcdefgh", ".x", "abcdefghij.x", "abcdefgh.txt",
       "source whole, output from the cut name"},
      {"dir.x\\name", "dir.x\\", "name", "", "dir.x\\name.qel", "dir.x\\name.txt",
       "dot inside the directory is no extension"},
      {"a\\b:cd.e", "a\\b:", "cd", ".e", "a\\b:cd.e", "a\\b:cd.txt", "the last separator wins"},
      {"data/sample", "data/", "sample", "", "data/sample.qel", "data/sample.txt",
       "forward slash ends the directory"},
      {"/tmp/x.y/run", "/tmp/x.y/", "run", "", "/tmp/x.y/run.qel", "/tmp/x.y/run.txt",
       "absolute path, dot in a directory"},
      {"a:b\\c/d", "a:b\\c/", "d", "", "a:b\\c/d.qel", "a:b\\c/d.txt", "slash as the last one"},
      {"a/b\\c", "a/b\\", "c", "", "a/b\\c.qel", "a/b\\c.txt", "backslash after a slash"},
      {"-x", "", "-x", "", "-x.qel", "-x.txt", "a leading hyphen is a name"},
      {"\"q\"", "", "\"q\"", "", "\"q\".qel", "\"q\".txt", "quotes are name characters"},
      {y100, "", "yyyyyyyy", "", y100 + ".qel", "yyyyyyyy.txt", "100 letters"},
      {long_name, "", "yyyyyyyy", ".dat", long_name, "yyyyyyyy.txt",
       "source stays whole, not cut at 79"},
      {long_dir, d100 + "/", "run1", "", long_dir + ".qel", d100 + "/run1.txt",
       "directory not cut at 67"},
      {deep, std::string(300, 'p') + "/", "qqqqqqqq", ".qel", deep,
       std::string(300, 'p') + "/qqqqqqqq.txt", "paths not cut at 255"},
      kHostTextIsUtf8
          ? NameCase{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "",
                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "",
                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.qel",
                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt",
                     "five characters of UTF-8 (10 bytes) are not cut where names are text"}
          : NameCase{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "",
                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "",
                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.qel",
                     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt",
                     "bytes above 127 are name characters; the cut counts bytes"},
      {"run1.txt", "", "run1", ".txt", "run1.txt", "run1.txt",
       "output names the source: the run refuses it"},
      {"", "", "", "", ".qel", ".txt", "empty: three empty parts"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.reason);
    const FileNameParts parts = SplitFileName(c.argument);
    EXPECT_EQ(parts.DirPart, c.dir);
    EXPECT_EQ(parts.NamePart, c.name);
    EXPECT_EQ(parts.ExtPart, c.ext);
    EXPECT_EQ(SourcePath(c.argument, parts), c.source);
    EXPECT_EQ(OutputPath(parts), c.output);
  }
}

}  // namespace
}  // namespace qel
