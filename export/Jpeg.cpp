#include "export/Jpeg.h"

#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace vx {
namespace {

// libjpeg's default error handler exits the process; jump back to Compress instead.
struct TJpegError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->Message);
  std::longjmp(error->Jump, 1);
}

// Only trivially destructible objects live in this frame, so the longjmp skips no destructor.
bool Compress(const QImage& rgb, int quality, jpeg_compress_struct& info, TJpegError& error,
              unsigned char*& out, unsigned long& size) {
  info.err = jpeg_std_error(&error.Mgr);
  error.Mgr.error_exit = OnJpegError;
  if (setjmp(error.Jump)) return false;

  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg reads the row only; its interface just lacks the const.
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

QByteArray EncodeJpeg(const QImage& image, int quality) {
  if (image.isNull()) throw std::runtime_error("JPEG encoding: the picture is empty");
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);

  jpeg_compress_struct info{};
  TJpegError error{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const bool ok = Compress(rgb, quality, info, error, out, size);
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest allocates with malloc, also when encoding failed half-way.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owner(out, &std::free);
  if (!ok) throw std::runtime_error(std::string("JPEG encoding: ") + error.Message);
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
}

}  // namespace vx
