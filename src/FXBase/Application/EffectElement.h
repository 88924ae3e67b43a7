#pragma once

#include <string>
#include <vector>

#include "FXBase/Application/Node.h"

namespace Halvenmark::Core {
class Stream;
class XmlAttribute;
class XmlNode;
} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

class LoadContext;

// Pieces of the <Effect> element that the instance and layer elements share.

// <CNS>, <CLS> and <InputLinks> of the node, each only when it has entries.
bool WriteLinkBlocks(Core::Stream* stream, Node* node);
// One <InputLink> line in the shortest form that keeps its texts; nothing
// for a link without guid or input name.
bool WriteInputLink(Core::Stream* stream, const InputLink& link);

// An attribute value as the writer had it; empty without the attribute.
std::string ReadName(LoadContext* loadContext, const Core::XmlAttribute* attribute);
// Four blank-separated integers; missing ones are 0.
Rect ParseRect(const std::string& text);
// The entries of a child-link or input-link block, long or short names.
void ReadChildLinks(LoadContext* loadContext, const Core::XmlNode* block, std::vector<ChildLink>& out);
void ReadInputLinks(LoadContext* loadContext, const Core::XmlNode* block, std::vector<InputLink>& out);

} // namespace Halvenmark::FXBase
