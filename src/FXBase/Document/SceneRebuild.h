#pragma once

namespace Halvenmark::FXBase {

class GroupNode;
class GroupNodeInstance;
class Node;

// The group behind a node: a group answers itself and no instance, an
// instance of a group answers that group and itself, anything else nothing.
GroupNode* ResolveGroupNode(Node* node, GroupNodeInstance** instance);

} // namespace Halvenmark::FXBase
