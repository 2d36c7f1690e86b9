/*
 * Runs one exchange with the probe over the FTD2XX library, from opening the adapter to closing
 * it. The file-local helpers do the work on a link, which supplies the library and a pointer to
 * the handle; the public step functions forward to them with the default link. Opening fills the
 * handle through that pointer and the later steps read it back, so none of them may run before a
 * successful open.
 */
#include "probe/link/D2XXUnit2.h"

#include "probe/link/AnsiCodePage.h"

namespace vx {

FT_HANDLE FtHandle = nullptr;

namespace {

// The library bound at start, as a library object: every call goes through FT_*. Holds nothing.
class TBoundFtd2xx final : public IFtd2xx {
 public:
  FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) override {
    return FT_Open(deviceNumber, handle);
  }
  FT_STATUS Close(FT_HANDLE handle) override { return FT_Close(handle); }
  FT_STATUS Purge(FT_HANDLE handle, ULONG mask) override { return FT_Purge(handle, mask); }
  FT_STATUS ResetDevice(FT_HANDLE handle) override { return FT_ResetDevice(handle); }
  FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baudRate) override {
    return FT_SetBaudRate(handle, baudRate);
  }
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                   UCHAR parity) override {
    return FT_SetDataCharacteristics(handle, wordLength, stopBits, parity);
  }
  FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override {
    return FT_SetFlowControl(handle, mode, xon, xoff);
  }
  FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override {
    return FT_SetTimeouts(handle, readMs, writeMs);
  }
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
    return FT_Write(handle, buffer, count, written);
  }
  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned) override {
    return FT_Read(handle, buffer, count, returned);
  }
};

// A link with a library of its own makes no FT_* call; links without one share the single static
// object.
IFtd2xx& LibraryOf(const TProbeLink& link) {
  static TBoundFtd2xx bound;  // stateless
  return link.Library != nullptr ? *link.Library : bound;
}

FT_STATUS Open(const TProbeLink& link) {
  return LibraryOf(link).Open(link.DeviceNumber, link.Handle);
}

void Configure(const TProbeLink& link) {
  // Failures here show, if at all, as a failing or unanswered write or read.
  IFtd2xx& library = LibraryOf(link);
  const FT_HANDLE handle = *link.Handle;
  // Purging comes before the command goes out: a byte left from an earlier exchange would
  // otherwise be taken as the first of the new reply and fail the "{" test.
  library.Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
  library.ResetDevice(handle);
  library.SetBaudRate(handle, kProbeBaudRate);
  library.SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
  library.SetFlowControl(handle, FT_FLOW_NONE, 0x11, 0x13);
}

void SetTimeouts(const TProbeLink& link, std::uint32_t readMs, std::uint32_t writeMs) {
  LibraryOf(link).SetTimeouts(*link.Handle, readMs, writeMs);
}

FT_STATUS SendRDD(const TProbeLink& link) {
  DWORD written = 0;
  return LibraryOf(link).Write(*link.Handle, kReadDataCommand.data(), kReadDataCommand.size(),
                               &written);
}

std::int32_t ReadReply(const TProbeLink& link, QString& reply) {
  IFtd2xx& library = LibraryOf(link);
  // Reading single bytes lets the loop stop right at the CR instead of waiting for a count to
  // fill. The read time-out therefore applies to each byte, not to the line. For "{", "1", CR the
  // third pass returns 0 with three characters appended; a CR as byte 256 still counts.
  for (int attempt = 0; attempt < kMaxReplyBytes; ++attempt) {
    std::uint8_t byte = 0;
    DWORD returned = 0;
    const FT_STATUS status = library.Read(*link.Handle, &byte, 1, &returned);
    if (status != FT_OK) return static_cast<std::int32_t>(status);
    if (returned == 0) return kNoCompleteLine;
    // No search for a later "{": a line must begin at once.
    if (attempt == 0 && byte != '{') return kNoCompleteLine;
    // Appended before the CR test, so a complete line keeps its CR, while a wrong first byte has
    // already returned and leaves reply untouched.
    reply.append(AnsiByteToChar(byte));
    if (byte == '\r') return 0;
  }
  return kNoCompleteLine;
}

void Close(const TProbeLink& link) {
  LibraryOf(link).Close(*link.Handle);
}

}  // namespace

FT_STATUS D2XXOpen() {
  return Open(DefaultLink());
}

void D2XXConfigure() {
  Configure(DefaultLink());
}

void D2XXSetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  SetTimeouts(DefaultLink(), readMs, writeMs);
}

FT_STATUS D2XXSendRDD() {
  return SendRDD(DefaultLink());
}

std::int32_t D2XXReadReply(QString& reply) {
  return ReadReply(DefaultLink(), reply);
}

void D2XXClose() {
  Close(DefaultLink());
}

std::int32_t D2XXTransaction(const TProbeLink& link, QString& reply) {
  const FT_STATUS opened = Open(link);
  if (opened != FT_OK) return static_cast<std::int32_t>(opened);  // no close: nothing is open
  Configure(link);
  SetTimeouts(link, kProbeReadTimeoutMs, kProbeWriteTimeoutMs);
  const FT_STATUS sent = SendRDD(link);
  // A failed send is held as the result rather than returned, so that the close below still runs.
  const std::int32_t result =
      sent == FT_OK ? ReadReply(link, reply) : static_cast<std::int32_t>(sent);
  Close(link);
  return result;
}

std::int32_t D2XXTransaction(QString& reply) {
  return D2XXTransaction(DefaultLink(), reply);
}

// With the status dropped, a trailing CR is what tells a complete line from a partial one.
QString D2XXTransaction() {
  QString reply;
  D2XXTransaction(reply);
  return reply;
}

}  // namespace vx
