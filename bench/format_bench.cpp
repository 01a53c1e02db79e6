// Microbenchmarks of the number field on the run's own values and beyond.
//
// Each benchmark formats a fixed, seeded table of values round and round, so
// the time per iteration is the time of one field (or one line) with the
// branches as unpredictable as in a real recording.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/random.h"
#include "lines/abscissa.h"
#include "lines/ordinate.h"
#include "lines/ordinate_kernels.h"
#include "lines/sample_lines.h"
#include "number_format/format_scientific.h"
#include "tests/support/reference_line.h"
#include "x87/extended.h"

namespace {

using qel::kSampleScaleBits;
constexpr std::size_t kTableSize = 1 << 16;

using qel_bench::Random;

std::vector<qel::Extended> Ordinates(int bits) {
  Random random{static_cast<std::uint64_t>(bits)};
  std::vector<qel::Extended> values(kTableSize);
  for (auto& v : values) {
    const auto raw = static_cast<std::uint32_t>(random.Next() >> 32);
    const auto sample = static_cast<std::int32_t>(raw) >> (32 - bits);
    v = qel::testing::ReferenceOrdinate(sample);
  }
  return values;
}

// Abscissas of consecutive lines starting at `first` (not negative).
std::vector<qel::Extended> Abscissas(std::int64_t first) {
  std::vector<qel::Extended> values(kTableSize);
  for (std::size_t i = 0; i < kTableSize; ++i) {
    const auto line = static_cast<std::uint64_t>(first) + i;
    values[i] = qel::testing::ReferenceAbscissa(qel::kCounterStep * line);
  }
  return values;
}

// Values outside the run's range: random signs, significands and exponents
// over the whole finite range.
std::vector<qel::Extended> General() {
  Random random{7};
  std::vector<qel::Extended> values(kTableSize);
  for (auto& v : values) {
    const std::uint64_t r = random.Next();
    v.significand = random.Next() | (1ULL << 63);
    v.sign_exponent = static_cast<std::uint16_t>(1 + r % 0x7FFE) |
                      static_cast<std::uint16_t>((r >> 20) & 0x8000U);
  }
  return values;
}

template <void (*Format)(qel::Extended, char*) = qel::FormatScientific>
void FormatTable(benchmark::State& state, const std::vector<qel::Extended>& values) {
  char field[qel::kFieldWidth];
  std::size_t i = 0;
  for (auto _ : state) {
    Format(values[i], field);
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
    i = (i + 1) & (kTableSize - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FieldOrdinate32(benchmark::State& state) { FormatTable(state, Ordinates(32)); }
void BM_FieldOrdinate24(benchmark::State& state) { FormatTable(state, Ordinates(24)); }
void BM_FieldAbscissa(benchmark::State& state) { FormatTable(state, Abscissas(state.range(0))); }
void BM_FieldGeneral(benchmark::State& state) { FormatTable(state, General()); }
// The reference procedure on the run's values, for comparison.
void BM_ReferenceOrdinate32(benchmark::State& state) {
  FormatTable<qel::FormatScientificGeneral>(state, Ordinates(32));
}
void BM_ReferenceAbscissa(benchmark::State& state) {
  FormatTable<qel::FormatScientificGeneral>(state, Abscissas(state.range(0)));
}

// The abscissa field straight from the counter, the link below the cursor.
void BM_ExactThousandths(benchmark::State& state) {
  char field[qel::kFieldWidth];
  auto counter = static_cast<std::uint64_t>(20 * state.range(0));
  for (auto _ : state) {
    qel::TryFormatExactThousandths(counter, field);
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
    counter += 20;
  }
  state.SetItemsProcessed(state.iterations());
}

// Samples of `bits` bits as the run reads them: 4 bytes each, little-endian.
std::vector<unsigned char> SampleBytes(int bits, std::size_t count) {
  Random random{static_cast<std::uint64_t>(bits)};
  std::vector<unsigned char> samples(4 * count);
  for (std::size_t i = 0; i < samples.size(); i += 4) {
    const auto v = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(random.Next() >> 32)) >> (32 - bits));
    for (int b = 0; b < 4; ++b)
      samples[i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
  }
  return samples;
}

// Whole lines as the run writes them: random 32-bit samples (or 24-bit
// ones), one write request of lines at a time, from line state.range(0) on.
constexpr std::size_t kLines = 1300;
void LinesBench(benchmark::State& state, int bits) {
  const std::vector<unsigned char> samples = SampleBytes(bits, kLines * 16);
  std::vector<char> text(kLines * qel::kLineSize);
  qel::LineCursor cursor;
  cursor.sample_counter = static_cast<std::uint64_t>(20 * state.range(0));
  std::size_t block = 0;
  for (auto _ : state) {
    qel::FormatSampleLines(cursor, samples.data() + 4 * kLines * block, kLines, text.data());
    block = (block + 1) % 16;
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
}
void BM_Lines32(benchmark::State& state) { LinesBench(state, 32); }
void BM_Lines24(benchmark::State& state) { LinesBench(state, 24); }
BENCHMARK(BM_Lines32)->Arg(1'000'000);
BENCHMARK(BM_Lines24)->Arg(1'000'000);

// The abscissa fields and commas alone, the second pass over the lines.
void BM_AbscissasAndCommas(benchmark::State& state) {
  std::vector<char> text(kLines * qel::kLineSize);
  qel::LineCursor cursor;
  cursor.sample_counter = static_cast<std::uint64_t>(20 * state.range(0));
  for (auto _ : state) {
    qel::FormatAbscissasAndCommas(cursor, kLines, text.data());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
}
BENCHMARK(BM_AbscissasAndCommas)->Arg(1'000'000);

// The text of whole lines copied from one buffer to another, the cost the
// abscissa pass is measured against.
void BM_CopyLines(benchmark::State& state) {
  std::vector<char> from(kLines * qel::kLineSize, 'x');
  std::vector<char> text(kLines * qel::kLineSize);
  for (auto _ : state) {
    std::memcpy(text.data(), from.data(), text.size());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
}
BENCHMARK(BM_CopyLines);

// The ordinate fields alone, by each kernel the processor runs (the
// argument is the kernel: 0 portable, 1 x86-64, 2 AVX2, 3 the 512-bit lanes).
void BM_OrdinateKernel(benchmark::State& state) {
  const auto kernel = static_cast<qel::OrdinateKernel>(state.range(0));
  if (!qel::ProcessorRuns(kernel)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  const std::vector<unsigned char> samples = SampleBytes(32, kLines * 16);
  std::vector<char> text(kLines * qel::kLineSize);
  std::size_t block = 0;
  for (auto _ : state) {
    qel::FormatOrdinateFieldsWith(kernel, samples.data() + 4 * kLines * block, kLines,
                                  text.data() + qel::kAbscissaAndCommaSize);
    block = (block + 1) % 16;
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
}
BENCHMARK(BM_OrdinateKernel)->DenseRange(0, 3);

BENCHMARK(BM_FieldOrdinate32);
BENCHMARK(BM_FieldOrdinate24);
// Lines from the start, around a million and past the old 32-bit counter.
BENCHMARK(BM_FieldAbscissa)->Arg(0)->Arg(1'000'000)->Arg(200'000'000);
BENCHMARK(BM_ExactThousandths)->Arg(0)->Arg(1'000'000)->Arg(200'000'000);
BENCHMARK(BM_FieldGeneral);
BENCHMARK(BM_ReferenceOrdinate32);
BENCHMARK(BM_ReferenceAbscissa)->Arg(1'000'000);

}  // namespace
