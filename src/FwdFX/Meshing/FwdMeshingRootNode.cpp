#include "FwdFX/Meshing/FwdMeshingRootNode.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Meshing/MeshingRootPropertyAnswers.h"

namespace Halvenmark::FwdFX {

FwdMeshingRootNode::FwdMeshingRootNode()
{
    SetColour(kNodeColour);
    SetNodeShape(kNodeShape);
    SetName("Procedural Root");
}

FwdMeshingRootNode::~FwdMeshingRootNode() = default;

void FwdMeshingRootNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // The base hands an out-of-range event to the engine node as a state
    // reset; the root keeps no state, so that one reset is all it needs.
    FwdBaseNode::HandleEvent(event);
}

bool FwdMeshingRootNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return QueryMeshingRootProperty(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
