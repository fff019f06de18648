#pragma once

// Memory the process can hand back to the system while it rests.

#include <cstddef>
#include <string_view>

namespace platform {

// Lets the system take back the pages this process holds of read-only file
// mappings lying in [begin, begin + size): a library's code, bytes linked
// into the program. The pages stay in the system's file cache and are read
// in again, unchanged, when next touched; until then they no longer count
// as this process's memory. Mappings that are writable, or that hold pages
// of their own (a read-only part the loader once wrote, such as relocated
// data), are left alone, and so is the part of a page shared with what lies
// outside the range. The mappings must stay while it runs: no library in
// the range is unloaded meanwhile. Answers how many bytes of mappings were
// let go of, resident or not.
std::size_t let_go_of_file_pages(const void* begin, std::size_t size);

// The same for every mapping of a file whose name (its last path part) is
// `file_name`, or `file_name` followed by a version ("libz.so" is also
// "libz.so.1.2.13"): a loaded library.
std::size_t let_go_of_file_pages(std::string_view file_name);

}  // namespace platform
