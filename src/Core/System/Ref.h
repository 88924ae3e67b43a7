#pragma once

#include "Base/Ref.h"
