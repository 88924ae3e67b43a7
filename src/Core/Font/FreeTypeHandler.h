#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Halvenmark::Core {

// The FreeType library shared by every font; null until the first Init.
extern FT_Library g_ftLibrary;

// Counts the users of the shared FreeType library and forwards the calls the
// fonts make, so that every FreeType call goes through one place.
namespace FreeTypeHandler {

// The first Init creates the library; every Init counts up, failed or not.
void Init();
// The Release that matches the first Init destroys the library.
void Release();
int32_t GetReferenceCount();

FT_Error OpenFace(const FT_Open_Args* args, FT_Long faceIndex, FT_Face* face);
FT_Error DoneFace(FT_Face face);
FT_Error LoadGlyph(FT_Face face, FT_UInt glyphIndex, FT_Int32 loadFlags);
FT_UInt GetCharIndex(FT_Face face, FT_ULong charCode);
FT_Error RenderGlyph(FT_GlyphSlot slot, FT_Render_Mode mode);
FT_Error SetCharSize(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height, FT_UInt horizontalResolution,
                     FT_UInt verticalResolution);
FT_Error SetPixelSizes(FT_Face face, FT_UInt width, FT_UInt height);
FT_Long MulFix(FT_Long a, FT_Long b);
FT_Error GetKerning(FT_Face face, FT_UInt left, FT_UInt right, FT_UInt mode, FT_Vector* kerning);

} // namespace FreeTypeHandler

} // namespace Halvenmark::Core
