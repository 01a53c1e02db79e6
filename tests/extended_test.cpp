// The 80-bit model against exact integer arithmetic, hand-picked ties and
// the processor's own extended arithmetic.
#include "x87/extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "number_format/format_scientific.h"
#include "tests/support/hex.h"
#include "tests/support/mismatches.h"
#include "tests/support/x87_oracle.h"

namespace qel {
namespace {

// Values here are a significand and a sign-exponent word, and results are judged on those bits, so
// the sign of a zero and the payload of a NaN count. The power table is rebuilt from 32-bit limbs,
// without the model's own arithmetic. Tables of operands with stated results then fix the rounding
// and special values on any host. Last, seeded random operands go through both the model and long
// double, which needs the x87 format; those tests skip elsewhere and collect differences in a
// Mismatches object that is asked for its verdict after the loops.
constexpr std::uint64_t kIntegerBit = kExtendedIntegerBit;

using testing::Hex;
using testing::Mismatches;

// Bitwise on purpose: a numeric comparison would take -0 for +0 and would find a NaN unequal to
// itself.
bool SameBits(Extended a, Extended b) {
  return a.significand == b.significand && a.sign_exponent == b.sign_exponent;
}

// --- The scaling constants, proved with exact integers -------------------

// A non-negative integer as 32-bit limbs, least significant first.
using BigInteger = std::vector<std::uint32_t>;

// Schoolbook multiplication in place, from the lowest limb up, each step passing its high half on
// as the carry.
void MultiplySmall(BigInteger& n, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : n) {
    // Cannot overflow: the largest product plus the largest carry is (2^32 - 1) * 2^32, below
    // 2^64.
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  // A zero carry adds no limb, so the top limb stays nonzero, which BitLength relies on.
  if (carry != 0) {
    n.push_back(static_cast<std::uint32_t>(carry));
  }
}

// Needs at least one limb and a nonzero top limb. For 10^16 there are two limbs, the upper one
// 2328306 with 22 bits, giving 32 + 22 = 54.
int BitLength(const BigInteger& n) {
  const int top = 32 - std::countl_zero(n.back());
  return static_cast<int>(n.size() - 1) * 32 + top;
}

// Bit 0 is the least significant. There is no range check: the index must lie within the limbs,
// which the loops below ensure with their bounds.
bool Bit(const BigInteger& n, int index) {
  return ((n[static_cast<std::size_t>(index / 32)] >> (index % 32)) & 1U) != 0;
}

// The extended value nearest to 10^power, from the exact integer: its top
// 64 bits, rounded to nearest (ties to even) by the bits below.
Extended NearestPowerOfTen(int power) {
  BigInteger n{1};
  for (int i = 0; i < power; ++i) {
    MultiplySmall(n, 10);
  }
  const int length = BitLength(n);
  // Negative when the number has fewer than 64 bits: 10^8 has 27 bits, so low is -37, while 10^32
  // has 107 bits and low is 43.
  const int low = length - 64;  // index of the lowest kept bit
  std::uint64_t significand = 0;
  // The i >= 0 bound ends the loop early for numbers shorter than 64 bits.
  for (int i = length - 1; i >= low && i >= 0; --i) {
    significand = (significand << 1) | (Bit(n, i) ? 1U : 0U);
  }
  // A short number is exact; shifting it up puts its leading one in bit 63, where the format keeps
  // the integer bit. The 27 bits of 10^8 move up by 37.
  if (low < 0) {
    significand <<= -low;
  }
  int exponent = length - 1;
  if (low > 0) {
    // The round bit weighs half a unit of the last kept bit; sticky tells whether anything lies
    // below it, which separates a tie from more than half.
    const bool round_bit = Bit(n, low - 1);
    bool sticky = false;
    for (int i = 0; i < low - 1; ++i) {
      sticky = sticky || Bit(n, i);
    }
    // Up when above half, or at exactly half if the kept significand is odd.
    if (round_bit && (sticky || (significand & 1U) != 0)) {
      ++significand;
      // Rounding up 64 ones wraps to zero. The true value is then 2^64 in these units, so the
      // significand becomes 2^63 and the exponent grows by one.
      if (significand == 0) {
        significand = kIntegerBit;
        ++exponent;
      }
    }
  }
  return Extended{significand, static_cast<std::uint16_t>(exponent + kExtendedBias)};
}

TEST(ScalePowersOfTen, EachIsTheExtendedValueNearestItsPower) {
  // The powers double from 10^8 to 10^4096. The largest has 13607 bits, so its exponent stays well
  // inside the format's range.
  for (int j = 0; j < 10; ++j) {
    const int power = 8 << j;
    EXPECT_PRED2(SameBits, kScalePowersOfTen[j], NearestPowerOfTen(power)) << "10^" << power;
  }
}

// --- Hand-picked cases ----------------------------------------------------

constexpr Extended X(std::uint16_t sign_exponent, std::uint64_t significand) {
  // Takes the sign and exponent first, the reverse of the field order in Extended, so a case reads
  // from the high bits down. X(0x4000, 0xA000000000000000) is 1.25 * 2^1 = 2.5.
  return Extended{significand, sign_exponent};
}

struct BinaryCase {
  Extended a;
  Extended b;
  Extended expected;
  const char* reason;
};

TEST(ExtendedMultiply, RoundsTiesToEvenAndHandlesTheEdges) {
  // In the first case 0x8000000000000001 * 1.5 is 0xC000000000000001 and a half, so the even
  // neighbour ending in 2 wins; in the second the product ends in 4 and a half and stays at 4. The
  // denormal that rounds up is half a unit below 2^63 units: the tie goes to 2^63, whose integer
  // bit makes it the smallest normal, with exponent field 1.
  const BinaryCase cases[] = {
      {X(0x3FFF, 0x8000000000000001), X(0x3FFF, 0xC000000000000000), X(0x3FFF, 0xC000000000000002),
       "tie above an odd significand rounds up"},
      {X(0x3FFF, 0x8000000000000003), X(0x3FFF, 0xC000000000000000), X(0x3FFF, 0xC000000000000004),
       "tie above an even significand rounds down"},
      {X(0x3FFF, 0xFFFFFFFFFFFFFFFF), X(0x3FFF, 0xFFFFFFFFFFFFFFFF), X(0x4000, 0xFFFFFFFFFFFFFFFE),
       "largest significand squared"},
      {X(0x0001, kIntegerBit), X(0x3FFE, kIntegerBit), X(0x0000, 0x4000000000000000),
       "smallest normal halved is a denormal"},
      {X(0x0001, kIntegerBit), X(0x3FFE, 0xFFFFFFFFFFFFFFFF), X(0x0001, kIntegerBit),
       "denormal result rounding up to the smallest normal"},
      {X(0x0001, kIntegerBit), X(0x3FBE, kIntegerBit), X(0x0000, 0),
       "exact tie at half the smallest denormal rounds to zero"},
      {X(0x7FFE, 0xFFFFFFFFFFFFFFFF), X(0x4000, kIntegerBit), X(0x7FFF, kIntegerBit),
       "overflow to infinity"},
      {X(0x8000, 0), X(0x3FFF, kIntegerBit), X(0x8000, 0), "-0 * 1 is -0"},
      {X(0x7FFF, kIntegerBit), X(0x0000, 0), X(0xFFFF, 0xC000000000000000),
       "infinity * 0 is the default NaN"},
      {X(0x3FFF, kIntegerBit), X(0x7FFF, 0x8000000000000001), X(0x7FFF, 0xC000000000000001),
       "a signalling NaN comes back quiet"},
      {X(0x4000, 0x4000000000000000), X(0x3FFF, kIntegerBit), X(0xFFFF, 0xC000000000000000),
       "an unnormal operand is invalid"},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_PRED2(SameBits, ExtendedMultiply(c.a, c.b), c.expected) << c.reason;
  }
}

TEST(ExtendedDivide, RoundsAndHandlesTheEdges) {
  // 0.02 has the repeating hex digits A3D70; after sixteen of them the next is 3, below half, so
  // it rounds down. For 1 / 3 the next digit is A, above half, so the last one becomes B.
  const BinaryCase cases[] = {
      {X(0x4003, 0xA000000000000000), X(0x4008, 0xFA00000000000000), X(0x3FF9, 0xA3D70A3D70A3D70A),
       "20 / 1000, the abscissa of line 1"},
      {X(0x3FFF, kIntegerBit), X(0x4000, 0xC000000000000000), X(0x3FFD, 0xAAAAAAAAAAAAAAAB),
       "1 / 3 rounds up"},
      {X(0x4000, kIntegerBit), X(0x4000, 0xC000000000000000), X(0x3FFE, 0xAAAAAAAAAAAAAAAB),
       "2 / 3 rounds up"},
      {X(0x3FFF, kIntegerBit), X(0x0000, 0), X(0x7FFF, kIntegerBit), "1 / 0 is infinity"},
      {X(0x8000, 0), X(0x0000, 0), X(0xFFFF, 0xC000000000000000), "0 / 0 is the default NaN"},
      {X(0x3FFF, kIntegerBit), X(0xFFFF, kIntegerBit), X(0x8000, 0), "1 / -infinity is -0"},
      {X(0x0001, kIntegerBit), X(0x4000, kIntegerBit), X(0x0000, 0x4000000000000000),
       "smallest normal / 2 is a denormal"},
      {X(0x7FFE, kIntegerBit), X(0x3FFE, kIntegerBit), X(0x7FFF, kIntegerBit),
       "overflow to infinity"},
  };
  for (const BinaryCase& c : cases) {
    EXPECT_PRED2(SameBits, ExtendedDivide(c.a, c.b), c.expected) << c.reason;
  }
}

TEST(ExtendedRoundToInteger, RoundsTiesToEven) {
  // The exponent sets the weight of the last bit. At 0x403D (2^62) it weighs 0.5, so a significand
  // ending in 3 is 2^62 + 1.5, a tie that goes to the even 2^62 + 2. At 0x403E it weighs 1 and
  // nothing is left to round. Results of zero keep the sign of the operand.
  struct Case {
    Extended value;
    Extended expected;
    const char* reason;
  } const cases[] = {
      {X(0x3FFE, kIntegerBit), X(0x0000, 0), "0.5 to 0"},
      {X(0xBFFE, kIntegerBit), X(0x8000, 0), "-0.5 to -0"},
      {X(0x3FFE, 0x8000000000000001), X(0x3FFF, kIntegerBit), "just above 0.5 to 1"},
      {X(0x3FFD, 0xFFFFFFFFFFFFFFFF), X(0x0000, 0), "just below 0.5 to 0"},
      {X(0x3FFF, 0xC000000000000000), X(0x4000, kIntegerBit), "1.5 to 2"},
      {X(0x4000, 0xA000000000000000), X(0x4000, kIntegerBit), "2.5 to 2"},
      {X(0xC000, 0xA000000000000000), X(0xC000, kIntegerBit), "-2.5 to -2"},
      {X(0x403D, 0x8000000000000001), X(0x403D, kIntegerBit), "2^62 + 0.5 to 2^62"},
      {X(0x403D, 0x8000000000000003), X(0x403D, 0x8000000000000004), "2^62 + 1.5 to 2^62 + 2"},
      {X(0x403E, 0xFFFFFFFFFFFFFFFF), X(0x403E, 0xFFFFFFFFFFFFFFFF), "2^64 - 1 is integral"},
      {X(0x403D, 0xFFFFFFFFFFFFFFFF), X(0x403E, kIntegerBit), "2^63 - 0.5 carries to 2^63"},
      {X(0x0000, 0x0000000000000001), X(0x0000, 0), "a denormal to 0"},
  };
  for (const Case& c : cases) {
    EXPECT_PRED2(SameBits, ExtendedRoundToInteger(c.value), c.expected) << c.reason;
  }
}

TEST(ExtendedToSingle, RoundsTiesToEvenAtEveryBoundary) {
  // A normal single keeps 24 of the 64 significand bits, so a tie has exactly 0x8000000000 in the
  // low 40. Below the normal range the unit is fixed at 2^-149: 2^-150 is half a unit and goes to
  // zero, 3 * 2^-150 is one and a half and goes to two. Expected values are bit patterns, so -0
  // and the NaN can be told apart.
  struct Case {
    Extended value;
    std::uint32_t expected;
    const char* reason;
  } const cases[] = {
      {X(0x3FFF, 0x8000008000000000), 0x3F800000, "1 + 2^-24: tie to even, down"},
      {X(0x3FFF, 0x8000018000000000), 0x3F800002, "1 + 3 * 2^-24: tie to even, up"},
      {X(0x3FFF, 0x8000008000000001), 0x3F800001, "just above the tie"},
      {X(0x3FFF, 0xFFFFFF8000000000), 0x40000000, "carry into the exponent"},
      {X(0x407E, 0xFFFFFF8000000000), 0x7F800000, "largest single plus half an ulp overflows"},
      {X(0x407E, 0xFFFFFF7FFFFFFFFF), 0x7F7FFFFF, "just below that stays finite"},
      {X(0x3F69, kIntegerBit), 0x00000000, "2^-150: tie to even, zero"},
      {X(0x3F6A, 0xC000000000000000), 0x00000002, "3 * 2^-150: tie to even, up"},
      {X(0xBF69, 0x8000000000000001), 0x80000001, "just above 2^-150, negative"},
      {X(0x3F80, 0xFFFFFF0000000000), 0x00800000, "largest denormal plus half rounds to normal"},
      {X(0x3F81, kIntegerBit), 0x00800000, "smallest normal single"},
      {X(0x0001, kIntegerBit), 0x00000000, "smallest normal extended is zero in single"},
      {X(0x8000, 0), 0x80000000, "-0"},
      {X(0xFFFF, kIntegerBit), 0xFF800000, "-infinity"},
      {X(0x7FFF, 0xC000000000000000), 0x7FC00000, "a quiet NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtendedToSingle(c.value), c.expected) << c.reason;
  }
}

TEST(ExtendedCompare, OrdersValues) {
  EXPECT_EQ(ExtendedCompare(X(0x8000, 0), X(0x0000, 0)), 0);
  EXPECT_LT(ExtendedCompare(X(0xBFFF, kIntegerBit), X(0x0000, 0)), 0);
  EXPECT_GT(ExtendedCompare(X(0x0000, 1), X(0x8000, 0)), 0);
  EXPECT_LT(ExtendedCompare(X(0x0000, 0x7FFFFFFFFFFFFFFF), X(0x0001, kIntegerBit)), 0);
  // Exponent field 0 has the same scale as field 1, so a set integer bit there gives the same
  // value as the smallest normal, though the encodings differ.
  EXPECT_EQ(ExtendedCompare(X(0x0000, kIntegerBit), X(0x0001, kIntegerBit)), 0);
  EXPECT_GT(ExtendedCompare(X(0xBFFF, kIntegerBit), X(0xC000, kIntegerBit)), 0);
  EXPECT_GT(ExtendedCompare(X(0x7FFF, kIntegerBit), X(0x7FFE, 0xFFFFFFFFFFFFFFFF)), 0);
  EXPECT_LT(ExtendedCompare(X(0xFFFF, kIntegerBit), X(0xFFFE, 0xFFFFFFFFFFFFFFFF)), 0);
}

TEST(ExtendedConversions, AreExactAtTheLimits) {
  // The magnitude 2^63 has no positive int64 counterpart, so a plain negation of the argument
  // would overflow.
  EXPECT_PRED2(SameBits, ExtendedFromInt64(INT64_MIN), X(0xC03E, kIntegerBit));
  EXPECT_PRED2(SameBits, ExtendedFromInt64(-1), X(0xBFFF, kIntegerBit));
  EXPECT_PRED2(SameBits, ExtendedFromInt64(0), X(0x0000, 0));
  EXPECT_PRED2(SameBits, ExtendedFromUint64(UINT64_MAX), X(0x403E, 0xFFFFFFFFFFFFFFFF));
  // The smallest single denormal, 2^-149, is an ordinary normal value in the wider format: 0x3FFF
  // - 149 = 0x3F6A.
  EXPECT_PRED2(SameBits, ExtendedFromSingle(0x00000001), X(0x3F6A, kIntegerBit));
  EXPECT_PRED2(SameBits, ExtendedFromSingle(0x7F7FFFFF), X(0x407E, 0xFFFFFF0000000000));
  // A signalling NaN turns quiet by gaining bit 62; its payload bit moves up by 40 places, from
  // bit 0 to bit 40.
  EXPECT_PRED2(SameBits, ExtendedFromSingle(0x7F800001), X(0x7FFF, 0xC000010000000000));
  EXPECT_EQ(ExtendedToUint64(X(0x403E, 0xFFFFFFFFFFFFFFFF)), UINT64_MAX);
  EXPECT_EQ(ExtendedToUint64(X(0x3FFF, kIntegerBit)), 1U);
  EXPECT_EQ(ExtendedToUint64(X(0x0000, 0)), 0U);
}

// --- Against the processor ------------------------------------------------

// Random operands of every class, exponents spread over the whole range.
class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed) : random_(seed) {}

