// Where the bytes of a file really come from: the tools library's cached reader, a memory
// copy when the host plays files from memory, or the reader the factory gave.
#pragma once

#include "vo_daz/IVXReader.h"

// Takes over reader: returns it, or a replacement after releasing it. URLs (http://,
// https://, any case) keep their reader.
IVXReader* SubstituteReader(IVXReader* reader, const char16_t* path);
