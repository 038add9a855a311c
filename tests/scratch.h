// A scratch directory for a test, and reading back what was left in it.
// Portable: the host-layer tests use it on every host.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

// The regular files of a directory: name, contents.
using files = std::map<std::string, std::string>;

// A mail packet: a 58-byte header of `fill` bytes, `messages`, and the
// terminating zero word.
std::string packet(char fill, const std::string& messages);

// How many times `needle` stands in `haystack`, not overlapping.
size_t count_of(const std::string& haystack, const std::string& needle);

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);  // a link counts, even a dangling one

// Every regular file below `dir`, by its path relative to `dir` (with "/"
// between components), with its contents.
std::map<std::string, std::string> snapshot(const std::string& dir);

// A fresh scratch root with an empty Outbound directory in it, removed
// afterwards.
class scratch_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::map<std::string, std::string> outbound_files() const {
    return snapshot(outbound);
  }

  std::string root;      // host path of the scratch root
  std::string outbound;  // root + "/Outbound"
};
