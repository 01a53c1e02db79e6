#include "converter/convert_file.h"
#include "platform/file_system.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  qel::PrepareHost();
  return qel::RunProgram(qel::HostCommandTail(argc, argv), qel::HostFileSystem(),
                         qel::HostConsole());
}
