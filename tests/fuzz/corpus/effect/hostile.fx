#define F(a) F(a) a
#if (1 ? 2 : 3) << 70 / 0
#endif
F(F(F(1)))
#include "self"
BlendState X { BlendEnable[4294967296] = 1; };
cbuffer { float a[65536][65536]; }
