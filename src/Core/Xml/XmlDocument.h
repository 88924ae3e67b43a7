#pragma once

#include <cstdint>
#include <string>

#include "Core/Xml/XmlNode.h"

class TiXmlNode;

namespace Halvenmark::Core {

// The encoding argument is handed to TinyXML unchanged; this is its
// "unknown" value, the one every caller passes.
constexpr int kXmlEncodingUnknown = 0;
// TinyXML's "legacy": every byte is one character, whatever the declaration
// says, so a byte above 0x7F never takes the bytes after it along.
constexpr int kXmlEncodingLegacy = 2;

// A whole XML text parsed with TinyXML and copied into XmlNodes. Its name
// stays empty; after a successful load it holds the first root element as
// its only child, or nothing when the text has no element.
class XmlDocument : public XmlNode
{
public:
    // Deeper nesting is refused before parsing, so a hostile text cannot
    // exhaust the stack of the recursive parser.
    static constexpr int kMaxDepth = 1024;
    // Larger files are refused rather than read into memory.
    static constexpr uint64_t kMaxFileSize = 256ull * 1024 * 1024;

    XmlDocument() = default;
    ~XmlDocument() override = default;

    // The root element, or null with a report when there is none.
    XmlNode* GetRoot() const;

    [[nodiscard]] bool LoadFromFile(const std::string& path, int encoding = kXmlEncodingUnknown);
    // text must be zero-terminated.
    [[nodiscard]] bool LoadFromMemory(const char* text, int encoding = kXmlEncodingUnknown);

    // Builds the XmlNode subtree of one TinyXML node.
    static XmlNode* ConvertNode(const TiXmlNode* nodePtr);
};

} // namespace Halvenmark::Core
