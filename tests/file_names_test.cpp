// The name table: how an argument divides into directory, name and
// extension, and which source and output paths follow from it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "converter/file_names.h"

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
  // Characters of 2 bytes (Überprüf), of 3 bytes (日本語 データ の記録) and of
  // 4 bytes (U+1F600); bytes that begin no valid sequence; one cut short (E6 B8).
  const std::string ueberpruef = std::string("\xC3\x9C") + "berpr\xC3\xBC" + "f";
  const std::string nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  const std::string deta = "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";
  const std::string noki = "\xE3\x81\xAE\xE8\xA8\x98";
  const std::string nokiroku = noki + "\xE9\x8C\xB2";
  const std::string smile = "\xF0\x9F\x98\x80";
  std::string smile8;
  for (int i = 0; i < 8; ++i) smile8 += smile;
  const std::string smile9 = smile8 + smile;
  const std::string no_sequence = "\xFF\xFE\xC0\xAF\xED\xA0\x80\xF4\x90";
  const std::string broken = "ab\xE6\xB8";
  const std::string latin1 = "\xE9t\xE9\xFF";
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
      {ueberpruef + "ung.qel", "", ueberpruef, ".qel", ueberpruef + "ung.qel", ueberpruef + ".txt",
       "2-byte characters: 8 characters, 10 bytes"},
      {nihongo + deta + ".qel", "", nihongo + deta, ".qel", nihongo + deta + ".qel",
       nihongo + deta + ".txt", "3-byte characters: 6 characters, 18 bytes, not cut"},
      {nihongo + deta + nokiroku, "", nihongo + deta + noki, "", nihongo + deta + nokiroku + ".qel",
       nihongo + deta + noki + ".txt", "a 9-character name of 3-byte characters loses its last"},
      {smile9, "", smile8, "", smile9 + ".qel", smile8 + ".txt",
       "4-byte characters (beyond the first plane) count one each"},
      {"abcdefg\xC3\xA9z", "", "abcdefg\xC3\xA9", "", "abcdefg\xC3\xA9z.qel", "abcdefg\xC3\xA9.txt",
       "the 8th character straddles byte 8: kept whole"},
      {"abcdefg" + smile9, "", "abcdefg" + smile, "", "abcdefg" + smile9 + ".qel",
       "abcdefg" + smile + ".txt", "a 4-byte 8th character: kept whole"},
      {no_sequence, "", no_sequence.substr(0, 8), "", no_sequence + ".qel",
       no_sequence.substr(0, 8) + ".txt",
       "no valid sequence (lone bytes, overlong, surrogate, beyond U+10FFFF): one byte each"},
      {broken + "cdefgh", "", broken + "cdef", "", broken + "cdefgh.qel", broken + "cdef.txt",
       "a sequence broken off counts byte by byte"},
      {latin1 + "abcdef", "", latin1 + "abcd", "", latin1 + "abcdef.qel", latin1 + "abcd.txt",
       "Latin-1 bytes are no UTF-8: one character each"},
      {"run." + nihongo + deta, "", "run", "." + nihongo, "run." + nihongo + deta, "run.txt",
       "the extension keeps the dot and 3 characters (10 bytes)"},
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

// A character is one well-formed UTF-8 sequence; at the edges of each form
// one step further gives a byte that begins none, which is one character.
TEST(FileNamesTest, ACharacterIsOneWellFormedSequence) {
  struct Case {
    std::string bytes;
    bool well_formed;
    const char* reason;
  };
  const Case cases[] = {
      {"\x7F", true, "U+007F, the last single byte"},
      {"\x80\x80", false, "a continuation byte alone"},
      {"\xC1\xBF", false, "U+007F in two bytes: overlong"},
      {"\xC2\x80", true, "U+0080"},
      {"\xDF\xBF", true, "U+07FF"},
      {"\xE0\x9F\xBF", false, "U+07FF in three bytes: overlong"},
      {"\xE0\xA0\x80", true, "U+0800"},
      {"\xED\x9F\xBF", true, "U+D7FF"},
      {"\xED\xA0\x80", false, "U+D800: a surrogate"},
      {"\xED\xBF\xBF", false, "U+DFFF: a surrogate"},
      {"\xEE\x80\x80", true, "U+E000"},
      {"\xEF\xBF\xBF", true, "U+FFFF"},
      {"\xF0\x8F\xBF\xBF", false, "U+FFFF in four bytes: overlong"},
      {"\xF0\x90\x80\x80", true, "U+10000"},
      {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
      {"\xF4\x90\x80\x80", false, "beyond U+10FFFF"},
      {"\xF5\x80\x80\x80", false, "F5 leads nothing"},
      {"\xF0\x9F\x98", false, "cut short by the end"},
      {"\xF0\x9F\x98"
       "a",
       false, "cut short by a byte that continues nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string text = c.bytes + "z";
    EXPECT_EQ(KeepFirstCharacters(text, 0), "");
    if (c.well_formed) {
      EXPECT_EQ(KeepFirstCharacters(text, 1), c.bytes);
      EXPECT_EQ(KeepFirstCharacters(text, 2), text);
    } else {
      for (std::size_t n = 1; n <= c.bytes.size(); ++n) {
        EXPECT_EQ(KeepFirstCharacters(text, n), c.bytes.substr(0, n)) << "one character per byte";
      }
    }
  }
}

}  // namespace
}  // namespace qel
