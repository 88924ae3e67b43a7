#pragma once

#include <cstdint>

namespace Halvenmark::Core {

// Receives what the streaming parser finds. Every string handed over is a
// zero-terminated piece of the parsed buffer and lives as long as it does.
class FastXmlInterface
{
public:
    virtual ~FastXmlInterface() = default;

    // arguments holds attribute names and values alternately; argumentCount is
    // twice the number of attributes. text is null when the element has none.
    // Returning false stops the parse.
    virtual bool OnElement(const char* name, int argumentCount, const char** arguments,
                           const char* text, int lineNumber) = 0;

    // End tags carry no name: the parser does not match them to start tags.
    virtual bool OnElementEnd() = 0;
};

// Single-pass, in-place XML reader for the XML the program writes itself.
// It builds no tree and copies nothing; it cuts the caller's writable,
// zero-terminated text into pieces and reports them to a callback.
class FastXml
{
public:
    virtual ~FastXml() = default;

    // Parses text, which must be writable and zero-terminated (length is not
    // used). True when the whole text was read; false on an error or when
    // the callback refused. One parser may run several parses in turn.
    [[nodiscard]] virtual bool ProcessXml(char* text, uint32_t length, FastXmlInterface* callback) = 0;

    // The last error message (or null) and the line it occurred on; the
    // message is cleared, so a second call answers null.
    virtual const char* GetError(int& lineNumber) = 0;

    // A new parser, or null when memory runs out.
    static FastXml* Create();
    static void Release(FastXml* parser);
};

} // namespace Halvenmark::Core
