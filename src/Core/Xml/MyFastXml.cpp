#include "Core/Xml/MyFastXml.h"

#include <cstring>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

MyFastXml::MyFastXml()
{
    std::memset(m_classes, kOrdinary, sizeof(m_classes));
    m_classes[0] = kEndOfText;
    m_classes[static_cast<unsigned char>(' ')] = kBlank;
    m_classes[static_cast<unsigned char>('\t')] = kBlank;
    m_classes[static_cast<unsigned char>('/')] = kMarkupEnd;
    m_classes[static_cast<unsigned char>('>')] = kMarkupEnd;
    m_classes[static_cast<unsigned char>('?')] = kMarkupEnd;
    m_classes[static_cast<unsigned char>('\n')] = kLineBreak;
    m_classes[static_cast<unsigned char>('\r')] = kLineBreak;
}

bool MyFastXml::ProcessXml(char* text, uint32_t /*length*/, FastXmlInterface* callback)
{
    m_text = text;
    m_error = nullptr;
    m_lineNumber = 1;

    HM_ASSERT(callback != 0) << "FastXml.ProcessXml: invalid callback";
    if (!callback)
        return false;
    // No leading blanks, byte-order mark or empty text.
    if (!text || *text != '<')
        return Fail(kExpectedElementStart, 1);
    return Parse(text + 1, callback);
}

const char* MyFastXml::GetError(int& lineNumber)
{
    const char* error = m_error;
    m_error = nullptr;
    lineNumber = m_lineNumber;
    return error;
}

bool MyFastXml::Fail(const char* message, int line)
{
    m_error = message;
    m_lineNumber = line;
    return false;
}

namespace {

// The steps below run in the innermost loops of every project load: they are
// forced inline so the cursor and the line count stay in registers, as in one
// hand-written loop.
#define HM_XML_STEP [[gnu::always_inline]] inline

HM_XML_STEP unsigned char Byte(const char* p)
{
    return static_cast<unsigned char>(*p);
}

// Blanks and line breaks; only carriage returns count as lines.
HM_XML_STEP char* SkipBlanks(char* p, int& line, const uint8_t* classes)
{
    for (;;)
    {
        const unsigned char c = Byte(p);
        const uint8_t cls = classes[c];
        if (cls == MyFastXml::kBlank)
            ++p;
        else if (cls == MyFastXml::kLineBreak)
        {
            line += c == '\r';
            ++p;
        }
        else
            return p;
    }
}

// From an end mark to just past its '>', or null when the text ends first.
HM_XML_STEP char* PastEndMark(char* p)
{
    while (*p != '>' && *p != 0)
        ++p;
    return *p == '>' ? p + 1 : nullptr;
}

// The element name runs to a blank, a '>' or the end; line breaks do not
// end it, and neither do '/' or '?' (a closing '/' is split off later).
HM_XML_STEP char* PastElementName(char* p, const uint8_t* classes)
{
    for (;;)
    {
        const unsigned char c = Byte(p);
        const uint8_t cls = classes[c];
        if (cls == MyFastXml::kOrdinary || cls == MyFastXml::kLineBreak || (cls == MyFastXml::kMarkupEnd && c != '>'))
            ++p;
        else
            return p;
    }
}

// One attribute, `name = "value"`, from its first byte to just past the
// closing quote. Both ends are cut off with zero bytes in place. Null, or
// what went wrong.
HM_XML_STEP const char* ReadAttribute(char*& p, int& line, const uint8_t* classes, const char*& name,
                                      const char*& value)
{
    name = p;
    for (;;)
    {
        const unsigned char c = Byte(p);
        const uint8_t cls = classes[c];
        if (cls != MyFastXml::kBlank && cls != MyFastXml::kEndOfText && c != '=')
            ++p;
        else
            break;
    }
    if (*p == 0)
        return MyFastXml::kTruncatedTag;
    const char ended = *p;
    *p++ = 0;
    if (ended != '=')
    {
        // Whatever stands between the name and the '=' is passed over.
        while (*p != 0 && *p != '=')
            ++p;
        if (*p == 0)
            return MyFastXml::kTruncatedTag;
        ++p;
    }
    if (*p == 0)
        return MyFastXml::kTruncatedTag;
    p = SkipBlanks(p, line, classes);
    if (*p != '"')
        return MyFastXml::kExpectedQuote;
    value = ++p;
    while (*p != '"' && *p != 0)
        ++p;
    if (*p == 0)
        return MyFastXml::kMissingClosingQuote;
    *p++ = 0;
    return nullptr;
}

// A start tag read from its name on. `p` ends past the tag when the element
// closes at once (`closed`), otherwise on the '>' before its content.
struct StartTag
{
    char* name;
    int argumentCount;
    bool closed;
};

HM_XML_STEP const char* ReadStartTag(char*& p, int& line, const uint8_t* classes, const char** arguments,
                                     StartTag& tag)
{
    tag.name = p;
    tag.argumentCount = 0;
    tag.closed = false;
    p = PastElementName(p, classes);
    if (*p == 0)
        return MyFastXml::kTruncatedTag;

    if (*p == '>')
    {
        if (p > tag.name && (p[-1] == '/' || p[-1] == '?'))
        {
            // <name/>: the element closes at once.
            p[-1] = 0;
            ++p;
            tag.closed = true;
            return nullptr;
        }
        *p = 0;
        return nullptr;
    }

    *p++ = 0;
    for (;;)
    {
        if (*p == 0)
            return MyFastXml::kTruncatedTag;
        p = SkipBlanks(p, line, classes);
        if (classes[Byte(p)] == MyFastXml::kMarkupEnd)
            break;
        if (tag.argumentCount == 2 * MyFastXml::kMaxAttributes)
            return MyFastXml::kTooManyAttributes;
        const char* name;
        const char* value;
        if (const char* error = ReadAttribute(p, line, classes, name, value))
            return error;
        arguments[tag.argumentCount++] = name;
        arguments[tag.argumentCount++] = value;
        if (*p == 0)
            return MyFastXml::kTruncatedTag;
    }

    if (*p == '>')
        return nullptr;
    // '/' or '?' after the attributes closes the element at once; a text
    // that stops right after it was cut inside the tag.
    if (p[1] == 0)
        return MyFastXml::kTruncatedTag;
    if (p[1] != '>')
        return MyFastXml::kExpectedCloseCharacter;
    p += 2;
    tag.closed = true;
    return nullptr;
}

// An element's text runs from `text` to the next '<'. Each line break, with
// the blanks and breaks that follow it, becomes one space, moving the rest
// of the text forward in place. Answers where the text stopped (the '<', or
// the end of the input) and sets `textEnd` past the kept text.
HM_XML_STEP char* ReadText(char* text, int& line, const uint8_t* classes, char*& textEnd)
{
    char* read = text;
    // Most texts hold no line break: scan without copying until one appears.
    for (;;)
    {
        const unsigned char c = Byte(read);
        const uint8_t cls = classes[c];
        if (c == '<' || cls == MyFastXml::kEndOfText || cls == MyFastXml::kLineBreak)
            break;
        ++read;
    }
    if (classes[Byte(read)] != MyFastXml::kLineBreak)
    {
        textEnd = read;
        return read;
    }

    char* write = read;
    for (;;)
    {
        const unsigned char c = Byte(read);
        if (c == '<')
            break;
        const uint8_t cls = classes[c];
        if (cls == MyFastXml::kEndOfText)
            break;
        if (cls == MyFastXml::kLineBreak)
        {
            do
            {
                line += *read == '\r';
                ++read;
            } while (classes[Byte(read)] == MyFastXml::kBlank || classes[Byte(read)] == MyFastXml::kLineBreak);
            *write++ = ' ';
            continue;
        }
        *write++ = static_cast<char>(c);
        ++read;
    }
    textEnd = write;
    return read;
}

#undef HM_XML_STEP

} // namespace

