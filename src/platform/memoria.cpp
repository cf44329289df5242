/*
 * Trims glibc's free heap back to the system; elsewhere it does nothing.
 */
#include "memoria.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace valdoria {

void LiberarMemoria()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace valdoria
