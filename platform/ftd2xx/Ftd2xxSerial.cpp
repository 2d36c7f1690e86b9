/*
 * Implements the FT_* operations on QSerialPort. Open picks a device from a sorted list, or the
 * override path, and stores a TOpenPort in ports_; the address of that object is the handle, which
 * the other operations look up through Find. Each operation holds mutex_ for its whole length,
 * waits included, so a slow Read delays calls on other handles too. SetTimeouts should come before
 * Write and Read, as both limits start at 0. A device failure met in Write or Read is remembered
 * in Failed until the handle is closed.
 */
#include "platform/ftd2xx/Ftd2xxSerial.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

namespace vx {

// State of one open device. It is held by unique_ptr, so its address, which serves as the handle,
// stays the same when the map grows.
struct TSerialFtd2xx::TOpenPort {
  QSerialPort Port;
  ULONG ReadMs = 0;
  ULONG WriteMs = 0;
  // Once the device has failed (unplugged, other side closed) it stays failed until reopened;
  // the toolkit may stop reporting the error on later waits and let them run to their time-out.
  bool Failed = false;
};

namespace {

// Compares two texts with runs of digits taken by value: "ttyUSB2" < "ttyUSB10".
bool NaturalLess(const QString& a, const QString& b) {
  // Both texts are walked in step. For "ttyUSB2" and "ttyUSB10" the six letters match, then the
  // digit runs have lengths 1 and 2, so the first text sorts lower without any number being parsed
  // or overflowing.
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype endA = i;
      qsizetype endB = j;
      while (endA < a.size() && a[endA].isDigit()) ++endA;
      while (endB < b.size() && b[endB].isDigit()) ++endB;
      // Leading zeros carry no value; compare the significant digits by length, then text.
      qsizetype startA = i;
      // Stripping stops before the last digit of a run, so "000" is compared as "0" and not as an
      // empty text.
      qsizetype startB = j;
      while (startA + 1 < endA && a[startA] == u'0') ++startA;
      while (startB + 1 < endB && b[startB] == u'0') ++startB;
      const QStringView digitsA = QStringView(a).sliced(startA, endA - startA);
      const QStringView digitsB = QStringView(b).sliced(startB, endB - startB);
      if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size();
      if (const int order = digitsA.compare(digitsB); order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // At least one text is used up here, so the one with nothing left sorts first: "ttyUSB" before
  // "ttyUSB0".
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // equal by value ("01" vs "1"): any fixed order will do
}

int Milliseconds(const QDeadlineTimer& deadline) {
  const qint64 left = deadline.remainingTime();
  // The port's waits take an int and read -1 as no limit, so the result is kept in 0..INT_MAX. A
  // longer time-out is served by the callers' loops, which wait again until the deadline passes.
  return static_cast<int>(std::clamp<qint64>(left, 0, INT_MAX));
}

// Tells a wait that merely ran out from a device failure. NoError counts as expiry because the
// callers clear the error before each wait.
bool IsWaitExpiry(QSerialPort::SerialPortError error) {
  return error == QSerialPort::NoError || error == QSerialPort::TimeoutError;
}

}  // namespace

QStringList FtdiDeviceList(std::vector<TSerialPortEntry> ports) {
  std::erase_if(ports, [](const TSerialPortEntry& entry) {
    // A port without a vendor id holds nullopt, which never equals a set optional, so it is
    // dropped as well.
    return entry.vendorId != std::optional<std::uint16_t>(kFtdiVendorId);
  });
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    return NaturalLess(a.systemLocation, b.systemLocation);
  });
  QStringList devices;
  for (const auto& entry : ports) devices.append(entry.systemLocation);
  return devices;
}

QStringList AttachedFtdiDevices() {
  std::vector<TSerialPortEntry> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    TSerialPortEntry entry{info.systemLocation(), std::nullopt};
    // The id stays unset when the port reports none, rather than becoming a number that could be
    // compared.
    if (info.hasVendorIdentifier()) entry.vendorId = info.vendorIdentifier();
    ports.push_back(std::move(entry));
  }
  return FtdiDeviceList(std::move(ports));
}

TSerialFtd2xx::TSerialFtd2xx(QString portOverride) : portOverride_(std::move(portOverride)) {}

// Defined here because destroying ports_ needs the complete TOpenPort, which the header only
// declares.
TSerialFtd2xx::~TSerialFtd2xx() = default;

TSerialFtd2xx::TOpenPort* TSerialFtd2xx::Find(FT_HANDLE handle) {
  const auto found = ports_.find(handle);
  return found == ports_.end() ? nullptr : found->second.get();
}