// One pass over the text: end marks, start tags, and the text of each
// element with content. The line count lives in a local so the hot loops
// keep it in a register; it is stored back before every callback and exit.
bool MyFastXml::Parse(char* p, FastXmlInterface* callback)
{
    const uint8_t* classes = m_classes;
    int line = 1;
    // Elements whose start tag has been read and whose end tag has not; a
    // text that ends while one is open has been cut off.
    int openElements = 0;
    const char* arguments[2 * kMaxAttributes];

    if (*p == 0)
        return Fail(kTruncatedTag, line);

    for (;;)
    {
        p = SkipBlanks(p, line, classes);
        if (*p == 0)
        {
            if (openElements != 0)
                return Fail(kUnclosedElements, line);
            m_lineNumber = line;
            return true;
        }
        // Between markup the '<' is optional: any other byte starts a name.
        if (*p == '<')
            ++p;

        if (*p == '/' || *p == '?')
        {
            // An end tag, or a declaration, which is reported as an end too.
            const bool endTag = *p == '/';
            p = PastEndMark(p);
            if (!p)
                return Fail(kTruncatedTag, line);
            if (endTag && openElements > 0)
                --openElements;
            if (!callback->OnElementEnd())
                return Fail(kUserAborted, line);
            continue;
        }

        StartTag tag;
        if (const char* error = ReadStartTag(p, line, classes, arguments, tag))
            return Fail(error, line);
        if (tag.closed)
        {
            m_lineNumber = line;
            if (!callback->OnElement(tag.name, tag.argumentCount, arguments, nullptr, line) ||
                !callback->OnElementEnd())
                return Fail(kUserAborted, line);
            continue;
        }

        char* text = SkipBlanks(p + 1, line, classes);
        char* textEnd;
        p = ReadText(text, line, classes, textEnd);
        if (*p == 0)
            return Fail(kUnterminatedData, line);
        *textEnd = 0;
        m_lineNumber = line;
        if (!callback->OnElement(tag.name, tag.argumentCount, arguments, textEnd == text ? nullptr : text, line))
            return Fail(kUserAborted, line);

        ++p;
        if (*p == '/')
        {
            p = PastEndMark(p);
            if (!p)
                return Fail(kTruncatedTag, line);
            if (!callback->OnElementEnd())
                return Fail(kUserAborted, line);
        }
        else
        {
            // The '<' opened a child; this element stays open.
            ++openElements;
        }
    }
}

} // namespace Halvenmark::Core
