#pragma once
// The probe link: one transaction with the probe per poll. The adapter is opened, set up from
// scratch, sent the read-data command once, read for one reply line and closed again; nothing
// lasts from one transaction to the next but the stale handle.

#include <QString>
#include <array>
#include <cstdint>

#include "platform/ftd2xx/Ftd2xx.h"

namespace vx {

// Valid from a successful D2XXOpen until the next D2XXClose. One handle, so one transaction at a
// time; the poll worker's busy flag guarantees that, the link takes no lock.
extern FT_HANDLE FtHandle;

inline constexpr int kProbeDeviceNumber = 0;
inline constexpr ULONG kProbeBaudRate = 19200;
inline constexpr ULONG kProbeReadTimeoutMs = 500;
inline constexpr ULONG kProbeWriteTimeoutMs = 500;
// "{ 99RDD}" and CR: the probe's read-data command.
inline constexpr std::array<char, 9> kReadDataCommand = {'{', ' ', '9', '9', 'R',
                                                         'D', 'D', '}', '\r'};
inline constexpr int kMaxReplyBytes = 256;
// D2XXReadReply's result when no complete line came (silence, wrong first byte, no CR).
inline constexpr std::int32_t kNoCompleteLine = -1;

// FT_Open of device 0 into FtHandle; its status (0 = open).
FT_STATUS D2XXOpen();
// Purge both buffers, reset, 19200 baud, 8 data bits, 1 stop bit, no parity, no flow control;
// each call is made whatever the one before returned.
void D2XXConfigure();
void D2XXSetTimeouts(std::uint32_t readMs, std::uint32_t writeMs);
// The 9 command bytes in a single write; its status (0 = sent).
FT_STATUS D2XXSendRDD();
// Appends one reply line to reply, one byte per read call, at most 256. 0 = a line ending in CR
// came; the library's status when a read call failed; kNoCompleteLine otherwise. The characters
// taken stay in reply whatever the result.
std::int32_t D2XXReadReply(QString& reply);
void D2XXClose();

// What one probe's transactions work on. The program's first probe uses the library bound at
// start and FtHandle (DefaultLink); a further probe has a library and a handle of its own.
struct TProbeLink {
  IFtd2xx* Library = nullptr;  // null: the library bound at start, through the FT_* calls
  FT_HANDLE* Handle = &FtHandle;
  int DeviceNumber = kProbeDeviceNumber;
};

inline TProbeLink DefaultLink() {
  return {};
}

// One whole transaction in its calling order, as a poll performs it: open; when that succeeded,
// configure, time-outs 500/500, send, read only after a successful send, close. The reply text
// goes into reply (empty, a partial line, or the whole line with its CR); the result is the
// status of the step that ended it: the failed open, the failed send, or D2XXReadReply's result.
std::int32_t D2XXTransaction(QString& reply);
// The same, for a caller that wants the text only.
QString D2XXTransaction();
// The same on a given probe's link: the routines above, called with its library and handle.
std::int32_t D2XXTransaction(const TProbeLink& link, QString& reply);

}  // namespace vx