FT_STATUS TSerialFtd2xx::Open(int deviceNumber, FT_HANDLE* handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  const std::scoped_lock lock(mutex_);
  // The list is built anew on each Open, so a device number can mean another adapter once one has
  // been plugged in or removed.
  const QStringList devices =
      portOverride_.isEmpty() ? AttachedFtdiDevices() : QStringList{portOverride_};
  if (deviceNumber < 0 || deviceNumber >= devices.size()) return FT_DEVICE_NOT_FOUND;

  // Until it moves into ports_, this local owns the port, so each failure return below discards it
  // and leaves *handle untouched.
  auto open = std::make_unique<TOpenPort>();
  open->Port.setPortName(devices[deviceNumber]);
  if (!open->Port.open(QIODevice::ReadWrite)) {
    switch (open->Port.error()) {
      case QSerialPort::DeviceNotFoundError:
        return FT_DEVICE_NOT_FOUND;
      case QSerialPort::PermissionError:
        // The toolkit also says so for a device held by another program; only EACCES is ours.
        return QFileInfo(devices[deviceNumber]).isWritable() ? FT_DEVICE_NOT_OPENED
                                                             : FT_PERMISSION_DENIED;
      default:
        return FT_DEVICE_NOT_OPENED;
    }
  }
  // The address must be taken before the move, which leaves the local pointer null.
  FT_HANDLE opened = open.get();
  ports_.emplace(opened, std::move(open));
  *handle = opened;
  return FT_OK;
}

FT_STATUS TSerialFtd2xx::Close(FT_HANDLE handle) {
  const std::scoped_lock lock(mutex_);
  const auto found = ports_.find(handle);
  if (found == ports_.end()) return FT_INVALID_HANDLE;
  // Erasing destroys the QSerialPort, and that closes the device. The caller must then drop the
  // handle, since a later Open may be given the same address.
  ports_.erase(found);
  return FT_OK;
}

FT_STATUS TSerialFtd2xx::Purge(FT_HANDLE handle, ULONG mask) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  // An unknown bit refuses the whole call before either buffer is cleared; a mask of 0 clears
  // nothing and succeeds.
  if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0) return FT_INVALID_PARAMETER;
  bool ok = true;
  // clear stands left of && so that it runs whatever ok holds; with both bits set, a failure on
  // input does not keep output from being cleared.
  if (mask & FT_PURGE_RX) ok = open->Port.clear(QSerialPort::Input) && ok;
  if (mask & FT_PURGE_TX) ok = open->Port.clear(QSerialPort::Output) && ok;
  return ok ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TSerialFtd2xx::ResetDevice(FT_HANDLE handle) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  // A kernel serial port has no chip to reset; the line is set up anew by the calls that follow.
  return open->Failed ? FT_IO_ERROR : FT_OK;
}

FT_STATUS TSerialFtd2xx::SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  // The port takes a signed 32-bit rate, so a value above INT_MAX would not survive the cast
  // below.
  if (baudRate == 0 || baudRate > static_cast<ULONG>(INT_MAX)) return FT_INVALID_PARAMETER;
  return open->Port.setBaudRate(static_cast<qint32>(baudRate)) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TSerialFtd2xx::SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                UCHAR parity) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;

  // All three codes are translated before the port is touched, so one bad code leaves the line
  // settings as they were.
  QSerialPort::DataBits dataBits{};
  switch (wordLength) {
    case FT_BITS_7:
      dataBits = QSerialPort::Data7;
      break;
    case FT_BITS_8:
      dataBits = QSerialPort::Data8;
      break;
    default:
      return FT_INVALID_PARAMETER;
  }
  QSerialPort::StopBits stop{};
  switch (stopBits) {
    case FT_STOP_BITS_1:
      stop = QSerialPort::OneStop;
      break;
    case FT_STOP_BITS_2:
      stop = QSerialPort::TwoStop;
      break;
    default:
      return FT_INVALID_PARAMETER;
  }
  QSerialPort::Parity par{};
  switch (parity) {
    case FT_PARITY_NONE:
      par = QSerialPort::NoParity;
      break;
    case FT_PARITY_ODD:
      par = QSerialPort::OddParity;
      break;
    case FT_PARITY_EVEN:
      par = QSerialPort::EvenParity;
      break;
    case FT_PARITY_MARK:
      par = QSerialPort::MarkParity;
      break;
    case FT_PARITY_SPACE:
      par = QSerialPort::SpaceParity;
      break;
    default:
      return FT_INVALID_PARAMETER;
  }
  // Every setting is tried, as the adapter would take each of them.
  bool ok = open->Port.setDataBits(dataBits);
  ok = open->Port.setStopBits(stop) && ok;
  ok = open->Port.setParity(par) && ok;
  return ok ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TSerialFtd2xx::SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  // The xon and xoff values matter only in FT_FLOW_XON_XOFF mode; the other modes ignore them.
  QSerialPort::FlowControl flow{};
  switch (mode) {
    case FT_FLOW_NONE:
      flow = QSerialPort::NoFlowControl;
      break;
    case FT_FLOW_RTS_CTS:
      flow = QSerialPort::HardwareControl;
      break;
    case FT_FLOW_XON_XOFF:
      // The kernel's software flow control uses the standard characters only.
      if (xon != 0x11 || xoff != 0x13) return FT_INVALID_PARAMETER;
      flow = QSerialPort::SoftwareControl;
      break;
    default:
      return FT_INVALID_PARAMETER;
  }
  return open->Port.setFlowControl(flow) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TSerialFtd2xx::SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  // Only stored here. Each later Write or Read starts one deadline from its value, covering the
  // whole call and not each byte.
  open->ReadMs = readMs;
  open->WriteMs = writeMs;
  return FT_OK;
}

