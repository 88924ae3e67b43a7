#pragma once

#include <string>
#include <vector>

#include "FXBase/Document/Node.h"

namespace Halvenmark::Core {
class Stream;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

// Pieces of the <Effect> element that the instance and layer elements share.

// <CNS>, <CLS> and <InputLinks> of the node, each only when it has entries.
bool WriteLinkBlocks(Core::Stream* stream, Node* node);
// One <InputLink> line in the shortest form that keeps its texts; nothing
// for a link without guid or input name.
bool WriteInputLink(Core::Stream* stream, const InputLink& link);

// Four blank-separated integers; missing ones are 0.
Rect ParseRect(const std::string& text);

} // namespace Halvenmark::FXBase
