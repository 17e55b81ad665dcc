// The codec's numeric result codes, shared by the container reader, the entropy decoder, the
// predictors, both decompressors and the tag store, and the exception the decoders raise
// internally. No exception leaves the codec: the decompressors catch CodecException and turn
// it into a frame error.
#pragma once

namespace APE {

inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorUndefined = -1;          // not an APE file, frame decode failure, ...
inline constexpr int kErrorIORead = 1000;           // the I/O source failed to read or seek
inline constexpr int kErrorIOWrite = 1001;          // the I/O source failed to write
inline constexpr int kErrorInvalidInput = 1002;     // bad header values, out-of-range data
inline constexpr int kErrorInvalidChecksum = 1009;  // a frame failed its CRC
inline constexpr int kErrorNoSource = 1011;         // decompressor core without a source
inline constexpr int kErrorCreateEntropy = 1014;    // creating the entropy decoder failed
inline constexpr int kErrorOutOfMemory = 2000;
inline constexpr int kErrorBadParameter = 5000;  // missing source, record or buffer; buffer too small

// Raised (not returned) inside the decoders: ran out of input, a zero range, or an impossible
// construction parameter. The other raised codes are kErrorUndefined and kErrorInvalidInput.
inline constexpr int kErrorDecode = 1;

// The integer exception of the decoders. Carries one of kErrorDecode, kErrorUndefined or
// kErrorInvalidInput.
class CodecException {
 public:
  explicit constexpr CodecException(int code) noexcept : code_(code) {}
  constexpr int code() const noexcept { return code_; }

 private:
  int code_;
};

// Callers sit on hot paths; [[noreturn]] lets the compiler move the throw out of the loop body.
// Out of line (CodecErrors.cpp), so that no copy compiled for an instruction-set tier of the
// decoder (DecoderDsp.h) can stand in for it at link time.
[[noreturn]] void RaiseCodecError(int code);

}  // namespace APE
