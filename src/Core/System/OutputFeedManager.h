#pragma once

#include <cstdint>
#include <string>

#include "Core/System/Array.h"

namespace Halvenmark::Core {

// One output display (projector, monitor, LED processor): a named rectangle
// of pixels. Project files store only its size.
struct OutputDisplay
{
    int32_t m_id = 0;
    std::string m_name = "<Unnamed>";
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = 640;
    int32_t m_bottom = 480;

    int32_t GetWidth() const { return m_right - m_left; }
    int32_t GetHeight() const { return m_bottom - m_top; }
};

// A rectangle of floats, in pixels with y downwards.
struct OutputFeedRect
{
    float m_left = 0.0f;
    float m_top = 0.0f;
    float m_right = 640.0f;
    float m_bottom = 480.0f;
};

// One output feed: a source rectangle of the rendered frame drawn into a
// destination rectangle of one display.
struct OutputFeed
{
    // Index of the output display (and output window) the feed is drawn on.
    int32_t m_id = 0;
    OutputFeedRect m_srcRect;
    OutputFeedRect m_destRect;
};

// The output displays and the feeds drawn onto them, each list in insertion
// order and owning its records. The document's manager derives from this and
// rebuilds its properties whenever one of the four list operations runs.
class OutputFeedManager
{
public:
    OutputFeedManager() = default;
    virtual ~OutputFeedManager();

    OutputFeedManager(const OutputFeedManager&) = delete;
    OutputFeedManager& operator=(const OutputFeedManager&) = delete;

    // Appends; the manager takes ownership.
    virtual void AddOutputDisplay(OutputDisplay* display);
    // Removes the last occurrence of the pointer and returns its index, or -1
    // when it is not in the list. The record is not destroyed: the caller
    // owns it again.
    virtual int32_t RemoveOutputDisplay(OutputDisplay* display);
    virtual void AddOutputFeed(OutputFeed* feed);
    virtual int32_t RemoveOutputFeed(OutputFeed* feed);

    int32_t GetOutputDisplayCount() const { return m_displays.GetCount(); }
    OutputDisplay* GetOutputDisplay(int32_t index) const { return m_displays[index]; }
    int32_t GetOutputFeedCount() const { return m_feeds.GetCount(); }
    OutputFeed* GetOutputFeed(int32_t index) const { return m_feeds[index]; }
    const Array<OutputDisplay*>& GetOutputDisplays() const { return m_displays; }
    const Array<OutputFeed*>& GetOutputFeeds() const { return m_feeds; }

    // The project-file element "OutputFeedManager": one "OutputDisplay" per
    // display (id, name, width, height), then one "OutputFeed" per feed (id,
    // with "SrcRect" and "DestRect" children of l, t, r, b). Lines end in LF;
    // a text stream turns them into CR LF when the project is written.
    std::string WriteXml() const;
    // Reads the records of the first "OutputFeedManager" element of the text
    // and appends them through the Add operations. On malformed text nothing
    // is added and the result is false.
    [[nodiscard]] bool ReadXml(const std::string& text);

protected:
    Array<OutputDisplay*> m_displays;
    Array<OutputFeed*> m_feeds;
};

} // namespace Halvenmark::Core
