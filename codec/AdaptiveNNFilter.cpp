#include "codec/AdaptiveNNFilter.h"

#include <new>

namespace APE {

namespace {

// Coefficients and windows are aligned for the widest vector loads the kernels use (64 bytes:
// the AVX-512 kernels' coefficient loads and stores then never cross a cache line).
constexpr std::align_val_t kAlignment{64};

void* AllocateAligned(std::size_t bytes) { return ::operator new(bytes, kAlignment); }
void FreeAligned(void* p) {
  // Memory from the aligned operator new must go back through the delete that takes the same
  // alignment.
  if (p != nullptr) ::operator delete(p, kAlignment);
}

}  // namespace

CAdaptiveNNFilter::CAdaptiveNNFilter(std::uint32_t order, std::uint32_t shift, std::int64_t version, bool wide,
                                     const NNFilterKernels* kernels)
    : order_(order),
      shift_(shift),
      rounding_(0),
      version_(version),
      wide_(wide),
      kernels_(kernels != nullptr ? kernels : &NNFilterKernelsBest()),
      dot_adapt16_(NNSelectDotAdapt16(*kernels_, order)),
      form_(NNStageFormFor(*kernels_, wide, order)) {
  if (order == 0 || order % 16 != 0 || order > (1u << 20) || shift == 0 || shift > 31) {
    RaiseCodecError(kErrorDecode);
  }
  rounding_ = std::int64_t{1} << (shift - 1);
  const std::size_t element = ElementBytes();
  const std::size_t delta = DeltaBytes();
  try {
    coefficients_ = AllocateAligned(element * order);
    input_ = AllocateAligned(element * (order + kWindow));
    deltas_ = AllocateAligned(delta * (order + kWindow));
  } catch (...) {
    FreeAligned(coefficients_);
    FreeAligned(input_);
    FreeAligned(deltas_);
    throw;
  }
  // Everything beyond the reset range is written before it is read; zero it once anyway so
  // that no state ever depends on uninitialised memory.
  std::memset(input_, 0, element * (order + kWindow));
  std::memset(deltas_, 0, delta * (order + kWindow));
  Reset();
}

CAdaptiveNNFilter::~CAdaptiveNNFilter() {
  FreeAligned(coefficients_);
  FreeAligned(input_);
  FreeAligned(deltas_);
}

void CAdaptiveNNFilter::Reset() {
  const std::size_t element = ElementBytes();
  const std::size_t delta = DeltaBytes();
  // With zero coefficients the first output equals its input, as the rounding term alone shifts
  // down to 0.
  std::memset(coefficients_, 0, element * order_);
  std::memset(input_, 0, element * (order_ + 1));
  std::memset(deltas_, 0, delta * (order_ + 1));
  position_ = order_;
  average_ = 0;
}

void CAdaptiveNNFilter::Roll() {
  const std::size_t element = ElementBytes();
  const std::size_t delta = DeltaBytes();
  auto* const input = static_cast<unsigned char*>(input_);
  auto* const deltas = static_cast<unsigned char*>(deltas_);
  // For order 16, entries 512 to 527 move to 0 to 15 and the position returns from 528 to 16.
  std::memmove(input, input + element * kWindow, element * order_);  // overlaps for orders above 512
  std::memmove(deltas, deltas + delta * kWindow, delta * order_);
  position_ = order_;
}

}  // namespace APE
