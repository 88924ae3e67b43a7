#pragma once

// Feeds one text through the feed reader as a downloaded feed: parsed as XML,
// its root handled as the update thread handles it, the items' strings read,
// and the raw bytes decoded and cleaned as description text. No cache folder
// is set, so nothing is downloaded or written. Shared by the libFuzzer target
// and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Core/Xml/XmlDocument.h"
#include "Scenegraph/Text/RSSFeedNode.h"

namespace Halvenmark::Fuzz {

// `zeroTerminated` is the parser's view of the body: the bytes with a zero
// after them, in a block that ends there, so that a read past the zero is
// caught.
inline void FeedRssTextFrom(const char* zeroTerminated, const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Scenegraph::RSSFeedNode node;
    Core::XmlDocument document;
    // The parser reads up to the first zero byte, as with a downloaded body.
    if (document.LoadFromMemory(zeroTerminated) && document.GetNumChildren() > 0)
    {
        if (const Core::XmlNode* root = document.GetRoot())
            node.ParseFeedRoot(*root);
    }
    size_t sum = 0;
    for (const auto& list : node.m_pendingChannels)
        for (const auto& item : list->m_items)
            sum += item->m_titleTimeAndDescription.size() + item->m_mandarinTitleTimeAndContent.size() +
                   item->m_links.size() + item->m_images.size();
    uint8_t openTag = static_cast<uint8_t>(size & 1);
    const std::wstring decoded = Scenegraph::RSSFeedNode::DecodeUTF8(text);
    sum += Scenegraph::RSSFeedNode::CleanText(decoded, openTag).size();
    Scenegraph::RSSItem links;
    node.ExtractLinks(links, decoded);
    sum += links.m_links.size() + links.m_images.size();
    for (const auto& image : links.m_images)
        sum += Scenegraph::RSSFeedNode::CacheFileName(image.first).size();
    volatile size_t sink = sum;
    static_cast<void>(sink);
}

inline void FeedRssText(const uint8_t* data, size_t size)
{
    const std::unique_ptr<char[]> body(new char[size + 1]);
    if (size > 0)
        std::memcpy(body.get(), data, size);
    body[size] = 0;
    FeedRssTextFrom(body.get(), data, size);
}

} // namespace Halvenmark::Fuzz
