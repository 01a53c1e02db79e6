/*
 * Adapts the host's free functions to the interfaces that Host refers to: two stateless classes
 * forward each call, and TheHost binds them with the other services and copies in the start-up
 * facts.
 */
#include "platform/host_services.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

namespace {

class HostTerminal final : public Terminal {
 public:
  bool IsTerminal() override { return StandardErrorIsTerminal(); }
  bool SharesStandardOutput() override { return StandardOutputSharesStandardErrorTerminal(); }
  bool Write(std::string_view text) override { return WriteToTerminal(text); }
  std::size_t Columns() override { return StandardErrorColumns(); }
};

class HostClock final : public Clock {
 public:
  std::uint64_t Milliseconds() override { return MonotonicMilliseconds(); }
};

}  // namespace

Host TheHost() {
  // Static because Host keeps references: both objects must outlive this call.
  static HostTerminal terminal;
  static HostClock clock;
  // Read once, so that the processor count and the limits stored beside it agree.
  const ProcessorLimits limits = HostProcessorLimits();
  return Host{HostFileSystem(),
              HostConsole(),
              HostErrorConsole(),
              HostBreakPoll(),
              terminal,
              clock,
              HostConsoleWindow(),
              ProcessorsWithin(limits),
              BrokenPipeEndsQuietly(),
              StandardOutputMissing(),
              limits};
}

}  // namespace qel
