// Build tool: renders the application icon (SVG) as square PNG images of the given
// sizes, plus icon.png (256 pixels) and icon.ico holding every size.
//
//   render_icons <icon.svg> <out-dir> <size>...
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The SVG is rasterised at the target size itself, and FALSE drops its aspect ratio, so the result
// is square even for an oblong drawing. On failure the reason goes to stderr and png is left as it
// was.
bool render(const char* svg, int size, std::string& png) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(svg, size, size, FALSE, &error);
  if (!pixbuf) {
    std::fprintf(stderr, "render_icons: %s\n", error ? error->message : "cannot load the SVG");
    if (error) g_error_free(error);
    return false;
  }
  gchar* buffer = nullptr;
  gsize length = 0;
  bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", &error, nullptr);
  if (ok) png.assign(buffer, length);
  else std::fprintf(stderr, "render_icons: %s\n", error ? error->message : "cannot write PNG");
  if (error) g_error_free(error);
  g_free(buffer);
  g_object_unref(pixbuf);
  return ok;
}

bool write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// Low byte first whatever the host's byte order, as ICO requires: 0x1234 becomes 34 12.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// An ICO file whose images are PNG streams.
std::string ico(const std::vector<std::pair<int, std::string>>& images) {
  std::string out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image: with three images
  // the first lies at 6 + 48 = 54.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const auto& [size, png] : images) {
    // Width and height have one byte each, and 0 stands for 256.
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += static_cast<char>(size >= 256 ? 0 : size);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(png.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(png.size());
  }
  // Must follow the order of the entries above, since their offsets were summed in it.
  for (const auto& image : images) out += image.second;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: render_icons <icon.svg> <out-dir> <size>...\n");
    return 2;
  }
  std::string dir = argv[2];
  std::vector<std::pair<int, std::string>> images;
  for (int i = 3; i < argc; ++i) {
    // Text that is no number gives 0, which the check below turns into exit code 1.
    int size = std::atoi(argv[i]);
    std::string png;
    if (size <= 0 || !render(argv[1], size, png)) return 1;
    if (!write(dir + "/icon-" + std::to_string(size) + ".png", png)) return 1;
    // icon.png is written only when 256 is among the sizes asked for.
    if (size == 256 && !write(dir + "/icon.png", png)) return 1;
    // The bytes are moved away here, so both file writes have to come first.
    images.emplace_back(size, std::move(png));
  }
  return write(dir + "/icon.ico", ico(images)) ? 0 : 1;
}
