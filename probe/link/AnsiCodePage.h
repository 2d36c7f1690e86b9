#pragma once
// The 8-bit code page of the probe's bytes and of the files the program writes: Windows-1252,
// as a fixed table, so the result never depends on the machine's locale or codec set-up.

#include <QChar>
#include <cstdint>
#include <optional>

namespace vx {

// Every byte has a character; the five bytes the code page leaves unassigned map to the C1
// control of the same code.
QChar AnsiByteToChar(std::uint8_t byte);

// The byte of a character, or nothing for a character the code page cannot hold.
std::optional<std::uint8_t> CharToAnsiByte(QChar character);

}  // namespace vx
