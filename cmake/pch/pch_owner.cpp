// The shared precompiled headers are built by a library of their own; this
// file gives it something to compile.
namespace quillborn::pch {
int owner() {
    return 0;
}
}  // namespace quillborn::pch
