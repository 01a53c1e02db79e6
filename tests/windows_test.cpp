// What only the Windows host does: the arguments come from the wide command
// line, divided as the Microsoft C runtime divides it, names reach the file
// system as UTF-16 and are compared by it without regard to letter case, and
// the console's Ctrl-C and Ctrl-Break end a run. Most tests start the real
// qel2txt.exe, or a child that reports its arguments, with a command line of
// their own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/file_names.h"
#include "converter/output_file.h"
#include "platform/file_system.h"
#include "platform/windows_text.h"
#include "tests/support/command_line_cases.h"
#include "tests/support/golden_lines.h"
#include "tests/support/messages.h"
#include "tests/support/sample_file.h"

namespace qel {
namespace {

using namespace std::string_literals;

using testing::kHelpFirstLine;
using testing::kHelpOptions;
using testing::kUsage;
using testing::Recording;

// The samples 0, 1 and -1, with two trailing bytes that are no whole
// sample, and their text.
std::string SampleFile(const std::vector<std::int32_t>& samples) { return Recording(samples, 2); }
const std::vector<std::int32_t> kSamples = testing::GoldenSamples(3);
const std::string kText = testing::GoldenText(3);

void WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create " << Utf8FromWide(path);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
  CloseHandle(file);
}

// The bytes of the file, or "(missing)" when it cannot be opened.
std::string ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes;
  char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  return bytes;
}

std::uint64_t SizeOfFile(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A fresh directory under the user's temporary directory, removed with its
// files (and empty subdirectories) at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    static unsigned serial = 0;
    path_ = std::wstring(temp, length) + L"qel2txt-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchDirectory() {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = path_ + L"\\" + entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryW(name.c_str());
        } else {
          SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(name.c_str());
        }
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryW(path_.c_str());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view name) const {
    return path_ + L"\\" + std::wstring(name);
  }

 private:
  std::wstring path_;
};

// The full path of a program built beside the tests.
std::wstring FullPath(const char* built_path) {
  std::wstring path = WideFromUtf8(built_path);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(path.c_str(), 32768, full, nullptr);
  return std::wstring(full, length);
}

// The full path of the program under test.
std::wstring ProgramPath() { return FullPath(QEL2TXT_PATH); }

struct Outcome {
  DWORD exit_code = 0xFFFFFFFF;
  std::string output;  // what the program wrote on its standard output
};

enum class StandardOutput { kPipe, kNone };

// Starts `program` with `command_line` exactly as given (its first word,
// the program name, may be anything), in `directory`, and waits for its end.
Outcome RunProcess(const std::wstring& program, const std::wstring& command_line,
                   const std::wstring& directory,
                   StandardOutput standard_output = StandardOutput::kPipe) {
  Outcome outcome;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return outcome;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = standard_output == StandardOutput::kPipe ? write_end : nullptr;
  startup.hStdError = nullptr;
  std::wstring line = command_line;  // CreateProcessW may write into it
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, directory.c_str(), &startup, &process);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    ADD_FAILURE() << "cannot start " << Utf8FromWide(program);
    return outcome;
  }
  char block[4096];
  DWORD got = 0;
  while (ReadFile(read_end, block, sizeof block, &got, nullptr) && got > 0) {
    outcome.output.append(block, got);
  }
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, 60000);
  GetExitCodeProcess(process.hProcess, &outcome.exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

// Starts qel2txt.exe as RunProcess does.
Outcome RunConverter(const std::wstring& command_line, const std::wstring& directory,
                     StandardOutput standard_output = StandardOutput::kPipe) {
  return RunProcess(ProgramPath(), command_line, directory, standard_output);
}

// The arguments that the host's division gives a program started with
// `command_line`, as the child argument_echo reports them.
std::vector<std::string> ArgumentsOf(const std::wstring& command_line) {
  ScratchDirectory directory;
  const Outcome outcome = RunProcess(FullPath(ARGUMENT_ECHO_PATH), command_line, directory.path());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = outcome.output.find('\0', start)) != std::string::npos;
       start = end + 1) {
    arguments.push_back(outcome.output.substr(start, end - start));
  }
  if (start != outcome.output.size()) arguments.push_back("(unterminated)");
  return arguments;
}

