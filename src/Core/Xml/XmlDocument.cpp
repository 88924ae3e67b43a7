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
