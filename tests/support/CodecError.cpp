/*
 * Turns codec result codes into text that a failing test can show. The assertion predicate
 * compares two codes and asks for the names of both only when they differ. A third function runs a
 * callable and turns a codec exception back into its code, so thrown and returned failures can be
 * compared in the same way.
 */
#include "tests/support/CodecError.h"

#include "codec/CodecErrors.h"

namespace vxtest {

std::string CodecErrorName(int code) {
  // Stays in use for a code without a case below; the number itself is still printed in front of
  // it.
  const char* meaning = "not a codec error code";
  switch (code) {
    case APE::kErrorSuccess:
      meaning = "success";
      break;
    case APE::kErrorUndefined:
      meaning = "undefined failure";
      break;
    case APE::kErrorIORead:
      meaning = "read failure";
      break;
    case APE::kErrorIOWrite:
      meaning = "write failure";
      break;
    case APE::kErrorInvalidInput:
      meaning = "invalid input";
      break;
    case APE::kErrorInvalidChecksum:
      meaning = "frame check failed";
      break;
    case APE::kErrorNoSource:
      meaning = "no source";
      break;
    case APE::kErrorCreateEntropy:
      meaning = "entropy decoder creation failed";
      break;
    case APE::kErrorOutOfMemory:
      meaning = "out of memory";
      break;
    case APE::kErrorBadParameter:
      meaning = "bad parameter";
      break;
    default:
      break;
  }
  return std::to_string(code) + " (" + meaning + ")";
}

testing::AssertionResult IsCodecError(const char* expected_text, const char* actual_text, int expected, int actual) {
  if (expected == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual_text << " is " << CodecErrorName(actual) << ", " << expected_text
                                     << " wants " << CodecErrorName(expected);
}

// Catches codec exceptions only: an exception of another type passes through to the caller.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const APE::CodecException& e) {
    return e.code();
  }
  return 0;
}

}  // namespace vxtest