  std::uint64_t Bits() { return random_(); }

  // A significand with few set bits at the top sometimes, so products and
  // conversions meet exact ties.
  std::uint64_t Significand() {
    std::uint64_t s = random_();
    if (random_() % 4 == 0) {
      // The count stays within 0 to 63, since a shift by 64 would be undefined. A count of 60
      // leaves at most the top four bits.
      s &= ~std::uint64_t{0} << (random_() % 64);
    }
    // Set last, because the random bits may lack the integer bit and a normal value needs it.
    return s | kIntegerBit;
  }

  Extended Normal(int biased) {
    // `biased` must be 1 to 0x7FFE for the result to be normal. Braces evaluate left to right, so
    // the significand is drawn before the sign and a seed gives the same sequence.
    return Extended{Significand(), static_cast<std::uint16_t>(biased | (Sign() ? 0x8000 : 0))};
  }

  Extended Any() {
    // Percentages: 4 denormals, 1 pseudo-denormal, 2 zeros, 2 infinities, 2 NaNs, 1 unnormal and
    // 88 normals. Uniform random bits would hardly ever produce the special exponents.
    const std::uint64_t kind = random_() % 100;
    const std::uint16_t sign = Sign() ? 0x8000 : 0;
    if (kind < 4) {
      return Extended{random_() & ~kIntegerBit, sign};  // denormal
    }
    if (kind < 5) {
      return Extended{random_() | kIntegerBit, sign};  // pseudo-denormal
    }
    if (kind < 7) {
      return Extended{0, sign};
    }
    if (kind < 9) {
      return Extended{kIntegerBit, static_cast<std::uint16_t>(sign | 0x7FFF)};
    }
    if (kind < 11) {
      return Extended{random_() | kIntegerBit, static_cast<std::uint16_t>(sign | 0x7FFF)};
    }
    if (kind < 12) {
      // The shift clears the integer bit. With a nonzero exponent that is an unnormal; the rare
      // exponent 0 makes it a denormal instead.
      return Extended{random_() >> 1, static_cast<std::uint16_t>(sign | (random_() % 0x7FFF))};
    }
    return Normal(static_cast<int>(1 + random_() % 0x7FFE));
  }

