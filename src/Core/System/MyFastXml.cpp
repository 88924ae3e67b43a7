#include "Core/System/MyFastXml.h"

#include <cstring>

#include "Core/System/LogMessage.h"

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

inline unsigned char Byte(const char* p)
{
    return static_cast<unsigned char>(*p);
}

} // namespace

// One pass over the text. The line count lives in a local so the hot loops
// keep it in a register; it is stored back before every exit.
bool MyFastXml::Parse(char* p, FastXmlInterface* callback)
{
    const uint8_t* classes = m_classes;
    int line = 1;
    // Elements whose start tag has been read and whose end tag has not; a
    // text that ends while one is open has been cut off.
    int openElements = 0;
    const char* arguments[2 * kMaxAttributes];

    // Blanks and line breaks; only carriage returns count as lines.
    auto skip = [&](char* q) {
        for (;;)
        {
            const unsigned char c = Byte(q);
            const uint8_t cls = classes[c];
            if (cls == kBlank)
                ++q;
            else if (cls == kLineBreak)
            {
                line += c == '\r';
                ++q;
            }
            else
                return q;
        }
    };
    // From an end mark to just past its '>', or null when the text ends first.
    auto skipEndMark = [](char* q) -> char* {
        while (*q != '>' && *q != 0)
            ++q;
        return *q == '>' ? q + 1 : nullptr;
    };
    auto finish = [&](bool ok) {
        m_lineNumber = line;
        return ok;
    };

    if (*p == 0)
        return Fail(kTruncatedTag, line);

    for (;;)
    {
        p = skip(p);
        if (*p == 0)
            return openElements == 0 ? finish(true) : Fail(kUnclosedElements, line);
        // Between markup the '<' is optional: any other byte starts a name.
        if (*p == '<')
            ++p;

        if (*p == '/' || *p == '?')
        {
            // An end tag, or a declaration, which is reported as an end too.
            const bool endTag = *p == '/';
            p = skipEndMark(p);
            if (!p)
                return Fail(kTruncatedTag, line);
            if (endTag && openElements > 0)
                --openElements;
            if (!callback->OnElementEnd())
                return Fail(kUserAborted, line);
            continue;
        }

        // The element name runs to a blank, a '>' or the end; line breaks
        // do not end it.
        char* name = p;
        for (;;)
        {
            const unsigned char c = Byte(p);
            const uint8_t cls = classes[c];
            if (cls == kOrdinary || cls == kLineBreak || (cls == kMarkupEnd && c != '>'))
                ++p;
            else
                break;
        }
        if (*p == 0)
            return Fail(kTruncatedTag, line);

        int argumentCount = 0;
        if (*p == '>')
        {
            if (p > name && (p[-1] == '/' || p[-1] == '?'))
            {
                // <name/>: the element closes at once.
                p[-1] = 0;
                m_lineNumber = line;
                if (!callback->OnElement(name, 0, arguments, nullptr, line) || !callback->OnElementEnd())
                    return Fail(kUserAborted, line);
                ++p;
                continue;
            }
            *p = 0;
        }
        else
        {
            *p++ = 0;
            for (;;)
            {
                if (*p == 0)
                    return Fail(kTruncatedTag, line);
                p = skip(p);
                if (classes[Byte(p)] == kMarkupEnd)
                    break;
                if (argumentCount == 2 * kMaxAttributes)
                    return Fail(kTooManyAttributes, line);

                char* attributeName = p;
                for (;;)
                {
                    const unsigned char c = Byte(p);
                    const uint8_t cls = classes[c];
                    if (cls != kBlank && cls != kEndOfText && c != '=')
                        ++p;
                    else
                        break;
                }
                if (*p == 0)
                    return Fail(kTruncatedTag, line);
                const char ended = *p;
                *p++ = 0;
                if (ended != '=')
                {
                    // Whatever stands between the name and the '=' is passed over.
                    while (*p != 0 && *p != '=')
                        ++p;
                    if (*p == 0)
                        return Fail(kTruncatedTag, line);
                    ++p;
                }
                if (*p == 0)
                    return Fail(kTruncatedTag, line);
                p = skip(p);
                if (*p != '"')
                    return Fail(kExpectedQuote, line);
                char* value = ++p;
                while (*p != '"' && *p != 0)
                    ++p;
                if (*p == 0)
                    return Fail(kMissingClosingQuote, line);
                *p++ = 0;
                arguments[argumentCount++] = attributeName;
                arguments[argumentCount++] = value;
                if (*p == 0)
                    return Fail(kTruncatedTag, line);
            }

            if (*p != '>')
            {
                // '/' or '?' after the attributes closes the element at once.
                if (p[1] != '>')
                    return Fail(kExpectedCloseCharacter, line);
                m_lineNumber = line;
                if (!callback->OnElement(name, argumentCount, arguments, nullptr, line) ||
                    !callback->OnElementEnd())
                    return Fail(kUserAborted, line);
                p += 2;
                continue;
            }
        }

        // The element has content: its text runs to the next '<'. Each line
        // break, with the blanks and breaks that follow it, becomes one space,
        // moving the rest of the text forward in place.
        char* text = skip(p + 1);
        char* read = text;
        char* write = nullptr;
        // Most texts hold no line break: scan without copying until one appears.
        for (;;)
        {
            const unsigned char c = Byte(read);
            const uint8_t cls = classes[c];
            if (c == '<' || cls == kEndOfText || cls == kLineBreak)
                break;
            ++read;
        }
        if (classes[Byte(read)] == kLineBreak)
        {
            write = read;
            for (;;)
            {
                const unsigned char c = Byte(read);
                if (c == '<')
                    break;
                const uint8_t cls = classes[c];
                if (cls == kEndOfText)
                    break;
                if (cls == kLineBreak)
                {
                    do
                    {
                        line += *read == '\r';
                        ++read;
                    } while (classes[Byte(read)] == kBlank || classes[Byte(read)] == kLineBreak);
                    *write++ = ' ';
                    continue;
                }
                *write++ = static_cast<char>(c);
                ++read;
            }
        }
        if (*read == 0)
            return Fail(kUnterminatedData, line);
        char* textEnd = write ? write : read;
        *textEnd = 0;
        m_lineNumber = line;
        if (!callback->OnElement(name, argumentCount, arguments, textEnd == text ? nullptr : text, line))
            return Fail(kUserAborted, line);

        p = read + 1;
        if (*p == '/')
        {
            p = skipEndMark(p);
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
