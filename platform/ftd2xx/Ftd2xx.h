#pragma once
// Our own stand-in for the USB-serial driver library: the ten operations the probe link uses,
// with the library's calling shape. Each call dispatches to the implementation bound once at
// program start (the serial one in production, a recording fake in tests).

#include <cstdint>
#include <memory>

namespace vx {

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;

using FT_STATUS = ULONG;
// Opaque and pointer-sized; only the library that handed it out gives it meaning.
using FT_HANDLE = void*;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
// The bytes were not all handed to the line within the write time-out.
inline constexpr FT_STATUS FT_WRITE_TIMEOUT = 7;
// No implementation is bound: the library is missing.
inline constexpr FT_STATUS FT_LIBRARY_NOT_BOUND = 100;
// Ours as well: the device is there but this user may not open it (not in its group).
inline constexpr FT_STATUS FT_PERMISSION_DENIED = 101;

// FT_Purge mask bits.
inline constexpr ULONG FT_PURGE_RX = 1;
inline constexpr ULONG FT_PURGE_TX = 2;

// FT_SetDataCharacteristics codes.
inline constexpr UCHAR FT_BITS_7 = 7;
inline constexpr UCHAR FT_BITS_8 = 8;
inline constexpr UCHAR FT_STOP_BITS_1 = 0;
inline constexpr UCHAR FT_STOP_BITS_2 = 2;
inline constexpr UCHAR FT_PARITY_NONE = 0;
inline constexpr UCHAR FT_PARITY_ODD = 1;
inline constexpr UCHAR FT_PARITY_EVEN = 2;
inline constexpr UCHAR FT_PARITY_MARK = 3;
inline constexpr UCHAR FT_PARITY_SPACE = 4;

// FT_SetFlowControl modes.
inline constexpr USHORT FT_FLOW_NONE = 0x0000;
inline constexpr USHORT FT_FLOW_RTS_CTS = 0x0100;
inline constexpr USHORT FT_FLOW_XON_XOFF = 0x0400;

// The shape every implementation of the library has. Time-outs are in milliseconds; a time-out
// of 0 (also the state before FT_SetTimeouts) means "take what is there, do not wait", so no
// call can ever block without bound.
class IFtd2xx {
 public:
  virtual ~IFtd2xx() = default;

  virtual FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) = 0;
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS Purge(FT_HANDLE handle, ULONG mask) = 0;
  virtual FT_STATUS ResetDevice(FT_HANDLE handle) = 0;
  virtual FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baudRate) = 0;
  virtual FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                           UCHAR parity) = 0;
  virtual FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) = 0;
  virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) = 0;
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned) = 0;
};

// Binds the library; done once at start, before any FT_* call. Tests rebind between cases.
// With nothing bound every FT_* call returns FT_LIBRARY_NOT_BOUND.
void BindFtd2xx(std::shared_ptr<IFtd2xx> library);

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask);
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                    UCHAR parity);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written);
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned);

}  // namespace vx
