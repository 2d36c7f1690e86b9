#pragma once
// The library over the kernel's serial drivers (QSerialPort): every USB-serial adapter with the
// FTDI vendor id is a device, and a pseudo-terminal can stand in for one.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ftd2xx/Ftd2xx.h"

namespace vx {

inline constexpr std::uint16_t kFtdiVendorId = 0x0403;

struct TSerialPortEntry {
  QString systemLocation;
  std::optional<std::uint16_t> vendorId;
};

// The device list: the FTDI adapters among the ports, ordered by system location with numbers
// compared by value (ttyUSB2 before ttyUSB10); device number N is entry N.
QStringList FtdiDeviceList(std::vector<TSerialPortEntry> ports);

// The device list of the adapters attached now.
QStringList AttachedFtdiDevices();

class TSerialFtd2xx final : public IFtd2xx {
 public:
  // An empty override means the attached FTDI adapters; a path makes that one device the
  // whole list (device 0), whatever kind of serial device it is.
  explicit TSerialFtd2xx(QString portOverride = {});
  ~TSerialFtd2xx() override;
  TSerialFtd2xx(const TSerialFtd2xx&) = delete;
  TSerialFtd2xx& operator=(const TSerialFtd2xx&) = delete;

  FT_STATUS Open(int deviceNumber, FT_HANDLE* handle) override;
  FT_STATUS Close(FT_HANDLE handle) override;
  FT_STATUS Purge(FT_HANDLE handle, ULONG mask) override;
  FT_STATUS ResetDevice(FT_HANDLE handle) override;
  FT_STATUS SetBaudRate(FT_HANDLE handle, ULONG baudRate) override;
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                   UCHAR parity) override;
  FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override;
  FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override;
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written) override;
  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* returned) override;

 private:
  struct TOpenPort;

  // Caller holds mutex_. Null for a handle this library did not hand out or already closed.
  TOpenPort* Find(FT_HANDLE handle);

  // One call at a time: a handle's port belongs to the thread that opened it, and the
  // single-transaction rule of the caller means this lock is never contended in practice.
  std::mutex mutex_;
  const QString portOverride_;
  std::unordered_map<FT_HANDLE, std::unique_ptr<TOpenPort>> ports_;
};

std::shared_ptr<IFtd2xx> MakeSerialFtd2xx(QString portOverride = {});

}  // namespace vx
