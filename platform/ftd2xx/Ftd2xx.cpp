/*
 * Forwards each FT_* call to whichever IFtd2xx implementation is bound at that moment. BindFtd2xx
 * stores the implementation in one shared atomic pointer, and Dispatch loads it anew for every
 * call, so binding must come before the first FT_Open. The status and the output values come from
 * the implementation unchanged.
 */
#include "platform/ftd2xx/Ftd2xx.h"

#include <atomic>
#include <utility>

namespace vx {

namespace {

// The binding: set once at start; poll workers only ever load it.
std::atomic<std::shared_ptr<IFtd2xx>> BoundLibrary;

// Holds the library for the length of one call, so a rebinding cannot free it mid-call.
template <typename Call>
FT_STATUS Dispatch(Call&& call) {
  const std::shared_ptr<IFtd2xx> library = BoundLibrary.load(std::memory_order_acquire);
  // The call is not run in this case, so output arguments such as *handle or *returned keep
  // whatever the caller had in them.
  if (!library) return FT_LIBRARY_NOT_BOUND;
  return std::forward<Call>(call)(*library);
}

}  // namespace

void BindFtd2xx(std::shared_ptr<IFtd2xx> library) {
  // The release store pairs with the acquire load in Dispatch, so a thread that sees the new
  // pointer also sees the finished object behind it. Storing null unbinds the library. A handle
  // does not carry over to another implementation.
  BoundLibrary.store(std::move(library), std::memory_order_release);
}

FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) {
  // Capturing by reference is enough, because Dispatch runs the lambda before it returns.
  return Dispatch([&](IFtd2xx& lib) { return lib.Open(deviceNumber, handle); });
}

FT_STATUS FT_Close(FT_HANDLE handle) {
  return Dispatch([&](IFtd2xx& lib) { return lib.Close(handle); });
}

FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) {
  return Dispatch([&](IFtd2xx& lib) { return lib.Purge(handle, mask); });
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle) {
  return Dispatch([&](IFtd2xx& lib) { return lib.ResetDevice(handle); });
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  return Dispatch([&](IFtd2xx& lib) { return lib.SetBaudRate(handle, baudRate); });
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                    UCHAR parity) {
  return Dispatch([&](IFtd2xx& lib) {
    return lib.SetDataCharacteristics(handle, wordLength, stopBits, parity);
  });
}

FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
  return Dispatch([&](IFtd2xx& lib) { return lib.SetFlowControl(handle, mode, xon, xoff); });
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
  return Dispatch([&](IFtd2xx& lib) { return lib.SetTimeouts(handle, readMs, writeMs); });
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) {
  return Dispatch([&](IFtd2xx& lib) { return lib.Write(handle, buffer, count, written); });
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned) {
  return Dispatch([&](IFtd2xx& lib) { return lib.Read(handle, buffer, count, returned); });
}

}  // namespace vx
