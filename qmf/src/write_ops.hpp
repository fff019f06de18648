#pragma once

// The writer's file calls, behind a small interface so that tests can make
// the n-th write, the forcing to disk or the rename fail.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qmf/file.hpp"

namespace qmf::detail {

// Plain POSIX calls; each returns what the system call does and leaves errno.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int create_exclusive(const char* path);
  virtual int remove(const char* path);
  virtual ssize_t write_at(int fd, const void* data, std::size_t n, off_t offset);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
};

QmfStatus write_qmf_file_with(FileOps& ops, const std::filesystem::path& target, const std::vector<FileGuide>& guides,
                              const CreatedBy& createdBy, std::chrono::system_clock::time_point now);

// The last test of the preparation: the envelope's own cap, then the whole
// content (mimetype, envelope and `total_archive_bytes`) against the total.
QmfStatus check_byte_caps(std::uint64_t envelope_bytes, std::uint64_t content_bytes);

}  // namespace qmf::detail
