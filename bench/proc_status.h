#pragma once

// One "<field>: <n> ..." line of a /proc status file (the process's or a
// thread's), as a number.

#include <cstdlib>
#include <fstream>
#include <string>

namespace quillborn::bench {

// 0 when the field is not there.
inline long statusField(const char* file, const std::string& field) {
    std::ifstream status(file);
    std::string line;
    const std::string key = field + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return 0;
}

}  // namespace quillborn::bench
