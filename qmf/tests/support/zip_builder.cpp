#include "support/zip_builder.hpp"

#include <zlib.h>

#include <stdexcept>

#include "qmf/names.hpp"
#include "zip_read.hpp"

namespace qmftest {
namespace {

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Written {
  std::uint32_t offset;
  std::uint32_t crc;
  std::uint32_t compressed;
  std::uint32_t size;
  std::uint16_t method;
  std::uint16_t flags;
};

// The fields a local header and a central record share, from the flags to
// the extra field's length.
void put_shared_fields(std::string& out, const Written& w, const std::string& name, std::size_t extra_length) {
  put16(out, w.flags);
  put16(out, w.method);
  put16(out, 0);
  put16(out, 0x0021);
  put32(out, w.crc);
  put32(out, w.compressed);
  put32(out, w.size);
  put16(out, static_cast<std::uint32_t>(name.size()));
  put16(out, static_cast<std::uint32_t>(extra_length));
}

}  // namespace

std::string raw_deflate(const std::string& bytes, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ZipEntry& ZipBuilder::add(std::string name, std::string content, bool deflate) {
  ZipEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  e.deflate = deflate;
  entries.push_back(std::move(e));
  return entries.back();
}

ZipEntry& ZipBuilder::entry(const std::string& name) {
  for (auto& e : entries) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

std::string ZipBuilder::build() const {
  std::string out = prefix;
  std::vector<Written> written;
  for (const auto& e : entries) {
    Written w{};
    w.method = e.method.value_or(e.deflate ? 8 : 0);
    w.flags = e.flags.value_or(0);
    const std::string data = e.data.value_or(e.deflate ? raw_deflate(e.content) : e.content);
    w.crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(e.content.data()), e.content.size())));
    w.compressed = e.compressed.value_or(static_cast<std::uint32_t>(data.size()));
    w.size = e.size.value_or(static_cast<std::uint32_t>(e.content.size()));
    w.offset = static_cast<std::uint32_t>(out.size());
    if (e.local) {
      put32(out, e.local_signature.value_or(0x04034b50));
      put16(out, 20);
      put_shared_fields(out, w, e.name, e.local_extra_length.value_or(e.local_extra.size()));
      out += e.name;
      out += e.local_extra;
      out += data;
    }
    if (e.local_offset) w.offset = *e.local_offset;
    written.push_back(w);
  }
  const auto directory_start = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const auto& w = written[i];
    put32(out, 0x02014b50);
    put16(out, 0x0314);
    put16(out, 20);
    put_shared_fields(out, w, e.name, e.central_extra.size());
    put16(out, static_cast<std::uint32_t>(e.comment.size()));
    put16(out, 0);
    put16(out, 0);
    put32(out, 0100644u << 16);
    put32(out, w.offset);
    out += e.name;
    out += e.central_extra;
    out += e.comment;
  }
  const auto directory_end = static_cast<std::uint32_t>(out.size());
  out += between;
  if (zip64_locator) {
    put32(out, 0x07064b50);
    put32(out, 0);
    put32(out, directory_end);
    put32(out, 0);
    put32(out, 1);
  }
  const auto count = static_cast<std::uint16_t>(entries.size());
  put32(out, 0x06054b50);
  put16(out, disk.value_or(0));
  put16(out, 0);
  put16(out, on_disk.value_or(total.value_or(count)));
  put16(out, total.value_or(count));
  put32(out, directory_size.value_or(directory_end - directory_start));
  put32(out, directory_offset.value_or(directory_start));
  put16(out, comment_length.value_or(static_cast<std::uint16_t>(comment.size())));
  out += comment;
  return out;
}

ZipBuilder ZipBuilder::from_archive(const std::string& bytes) {
  qmf::detail::MemorySource source(bytes);
  auto end = qmf::detail::read_end_record(source);
  if (!std::holds_alternative<qmf::detail::EndRecord>(end)) throw std::runtime_error("no end record");
  const auto& record = std::get<qmf::detail::EndRecord>(end);
  auto central = qmf::detail::read_central_directory(source, record);
  if (!central) throw std::runtime_error("no directory");
  ZipBuilder builder;
  for (auto& c : *central) {
    if (!qmf::detail::locate_local_header(source, record, c)) throw std::runtime_error("no local header");
    std::string content;
    if (qmf::detail::read_entry_data(source, record, c, content) != qmf::detail::EntryRead::ok) {
      throw std::runtime_error("unreadable entry");
    }
    builder.add(c.name, std::move(content), c.method == 8);
  }
  return builder;
}

qmf::Envelope ZipBuilder::envelope() const {
  for (const auto& e : entries) {
    if (e.name == "qmf.json") {
      auto envelope = qmf::read_qmf_envelope(e.content);
      if (!envelope) throw std::runtime_error(envelope.error());
      return *envelope;
    }
  }
  throw std::runtime_error("no envelope");
}

void ZipBuilder::set_envelope(const qmf::Envelope& envelope) { entry("qmf.json").content = qmf::write_qmf_envelope(envelope); }

void ZipBuilder::relist() {
  qmf::Envelope e = envelope();
  e.files.clear();
  for (const auto& entry : entries) {
    if (entry.name == "mimetype" || entry.name == "qmf.json") continue;
    qmf::record_file_entry(e.files, entry.name, entry.content);
  }
  set_envelope(e);
}

}  // namespace qmftest