std::vector<std::string> AllInUtf8(const std::vector<std::wstring>& arguments) {
  std::vector<std::string> utf8;
  for (const std::wstring& argument : arguments) utf8.push_back(Utf8FromWide(argument));
  return utf8;
}

// The runtime's table and further rows, each as the whole command line of a
// real process.
TEST(WindowsArguments, TheHostDividesTheWideCommandLine) {
  for (const testing::DivisionCase& c : testing::DivisionCases()) {
    EXPECT_EQ(ArgumentsOf(L"argument_echo " + std::wstring(c.tail)), AllInUtf8(c.arguments))
        << c.reason;
  }
  for (const testing::ProgramNameCase& c : testing::kProgramNameCases) {
    if (c.command_line.empty()) continue;  // a process always gets a name
    EXPECT_EQ(ArgumentsOf(std::wstring(c.command_line)), AllInUtf8(DivideCommandTail(c.tail)))
        << c.reason;
  }
}

TEST(WindowsText, Utf8AndUtf16RoundTrip) {
  const std::string utf8 =
      "\xC3\x9C"
      "ber \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x98\x80";
  const std::wstring wide = L"\u00DCber \u6E2C\u5B9A \U0001F600";
  EXPECT_EQ(WideFromUtf8(utf8), wide);
  EXPECT_EQ(Utf8FromWide(wide), utf8);
  EXPECT_EQ(WideFromUtf8("a\xFF"
                         "b"),
            L"a\uFFFDb")
      << "a byte that starts no sequence";
  EXPECT_EQ(Utf8FromWide(L"a" + std::wstring(1, static_cast<wchar_t>(0xDE00)) + L"b"),
            "a\xEF\xBF\xBD"
            "b")
      << "an unpaired surrogate";
}

TEST(WindowsProgram, ArgumentsComeFromTheRawCommandLine) {
  struct Case {
    std::wstring_view command_line;
    std::string output;
    DWORD exit_code;
    const char* reason;
  };
  const Case cases[] = {
      {L"qel2txt", std::string(kUsage), 0, "no argument"},
      {L"qel2txt  \t  ", std::string(kUsage), 0, "blanks and tabs only"},
      {L"qel2txt \"a b\"", "Can not open file a b.qel\r\n", 1, "the quotes group, and go"},
      {L"qel2txt \"\"", std::string(kUsage), 0, "an empty argument counts as none"},
      {L"qel2txt \" \" \"\t\"", std::string(kUsage), 0, "so does one of blanks"},
      {L"qel2txt \"\" missing", "Can not open file missing.qel\r\n", 1,
       "the first argument that counts"},
      {L"\"C:\\Program Files\\qel2txt.exe\" missing other",
       "Can not open file missing.qel\r\nCan not open file other.qel\r\n2 of 2 files failed\r\n", 1,
       "a quoted program name; every argument is a file"},
      {L"\"qel2txt\"missing", std::string(kUsage), 0,
       "behind a closing quote the program's name goes on"},
      {L"qel2txt a\"b\"\" c d", "Can not open file ab\" c d.qel\r\n", 1,
       "a pair of quotes inside quotes is one; the name holds it and fails by it"},
      {L"qel2txt -x", "Can not open file -x.qel\r\n", 1, "an unknown option is a file name"},
      {L"qel2txt \u00C4rger", "Can not open file \xC3\x84rger.qel\r\n", 1,
       "the message holds the name in UTF-8"},
      {L"qel2txt -q", std::string(kUsage), 1, "an option and no file: a mistake"},
      {L"qel2txt.exe -d \"C:\\out\\\" d\\r001.qel", std::string(kUsage), 1,
       "\\\" is a quote: -d takes the rest as its folder and no file is left"},
  };
  ScratchDirectory directory;
  for (const Case& c : cases) {
    const Outcome outcome = RunConverter(std::wstring(c.command_line), directory.path());
    EXPECT_EQ(outcome.output, c.output) << c.reason;
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.reason;
  }
}

