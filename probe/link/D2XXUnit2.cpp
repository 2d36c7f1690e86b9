/*
 * Carries out one exchange with the probe through the D2XX library, from opening the adapter to
 * closing it. The steps share the global FtHandle, so they depend on the order in which
 * D2XXTransaction calls them. Library status codes and the negative kNoCompleteLine share one
 * signed result, with 0 for success.
 */
#include "probe/link/D2XXUnit2.h"

#include "probe/link/AnsiCodePage.h"

namespace vx {

FT_HANDLE FtHandle = nullptr;

FT_STATUS D2XXOpen() {
  return FT_Open(kProbeDeviceNumber, &FtHandle);
}

void D2XXConfigure() {
  // Failures here show, if at all, as a failing or unanswered write or read.
  FT_Purge(FtHandle, FT_PURGE_RX | FT_PURGE_TX);
  FT_ResetDevice(FtHandle);
  FT_SetBaudRate(FtHandle, kProbeBaudRate);
  FT_SetDataCharacteristics(FtHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
  // With FT_FLOW_NONE the XON and XOFF characters, 0x11 and 0x13, play no part.
  FT_SetFlowControl(FtHandle, FT_FLOW_NONE, 0x11, 0x13);
}

void D2XXSetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  FT_SetTimeouts(FtHandle, readMs, writeMs);
}

FT_STATUS D2XXSendRDD() {
  DWORD written = 0;
  return FT_Write(FtHandle, kReadDataCommand.data(), kReadDataCommand.size(), &written);
}

std::int32_t D2XXReadReply(QString& reply) {
  for (int attempt = 0; attempt < kMaxReplyBytes; ++attempt) {
    std::uint8_t byte = 0;
    DWORD returned = 0;
    const FT_STATUS status = FT_Read(FtHandle, &byte, 1, &returned);
    if (status != FT_OK) return static_cast<std::int32_t>(status);
    // A read that times out still returns FT_OK, so silence shows only in the count.
    if (returned == 0) return kNoCompleteLine;
    // No search for a later "{": a line must begin at once.
    if (attempt == 0 && byte != '{') return kNoCompleteLine;
    reply.append(AnsiByteToChar(byte));
    if (byte == '\r') return 0;
  }
  return kNoCompleteLine;
}

void D2XXClose() {
  FT_Close(FtHandle);
}

std::int32_t D2XXTransaction(QString& reply) {
  const FT_STATUS opened = D2XXOpen();
  if (opened != FT_OK) return static_cast<std::int32_t>(opened);  // no close: nothing is open
  D2XXConfigure();
  D2XXSetTimeouts(kProbeReadTimeoutMs, kProbeWriteTimeoutMs);
  const FT_STATUS sent = D2XXSendRDD();
  const std::int32_t result =
      sent == FT_OK ? D2XXReadReply(reply) : static_cast<std::int32_t>(sent);
  // Reached after a failed send or read too, so an adapter that was opened is closed again.
  D2XXClose();
  return result;
}

QString D2XXTransaction() {
  QString reply;
  D2XXTransaction(reply);
  return reply;
}

}  // namespace vx