FT_STATUS TSerialFtd2xx::Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  // A null buffer is accepted when count is 0.
  if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
  *written = 0;
  if (open->Failed) return FT_IO_ERROR;
  if (count == 0) return FT_OK;

  QSerialPort& port = open->Port;
  const qint64 before = port.bytesToWrite();
  // A port that does not take the full count is treated as failed, so later writes are refused
  // until the device is reopened.
  if (port.write(static_cast<const char*>(buffer), count) != static_cast<qint64>(count)) {
    open->Failed = true;
    return FT_IO_ERROR;
  }
  // The toolkit only queues the bytes; they reach the line inside the waits below.
  const QDeadlineTimer deadline(static_cast<qint64>(open->WriteMs));
  while (port.bytesToWrite() > 0) {
    // Removes an error left by an earlier wait, so that the check below judges this wait alone.
    port.clearError();
    if (!port.waitForBytesWritten(Milliseconds(deadline))) {
      if (!IsWaitExpiry(port.error())) {
        open->Failed = true;
        return FT_IO_ERROR;
      }
      // Checked after the wait, so even a WriteMs of 0 gives the queue one try.
      if (deadline.hasExpired()) break;
    }
  }
  const qint64 pending = std::max<qint64>(port.bytesToWrite() - before, 0);
  *written = static_cast<DWORD>(count - std::min<qint64>(pending, count));
  // Bytes still queued did not go out: that is no success.
  return pending > 0 ? FT_WRITE_TIMEOUT : FT_OK;
}

FT_STATUS TSerialFtd2xx::Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned) {
  const std::scoped_lock lock(mutex_);
  TOpenPort* open = Find(handle);
  if (open == nullptr) return FT_INVALID_HANDLE;
  if (returned == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
  *returned = 0;

  QSerialPort& port = open->Port;
  char* const out = static_cast<char*>(buffer);
  // With ReadMs 0 the deadline has passed at once, so the loop takes only what the port has
  // already buffered and leaves without waiting.
  const QDeadlineTimer deadline(static_cast<qint64>(open->ReadMs));
  DWORD got = 0;
  while (got < count) {
    // Bytes that arrived before a failure are still handed out.
    if (port.bytesAvailable() > 0) {
      const qint64 n = port.read(out + got, count - got);
      if (n < 0) {
        open->Failed = true;
        break;
      }
      got += static_cast<DWORD>(n);
      continue;
    }
    if (open->Failed || deadline.hasExpired()) break;
    port.clearError();
    if (!port.waitForReadyRead(Milliseconds(deadline)) && !IsWaitExpiry(port.error())) {
      // There is no break here: the loop goes round once more to collect bytes that came in before
      // the failure, then leaves at the Failed check.
      open->Failed = true;
    }
  }
  *returned = got;
  // A time-out is not an error. If count is 8 and 5 bytes arrive in time, *returned is 5 with
  // FT_OK, so the caller must compare the two. A failed device also gives FT_OK when the buffer
  // was filled.
  return open->Failed && got < count ? FT_IO_ERROR : FT_OK;
}

std::shared_ptr<IFtd2xx> MakeSerialFtd2xx(QString portOverride) {
  return std::make_shared<TSerialFtd2xx>(std::move(portOverride));
}

}  // namespace vx
