#pragma once

// Sets a flag for the length of a scope and clears it on every way out,
// a thrown exception included (a start in progress, a cancel under way).

namespace quillborn {

class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;
    ~ScopedFlag() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace quillborn
