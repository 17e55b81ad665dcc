/*
 * Throws the given code as a CodecException and never returns normally.
 */
#include "codec/CodecErrors.h"

namespace APE {

void RaiseCodecError(int code) { throw CodecException(code); }

}  // namespace APE
