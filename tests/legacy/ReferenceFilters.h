// Straightforward reference formulations of the legacy inverse filters, written independently
// of the codec's: every stage is a function from one whole array to a new one, sums are taken
// in 64 bits and wrapped to 32 bits explicitly. Used to check the codec's filters and, through
// Invert(), to build frames whose residuals decode to a chosen signal.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vxtest {

using Signal = std::vector<std::int32_t>;

// Two's-complement wrap of a 64-bit value to 32 bits.
std::int32_t Wrap(std::int64_t v);
// Arithmetic shift of the wrapped 32-bit product a * b.
std::int32_t MulShift(std::int64_t a, std::int64_t b, int shift);

Signal RefFastA(const Signal& x);
Signal RefFastB(const Signal& x);
Signal RefNormalA(const Signal& x);
Signal RefNormalB(const Signal& x);
Signal RefNormalC(const Signal& x);
Signal RefHighA(const Signal& x);
Signal RefHighB(const Signal& x);
// Pairs are indexed 0..count; the chains use them from count down to 0.
Signal RefChainE(const Signal& x, const std::vector<int>& lag_a, const std::vector<int>& lag_b);
Signal RefChainF(const Signal& x, const std::vector<int>& lag_a, const std::vector<int>& lag_b);

// The residuals r with filter(r) == y. Every filter here is causal with output[i] = r[i] +
// (something of r[0..i-1]), so r is found sample by sample.
Signal Invert(const std::function<Signal(const Signal&)>& filter, const Signal& y);

}  // namespace vxtest