  // A normal operand whose exponent puts a*b or a/b (for `other`) near
  // `target`, an unbiased exponent.
  int BiasedFor(int other_biased, int target, bool divide) {
    const int other = other_biased - kExtendedBias;
    const int mine = divide ? target + other : target - other;
    const int biased = mine + kExtendedBias;
    // Clamping keeps the operand normal, so an extreme target may only be approached: for a
    // product with biased exponent 1 and target 16384, the result is 0x7FFE and the product lands
    // near 2^1.
    return biased < 1 ? 1 : (biased > 0x7FFE ? 0x7FFE : biased);
  }

  int Between(int low, int high) {
    // Both ends are included, and high must not be below low.
    return low + static_cast<int>(random_() % static_cast<std::uint64_t>(high - low + 1));
  }

 private:
  bool Sign() { return (random_() & 1U) != 0; }
  std::mt19937_64 random_;
};

// Compares `count` results of the model with the processor's for pairs of
// operands from `make`.
template <typename MakePair, typename Model, typename Oracle>
void CompareBinary(Mismatches& mismatches, int count, MakePair make, Model model, Oracle oracle,
                   const char* name) {
  for (int i = 0; i < count; ++i) {
    const auto [a, b] = make();
    const Extended got = model(a, b);
    // The operands are converted exactly as the model saw them and the result is brought back to
    // Extended, so both sides are compared in one form; as long doubles, two NaNs would never be
    // equal.
    const Extended want = OracleToExtended(oracle(OracleFromExtended(a), OracleFromExtended(b)));
    mismatches.Compare(Hex(got), Hex(want), std::string(name) + " " + Hex(a) + ", " + Hex(b));
  }
}

constexpr int kRandomCases = 200'000;

TEST(ExtendedAgainstProcessor, MultiplyAndDivide) {
  if (!kHaveX87Oracle) {
    GTEST_SKIP() << "long double is not the x87 extended format here";
  }
  // One source feeds all four comparisons in turn, so changing a count or the order of calls
  // changes every later operand.
  OperandSource source(0x5EED0001);
  const auto multiply = [](long double a, long double b) {
    // The volatile store makes the result pass through a long double object before it is returned.
    volatile long double r = a * b;
    return static_cast<long double>(r);
  };
  const auto divide = [](long double a, long double b) {
    volatile long double r = a / b;
    return static_cast<long double>(r);
  };
  // Operands of every class, exponents independent.
  const auto any_pair = [&] { return std::pair{source.Any(), source.Any()}; };
  // Normal operands whose results land anywhere from below the denormals to
  // above the largest finite value.
  const auto ranged_pair = [&](bool divide_pair) {
    // The returned lambda outlives this call, so the flag is captured by value; the source is
    // captured by reference so that all pairs draw from one sequence.
    return [&source, divide_pair] {
      const Extended a = source.Normal(source.Between(1, 0x7FFE));
      // For products, the low end is 2^-16452, far below the smallest denormal 2^-16445, and the
      // high end lies one above the largest finite exponent, 16383.
      const int target = source.Between(-16382 - 70, 16384);
      const Extended b = source.Normal(source.BiasedFor(BiasedExponent(a), target, divide_pair));
      return std::pair{a, b};
    };
  };
  Mismatches mismatches;
  CompareBinary(mismatches, kRandomCases, any_pair, ExtendedMultiply, multiply, "multiply");
  CompareBinary(mismatches, kRandomCases, ranged_pair(false), ExtendedMultiply, multiply,
                "multiply");
  CompareBinary(mismatches, kRandomCases, any_pair, ExtendedDivide, divide, "divide");
  CompareBinary(mismatches, kRandomCases, ranged_pair(true), ExtendedDivide, divide, "divide");
  mismatches.ExpectNone();
}

TEST(ExtendedAgainstProcessor, RoundToIntegerAndCompare) {
  if (!kHaveX87Oracle) {
    GTEST_SKIP() << "long double is not the x87 extended format here";
  }
  OperandSource source(0x5EED0002);
  Mismatches mismatches;
  for (int i = 0; i < kRandomCases; ++i) {
    // Mostly values with a fraction (exponent -2 to 64), some of any class.
    const Extended x =
        (i % 4 == 0) ? source.Any() : source.Normal(kExtendedBias + source.Between(-2, 64));
    const Extended got = ExtendedRoundToInteger(x);
    volatile long double input = OracleFromExtended(x);
    // nearbyint follows the current rounding mode, by default to nearest with ties to even, as the
    // model rounds.
    volatile long double rounded = std::nearbyint(input);
    mismatches.Compare(Hex(got), Hex(OracleToExtended(rounded)), "round " + Hex(x));
    // For odd i, y is x * (1 + 2^-63), which moves x by only one or two units in the last place:
    // 0x8000000000000000 goes to ...01, 0xC000000000000000 to ...02. Independent operands would
    // almost never be this close.
    const Extended y =
        (i % 2 == 0) ? source.Any() : ExtendedMultiply(x, X(0x3FFF, 0x8000000000000001));
    const long double lx = OracleFromExtended(x);
    const long double ly = OracleFromExtended(y);
    // Exponent field 0 is let through, so denormals and pseudo-denormals are still compared. The
    // rounding check above has already run for the values skipped here.
    if (std::isnan(lx) || std::isnan(ly) ||
        ((x.sign_exponent & 0x7FFF) != 0 && (x.sign_exponent & 0x7FFF) != 0x7FFF &&
         (x.significand & kIntegerBit) == 0) ||
        ((y.sign_exponent & 0x7FFF) != 0 && (y.sign_exponent & 0x7FFF) != 0x7FFF &&
         (y.significand & kIntegerBit) == 0)) {
      continue;  // compare takes no NaN and no unnormal
    }
    const int want_order = lx < ly ? -1 : (ly < lx ? 1 : 0);
    const int got_order = ExtendedCompare(x, y);
    // Only the sign of the model's answer matters, so it is reduced to -1, 0 or 1 before it meets
    // the expected order.
    mismatches.Compare(std::to_string((got_order > 0) - (got_order < 0)),
                       std::to_string(want_order), "compare " + Hex(x) + ", " + Hex(y));
  }
  mismatches.ExpectNone();
}

TEST(ExtendedAgainstProcessor, Conversions) {
  if (!kHaveX87Oracle) {
    GTEST_SKIP() << "long double is not the x87 extended format here";
  }
  OperandSource source(0x5EED0003);
  Mismatches mismatches;
  for (int i = 0; i < kRandomCases; ++i) {
    // The random shift spreads the values over all bit lengths; unshifted, half of them would have
    // the top bit set. The signed shift below keeps the sign.
    const std::uint64_t bits = source.Bits() >> (source.Bits() % 64);
    const auto as_signed = static_cast<std::int64_t>(source.Bits()) >> (source.Bits() % 64);
    // A 64-bit significand holds each 64-bit integer exactly, so these two conversions involve no
    // rounding.
    volatile long double from_unsigned = static_cast<long double>(bits);
    volatile long double from_signed = static_cast<long double>(as_signed);
    // Any bit pattern will do, so denormals, infinities and NaNs of both kinds occur too.
    const auto single_bits = static_cast<std::uint32_t>(source.Bits());
    volatile long double from_single = static_cast<long double>(OracleSingleFromBits(single_bits));
    // To single: any class, or exponents around the single range.
    const Extended x =
        (i % 3 == 0) ? source.Any() : source.Normal(kExtendedBias + source.Between(-160, 130));
    volatile long double wide = OracleFromExtended(x);
    // Storing to a volatile float forces the rounding to single precision. The exponents -160 to
    // 130 drawn above reach past both ends of the single range, so underflow to zero and overflow
    // to infinity are met.
    volatile float narrow = static_cast<float>(wide);
    mismatches.Compare(Hex(ExtendedFromUint64(bits)), Hex(OracleToExtended(from_unsigned)),
                       "from uint64 " + std::to_string(bits));
    mismatches.Compare(Hex(ExtendedFromInt64(as_signed)), Hex(OracleToExtended(from_signed)),
                       "from int64 " + std::to_string(as_signed));
    mismatches.Compare(Hex(ExtendedFromSingle(single_bits)), Hex(OracleToExtended(from_single)),
                       "from single " + std::to_string(single_bits));
    mismatches.Compare(std::to_string(ExtendedToSingle(x)),
                       std::to_string(OracleSingleBits(narrow)), "to single " + Hex(x));
    // Already an integer, so rounding leaves it unchanged and ExtendedToUint64 has to give back
    // the very bits it started from.
    const long double integral = std::nearbyint(static_cast<long double>(bits));
    mismatches.Compare(std::to_string(ExtendedToUint64(OracleToExtended(integral))),
                       std::to_string(bits), "to uint64");
  }
  mismatches.ExpectNone();
}

}  // namespace
}  // namespace qel
