#pragma once

#include <cstdint>

#include "Core/Xml/FastXml.h"

namespace Halvenmark::Core {

// The streaming parser. Forgiving by design: it decodes no entities, skips
// no comments and does not match end-tag names; it reads the XML our own
// writers produce. It does notice a text that stops early, since a cut-off
// project file must not load as if it were complete.
class MyFastXml : public FastXml
{
public:
    enum CharacterClass : uint8_t
    {
        kOrdinary = 0,
        kEndOfText = 1,
        kBlank = 2,      // space, tab
        kMarkupEnd = 3,  // '/', '>', '?'
        kLineBreak = 4,  // line feed, carriage return
    };

    // Attribute pointers live in a fixed array inside each parse.
    static constexpr int kMaxAttributes = 1024;

    static constexpr const char* kExpectedElementStart =
        "Expected the start of an element '<' at this location.";
    static constexpr const char* kUserAborted = "User aborted the parsing process";
    static constexpr const char* kTooManyAttributes = "encountered too many attributes";
    static constexpr const char* kExpectedQuote = "Expected quote to begin attribute";
    static constexpr const char* kMissingClosingQuote = "Failed to find closing quote for attribute";
    static constexpr const char* kExpectedCloseCharacter =
        "Expected an element close character immediately after the '/' or '?' character.";
    static constexpr const char* kUnterminatedData =
        "Data portion of an element wasn't terminated properly";
    static constexpr const char* kTruncatedTag = "The text ended inside a tag";
    static constexpr const char* kUnclosedElements = "The text ended before every element was closed";

    MyFastXml();

    [[nodiscard]] bool ProcessXml(char* text, uint32_t length, FastXmlInterface* callback) override;
    const char* GetError(int& lineNumber) override;

    uint8_t GetCharacterClass(unsigned char c) const { return m_classes[c]; }

private:
    [[nodiscard]] bool Parse(char* p, FastXmlInterface* callback);
    bool Fail(const char* message, int line);

    uint8_t m_classes[256];
    char* m_text = nullptr;
    int m_lineNumber = 1;
    const char* m_error = nullptr;
};

} // namespace Halvenmark::Core
