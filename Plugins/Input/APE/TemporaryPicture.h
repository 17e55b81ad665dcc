// The cover picture handed to the host as a file: written into the host's temporary folder
// under a name of our own, so that nothing stored in a tag can choose where it lands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/VXString.h"

// The extension for a picture: the one its first bytes show (jpg, png, gif, bmp, webp); for
// bytes of no type known, the stored name's when it is a picture's (jpg, jpeg, png, gif, bmp,
// webp, tif, tiff, in lower case); else empty.
VXString PictureExtension(const VXString& stored_name, const unsigned char* bytes, std::size_t size);

// The folder pictures go to, created and private to the user: the host's temporary folder
// setting followed by "Zandrel", or, when that is empty or cannot be made, "Temp" in the
// per-user data folder. Empty when neither can be had.
VXString PictureFolder();

// Writes the picture as "APE Image - <thread id>[.<extension>]" in the picture folder: a new
// file, renamed over an earlier one. False (and no file) when any step fails. Each thread has
// one such file (its earlier one under another extension is removed), and the module removes
// its files when it goes; picture files in the folder older than a day that no one holds
// (left by a killed process) are removed first.
bool WriteTemporaryPicture(const VXString& stored_name, const unsigned char* bytes, std::size_t size, VXString* path);
