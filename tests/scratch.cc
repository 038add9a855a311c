/*
 * Makes a uniquely named directory for a test, reads and writes files as raw bytes, and removes
 * the directory when the test ends. SetUp fills in root and outbound, so a fixture overriding it
 * must call it before using either. The file helpers report no failure: an unreadable file comes
 * back as an empty string.
 */
#include "scratch.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

std::string packet(char fill, const std::string& messages) {
  return std::string(58, fill) + messages + std::string(2, '\0');
}

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // needle must not be empty: the search resumes needle.size() further on, and a step of zero
  // would find the same place forever.
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).generic_string()] =
          read_bytes(entry.path().string());
  return files;
}

void scratch_test::SetUp() {
  std::random_device random;
  for (;;) {
    fs::path candidate = fs::temp_directory_path() /
                         ("kavri-test-" + std::to_string(random()));
    std::error_code error;
    // A directory that already exists gives false without an error, so the loop draws another
    // number.
    if (fs::create_directory(candidate, error)) {
      root = candidate.generic_string();
      break;
    }
    ASSERT_FALSE(error && error != std::errc::file_exists) << error.message();
  }
  outbound = root + "/Outbound";
  fs::create_directory(outbound);
}

void scratch_test::TearDown() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
