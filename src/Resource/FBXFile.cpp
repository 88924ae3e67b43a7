/*
 * Binds Create to FBXSceneFile here, so callers need only the abstract interface.
 */
#include "Resource/FBXFile.h"

#include "Resource/FBX/FBXSceneFile.h"

namespace Halvenmark::HalvenmarkFBX {

FBXFile::~FBXFile() = default;

std::unique_ptr<FBXFile> FBXFile::Create()
{
    return std::make_unique<FBXSceneFile>();
}

} // namespace Halvenmark::HalvenmarkFBX
