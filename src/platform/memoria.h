#pragma once

namespace valdoria {

// Hands the heap memory the program has freed back to the system. Called after the steps that
// release a lot at once (a finished or cancelled sale, a closed dialog), so that a checkout that
// runs for days keeps a small footprint. Where the C library keeps no such reserve it does nothing.
void LiberarMemoria();

} // namespace valdoria
