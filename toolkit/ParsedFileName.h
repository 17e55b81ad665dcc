// File names that carry extra values. Anywhere a file name is accepted it may instead be an
// XMLFN text, a small XML document:
//   <XMLFN version="1.0">
//   <Item Name="Filename">C:\Music\a.ape</Item>
//   <Item Name="key">value</Item>
//   </XMLFN>
// (VXPropertyMap::SaveToXML with the root "XMLFN" and version 1 writes it). A plain name may
// carry a short ";" suffix after its extension, which becomes the value "PostExtensionData".
#pragma once

#include "toolkit/VXPropertyMap.h"
#include "toolkit/VXString.h"

struct ParsedFileName {
  VXString fileName;     // the caller's text in, the plain file name out
  VXPropertyMap values;  // the extra values
};

// The text begins with "<XMLFN version=" (compared without regard to case).
bool IsXMLFN(const char16_t* text);

// Splits name.fileName, in place, into the plain name and the extra values.
void ParseFileName(ParsedFileName& name);
