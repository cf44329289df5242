#pragma once

#include <QString>

namespace valdoria::data {

// Operator texts for the stages of an NFC-e exchange; status 0 (closed) hides the message.
QString textoStatusNFCe(int status);

} // namespace valdoria::data
