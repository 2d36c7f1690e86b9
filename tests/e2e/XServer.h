#pragma once

#include <memory>
#include <string>

#include "tests/e2e/ChildProcess.h"

namespace vx::e2e {

// A private X server on a display number it picks itself (-displayfd), so that parallel runs
// never meet.
class TXServer {
 public:
  TXServer();
  ~TXServer();
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;

  const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<TChild> server_;
  std::string display_;  // empty when the server did not come up
};

}  // namespace vx::e2e
