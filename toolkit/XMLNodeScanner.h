// The XML engine's node scanner: cuts a document text into tags, text and markup, one node
// per call, without copying anything but a fault message.
#pragma once

#include <cstdint>

#include "toolkit/VXString.h"

enum XMLNodeKind : std::int32_t {
  kXMLNodeEndTag = 0,
  kXMLNodeStartTag = 1,
  kXMLNodeText = 2,
  kXMLNodeWhiteSpace = 4,
  kXMLNodeCData = 8,
  kXMLNodeProcessingInstruction = 16,
  kXMLNodeComment = 32,
  kXMLNodeDocumentType = 64,
  kXMLNodeMalformed = -1,
  kXMLNodeEndOfText = -2,
};

inline constexpr std::uint32_t kXMLNodeEmpty = 0x00010000;  // the start tag ended in "/>"

struct XMLNode {
  std::int32_t kind = kXMLNodeEndOfText;
  std::int32_t start = 0;
  std::int32_t length = 0;
  std::uint32_t flags = 0;
  // Tag name of start tags, end tags and processing instructions, as a span of the text.
  std::int32_t nameStart = 0;
  std::int32_t nameLength = 0;
  VXString message;  // the fault, for kXMLNodeMalformed only
};

inline bool IsXMLWhiteSpace(char16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r'; }

// Units that may begin a tag name after "<".
bool IsXMLNameStart(char16_t unit);

// Scans the node at position (text is terminated; a 0 unit ends it) and returns the
// position just after it.
std::int32_t ScanXMLNode(const char16_t* text, std::int32_t position, XMLNode& node);
