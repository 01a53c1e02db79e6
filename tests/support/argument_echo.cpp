// A child for the Windows tests, started with exact command lines: writes
// on standard output each argument that the host's division gives
// (HostArguments), in UTF-8, each followed by a NUL byte.
#include <windows.h>

#include <string>

#include "platform/host.h"

int main(int argc, char** argv) {
  std::string text;
  for (const std::string& argument : qel::HostArguments(argc, argv)) {
    text += argument;
    text += '\0';
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
  return 0;
}
