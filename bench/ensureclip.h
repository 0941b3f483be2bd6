#pragma once
// Writes a generated bench clip that is missing, with the fixture generator.
#include <filesystem>

namespace velloran::bench {

// Runs the generator for the clip's file name into its folder; its report goes to stderr so
// that stdout carries the benchmark's JSON only. Throws std::runtime_error.
void EnsureClip(const std::filesystem::path& path);

}  // namespace velloran::bench