TEST(WindowsProgram, ConvertsUnderNamesBeyondAscii) {
  struct Case {
    std::wstring_view source;
    std::wstring_view argument;
    std::wstring_view output;
    const char* reason;
  };
  const Case cases[] = {
      {L"\u00DCberpr\u00FCfung.qel", L"\u00DCberpr\u00FCfung.qel", L"\u00DCberpr\u00FCfung.txt",
       "2-byte characters of UTF-8"},
      {L"\u6E2C\u5B9A\u30C7\u30FC\u30BF.qel", L"\u6E2C\u5B9A\u30C7\u30FC\u30BF",
       L"\u6E2C\u5B9A\u30C7\u30FC\u30BF.txt", "the default extension behind 3-byte characters"},
      {L"\U0001F600 \U0001F600.dat", L"\"\U0001F600 \U0001F600.dat\"", L"\U0001F600 \U0001F600.txt",
       "a quoted name with characters beyond the first plane"},
      {L"abcdefg\U0001F600\U0001F600.qel", L"abcdefg\U0001F600\U0001F600",
       L"abcdefg\U0001F600\U0001F600.txt", "no extension: the whole name is read and written"},
      {L"recording_01.qel", L"recording_01.qel", L"recording_01.txt", "the whole name"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    WriteWholeFile(directory / c.source, SampleFile(kSamples));
    const Outcome outcome = RunConverter(L"qel2txt " + std::wstring(c.argument), directory.path());
    EXPECT_EQ(outcome.output, "") << c.reason;
    EXPECT_EQ(outcome.exit_code, 0U) << c.reason;
    EXPECT_EQ(ReadWholeFile(directory / c.output), kText) << c.reason;
  }
}

// Paths with blanks, quoted as the shells and Explorer write them: a name
// completed by Tab in cmd.exe, a full path as PowerShell passes
// $_.FullName, and a file dropped onto the program, which Explorer starts
// with its full path. A file named by the path's first word stays unread.
TEST(WindowsProgram, ConvertsQuotedPathsWithBlanks) {
  struct Case {
    bool full_path;     // the argument is the file's full path
    bool full_program;  // the program's own name is its full path, quoted
    const char* reason;
  };
  const Case cases[] = {
      {false, false, "a relative path, completed by Tab"},
      {true, false, "a full path, as PowerShell passes it"},
      {true, true, "the command line of drag and drop"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    ASSERT_TRUE(CreateDirectoryW((directory / L"Lab Data").c_str(), nullptr));
    WriteWholeFile(directory / L"Lab Data\\rec 1.qel", SampleFile(kSamples));
    WriteWholeFile(directory / L"Lab.qel", SampleFile({7}));
    const std::wstring source =
        c.full_path ? directory / L"Lab Data\\rec 1.qel" : L".\\Lab Data\\rec 1.qel";
    const std::wstring program = c.full_program ? L"\"" + ProgramPath() + L"\"" : L"qel2txt";
    const Outcome outcome = RunConverter(program + L" \"" + source + L"\"", directory.path());
    EXPECT_EQ(outcome.output, "") << c.reason;
    EXPECT_EQ(outcome.exit_code, 0U) << c.reason;
    EXPECT_EQ(ReadWholeFile(directory / L"Lab Data\\rec 1.txt"), kText) << c.reason;
    EXPECT_EQ(ReadWholeFile(directory / L"Lab.txt"), "(missing)") << c.reason;
    DeleteFileW((directory / L"Lab Data\\rec 1.qel").c_str());
    DeleteFileW((directory / L"Lab Data\\rec 1.txt").c_str());
    RemoveDirectoryW((directory / L"Lab Data").c_str());
  }
}

// The shells of Windows pass patterns on: the program expands a name part
// with * or ?, quoted or not (Explorer and PowerShell quote every path),
// sorted by name; a pattern that matches nothing stays a name. A folder
// stands for its .qel files, as dropped onto the program.
TEST(WindowsProgram, PatternsAndFolders) {
  struct Case {
    std::wstring_view arguments;
    std::string output;
    DWORD exit_code;
    const char* reason;
  };
  const Case cases[] = {
      {L"data\\*.qel", "", 0, "a pattern, as cmd.exe passes it"},
      {L"\"data\\?.qel\"", "", 0, "a quoted pattern"},
      {L"data", "", 0, "a folder"},
      {L"data\\", "", 0, "a folder with its separator"},
      {L"-d out data", "", 0, "a folder into an output folder"},
      {L"data\\*.dat", "Can not open file data\\*.dat\r\n", 1, "a pattern that matches nothing"},
      {L"empty", "Can not open file empty\\*.qel\r\n", 1, "a folder without a .qel file"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    ASSERT_TRUE(CreateDirectoryW((directory / L"data").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((directory / L"empty").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((directory / L"out").c_str(), nullptr));
    WriteWholeFile(directory / L"data\\b.qel", SampleFile(kSamples));
    WriteWholeFile(directory / L"data\\A.QEL", SampleFile(kSamples));
    WriteWholeFile(directory / L"data\\notes.txt", "notes");
    WriteWholeFile(directory / L"data\\x.qelx", SampleFile(kSamples));
    WriteWholeFile(directory / L"data.qel", SampleFile(kSamples));  // `data` is the folder
    const Outcome outcome = RunConverter(L"qel2txt " + std::wstring(c.arguments), directory.path());
    EXPECT_EQ(outcome.output, c.output) << c.reason;
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.reason;
    const bool converted = c.exit_code == 0;
    const std::wstring into = c.arguments.starts_with(L"-d") ? L"out\\" : L"data\\";
    EXPECT_EQ(ReadWholeFile(directory / (into + L"A.txt")), converted ? kText : "(missing)")
        << c.reason;
    EXPECT_EQ(ReadWholeFile(directory / (into + L"b.txt")), converted ? kText : "(missing)")
        << c.reason;
    EXPECT_EQ(ReadWholeFile(directory / L"data\\x.txt"), "(missing)") << c.reason;
    EXPECT_EQ(ReadWholeFile(directory / L"data.txt"), "(missing)") << c.reason;
    for (const wchar_t* name :
         {L"data\\A.txt", L"data\\b.txt", L"out\\A.txt", L"out\\b.txt", L"data\\A.QEL",
          L"data\\b.qel", L"data\\notes.txt", L"data\\x.qelx"}) {
      DeleteFileW((directory / name).c_str());
    }
    for (const wchar_t* name : {L"data", L"empty", L"out"}) {
      RemoveDirectoryW((directory / name).c_str());
    }
  }
}

// /? and --help print the help; --version the version.
TEST(WindowsProgram, HelpAndVersion) {
  ScratchDirectory directory;
  for (const wchar_t* help : {L"qel2txt /?", L"qel2txt --help", L"qel2txt -h"}) {
    const Outcome outcome = RunConverter(help, directory.path());
    EXPECT_TRUE(outcome.output.starts_with(kHelpFirstLine)) << Utf8FromWide(help);
    EXPECT_TRUE(outcome.output.ends_with(kHelpOptions)) << Utf8FromWide(help);
    EXPECT_EQ(outcome.exit_code, 0U);
  }
  const Outcome outcome = RunConverter(L"qel2txt --version", directory.path());
  EXPECT_TRUE(outcome.output.starts_with("qel2txt " QEL2TXT_VERSION "\r\nprocessors: "))
      << outcome.output;
  EXPECT_TRUE(outcome.output.ends_with(" in the affinity mask)\r\n")) << outcome.output;
}

TEST(WindowsProgram, ReplacesAnExistingOutputWhole) {
  ScratchDirectory directory;
  WriteWholeFile(directory / L"run1.qel", SampleFile(kSamples));
  WriteWholeFile(directory / L"RUN1.TXT", std::string(1000, 'x'));
  const Outcome outcome = RunConverter(L"qel2txt run1", directory.path());
  EXPECT_EQ(outcome.exit_code, 0U);
  EXPECT_EQ(ReadWholeFile(directory / L"run1.txt"), kText);
}

TEST(WindowsProgram, PathsBeyondTheClassicLimitReachTheSystemWhole) {
  ScratchDirectory directory;
  // Five directories of 60 characters: the paths are over 300 characters
  // long, beyond the 260 of MAX_PATH.
  const std::wstring level(60, L'd');
  std::wstring relative;
  std::vector<std::wstring> created;
  for (int i = 0; i < 5; ++i) {
    relative += level + std::to_wstring(i) + L"\\";
    created.push_back(L"\\\\?\\" + (directory / relative));
    ASSERT_TRUE(CreateDirectoryW(created.back().c_str(), nullptr)) << GetLastError();
  }
  const std::wstring long_source = L"\\\\?\\" + (directory / relative) + L"run1.qel";
  const std::wstring long_output = L"\\\\?\\" + (directory / relative) + L"run1.txt";
  WriteWholeFile(long_source, SampleFile(kSamples));
  const Outcome outcome = RunConverter(L"qel2txt " + relative + L"run1", directory.path());
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.exit_code, 0U);
  EXPECT_EQ(ReadWholeFile(long_output), kText);
  DeleteFileW(long_source.c_str());
  DeleteFileW(long_output.c_str());
  for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveDirectoryW(it->c_str());
}

TEST(WindowsProgram, NeverWritesOverItsSource) {
  struct Case {
    std::wstring_view source;
    std::wstring_view link;  // a second name of the source, or empty
    std::wstring_view argument;
    std::string message;
    const char* reason;
  };
  const Case cases[] = {
      {L"run1.TXT", L"", L"run1.TXT", "Can not write to file run1.txt\r\n",
       "the output name differs from the source only in case"},
      {L"Run2.Txt", L"", L"RUN2.txt", "Can not write to file RUN2.txt\r\n",
       "the argument and the file differ in case"},
      {L"run3.qel", L"run3.txt", L"run3.qel", "Can not write to file run3.txt\r\n",
       "the output name is a hard link to the source"},
      {L"RUN4.QEL", L"run4.txt", L"run4", "Can not write to file run4.txt\r\n",
       "a hard link, reached through a name in another case"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    const std::string bytes = SampleFile(kSamples);
    WriteWholeFile(directory / c.source, bytes);
    if (!c.link.empty()) {
      ASSERT_TRUE(
          CreateHardLinkW((directory / c.link).c_str(), (directory / c.source).c_str(), nullptr))
          << c.reason;
    }
    const Outcome outcome = RunConverter(L"qel2txt " + std::wstring(c.argument), directory.path());
    EXPECT_EQ(outcome.output, c.message) << c.reason;
    EXPECT_EQ(outcome.exit_code, 1U) << c.reason;
    EXPECT_EQ(ReadWholeFile(directory / c.source), bytes) << c.reason;
  }
}

TEST(WindowsProgram, RunsWithoutStandardOutput) {
  ScratchDirectory directory;
  WriteWholeFile(directory / L"run1.qel", SampleFile(kSamples));
  EXPECT_EQ(RunConverter(L"qel2txt run1", directory.path(), StandardOutput::kNone).exit_code, 0U);
  EXPECT_EQ(ReadWholeFile(directory / L"run1.txt"), kText);
  EXPECT_EQ(RunConverter(L"qel2txt missing", directory.path(), StandardOutput::kNone).exit_code, 1U)
      << "the message is lost, the status stays";
}

// A console window of its own holds its text for a key only where the
// program reads its keys: started by another program with a new console
// and its own standard handles (here none), it ends at once, also after a
// failure and with no file, where Explorer's window would wait.
TEST(WindowsConsoleWindow, ANewConsoleWithoutItsKeysNeverWaits) {
  struct Case {
    std::wstring_view command_line;
    DWORD exit_code;
  };
  const Case cases[] = {{L"qel2txt", 0}, {L"qel2txt missing", 1}};
  ScratchDirectory directory;
  for (const Case& c : cases) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    std::wstring line(c.command_line);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(ProgramPath().c_str(), line.data(), nullptr, nullptr, FALSE,
                               CREATE_NEW_CONSOLE, nullptr, directory.path().c_str(), &startup,
                               &process));
    // Long enough for wine to start a program on a new console while the
    // rest of the suite runs; a program that waits for a key never ends.
    const DWORD waited = WaitForSingleObject(process.hProcess, 120000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << Utf8FromWide(line) << ": waited for a key";
    EXPECT_EQ(exit_code, c.exit_code) << Utf8FromWide(line);
  }
}

// The output's making and claiming, as the run does them: on success the
// file is open in `made`.
FileError MakeAndClaim(FileSystem& files, const std::string& path, FileHandle source,
                       const std::vector<WrittenOutput>& refused, std::uint64_t room_wanted,
                       MadeOutput& made) {
  FileError error = MakeOutputFile(files, path, source, nullptr, refused, false, made);
  if (error == 0) error = ClaimOutputFile(files, made, room_wanted);
  return error;
}

TEST(WindowsFileSystem, TellsDevicesFromDiskFiles) {
  ScratchDirectory directory;
  FileSystem& files = HostFileSystem();
  WriteWholeFile(directory / L"source.qel", SampleFile(kSamples));
  FileHandle source;
  FileExtent extent;
  ASSERT_EQ(files.Open(Utf8FromWide(directory / L"source.qel"), source, extent), 0);
  EXPECT_FALSE(extent.stream);
  EXPECT_EQ(extent.size, SampleFile(kSamples).size());

  MadeOutput output;
  const std::string out = Utf8FromWide(directory / L"out.txt");
  ASSERT_EQ(MakeAndClaim(files, out, source, {}, 0, output), 0);
  EXPECT_FALSE(output.facts.line_device) << "a disk file";
  EXPECT_TRUE(output.facts.identity.known) << "a disk file";
  // While it is open for writing, another writer is refused: the share
  // mode is its lock.
  MadeOutput again;
  EXPECT_EQ(MakeOutputFile(files, out, source, nullptr, {}, false, again), kErrorLocked);
  files.Close(output.file);
  // Opened again by another spelling: the same file, refused once written.
  const std::vector<WrittenOutput> written = {{out, output.facts.identity}};
  EXPECT_EQ(MakeAndClaim(files, Utf8FromWide(directory / L"OUT.TXT"), source, written, 0, again),
            kErrorWrittenBefore);
  // Once removed, the name makes a new file, which no earlier output is.
  ASSERT_TRUE(DeleteFileW((directory / L"out.txt").c_str()));
  ASSERT_EQ(MakeAndClaim(files, Utf8FromWide(directory / L"OUT.TXT"), source, written, 0, again),
            0);
  EXPECT_TRUE(again.created);
  files.Close(again.file);
  // The source itself, by another spelling, is refused.
  EXPECT_EQ(MakeAndClaim(files, Utf8FromWide(directory / L"SOURCE.QEL"), source, {}, 0, again),
            kErrorSameFile);
  // An old text is cut only where its volume has room for the new text.
  WriteWholeFile(directory / L"out.txt", "old text");
  constexpr std::uint64_t kBeyondAnyDisk = std::uint64_t{1} << 62;
  EXPECT_EQ(MakeAndClaim(files, out, source, {}, kBeyondAnyDisk, again), kErrorNoRoom);
  EXPECT_EQ(ReadWholeFile(directory / L"out.txt"), "old text") << "the old text cut";
  ASSERT_EQ(MakeAndClaim(files, out, source, {}, 4096, again), 0);
  EXPECT_EQ(again.facts.size, 8U);
  files.Close(again.file);
  EXPECT_EQ(ReadWholeFile(directory / L"out.txt"), "") << "a text that fits: the old one cut";

  ASSERT_EQ(MakeAndClaim(files, "NUL", source, {}, 0, output), 0);
  EXPECT_FALSE(output.facts.line_device) << "the null device is no console: it gets large writes";
  EXPECT_FALSE(output.facts.identity.known) << "a device may be written many times";
  files.Close(output.file);

  ASSERT_TRUE(CreateDirectoryW((directory / L"folder.qel").c_str(), nullptr));
  FileHandle folder;
  EXPECT_NE(files.Open(Utf8FromWide(directory / L"folder.qel"), folder, extent), 0)
      << "a directory";
  EXPECT_NE(MakeAndClaim(files, Utf8FromWide(directory / L"folder.qel"), source, {}, 0, output), 0)
      << "a directory";
  files.Close(source);
}

// A long recording, so that the run is still going when the event comes:
// its samples are the zeros of a file extended without writing.
std::wstring LongRecording(const ScratchDirectory& directory) {
  const std::wstring path = directory / L"long.qel";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = static_cast<LONGLONG>(testing::SampleOffset(std::uint64_t{1} << 24));
  SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
  return path;
}

// Starts a conversion of a long recording on a console of its own, sends
// `event` to it once the output has begun, and checks the ending: status
// 255, no message, and an output of whole 128-byte blocks.
void BreakConversion(DWORD event) {
  ScratchDirectory directory;
  LongRecording(directory);
  const std::wstring output_path = directory / L"long.txt";

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring message_path = directory / L"messages";
  HANDLE messages = CreateFileW(message_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(messages, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = messages;
  // Ctrl-Break reaches a process group; Ctrl-C reaches the whole console,
  // and a new process group would start with it ignored.
  const DWORD flags =
      CREATE_NEW_CONSOLE | (event == CTRL_BREAK_EVENT ? CREATE_NEW_PROCESS_GROUP : 0);
  std::wstring line = L"qel2txt long";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(ProgramPath().c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                             nullptr, directory.path().c_str(), &startup, &process));
  CloseHandle(messages);

  // Wine may take many seconds to start a program on a console of its own
  // while the rest of the suite runs: the event waits for the output to
  // begin, for as long as the program's end is waited for below.
  const ULONGLONG started = GetTickCount64();
  while (SizeOfFile(output_path) == 0 && GetTickCount64() - started < 120000 &&
         WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) {
  }
  if (SizeOfFile(output_path) == 0) {
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    FAIL() << "the output never began";
  }
  // Join the program's console, ignoring the event here, and raise it there.
  FreeConsole();
  BOOL raised = AttachConsole(process.dwProcessId);
  if (raised) {
    SetConsoleCtrlHandler(nullptr, TRUE);
    raised = GenerateConsoleCtrlEvent(event, event == CTRL_BREAK_EVENT ? process.dwProcessId : 0);
    FreeConsole();
  }
  if (!raised) {
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    GTEST_SKIP() << "this host cannot raise the console event (error " << GetLastError() << ")";
  }
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_EQ(exit_code, 255U);
  EXPECT_EQ(ReadWholeFile(message_path), "");
  const std::string text = ReadWholeFile(output_path);
  EXPECT_EQ(text.size() % 128, 0U);
  EXPECT_LT(text.size(), 49U << 24) << "the run was not stopped";
  EXPECT_EQ(text.substr(0, 49), " 0.00000000000000E+0000, 0.00000000000000E+0000\r\n");
}

TEST(WindowsBreak, CtrlCEndsTheRunWithWholeBlocks) { BreakConversion(CTRL_C_EVENT); }

TEST(WindowsBreak, CtrlBreakEndsTheRunWithWholeBlocks) { BreakConversion(CTRL_BREAK_EVENT); }

}  // namespace
}  // namespace qel
