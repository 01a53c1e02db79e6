// Microbenchmarks of the number field on the run's own values and beyond.
//
// Each benchmark formats a fixed, seeded table of values round and round, so
// the time per iteration is the time of one field (or one line) with the
// branches as unpredictable as in a real recording.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/random.h"
#include "converter/sample_line.h"
#include "number_format/fast_field.h"
#include "number_format/format_scientific.h"
#include "platform/extended.h"

namespace {

constexpr std::uint32_t kSampleScaleBits = 0x340637BD;
constexpr std::size_t kTableSize = 1 << 16;

using qel_bench::Random;

qel::Extended Ordinate(std::int32_t sample) {
  const qel::Extended product = qel::ExtendedMultiply(qel::ExtendedFromInt64(sample),
                                                      qel::ExtendedFromSingle(kSampleScaleBits));
  return qel::ExtendedFromSingle(qel::ExtendedToSingle(product));
}

qel::Extended Abscissa(std::int64_t line) {
  return qel::ExtendedDivide(qel::ExtendedFromInt64(20 * line), qel::ExtendedFromInt64(1000));
}

std::vector<qel::Extended> Ordinates(int bits) {
  Random random{static_cast<std::uint64_t>(bits)};
  std::vector<qel::Extended> values(kTableSize);
  for (auto& v : values) {
    const auto raw = static_cast<std::uint32_t>(random.Next() >> 32);
    const auto sample = static_cast<std::int32_t>(raw) >> (32 - bits);
    v = Ordinate(sample);
  }
  return values;
}

// Abscissas of consecutive lines starting at `first`.
std::vector<qel::Extended> Abscissas(std::int64_t first) {
  std::vector<qel::Extended> values(kTableSize);
  for (std::size_t i = 0; i < kTableSize; ++i) {
    values[i] = Abscissa(first + static_cast<std::int64_t>(i));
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

// The abscissa field straight from the counter, as the run writes it.
void BM_ThousandthsField(benchmark::State& state) {
  char field[qel::kFieldWidth];
  auto counter = static_cast<std::uint64_t>(20 * state.range(0));
  for (auto _ : state) {
    qel::FormatThousandthsField(counter, field);
    benchmark::DoNotOptimize(field);
    benchmark::ClobberMemory();
    counter += 20;
  }
  state.SetItemsProcessed(state.iterations());
}

// Whole lines as the run writes them: the cursor over consecutive lines,
// random 32-bit samples (or 24-bit ones), into a buffer of 64 KiB.
void LineBench(benchmark::State& state, int bits) {
  constexpr std::size_t kLines = 1300;
  Random random{static_cast<std::uint64_t>(bits)};
  std::vector<std::int32_t> samples(kTableSize);
  for (auto& s : samples) {
    s = static_cast<std::int32_t>(static_cast<std::uint32_t>(random.Next() >> 32)) >> (32 - bits);
  }
  std::vector<char> text(kLines * qel::kLineSize);
  qel::LineCursor cursor;
  cursor.sample_counter = 20 * state.range(0);
  std::size_t i = 0;
  for (auto _ : state) {
    for (std::size_t line = 0; line < kLines; ++line) {
      qel::FormatSampleLine(cursor, samples[i], text.data() + line * qel::kLineSize);
      i = (i + 1) & (kTableSize - 1);
    }
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
}
// The same through the run's batch path.
void LinesBench(benchmark::State& state, int bits) {
  constexpr std::size_t kLines = 1300;
  Random random{static_cast<std::uint64_t>(bits)};
  std::vector<unsigned char> samples(4 * kLines * 16);
  for (std::size_t i = 0; i < samples.size(); i += 4) {
    const auto v = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(random.Next() >> 32)) >> (32 - bits));
    for (int b = 0; b < 4; ++b)
      samples[i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
  }
  std::vector<char> text(kLines * qel::kLineSize);
  qel::LineCursor cursor;
  cursor.sample_counter = 20 * state.range(0);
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

void BM_LineCursor32(benchmark::State& state) { LineBench(state, 32); }
void BM_LineCursor24(benchmark::State& state) { LineBench(state, 24); }
// One line without a cursor, from counter and sample alone.
void BM_LineSingle(benchmark::State& state) {
  Random random{32};
  std::vector<std::int32_t> samples(kTableSize);
  for (auto& s : samples)
    s = static_cast<std::int32_t>(static_cast<std::uint32_t>(random.Next() >> 32));
  char line[qel::kLineSize];
  std::int64_t counter = 20'000'000;
  std::size_t i = 0;
  for (auto _ : state) {
    qel::FormatSampleLine(counter, samples[i], line);
    benchmark::DoNotOptimize(line);
    benchmark::ClobberMemory();
    counter += 20;
    i = (i + 1) & (kTableSize - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LineCursor32)->Arg(1'000'000);
BENCHMARK(BM_LineCursor24)->Arg(1'000'000);
BENCHMARK(BM_LineSingle);
BENCHMARK(BM_FieldOrdinate32);
BENCHMARK(BM_FieldOrdinate24);
// Lines from the start, around a million and past the old 32-bit counter.
BENCHMARK(BM_FieldAbscissa)->Arg(0)->Arg(1'000'000)->Arg(200'000'000);
BENCHMARK(BM_ThousandthsField)->Arg(0)->Arg(1'000'000)->Arg(200'000'000);
BENCHMARK(BM_FieldGeneral);
BENCHMARK(BM_ReferenceOrdinate32);
BENCHMARK(BM_ReferenceAbscissa)->Arg(1'000'000);

}  // namespace
