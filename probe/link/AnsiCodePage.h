#pragma once
// The 8-bit code page of the probe's bytes: Windows-1252, as a fixed table, so the result never
// depends on the machine's locale or codec set-up. The files the program writes are not in it:
// the CSV is written in the system's encoding, which also holds a user's decimal separator that
// this code page has no byte for (such as U+066B).

#include <QChar>
#include <cstdint>

namespace vx {

// Every byte has a character; the five bytes the code page leaves unassigned map to the C1
// control of the same code.
QChar AnsiByteToChar(std::uint8_t byte);

}  // namespace vx
