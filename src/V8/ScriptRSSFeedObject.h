#pragma once

#include <cstdint>

namespace Halvenmark::Scenegraph {
class RSSFeedNode;
}

// The RSS feed object: a document node whose engine node is an RSS feed,
// named as a Node object names its node, with the Node object's property
// and envelope functions and the feed's entries, their schedule and the
// entries due now and next by the feed's clock.
namespace Halvenmark::V8 {

// The entry that starts next: among the entries that take part on the
// clock's date and start at or after its time of day, the one that starts
// first, the earlier in the list on equal starts; -1 without a list, a
// clock or such an entry. (The feed node's own choice of the upcoming entry
// goes by the entries' ends, for its selector.)
int32_t FindNextEntryToStart(const Scenegraph::RSSFeedNode& feed);

} // namespace Halvenmark::V8
