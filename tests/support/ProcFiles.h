// Files of /proc about other processes, which may end at any moment.
#pragma once

#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace testsupport {

// A /proc file read whole; empty when the process is gone, also when it ends while the file is read
// (the kernel fails that read, and the stream buffer throws for it).
inline std::string readProcFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    try {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

}  // namespace testsupport
