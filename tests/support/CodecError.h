// EXPECT_CODEC_ERROR(expected, actual): a codec result compared with the code a test expects,
// and a failure that names both codes; CodeOf: the code a call raises inside the decoders.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vxtest {

// "1002 (invalid input)": the code with the codec's meaning of it.
std::string CodecErrorName(int code);

testing::AssertionResult IsCodecError(const char* expected_text, const char* actual_text, int expected, int actual);

// The code of the codec exception `f` raises, 0 when it raises none.
int CodeOf(const std::function<void()>& f);

}  // namespace vxtest

#define EXPECT_CODEC_ERROR(expected, actual) EXPECT_PRED_FORMAT2(::vxtest::IsCodecError, expected, actual)
#define ASSERT_CODEC_ERROR(expected, actual) ASSERT_PRED_FORMAT2(::vxtest::IsCodecError, expected, actual)
