#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::FXBase {

class Event;
class Layer;
class Node;
class Property;

// What the layer instance node and the viewport tools read of and hand to
// the current document and the application around it, in one place: the
// layer search, the edit time, undo snapshots, the editor selection, the
// picked flag and the comms server. Without a current document each answers
// nothing and does nothing.
namespace CurrentDocument {

bool HasDocument();
// Its own scenes first, then the documents it cross-references.
Layer* FindLayerByGuidInAll(const std::string& guid);
// Every layer of every scene, then those of the cross-referenced documents.
std::vector<Layer*> CollectLayers();
void SendEvent(Event* event);
// Hundredths of a second.
int32_t GetEditTime();
// Undo snapshots: the document keeps the first one it takes of each.
void SnapshotEffect(Node* node);
void SnapshotProperty(Node* node, Property* property);
// The effects of the editor selection in order; entries without one are
// listed as null.
std::vector<Node*> GetSelection();
void SetNodePicked();
// Tells connected authoring tools of a changed value when a comms server
// runs.
void SendPropertyChange(Property* property);

} // namespace CurrentDocument

} // namespace Halvenmark::FXBase
