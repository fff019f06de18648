#pragma once

// The Tesseract command's read of the same frame the program reads, in the
// same run on the same cores, and the processor time each side took: the
// program's speed as a share of a known reader's, which holds when the
// machine's own speed moves.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "capture/ocr/drawn_text.hpp"
#include "support/smoke.hpp"

namespace recorder::bench_screens {

// The processor time of all the process's threads so far.
inline double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The process's own system time so far, all threads.
inline double process_system_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) * 1e3 + static_cast<double>(usage.ru_stime.tv_usec) / 1e3;
}

// The processor time of the finished children waited for, user and system.
inline double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// `tesseract -l eng+deu+fra+spa+rus --psm 11` (sparse text: the layout of a
// desktop, not of a page) on a drawn frame. The benchmarks' short pass loads
// the English model alone, which is most of the command's time on a small
// frame, and reads on one thread: on two busy cores the command's own
// threads waited on each other for minutes over one small frame.
class BesideTesseract {
 public:
  struct Read {
    double ms = 0, cpu_ms = 0;
  };

  BesideTesseract()
      : picture_(std::filesystem::temp_directory_path() / ("vorsel-beside-" + std::to_string(::getpid()) + ".ppm")) {}
  ~BesideTesseract() {
    std::error_code ignored;
    std::filesystem::remove(picture_, ignored);
  }
  BesideTesseract(const BesideTesseract&) = delete;
  BesideTesseract& operator=(const BesideTesseract&) = delete;

  static bool installed() { return std::system("tesseract --version > /dev/null 2>&1") == 0; }

  // None when the command failed.
  std::optional<Read> read(const capture::ocr::testing::DrawnFrame& frame) const {
    {
      std::ofstream out(picture_, std::ios::binary);
      out << "P6\n" << frame.width << " " << frame.height << "\n255\n";
      for (std::size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
        out.write(reinterpret_cast<const char*>(&frame.pixels[i]), 3);
      }
    }
    const std::string languages = vorsel_bench::smoke() ? "eng" : "eng+deu+fra+spa+rus";
    const std::string threads = vorsel_bench::smoke() ? "OMP_THREAD_LIMIT=1 " : "";
    const std::string command =
        threads + "tesseract '" + picture_.string() + "' - -l " + languages + " --psm 11 > /dev/null 2>&1";
    const auto begun = std::chrono::steady_clock::now();
    const double children_before = children_cpu_ms();
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return Read{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count(),
                children_cpu_ms() - children_before};
  }

 private:
  std::filesystem::path picture_;
};

}  // namespace recorder::bench_screens
