#include "Core/Xml/XmlDocument.h"

#include <tinyxml.h>

#include <cstring>
#include <new>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"

namespace Halvenmark::Core {

static_assert(kXmlEncodingUnknown == TIXML_ENCODING_UNKNOWN);
static_assert(kXmlEncodingLegacy == TIXML_ENCODING_LEGACY);

namespace {

// Skips from text to just past the first occurrence of end, or to the end of
// the text when there is none.
const char* SkipPast(const char* text, const char* end)
{
    const char* found = std::strstr(text, end);
    return found ? found + std::strlen(end) : text + std::strlen(text);
}

// The deepest element nesting of an XML text, counted the way a parser
// would see it: comments, character data, declarations and quoted attribute
// values are stepped over. Stops counting once the limit is passed.
int NestingDepth(const char* text, int limit)
{
    int depth = 0;
    int deepest = 0;
    const char* p = text;
    while ((p = std::strchr(p, '<')) != nullptr)
    {
        if (std::strncmp(p, "<!--", 4) == 0)
            p = SkipPast(p + 4, "-->");
        else if (std::strncmp(p, "<![CDATA[", 9) == 0)
            p = SkipPast(p + 9, "]]>");
        else if (p[1] == '?')
            p = SkipPast(p + 2, "?>");
        else if (p[1] == '!')
            p = SkipPast(p + 2, ">");
        else if (p[1] == '/')
        {
            if (depth > 0)
                --depth;
            p = SkipPast(p + 2, ">");
        }
        else
        {
            // A start tag: find its '>' outside quotes.
            char quote = 0;
            char previous = 0;
            ++p;
            while (*p != 0 && (quote != 0 || *p != '>'))
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                previous = *p;
                ++p;
            }
            if (*p == '>')
                ++p;
            if (previous != '/' && ++depth > deepest)
            {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        }
    }
    return deepest;
}

// Bytes of the character a UTF-8 lead byte announces, counted as widely as
// any reader might: a continuation or an ASCII byte stands alone.
size_t AnnouncedLength(unsigned char lead)
{
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Where a text ending in an incomplete UTF-8 sequence should end: at that
// sequence's lead byte, among the last three bytes. The length itself when
// every character near the end is whole.
size_t WholeCharactersEnd(const char* text, size_t length)
{
    for (size_t back = 1; back <= 3 && back <= length; ++back)
    {
        const auto byte = static_cast<unsigned char>(text[length - back]);
        if (byte >= 0xC0 && AnnouncedLength(byte) > back)
            return length - back;
    }
    return length;
}

// Zero bytes after the text of a parse copy: at least as many as the longest
// step TinyXML takes through a character, so no step leaves the copy.
constexpr size_t kParsePadding = 4;

} // namespace

XmlNode* XmlDocument::GetRoot() const
{
    if (GetNumChildren() <= 0)
    {
        HM_REPORT(Assert, "GetNumChildren() > 0") << "document has no root";
        return nullptr;
    }
    return GetChild(0);
}

bool XmlDocument::LoadFromFile(const std::string& path, int encoding)
{
    HM_INFO() << "parsing xml document: " << path;

    FileStream stream;
    if (!stream.Open(path, true, false))
    {
        HM_ERROR() << "unable to open xml file: " << path;
        return false;
    }
    const uint64_t size = stream.GetSize();
    if (size > kMaxFileSize)
    {
        HM_ERROR() << "xml file too large: " << path;
        stream.Close();
        return false;
    }

    // The whole file and a terminating zero byte.
    std::vector<char> buffer;
    try
    {
        buffer.assign(static_cast<size_t>(size) + 1, 0);
    }
    catch (const std::bad_alloc&)
    {
        HM_ERROR() << "out of memory reading xml file: " << path;
        stream.Close();
        return false;
    }
    const uint64_t read = stream.Read(buffer.data(), size);
    stream.Close();
    if (read != size)
    {
        HM_ERROR() << "unable to read xml file: " << path;
        return false;
    }
    return LoadFromMemory(buffer.data(), encoding);
}

bool XmlDocument::LoadFromMemory(const char* data, int encoding)
{
    HM_ASSERT(data != 0) << "invalid dataptr";
    if (!data)
        return false;

    Clear();

    // TinyXML reads a text it takes for UTF-8 (one with a byte-order mark,
    // or declared so) a whole character at a time, by the length the lead
    // byte announces, without looking for the terminating zero inside it: a
    // text ending in a lead byte is read past its end. Such a text is parsed
    // from a copy that ends before the incomplete character, padded with
    // zero bytes; any other text is read in place.
    const size_t length = std::strlen(data);
    const size_t whole = WholeCharactersEnd(data, length);
    std::vector<char> copy;
    if (whole != length)
    {
        try
        {
            copy.assign(whole + kParsePadding, 0);
        }
        catch (const std::bad_alloc&)
        {
            HM_ERROR() << "unable to parse xml document";
            return false;
        }
        std::memcpy(copy.data(), data, whole);
        data = copy.data();
    }

    if (NestingDepth(data, kMaxDepth) > kMaxDepth)
    {
        HM_ERROR() << "xml document nested too deeply";
        return false;
    }

    try
    {
        TiXmlDocument document("HalvenmarkEngine.xml");
        document.Parse(data, nullptr, static_cast<TiXmlEncoding>(encoding));
        if (document.Error())
        {
            HM_ERROR() << "unable to parse xml document";
            return false;
        }
        if (const TiXmlElement* root = document.FirstChildElement())
            AddChild(ConvertNode(root));
        return true;
    }
    catch (const std::exception&)
    {
        // TinyXML's strings may fail to allocate; whatever was built goes.
        Clear();
        HM_ERROR() << "unable to parse xml document";
        return false;
    }
}

XmlNode* XmlDocument::ConvertNode(const TiXmlNode* nodePtr)
{
    HM_ASSERT(nodePtr != 0) << "invalid nodeptr";
    if (!nodePtr)
        return nullptr;

    XmlNode* node = new XmlNode();
    if (nodePtr->Type() == TiXmlNode::TINYXML_ELEMENT)
    {
        const TiXmlElement* tinyXmlElement = nodePtr->ToElement();
        HM_ASSERT(tinyXmlElement != 0) << "invalid element";
        if (tinyXmlElement)
        {
            node->SetName(tinyXmlElement->ValueStr());
            for (const TiXmlAttribute* a = tinyXmlElement->FirstAttribute(); a; a = a->Next())
                node->AddAttribute(new XmlAttribute(a->NameTStr(), a->ValueStr()));
        }
    }

    for (const TiXmlNode* child = nodePtr->FirstChild(); child; child = child->NextSibling())
    {
        switch (child->Type())
        {
        case TiXmlNode::TINYXML_ELEMENT:
        {
            XmlNode* ChildNode = ConvertNode(child);
            HM_ASSERT(ChildNode != 0) << "invalid ChildNode";
            node->AddChild(ChildNode);
            break;
        }
        case TiXmlNode::TINYXML_TEXT:
        {
            // Text split by child elements keeps only its last piece.
            const TiXmlText* tinyXmlText = child->ToText();
            HM_ASSERT(tinyXmlText != 0) << "invalid text";
            if (tinyXmlText)
                node->SetText(tinyXmlText->ValueStr());
            break;
        }
        default:
            HM_INFO() << "parsing non valid xml node type";
            break;
        }
    }
    return node;
}

} // namespace Halvenmark::Core
