#include "memocupom.h"

namespace valdoria::fiscal {

MemoCupom::MemoCupom() : fonte_(QStringLiteral("DejaVu Sans Mono"), 9)
{
    // 35 columns of a fixed-pitch face at 9 points fit the printable width of an 80 mm roll.
    fonte_.setStyleHint(QFont::Monospace);
    fonte_.setFixedPitch(true);
}

} // namespace valdoria::fiscal
